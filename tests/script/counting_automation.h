// A stand-in for TVXHDAAuto's objects that counts every call the script object makes into them.
//
// Each object implements one of TVXHDAAuto's dual interfaces through its vtable (IDispatch's own
// four methods answer E_NOTIMPL: the script object has no business calling them). Every call
// from outside, QueryInterface, AddRef and Release included, is written to the shared CallLog
// with the member's name and, for members, the inputs it was given as numbers (see Arg below),
// so that a test sees which member was reached, with which arguments in which places, and how
// many calls a script member cost. Outputs are filled with one element each, of the type the
// type library gives, and objects in outputs are new counting objects of the right interface.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "TVXHDAAuto.h"

namespace tvx::test {

struct CallLog {
  std::vector<std::string> calls;          // in order: "QueryInterface", "Release", "ReadRaw", ...
  std::vector<std::vector<LONG>> inputs;   // per member call, its inputs in parameter order
  HRESULT fail = S_OK;                     // what every member returns, when a failure
  LONG live = 0;                           // objects alive

  void Clear() {
    calls.clear();
    inputs.clear();
  }
  size_t CountOf(const std::string& name) const;
};

// An input as a number: the value of a LONG or SHORT; the digits of a text; a VARIANT coerced to
// a LONG; the first element of an array (in a VARIANT, or a SAFEARRAY*), coerced likewise; a time
// by its DATE. -1 for what cannot be read so.
LONG Arg(LONG value);
LONG Arg(SHORT value);
LONG Arg(BSTR value);
LONG Arg(const VARIANT& value);
LONG Arg(const VARIANT* value);
LONG Arg(SAFEARRAY** value);

// New counting objects, each with one reference for the caller.
IOPCHDAAutoServer* NewCountingServer(CallLog* log);
IOPCHDA_SyncReadDisp* NewCountingSyncRead(CallLog* log);
IOPCHDA_SyncUpdateDisp* NewCountingSyncUpdate(CallLog* log);
IOPCHDA_SyncAnnotationsDisp* NewCountingSyncAnnotations(CallLog* log);
ITVXHDA_SyncReadDisp* NewCountingEventSearch(CallLog* log);
IOPCHDA_DataDisp* NewCountingData(CallLog* log);
ITVXHDA_EventDisp* NewCountingEvent(CallLog* log);
IOPCHDA_BrowserDisp* NewCountingBrowser(CallLog* log);
IOPCHDA_EnumItemIDsDisp* NewCountingItemIDs(CallLog* log);

}  // namespace tvx::test
