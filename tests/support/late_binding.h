// Calling an object as a late-bound client does: a member found by name through GetIDsOfNames and
// called through IDispatch::Invoke.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <vector>

namespace tvx::test {

// Calls `name` with `args` in the member's parameter order (Invoke takes them reversed); a
// property put sends its one value as the named DISPID_PROPERTYPUT argument. A null `result`
// discards what the member returns. A failure reported through the exception record comes back as
// its code (the record's texts are freed).
inline HRESULT CallByName(IDispatch* object, LPCOLESTR name, WORD flags, std::vector<VARIANT> args,
                          VARIANT* result) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(found)) return found;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID putId = DISPID_PROPERTYPUT;
  const bool put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put ? &putId : nullptr,
                    static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  EXCEPINFO exception{};
  UINT argError = 0;
  VARIANT discarded;
  VariantInit(&discarded);
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? result : &discarded,
                              &exception, &argError);
  VariantClear(&discarded);
  if (hr == DISP_E_EXCEPTION) {
    hr = exception.scode;
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
  return hr;
}

}  // namespace tvx::test
