// The apartment of a client test program's main thread, and work done in the other one.
//
// A program runs its tests from a single-threaded apartment when TVX_TEST_APARTMENT=sta is set
// (tests/support/test_main.cpp), as VBA, VB6 and the script hosts call. The "Free" objects are
// reached directly from there (they aggregate the free-threaded marshaler); a historian in
// another process, and the sinks a test's own objects call back, through proxies.
#pragma once

#include <windows.h>

#include <functional>

namespace tvx::test {

// True when the main thread joined a single-threaded apartment.
bool InSingleThreadedApartment();

// Runs `work` on a new thread of the multithreaded apartment and returns its result. A caller in
// a single-threaded apartment keeps dispatching the calls that reach its apartment meanwhile (an
// event sink of its own being called back, for example); one in the multithreaded apartment
// simply waits.
HRESULT RunInMultithreadedApartment(const std::function<HRESULT()>& work);

// Dispatches what is waiting in the calling single-threaded apartment (no-op elsewhere): COM
// finishes some releases of cross-apartment proxies through messages.
void DispatchPendingCalls();

// True when the task blocks a test leaves behind cannot be counted exactly: Wine's type-library
// marshaller keeps one block for every by-value VARIANT argument it carries into another
// apartment (measured: each Connect, whose Node is such an argument, leaves one; BSTR and long
// arguments leave none). The same tests run from the multithreaded apartment, where nothing is
// marshalled, and count exactly there.
inline bool MarshallerKeepsBlocks() { return InSingleThreadedApartment(); }

}  // namespace tvx::test
