/*
 * Makes one session and the objects reachable from it, then marshals their interfaces into memory
 * streams so that their stubs stay loaded with no client attached. PinSessionInterfaces obtains
 * the objects and passes them to Pin once per interface; Pin adds to both vectors or to neither.
 * The destructor gives the marshalled references back, so COM must still be initialised on its
 * thread at that point.
 */
#include "simservice/interface_pins.h"

#include <ocidl.h>

#include "TVXHDASim.h"
#include "opchda.h"
#include "sim/sim_server.h"

namespace tvx::simservice {

namespace {
constexpr DWORD kBrowseItems = 4;  // GetEnum: every item ID below the position
}  // namespace

InterfacePins::~InterfacePins() {
  for (auto& stream : marshalled_) {
    // CoReleaseMarshalData reads the packet from the current position, which marshalling left at
    // its end, hence the rewind to 0.
    const LARGE_INTEGER start = {};
    if (SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) CoReleaseMarshalData(stream.get());
  }
}

void InterfacePins::Pin(IUnknown* object, REFIID iid) noexcept {
  com::ComPtr<IUnknown> itf;
  if (!object || FAILED(object->QueryInterface(iid, itf.put_void()))) return;
  com::ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return;
  try {
    // Room is made in both vectors before marshalling: a push_back that threw afterwards would
    // drop the stream with its strong reference still in place, and would end the process in this
    // noexcept method.
    marshalled_.reserve(marshalled_.size() + 1);
    objects_.reserve(objects_.size() + 1);
  } catch (...) {
    return;
  }
  if (FAILED(CoMarshalInterface(stream.get(), iid, itf.get(), MSHCTX_LOCAL, nullptr, MSHLFLAGS_TABLESTRONG))) return;
  marshalled_.push_back(std::move(stream));
  objects_.push_back(std::move(itf));
}

void InterfacePins::PinSessionInterfaces() noexcept {
  com::ComPtr<IOPCHDA_Server> session;
  if (FAILED(sim::CTVXHDASimServer::Create(IID_IOPCHDA_Server, session.put_void()))) return;
  for (const IID* iid : {&IID_IUnknown, &IID_IOPCHDA_Server, &IID_IConnectionPointContainer, &IID_IOPCCommon,
                         &IID_IOPCHDA_SyncRead, &IID_IOPCHDA_SyncUpdate, &IID_IOPCHDA_SyncAnnotations,
                         &IID_ITVXHDA_SyncRead, &IID_ITVXHDASimControl}) {
    Pin(session.get(), *iid);
  }

  com::ComPtr<IOPCHDA_Browser> browser;
  WORD namespaceType = 0;
  HRESULT* errors = nullptr;
  if (SUCCEEDED(session->CreateBrowse(0, nullptr, nullptr, nullptr, browser.put(), &namespaceType, &errors))) {
    // With 0 filters the error array holds nothing of interest, but it is the caller's to free;
    // CoTaskMemFree accepts null.
    CoTaskMemFree(errors);
    Pin(browser.get(), IID_IUnknown);
    Pin(browser.get(), IID_IOPCHDA_Browser);
    com::ComPtr<IEnumString> names;
    if (SUCCEEDED(browser->GetEnum(kBrowseItems, names.put()))) {
      Pin(names.get(), IID_IUnknown);
      Pin(names.get(), IID_IEnumString);
    }
  }

  com::ComPtr<IConnectionPointContainer> container;
  com::ComPtr<IConnectionPoint> point;
  if (SUCCEEDED(session.As(IID_IConnectionPointContainer, &container)) &&
      SUCCEEDED(container->FindConnectionPoint(IID_IOPCShutdown, point.put()))) {
    Pin(point.get(), IID_IUnknown);
    Pin(point.get(), IID_IConnectionPoint);
    com::ComPtr<IEnumConnections> connections;
    if (SUCCEEDED(point->EnumConnections(connections.put()))) {
      Pin(connections.get(), IID_IUnknown);
      Pin(connections.get(), IID_IEnumConnections);
    }
  }
}

}  // namespace tvx::simservice
