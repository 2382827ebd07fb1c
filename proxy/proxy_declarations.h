/* Included ahead of widl's proxy/stub code. The interpreted proxies of every interface derived
   from IUnknown use rpcrt4's three IUnknown proxies, which mingw-w64's unknwn.h declares for C++
   only. */
#ifndef TVX_PROXY_DECLARATIONS_H
#define TVX_PROXY_DECLARATIONS_H

#include <objbase.h>

HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid, void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);

#endif
