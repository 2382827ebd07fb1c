// Owners for what an HDA server returns. Everything in a reply is allocated with the COM task
// allocator and belongs to the caller: strings are freed one by one, VARIANTs cleared, then the
// arrays that held them freed with CoTaskMemFree.
//
// A per-item reply (records plus one HRESULT per item) follows the HDA contract: only the
// records whose own code is a success are filled, so only those are cleared; the records of
// failed items are neither read nor freed. A reply that came with a failing HRESULT holds
// nothing (the owner stays empty).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "com/owners.h"
#include "opchda.h"

namespace tvx::convert {

// Frees what one record points to and zeroes its pointers and counts; the record itself stays.
// Null arrays and null strings are passed over.
void ClearHdaRecord(OPCHDA_ITEM* record) noexcept;
void ClearHdaRecord(OPCHDA_ATTRIBUTE* record) noexcept;
void ClearHdaRecord(OPCHDA_MODIFIEDITEM* record) noexcept;
void ClearHdaRecord(OPCHDA_ANNOTATION* record) noexcept;
void ClearHdaRecord(ONEVENTSTRUCT* record) noexcept;

// The element policy of a record array whose records are all filled.
template <class Record>
struct HdaRecordElement {
  static void Clear(Record* record) noexcept { ClearHdaRecord(record); }
};

// A counted array of records that are all filled (the event records of a search): each is
// cleared, then the array freed. Pass put() to the call, then SetCount.
template <class Record>
using HdaRecordArray = com::UniqueTaskArray<Record, HdaRecordElement<Record>>;

// A counted, task-allocated array of task-allocated strings (names and descriptions of the
// catalogues): each string freed, then the array.
using TaskStringArray = com::UniqueTaskArray<LPWSTR, com::TaskStringElement>;

// The two arrays of a per-item reply: `count` records and `count` HRESULTs. Pass records_put()
// and errors_put() to the HDA server call (each frees what the reply held), then SetCount(count)
// once it has succeeded.
template <class Record>
class HdaItemReply {
 public:
  HdaItemReply() noexcept = default;
  HdaItemReply(const HdaItemReply&) = delete;
  HdaItemReply& operator=(const HdaItemReply&) = delete;
  ~HdaItemReply() { reset(); }

  Record** records_put() noexcept {
    reset();
    return records_.put();
  }
  HRESULT** errors_put() noexcept {
    reset();
    return errors_.put();
  }
  // Declares how many items the server's success covers; the owner frees nothing beyond them.
  void SetCount(ULONG count) noexcept {
    records_.SetCount(count);
    errors_.SetCount(count);
  }

  Record* records() const noexcept { return records_.data(); }
  HRESULT* errors() const noexcept { return errors_.data(); }
  ULONG count() const noexcept { return errors_.size(); }
  // True when the record of item i was filled by the server (its code is a success).
  bool Filled(ULONG i) const noexcept { return records_ && errors_ && SUCCEEDED(errors_[i]); }

  void reset() noexcept {
    // Only the records of successful items are the caller's to clear.
    for (ULONG i = 0; i < records_.size() && i < errors_.size(); ++i) {
      if (Filled(i)) ClearHdaRecord(&records_[i]);
    }
    records_.reset();
    errors_.reset();
  }

 private:
  com::UniqueTaskArray<Record> records_;
  com::UniqueTaskArray<HRESULT> errors_;
};

}  // namespace tvx::convert
