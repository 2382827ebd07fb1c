// Agile references and the aggregated free-threaded marshaler: a free-threaded pointer is kept and
// handed out as itself, any other one goes through the Global Interface Table and comes back as
// itself in its own apartment and as something that reaches it from another apartment.
#include <windows.h>
#include <ole2.h>

#include <thread>

#include <gtest/gtest.h>

#include "com/agile_reference.h"
#include "com/free_threaded.h"
#include "support/counted_object.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using com::AgileReference;
using com::ComPtr;

// An IEnumString (an interface with a proxy in every COM runtime) that records the thread of
// each Skip; free-threaded when made so.
class Probe final : public CountedObject, public IEnumString {
 public:
  explicit Probe(bool freeThreaded) : freeThreaded_(freeThreaded) {}

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    if (freeThreaded_ && ppv && IsEqualIID(riid, IID_IMarshal)) {
      return marshaler_.QueryMarshal(static_cast<IEnumString*>(this), ppv);
    }
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_IEnumString, this}});
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG, LPOLESTR*, ULONG*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) noexcept override {
    skipThread = GetCurrentThreadId();
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumString**) noexcept override { return E_NOTIMPL; }

  DWORD skipThread = 0;

 private:
  ~Probe() override = default;
  const bool freeThreaded_;
  com::FreeThreadedMarshaler marshaler_;
};

// Runs `work` on a new thread in an apartment of the given model.
void OnNewThread(DWORD model, const std::function<void()>& work) {
  std::thread thread([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, model)));
    work();
    CoUninitialize();
  });
  thread.join();
}

class AgileReferenceTest : public LeakCheckedTest {};

TEST_F(AgileReferenceTest, AFreeThreadedPointerIsKeptAndHandedOutAsItself) {
  ComPtr<Probe> probe(new Probe(true));
  IEnumString* const pointer = probe.get();
  EXPECT_TRUE(com::IsFreeThreaded(pointer, IID_IEnumString));
  ComPtr<AgileReference> kept;
  ASSERT_EQ(AgileReference::Create(pointer, IID_IEnumString, &kept), S_OK);
  EXPECT_EQ(kept->direct(), static_cast<IUnknown*>(pointer));

  for (DWORD model : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
    OnNewThread(model, [&] {
      ComPtr<IEnumString> resolved;
      ASSERT_EQ(kept->Resolve(&resolved), S_OK);
      EXPECT_EQ(resolved.get(), pointer) << "model " << model;
      EXPECT_EQ(resolved->Skip(1), S_FALSE);
      EXPECT_EQ(probe->skipThread, GetCurrentThreadId()) << "called on the caller's own thread";
    });
  }
  kept.reset();
  EXPECT_EQ(probe->References(), 1);
  EXPECT_EQ(AgileReference::Create(nullptr, IID_IEnumString, &kept), E_INVALIDARG);
  EXPECT_FALSE(kept);
}

// A pointer of one apartment: the same object in the apartment it belongs to (this thread's, the
// multithreaded one), and from a single-threaded apartment a pointer through which its calls still
// reach it, in its own apartment. The table's hold ends with the last reference.
TEST_F(AgileReferenceTest, AnApartmentBoundPointerIsTakenOutForTheCallingApartment) {
  ComPtr<Probe> probe(new Probe(false));
  IEnumString* const pointer = probe.get();
  EXPECT_FALSE(com::IsFreeThreaded(pointer, IID_IEnumString));
  ComPtr<AgileReference> kept;
  ASSERT_EQ(AgileReference::Create(pointer, IID_IEnumString, &kept), S_OK);
  EXPECT_EQ(kept->direct(), nullptr);

  ComPtr<IEnumString> here;
  ASSERT_EQ(kept->Resolve(&here), S_OK);
  EXPECT_EQ(here.get(), pointer);
  here.reset();
  OnNewThread(COINIT_MULTITHREADED, [&] {
    ComPtr<IEnumString> resolved;
    ASSERT_EQ(kept->Resolve(&resolved), S_OK);
    EXPECT_EQ(resolved.get(), pointer) << "one multithreaded apartment";
  });
  OnNewThread(COINIT_APARTMENTTHREADED, [&] {
    ComPtr<IEnumString> resolved;
    ASSERT_EQ(kept->Resolve(&resolved), S_OK);
    EXPECT_EQ(resolved->Skip(1), S_FALSE);
#if defined(TVX_NATIVE_PLATFORM)
    // Natively every apartment shares every pointer.
    EXPECT_EQ(resolved.get(), pointer);
#else
    EXPECT_NE(resolved.get(), pointer) << "a single-threaded apartment calls it through a proxy";
    EXPECT_NE(probe->skipThread, GetCurrentThreadId()) << "the call ran in the object's own apartment";
#endif
  });
  kept.reset();
  EXPECT_EQ(probe->References(), 1) << "the table let go of the object";
}

// The aggregated marshaler: one per object, made on the first request, counting its references
// on the object, naming the in-process free-threaded unmarshal class.
TEST_F(AgileReferenceTest, TheAggregatedMarshalerBelongsToItsObject) {
  ComPtr<Probe> probe(new Probe(true));
  ComPtr<IMarshal> first, second;
  ASSERT_EQ(probe->QueryInterface(IID_IMarshal, first.put_void()), S_OK);
  ASSERT_EQ(probe->QueryInterface(IID_IMarshal, second.put_void()), S_OK);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(probe->References(), 3);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(static_cast<IEnumString*>(probe.get())));
  // The class the runtime's own marshaler names for a pointer kept in the process.
  ComPtr<IUnknown> reference;
  ASSERT_EQ(CoCreateFreeThreadedMarshaler(identity.get(), reference.put()), S_OK);
  ComPtr<IMarshal> referenceMarshal;
  ASSERT_EQ(reference.As(IID_IMarshal, &referenceMarshal), S_OK);
  CLSID expected = CLSID_NULL, unmarshalClass = CLSID_NULL;
  ASSERT_EQ(referenceMarshal->GetUnmarshalClass(IID_IEnumString, probe.get(), MSHCTX_INPROC, nullptr,
                                                MSHLFLAGS_NORMAL, &expected),
            S_OK);
  ASSERT_EQ(first->GetUnmarshalClass(IID_IEnumString, probe.get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL,
                                     &unmarshalClass),
            S_OK);
  EXPECT_TRUE(IsEqualCLSID(unmarshalClass, expected));
  EXPECT_FALSE(IsEqualCLSID(unmarshalClass, CLSID_NULL));
  referenceMarshal.reset();
  reference.reset();
  identity.reset();
  first.reset();
  second.reset();
  EXPECT_EQ(probe->References(), 1);
}

}  // namespace
}  // namespace tvx::test
