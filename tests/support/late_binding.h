// Calling an object as a late-bound client does: a member found by name through GetIDsOfNames and
// called through IDispatch::Invoke.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <utility>
#include <vector>

#include "com/text.h"

namespace tvx::test {

// What Invoke reported in the exception record of a failing call.
struct InvokeException {
  HRESULT scode = S_OK;
  com::OleString source;
  com::OleString description;
};

// Calls `name` with `args` in the member's parameter order (Invoke takes them reversed); a
// property put sends its one value as the named DISPID_PROPERTYPUT argument. A null `result`
// discards what the member returns. Returns what Invoke returns; a failure reported through the
// exception record (DISP_E_EXCEPTION) is copied into *reported and the record's texts are freed.
inline HRESULT InvokeByName(IDispatch* object, LPCOLESTR name, WORD flags, std::vector<VARIANT> args,
                            VARIANT* result, InvokeException* reported) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(found)) return found;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID putId = DISPID_PROPERTYPUT;
  const bool put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put ? &putId : nullptr,
                    static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  EXCEPINFO record{};
  UINT argError = 0;
  VARIANT discarded;
  VariantInit(&discarded);
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? result : &discarded,
                              &record, &argError);
  VariantClear(&discarded);
  if (hr == DISP_E_EXCEPTION) {
    *reported = InvokeException{record.scode, com::ToOleString(record.bstrSource),
                                com::ToOleString(record.bstrDescription)};
    SysFreeString(record.bstrSource);
    SysFreeString(record.bstrDescription);
    SysFreeString(record.bstrHelpFile);
  }
  return hr;
}

// The same, with a failure reported through the exception record coming back as its code.
inline HRESULT CallByName(IDispatch* object, LPCOLESTR name, WORD flags, std::vector<VARIANT> args,
                          VARIANT* result) {
  InvokeException exception;
  const HRESULT hr = InvokeByName(object, name, flags, std::move(args), result, &exception);
  return hr == DISP_E_EXCEPTION ? exception.scode : hr;
}

}  // namespace tvx::test
