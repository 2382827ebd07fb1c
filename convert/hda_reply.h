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

#include <utility>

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
    return &records_;
  }
  HRESULT** errors_put() noexcept {
    reset();
    return &errors_;
  }
  // Declares how many items the server's success covers; the owner frees nothing beyond them.
  void SetCount(ULONG count) noexcept { count_ = count; }

  Record* records() const noexcept { return records_; }
  HRESULT* errors() const noexcept { return errors_; }
  ULONG count() const noexcept { return count_; }
  // True when the record of item i was filled by the server (its code is a success).
  bool Filled(ULONG i) const noexcept { return records_ && errors_ && SUCCEEDED(errors_[i]); }

  void reset() noexcept {
    for (ULONG i = 0; i < count_; ++i) {
      if (Filled(i)) ClearHdaRecord(&records_[i]);
    }
    CoTaskMemFree(std::exchange(records_, nullptr));
    CoTaskMemFree(std::exchange(errors_, nullptr));
    count_ = 0;
  }

 private:
  Record* records_ = nullptr;
  HRESULT* errors_ = nullptr;
  ULONG count_ = 0;
};

// A counted array of records that are all filled (the event records of a search): each is
// cleared, then the array freed. Pass put() to the call, then SetCount.
template <class Record>
class HdaRecordArray {
 public:
  HdaRecordArray() noexcept = default;
  HdaRecordArray(const HdaRecordArray&) = delete;
  HdaRecordArray& operator=(const HdaRecordArray&) = delete;
  ~HdaRecordArray() { reset(); }

  Record** put() noexcept {
    reset();
    return &records_;
  }
  void SetCount(ULONG count) noexcept { count_ = count; }
  Record* get() const noexcept { return records_; }
  ULONG count() const noexcept { return count_; }
  Record& operator[](ULONG i) const noexcept { return records_[i]; }

  void reset() noexcept {
    if (records_) {
      for (ULONG i = 0; i < count_; ++i) ClearHdaRecord(&records_[i]);
    }
    CoTaskMemFree(std::exchange(records_, nullptr));
    count_ = 0;
  }

 private:
  Record* records_ = nullptr;
  ULONG count_ = 0;
};

// A counted, task-allocated array of task-allocated strings (names and descriptions of the
// catalogues): each string freed, then the array.
class TaskStringArray {
 public:
  TaskStringArray() noexcept = default;
  TaskStringArray(const TaskStringArray&) = delete;
  TaskStringArray& operator=(const TaskStringArray&) = delete;
  ~TaskStringArray() { reset(); }

  LPWSTR** put() noexcept {
    reset();
    return &strings_;
  }
  void SetCount(ULONG count) noexcept { count_ = count; }
  LPWSTR* get() const noexcept { return strings_; }
  LPWSTR operator[](ULONG i) const noexcept { return strings_[i]; }

  void reset() noexcept {
    if (strings_) {
      for (ULONG i = 0; i < count_; ++i) CoTaskMemFree(strings_[i]);
    }
    CoTaskMemFree(std::exchange(strings_, nullptr));
    count_ = 0;
  }

 private:
  LPWSTR* strings_ = nullptr;
  ULONG count_ = 0;
};

}  // namespace tvx::convert
