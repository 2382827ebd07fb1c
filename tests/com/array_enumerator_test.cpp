// The array enumerator, once for each kind of element it serves: connections (IEnumConnections,
// elements that hold references) and VARIANTs (IEnumVARIANT, elements whose copy allocates and
// can fail).
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com/array_enumerator.h"
#include "com/module_lock.h"
#include "com/owners.h"
#include "com/text.h"
#include "support/counted_object.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using com::ComPtr;

// The copy that is to fail: n copies from now (0: the next one); negative: none.
std::atomic<LONG> g_failCopyAfter{-1};

// Counts down by one for each copy and fails the one that finds 0. Starting from 2, two copies
// succeed, the third fails and the counter rests at -1, so a single copy fails. A lost exchange
// reloads `pending` and tries again, which keeps the count right when threads copy at the same
// time.
bool CopyFails() {
  LONG pending = g_failCopyAfter.load();
  while (pending >= 0) {
    if (g_failCopyAfter.compare_exchange_weak(pending, pending - 1)) return pending == 0;
  }
  return false;
}

// A COM object with no behaviour of its own; its reference count shows whether the enumerator
// balances AddRef and Release.
class Sink final : public IUnknown, public CountedObject {
 public:
  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}});
  }
};

// ---- the two kinds of element ----

struct ConnectionKind {
  // What CreateOwningEnumerator needs to know about an element: its interface and type, and how to
  // blank, copy and release one.
  struct Policy {
    using Interface = IEnumConnections;
    using Element = CONNECTDATA;
    static const IID& Iid() noexcept { return IID_IEnumConnections; }
    // Writes without looking at the old content, which may be garbage from the caller.
    static void Init(Element* out) noexcept { *out = CONNECTDATA{nullptr, 0}; }
    static HRESULT Copy(const Element& from, Element* out) noexcept {
      // Fails before anything is written, so the slot stays as Init left it and no reference is
      // taken.
      if (CopyFails()) return E_OUTOFMEMORY;
      *out = from;
      // The copy owns a reference of its own, released by Clear, independent of the one in the
      // array.
      if (out->pUnk) out->pUnk->AddRef();
      return S_OK;
    }
    static void Clear(Element* e) noexcept {
      if (e->pUnk) e->pUnk->Release();
      // With the pointer null, a second Clear does nothing. The cookie stays, so a filled slot
      // needs Init again before Empty accepts it.
      e->pUnk = nullptr;
    }
  };

  // Element k: a sink of the fixture's, cookie k + 1.
  std::vector<Sink*> sinks;
  ~ConnectionKind() {
    for (Sink* sink : sinks) {
      // The one reference left is the creator's own. A higher count means that an array element or
      // a handed-out copy was never cleared.
      EXPECT_EQ(sink->References(), 1) << "an element's reference was not given back";
      sink->Release();
    }
  }
  // Grows the list as far as k, so elements can be made in any order, and asking twice for the
  // same k reuses the sink.
  void Make(ULONG k, CONNECTDATA* e) {
    while (sinks.size() <= k) sinks.push_back(new Sink());
    e->pUnk = sinks[k];
    // This reference belongs to the element and passes with it to the enumerator; the creator's
    // own stays in `sinks`.
    e->pUnk->AddRef();
    e->dwCookie = k + 1;
  }
  // Cookies start at 1, so an empty element, whose cookie is 0, cannot be taken for element 0.
  static LONG Id(const CONNECTDATA& e) { return e.pUnk ? static_cast<LONG>(e.dwCookie) - 1 : -1; }
  // Every slot of a call that handed out nothing holds an empty element.
  static bool Empty(const CONNECTDATA& e) { return e.pUnk == nullptr && e.dwCookie == 0; }
};

struct VariantKind {
  struct Policy {
    using Interface = IEnumVARIANT;
    using Element = VARIANT;
    static const IID& Iid() noexcept { return IID_IEnumVARIANT; }
    static void Init(Element* out) noexcept { VariantInit(out); }
    static HRESULT Copy(const Element& from, Element* out) noexcept {
      if (CopyFails()) return E_OUTOFMEMORY;
      // VariantCopy clears the destination first, so the slot must have been through Init; garbage
      // there would be freed as if it were a value.
      return VariantCopy(out, const_cast<VARIANT*>(&from));  // read only
    }
    static void Clear(Element* e) noexcept { VariantClear(e); }
  };

  // Element k: the text of k.
  void Make(ULONG k, VARIANT* e) {
    VariantInit(e);
    e->vt = VT_BSTR;
    // SysAllocString makes its own copy, so the temporary text need only live to the end of this
    // statement.
    e->bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(Text(k).c_str()));
  }
  static com::OleString Text(ULONG k) {
    com::OleString text;
    for (char c : std::to_string(k)) text.push_back(static_cast<OLECHAR>(c));
    return text;
  }
  static LONG Id(const VARIANT& e) {
    if (e.vt != VT_BSTR || !e.bstrVal) return -1;
    LONG id = 0;
    // Turns the digits back into the number: "123" gives 1, then 12, then 123.
    for (UINT i = 0; i < SysStringLen(e.bstrVal); ++i) id = id * 10 + (e.bstrVal[i] - '0');
    return id;
  }
  static bool Empty(const VARIANT& e) { return e.vt == VT_EMPTY; }
};

// The tests run once for each Kind, which supplies the elements through Make and recognises them
// again through Id and Empty.
template <class Kind>
class ArrayEnumeratorTest : public LeakCheckedTest {
 protected:
  using Policy = typename Kind::Policy;
  using Interface = typename Policy::Interface;
  using Element = typename Policy::Element;

  void TearDown() override {
    // Switched off first, so that a test that stopped early leaves no armed failure for the next
    // one.
    g_failCopyAfter = -1;
    // An enumerator holds a module lock, so it has to go before the count is compared.
    enumerator_.reset();
    EXPECT_EQ(com::ModuleLockCount(), locks_);
    LeakCheckedTest::TearDown();
  }

  // An enumerator over `count` elements 0..count-1, the only owner of them.
  ComPtr<Interface> Over(ULONG count) {
    // An empty enumerator still gets a block of one element, so it has a real allocation to own.
    auto* items = static_cast<Element*>(CoTaskMemAlloc((count > 0 ? count : 1) * sizeof(Element)));
    for (ULONG k = 0; k < count; ++k) kind_.Make(k, &items[k]);
    ComPtr<Interface> enumerator;
    // From here the enumerator owns both the block and the elements in it; nothing is freed by the
    // caller.
    EXPECT_EQ(com::CreateOwningEnumerator<Policy>(items, count, enumerator.put()), S_OK);
    return enumerator;
  }

  // Next(wanted) into a fresh buffer; the ids of what was handed out (each then given back).
  std::vector<LONG> Next(Interface* enumerator, ULONG wanted, HRESULT* hr) {
    std::vector<Element> out(wanted > 0 ? wanted : 1);
    // A marker far above the counts asked for here, so a count that Next did not write fails the
    // check below.
    ULONG fetched = 0xDEAD;
    *hr = enumerator->Next(wanted, out.data(), &fetched);
    EXPECT_LE(fetched, wanted);
    std::vector<LONG> ids;
    for (ULONG i = 0; i < fetched; ++i) {
      ids.push_back(Kind::Id(out[i]));
      Policy::Clear(&out[i]);
    }
    return ids;
  }

  // Declared before enumerator_ and so destroyed after it: the sinks must still exist when the
  // last elements are released.
  Kind kind_;
  // Taken while the fixture is built, before any enumerator of the test exists; later counts are
  // compared with it.
  LONG locks_ = com::ModuleLockCount();
  ComPtr<Interface> enumerator_;
};

using Kinds = ::testing::Types<ConnectionKind, VariantKind>;
TYPED_TEST_SUITE(ArrayEnumeratorTest, Kinds);

TYPED_TEST(ArrayEnumeratorTest, NextHandsOutInOrderAndCountsWhatItFetched) {
  using Element = typename TestFixture::Element;
  using Policy = typename TestFixture::Policy;
  this->enumerator_ = this->Over(5);
  auto* e = this->enumerator_.get();
  HRESULT hr;
  EXPECT_EQ(this->Next(e, 2, &hr), (std::vector<LONG>{0, 1}));
  EXPECT_EQ(hr, S_OK);
  // Asking for nothing succeeds and does not move the position: the next call still returns
  // element 2.
  EXPECT_EQ(this->Next(e, 0, &hr), std::vector<LONG>{});
  EXPECT_EQ(hr, S_OK);
  Element one;
  Policy::Init(&one);
  EXPECT_EQ(e->Next(1, &one, nullptr), S_OK) << "one element needs no fetched count";
  EXPECT_EQ(TypeParam::Id(one), 2);
  Policy::Clear(&one);
  // Three of the five are gone, so a request for five returns the last two, with S_FALSE.
  EXPECT_EQ(this->Next(e, 5, &hr), (std::vector<LONG>{3, 4}));
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(this->Next(e, 1, &hr), std::vector<LONG>{});
  EXPECT_EQ(hr, S_FALSE);

  Element two[2];
  ULONG fetched = 7;
  EXPECT_EQ(e->Next(2, two, nullptr), E_POINTER) << "more than one element needs the count";
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  // The count is set to 0 even when the buffer is refused, so a caller that reads it sees nothing
  // fetched.
  EXPECT_EQ(fetched, 0u);

  ComPtr<IUnknown> unknown;
  EXPECT_EQ(e->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
  ComPtr<IUnknown> self;
  EXPECT_EQ(e->QueryInterface(Policy::Iid(), self.put_void()), S_OK);
  // COM identity: asking for IUnknown and for the enumerator's own interface leads to the same
  // object.
  EXPECT_EQ(self.get(), unknown.get());
  ComPtr<IUnknown> other;
  EXPECT_EQ(e->QueryInterface(IID_IDispatch, other.put_void()), E_NOINTERFACE);
  EXPECT_EQ(other.get(), nullptr);
}

// The enumerator stands at 1 with three elements left. The copy fails with none, one and two
// elements already copied, and each time those must be given back. For connections, a forgotten
// Release shows up in ~ConnectionKind.
TYPED_TEST(ArrayEnumeratorTest, AFailedCopyHandsOutNothingOfThatCall) {
  using Element = typename TestFixture::Element;
  this->enumerator_ = this->Over(4);
  auto* e = this->enumerator_.get();
  HRESULT hr;
  EXPECT_EQ(this->Next(e, 1, &hr), std::vector<LONG>{0});
  for (LONG failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    Element out[3];
    // With garbage in the slots, Next must initialise them before it copies or clears; otherwise
    // it would release a made-up pointer or string.
    std::memset(static_cast<void*>(out), 0x5A, sizeof out);  // what a careless caller passes
    ULONG fetched = 9;
    g_failCopyAfter = failing;
    EXPECT_EQ(e->Next(3, out, &fetched), E_OUTOFMEMORY);
    g_failCopyAfter = -1;
    EXPECT_EQ(fetched, 0u);
    for (const Element& slot : out) EXPECT_TRUE(TypeParam::Empty(slot)) << "every slot is left empty";
  }
  // The position did not move.
  EXPECT_EQ(this->Next(e, 3, &hr), (std::vector<LONG>{1, 2, 3}));
  // S_OK, as the three failed calls used up nothing: elements 1 to 3 were still there to fill the
  // request.
  EXPECT_EQ(hr, S_OK);
}

TYPED_TEST(ArrayEnumeratorTest, SkipResetAndHugeCountsStayInRange) {
  this->enumerator_ = this->Over(4);
  auto* e = this->enumerator_.get();
  HRESULT hr;
  EXPECT_EQ(e->Skip(0), S_OK);
  EXPECT_EQ(e->Skip(3), S_OK);
  EXPECT_EQ(this->Next(e, 1, &hr), std::vector<LONG>{3});
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  // The position is 1. A 32-bit sum, 1 + 0xFFFFFFFF, would wrap to 0 and start over at element 0.
  EXPECT_EQ(e->Skip(0xFFFFFFFF), S_FALSE) << "skipping past the end stops at the end";
  EXPECT_EQ(this->Next(e, 1, &hr), std::vector<LONG>{});
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(e->Skip(0xFFFFFFFF), S_FALSE) << "and stays there";
  EXPECT_EQ(e->Skip(1), S_FALSE);

  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  // A request for 0xFFFFFFFF elements: a buffer big enough for what is left is all it needs.
  std::vector<typename TestFixture::Element> out(4);
  ULONG fetched = 0;
  // The buffer has four slots and three elements are left. Next may touch no more slots than it
  // can fill; initialising as many as were asked for would run off the buffer.
  EXPECT_EQ(e->Next(0xFFFFFFFF, out.data(), &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(TypeParam::Id(out[i]), static_cast<LONG>(i + 1));
    TestFixture::Policy::Clear(&out[i]);
  }
  EXPECT_EQ(e->Next(0xFFFFFFFF, out.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TYPED_TEST(ArrayEnumeratorTest, CloneSharesTheElementsAndKeepsThemAlive) {
  using Interface = typename TestFixture::Interface;
  ComPtr<Interface> original = this->Over(5);
  HRESULT hr;
  EXPECT_EQ(this->Next(original.get(), 2, &hr), (std::vector<LONG>{0, 1}));
  ComPtr<Interface> clone;
  const LONG allocations = AllocationCount();
  ASSERT_EQ(original->Clone(clone.put()), S_OK);
  EXPECT_EQ(AllocationCount(), allocations) << "the elements are shared, not copied";
  EXPECT_NE(clone.get(), original.get());
  // Refused without effect: the original still stands at element 2.
  EXPECT_EQ(original->Clone(nullptr), E_POINTER);

  // Each has its own position; the clone starts where the original was.
  EXPECT_EQ(this->Next(original.get(), 1, &hr), std::vector<LONG>{2});
  // The clone outlives the original: the keeper holds the elements.
  original.reset();
  // The clone was made before the original took element 2, so it hands out 2 itself, followed by 3
  // and 4.
  EXPECT_EQ(this->Next(clone.get(), 5, &hr), (std::vector<LONG>{2, 3, 4}));
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(this->Next(clone.get(), 1, &hr), std::vector<LONG>{0});
  ComPtr<Interface> second;
  // A clone of a clone: it starts at 1 and must keep the elements alive after both earlier
  // enumerators are gone.
  ASSERT_EQ(clone->Clone(second.put()), S_OK);
  clone.reset();
  EXPECT_EQ(this->Next(second.get(), 1, &hr), std::vector<LONG>{1});
  EXPECT_GT(com::ModuleLockCount(), this->locks_);
  second.reset();  // the last enumerator: the elements go with it (the leak check proves it)
  EXPECT_EQ(com::ModuleLockCount(), this->locks_);
}

TYPED_TEST(ArrayEnumeratorTest, ConcurrentNextHandsOutEachElementOnce) {
  constexpr ULONG kCount = 3000;
  this->enumerator_ = this->Over(kCount);
  auto* e = this->enumerator_.get();
  std::vector<LONG> seen[2];
  // The threads ask for 3 and 7 at a time, so their batches interleave unevenly and the end is
  // likely to cut one short.
  auto drain = [&](std::vector<LONG>* ids, ULONG step) {
    for (;;) {
      HRESULT hr;
      std::vector<LONG> got = this->Next(e, step, &hr);
      // Stored before `hr` is looked at, because the S_FALSE that ends the loop may come with a
      // last, short batch.
      ids->insert(ids->end(), got.begin(), got.end());
      if (hr != S_OK) break;
    }
  };
  std::thread a(drain, &seen[0], 3u);
  std::thread b(drain, &seen[1], 7u);
  a.join();
  b.join();
  std::vector<LONG> all = seen[0];
  all.insert(all.end(), seen[1].begin(), seen[1].end());
  ASSERT_EQ(all.size(), kCount) << "nothing twice, nothing past the end";
  std::sort(all.begin(), all.end());
  // With 3000 ids in order, finding k at index k rules out both gaps and repeats.
  for (ULONG k = 0; k < kCount; ++k) ASSERT_EQ(all[k], static_cast<LONG>(k));
  // Looks at each thread's list in the order it was received: the position only moves forward, so
  // a later batch never holds a smaller id.
  for (const auto& ids : seen) EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TYPED_TEST(ArrayEnumeratorTest, EmptyAndRefusedCreations) {
  using Interface = typename TestFixture::Interface;
  using Policy = typename TestFixture::Policy;
  this->enumerator_ = this->Over(0);
  HRESULT hr;
  EXPECT_EQ(this->Next(this->enumerator_.get(), 1, &hr), std::vector<LONG>{});
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(this->enumerator_->Skip(1), S_FALSE);

  // A null out gives E_POINTER, and the elements handed over are given back all the same.
  auto* items = static_cast<typename Policy::Element*>(CoTaskMemAlloc(2 * sizeof(typename Policy::Element)));
  this->kind_.Make(0, &items[0]);
  this->kind_.Make(1, &items[1]);
  // No cleanup follows, because the call takes over the block and its elements even when it fails.
  // Freeing them here as well would release them twice. The cast gives the null pointer its type.
  EXPECT_EQ(com::CreateOwningEnumerator<Policy>(items, 2, static_cast<Interface**>(nullptr)), E_POINTER);
}

}  // namespace
}  // namespace tvx::test
