/*
 * Puts the browsing objects' failures into words. A function composes its text and passes it with
 * the failure code to com::ReportError, or to convert::ReportHistorianFailure when the code is the
 * historian's own refusal. The result is handed straight back, so callers report and return in one
 * statement.
 */
#include "browse/browse_errors.h"

#include "com/error_info.h"
#include "com/owners.h"
#include "convert/historian_error.h"

namespace tvx::browse {

using com::MessageText;

namespace {

// What the failures of reading the names are said to concern.
constexpr LPCOLESTR kNames = OLESTR("the names of the branch");

}  // namespace

HRESULT ReportNoResultPlace(LPCOLESTR parameter) noexcept {
  MessageText text;
  text.Append(parameter).Append(OLESTR(": no place for the result was given (a null pointer)"));
  return com::ReportError(E_INVALIDARG, text);
}

HRESULT ReportOutOfMemory(LPCOLESTR what) noexcept {
  MessageText text;
  text.Append(OLESTR("not enough memory for ")).Append(what)
      .Append(OLESTR(": free some memory (close other programs, let go of objects no longer needed) and try again"));
  return com::ReportError(E_OUTOFMEMORY, text);
}

// One such code is RPC_E_WRONG_THREAD, which AgileReference::Resolve returns for a proxy asked for
// outside its own apartment.
HRESULT ReportBrowserUnreachable(HRESULT hr) noexcept {
  MessageText text;
  text.Append(OLESTR("the historian's browser cannot be reached from this thread (")).AppendSystemText(hr)
      .Append(OLESTR("): make a new browser with CreateBrowser on this thread"));
  return com::ReportError(hr, text);
}

HRESULT ReportHistorianRefusal(const com::AgileReference* historian, HRESULT hr, LPCOLESTR what) noexcept {
  com::ComPtr<IUnknown> server;
  // The code of a failed Resolve is dropped on purpose: hr, the refusal being described, must stay
  // the one reported.
  if (historian && FAILED(historian->Resolve(&server))) server.reset();
  return convert::ReportHistorianFailure(server.get(), hr, hr, what);
}

HRESULT ReportNamesRefused(const com::AgileReference* historian, HRESULT hr) noexcept {
  return ReportHistorianRefusal(historian, hr, kNames);
}

// ReadAllNames ends here when, for example, a Next asked for 256 strings claims 257.
HRESULT ReportNamesOverclaimed() noexcept {
  MessageText text;
  text.Append(kNames).Append(OLESTR(": the historian handed out more names than were asked for, a fault of the "
                                    "historian: report it to its vendor"));
  return com::ReportError(E_FAIL, text);
}

// Covers the list's capacity limit as well, because ItemIdList::Append returns E_OUTOFMEMORY for
// that too.
HRESULT ReportNamesOutOfMemory() noexcept {
  MessageText text;
  text.Append(kNames).Append(OLESTR(": not enough memory to hold them all: browse a smaller branch, or narrow "
                                    "the names with CreateBrowser's filters"));
  return com::ReportError(E_OUTOFMEMORY, text);
}

HRESULT ReportNoNameList() noexcept {
  return com::ReportError(E_FAIL, OLESTR("the historian's browser reported success but handed out no list of "
                                         "names, a fault of the historian: report it to its vendor"));
}

}  // namespace tvx::browse
