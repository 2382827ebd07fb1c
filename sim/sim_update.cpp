// CTVXHDASimServer: IOPCHDA_SyncUpdate (edits of the history store), and the control member that
// puts the history back as loaded.
//
// Each call checks its arguments, allocates the code array it returns, copies the session's
// client name (the user of every log entry), and only then applies the entries in order, each
// under its item's write lock. So a call that fails for lack of memory changes nothing; once
// entries are applied, each has its own code, and the call answers S_FALSE when any failed.
#include "sim/sim_server.h"

#include "com/hresult_macros.h"
#include "hda/hda_codes.h"
#include "sim/history_edits.h"
#include "sim/time_record.h"
#include "sim/history_store.h"
#include "sim/task_array.h"

namespace tvx::sim {

namespace {

constexpr DWORD kUpdateCapabilities = hda::OPCHDA_INSERTCAP | hda::OPCHDA_REPLACECAP |
                                      hda::OPCHDA_INSERTREPLACECAP | hda::OPCHDA_DELETERAWCAP |
                                      hda::OPCHDA_DELETEATTIMECAP;

enum class WriteKind { kInsert, kReplace, kInsertReplace };

// The client's value as the item stores it: coerced to the item's data type (in the session's
// locale). OPC_E_BADTYPE for a value that does not coerce, an empty or null one included.
HRESULT CoerceToItem(const VARIANT& value, const HistoryItem& item, LCID lcid,
                     HistoryValue* out) noexcept {
  com::UniqueVariant plain;
  HRESULT hr = VariantCopyInd(plain.get(), const_cast<VARIANT*>(&value));  // read only
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr) || plain.get()->vt == VT_EMPTY || plain.get()->vt == VT_NULL) return hda::OPC_E_BADTYPE;
  com::UniqueVariant coerced;
  hr = VariantChangeTypeEx(coerced.get(), plain.get(), lcid, 0, item.Attributes().dataType);
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) return hda::OPC_E_BADTYPE;
  hr = HistoryValue::FromVariant(*coerced.get(), out);
  if (hr == E_OUTOFMEMORY) return hr;
  return FAILED(hr) ? hda::OPC_E_BADTYPE : S_OK;
}

// The item behind a handle, writable: OPC_E_INVALIDHANDLE for a handle the session did not give
// out, OPC_E_BADRIGHTS for a read-only item.
HRESULT WritableItem(const CTVXHDASimServer& session, OPCHANDLE handle, HistoryItem** item) noexcept {
  if (!session.ResolveHandle(handle, item, nullptr) || !*item) return hda::OPC_E_INVALIDHANDLE;
  if ((*item)->Attributes().readOnly) return hda::OPC_E_BADRIGHTS;
  return S_OK;
}

// What every edit call does first, before anything changes: the code array and the stamp.
struct EditCall {
  com::UniqueTaskMem<HRESULT> codes;
  EditStamp stamp;

  HRESULT Begin(const CTVXHDASimServer& session, DWORD count) noexcept {
    codes = AllocateTaskArray<HRESULT>(count);
    if (!codes) return E_OUTOFMEMORY;
    stamp.modificationTime = ToTicks(CurrentUtcFileTime());
    stamp.user = session.ClientName();
    return S_OK;
  }

  // Hands the codes over: S_FALSE when any entry failed.
  HRESULT Finish(DWORD count, HRESULT** ppErrors) noexcept {
    bool anyFailed = false;
    for (DWORD k = 0; k < count; ++k) anyFailed = anyFailed || FAILED(codes[k]);
    *ppErrors = codes.release();
    return anyFailed ? S_FALSE : S_OK;
  }
};

HRESULT WriteValues(const CTVXHDASimServer& session, WriteKind kind, DWORD count, const OPCHANDLE* handles,
                    const FILETIME* times, const VARIANT* values, const DWORD* qualities,
                    HRESULT** ppErrors) noexcept {
  if (!ppErrors) return E_INVALIDARG;
  *ppErrors = nullptr;
  if (count > 0 && (!handles || !times || !values || !qualities)) return E_INVALIDARG;
  EditCall call;
  TVX_RETURN_IF_FAILED(call.Begin(session, count));
  const LCID lcid = session.LocaleId();
  for (DWORD k = 0; k < count; ++k) {
    HistoryItem* item = nullptr;
    HistoryValue value;
    HRESULT hr = WritableItem(session, handles[k], &item);
    if (SUCCEEDED(hr)) hr = CoerceToItem(values[k], *item, lcid, &value);
    if (SUCCEEDED(hr)) {
      WriteLockedHistory history(*item);
      const ULONGLONG time = ToTicks(times[k]);
      if (!history) {
        hr = E_OUTOFMEMORY;
      } else if (kind == WriteKind::kInsert) {
        hr = InsertValue(*history, time, value, qualities[k], call.stamp);
      } else if (kind == WriteKind::kReplace) {
        hr = ReplaceValue(*history, time, value, qualities[k], call.stamp);
      } else {
        hr = InsertReplaceValue(*history, time, value, qualities[k], call.stamp);
      }
    }
    call.codes[k] = hr;
  }
  return call.Finish(count, ppErrors);
}

}  // namespace

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::QueryCapabilities(DWORD* pdwCapabilities) noexcept {
  if (!pdwCapabilities) return E_INVALIDARG;
  *pdwCapabilities = kUpdateCapabilities;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                                   VARIANT* vDataValues, DWORD* pdwQualities,
                                                   HRESULT** ppErrors) noexcept {
  return WriteValues(*this, WriteKind::kInsert, dwNumItems, phServer, ftTimeStamps, vDataValues, pdwQualities,
                     ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::Replace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                                    VARIANT* vDataValues, DWORD* pdwQualities,
                                                    HRESULT** ppErrors) noexcept {
  return WriteValues(*this, WriteKind::kReplace, dwNumItems, phServer, ftTimeStamps, vDataValues, pdwQualities,
                     ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::InsertReplace(DWORD dwNumItems, OPCHANDLE* phServer,
                                                          FILETIME* ftTimeStamps, VARIANT* vDataValues,
                                                          DWORD* pdwQualities, HRESULT** ppErrors) noexcept {
  return WriteValues(*this, WriteKind::kInsertReplace, dwNumItems, phServer, ftTimeStamps, vDataValues,
                     pdwQualities, ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::DeleteRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime,
                                                      DWORD dwNumItems, OPCHANDLE* phServer,
                                                      HRESULT** ppErrors) noexcept {
  if (!ppErrors) return E_INVALIDARG;
  *ppErrors = nullptr;
  if (!htStartTime || !htEndTime || (dwNumItems > 0 && !phServer)) return E_INVALIDARG;
  const FILETIME now = CurrentUtcFileTime();
  ULONGLONG start = 0;
  ULONGLONG end = 0;
  TVX_RETURN_IF_FAILED(ResolveTime(htStartTime, now, &start));
  TVX_RETURN_IF_FAILED(ResolveTime(htEndTime, now, &end));
  EditCall call;
  TVX_RETURN_IF_FAILED(call.Begin(*this, dwNumItems));
  for (DWORD k = 0; k < dwNumItems; ++k) {
    HistoryItem* item = nullptr;
    HRESULT hr = WritableItem(*this, phServer[k], &item);
    if (SUCCEEDED(hr)) {
      WriteLockedHistory history(*item);
      hr = history ? DeleteRange(*history, start, end, call.stamp) : E_OUTOFMEMORY;
    }
    call.codes[k] = hr;
  }
  return call.Finish(dwNumItems, ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::DeleteAtTime(DWORD dwNumItems, OPCHANDLE* phServer,
                                                         FILETIME* ftTimeStamps, HRESULT** ppErrors) noexcept {
  if (!ppErrors) return E_INVALIDARG;
  *ppErrors = nullptr;
  if (dwNumItems > 0 && (!phServer || !ftTimeStamps)) return E_INVALIDARG;
  EditCall call;
  TVX_RETURN_IF_FAILED(call.Begin(*this, dwNumItems));
  for (DWORD k = 0; k < dwNumItems; ++k) {
    HistoryItem* item = nullptr;
    HRESULT hr = WritableItem(*this, phServer[k], &item);
    if (SUCCEEDED(hr)) {
      WriteLockedHistory history(*item);
      hr = history ? DeleteValue(*history, ToTicks(ftTimeStamps[k]), call.stamp) : E_OUTOFMEMORY;
    }
    call.codes[k] = hr;
  }
  return call.Finish(dwNumItems, ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ResetHistory() noexcept {
  HistoryStore::Instance().ResetHistory();
  return S_OK;
}

}  // namespace tvx::sim
