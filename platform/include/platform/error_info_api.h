// Native stand-in: error information objects, as OLE Automation keeps them per thread.
//
// An object that fails a call may describe the failure in an error object: it makes one with
// CreateErrorInfo, fills it through ICreateErrorInfo and hands it to SetErrorInfo, which keeps it
// for the calling thread (releasing the one kept before). The caller, after checking the object's
// ISupportErrorInfo, takes it with GetErrorInfo, which hands over the thread's reference and
// leaves the thread without one (S_FALSE and a null pointer when there is none). SetErrorInfo
// with a null object only releases the one kept.
#pragma once

#include "platform/automation_types.h"
#include "platform/basetypes.h"
#include "platform/com_decl.h"
#include "platform/errors.h"
#include "platform/guid.h"
#include "platform/interfaces_core.h"

EXTERN_C const IID IID_IErrorInfo;
EXTERN_C const IID IID_ICreateErrorInfo;
EXTERN_C const IID IID_ISupportErrorInfo;

// Each Get hands out a new BSTR (or a null one when the text was never set) that the caller frees.
struct IErrorInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) = 0;
};
typedef IErrorInfo* LPERRORINFO;

// Each Set copies its text.
struct ICreateErrorInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) = 0;
};
typedef ICreateErrorInfo* LPCREATEERRORINFO;

// S_OK when a failure of a member of `riid` comes with an error object, S_FALSE otherwise.
struct ISupportErrorInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;
};
typedef ISupportErrorInfo* LPSUPPORTERRORINFO;

// A new, empty error object (its ICreateErrorInfo; IErrorInfo through QueryInterface).
WINOLEAUTAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// dwReserved must be 0 (E_INVALIDARG otherwise). perrinfo may be null.
WINOLEAUTAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// dwReserved must be 0; pperrinfo not null (E_INVALIDARG otherwise).
WINOLEAUTAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
