// The results of a member that hands the client one result object per item of an HDA server's
// reply (the reads, the annotations' Read) or per record (the event search).
//
//   ItemResults results;
//   TVX_RETURN_IF_FAILED(results.Create(NumItems));       // before the HDA server is called
//   HdaItemReply<OPCHDA_ITEM> reply;
//   const HRESULT served = hda->ReadRaw(..., reply.records_put(), reply.errors_put());
//   return results.Finish(served, &reply, MakeObject, pData, pError);
//
// `make(Record*, com::ComPtr<IDispatch>*)` makes the object of one record the server filled; it
// may copy the record or take its arrays over (the reply frees whatever is left).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "com/hresult_macros.h"
#include "com/owners.h"
#include "convert/hda_reply.h"
#include "convert/result_array.h"

namespace tvx::convert {

// Element k of `objects` gets the object of record k, for every k below the array's size. The
// first object that cannot be made is the result, with the array as far as it got: no element
// has room for one object's failure.
template <class Record, class Make>
HRESULT FillObjects(Record* records, Make make, ResultArray<VT_DISPATCH>* objects) noexcept {
  for (ULONG k = 0; k < objects->size(); ++k) {
    com::ComPtr<IDispatch> object;
    TVX_RETURN_IF_FAILED(make(&records[k], &object));
    (*objects)[k] = object.release();  // the array holds the object's only reference
  }
  return S_OK;
}

// The data array and the error array of a per-item member, made before the HDA server is called.
class ItemResults {
 public:
  // E_INVALIDARG for a negative count, E_FAIL when either array cannot be created.
  HRESULT Create(LONG count) noexcept {
    if (count < 0) return E_INVALIDARG;
    TVX_RETURN_IF_FAILED(data_.Create(static_cast<ULONG>(count)));
    return errors_.Create(static_cast<ULONG>(count));
  }

  // Fills both arrays from a successful reply of size() items: each item's code, and for each
  // item the server filled, its object. An item whose object cannot be made (no memory, or a
  // record that breaks the contract) gets that failure as its code and an empty data element.
  // E_FAIL, with nothing filled, for a reply that lacks the arrays its success promises.
  template <class Record, class Make>
  HRESULT Fill(const HdaItemReply<Record>& reply, Make make) noexcept {
    const ULONG count = errors_.size();
    if (count > 0 && (!reply.records() || !reply.errors())) return E_FAIL;
    for (ULONG i = 0; i < count; ++i) {
      HRESULT code = reply.errors()[i];
      if (SUCCEEDED(code)) {
        com::ComPtr<IDispatch> object;
        const HRESULT made = make(&reply.records()[i], &object);
        if (FAILED(made)) {
          code = made;
        } else {
          data_[i] = object.release();
        }
      }
      errors_[i] = code;
    }
    return S_OK;
  }

  // The end of a member: `served` is what the HDA server call returned. A failure is returned
  // unchanged (the reply holds nothing then); a success of any kind becomes S_OK once the results
  // are built and handed to the [out] parameters.
  template <class Record, class Make>
  HRESULT Finish(HRESULT served, HdaItemReply<Record>* reply, Make make, VARIANT* pData,
                 VARIANT* pError) noexcept {
    if (FAILED(served)) return served;
    reply->SetCount(errors_.size());
    TVX_RETURN_IF_FAILED(Fill(*reply, make));
    data_.MoveTo(pData);
    errors_.MoveTo(pError);
    return S_OK;
  }

  ULONG size() const noexcept { return errors_.size(); }

 private:
  ResultArray<VT_DISPATCH> data_;
  ResultArray<VT_I4> errors_;
};

}  // namespace tvx::convert
