// The reference count of a test's own heap-allocated COM objects (sinks, fakes, probe objects):
// com::ReferenceCounted, readable by the test. Unlike com::ObjectBase it takes no unit of any
// module's lock count, so a test object never keeps a module under test loaded.
//
// A class derives from it and from its interfaces, answers QueryInterface in
//   HRESULT QueryInterfaceImpl(REFIID, void**) noexcept;
// (usually with com::QueryInterfaceFromTable) and puts TVX_IUNKNOWN_METHODS in its body.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/object_base.h"

namespace tvx::test {

class CountedObject : public com::ReferenceCounted {
 public:
  LONG References() const noexcept { return ReferenceCount(); }

 protected:
  // The count starts at `initial`: 1 when the creator holds the first reference, 0 when the first
  // one comes from QueryInterface.
  explicit CountedObject(LONG initial = 1) noexcept : ReferenceCounted(initial) {}
};

}  // namespace tvx::test
