// Shared by the platform system tests: paths beside the test program, scratch registry keys
// that clean up after themselves, and a counting class factory.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "com/registry_key.h"
#include "probe_objects.h"
#include "probe_server.h"
#include "support/ole_text.h"
#include "support/registry_access.h"

namespace tvx::test {

// Full path of a file beside the test program, with the program's own path separator.
OleString BesideProgram(const OleString& fileName);

// The probe server's file name and full path.
OleString ProbeFileName();
OleString ProbePath();

// Reads the unnamed (or named) string value of root\path; empty with `found` false when missing.
OleString ReadString(HKEY root, const OleString& path, LPCOLESTR valueName, bool* found);

// A key created fresh for one test under HKEY_CURRENT_USER\Software\TvxPlatformSystemTest and
// deleted with everything below it when the test ends.
class ScratchKey {
 public:
  explicit ScratchKey(const char* name);
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  HKEY get() const { return key_.get(); }
  const OleString& path() const { return path_; }  // below HKEY_CURRENT_USER

 private:
  OleString path_;
  com::RegistryKey key_;
};

// Deletes HKEY_CLASSES_ROOT\<path> with everything below it when it goes out of scope (and
// once when it is made, in case an earlier run left it behind).
class ClassesCleanup {
 public:
  explicit ClassesCleanup(OleString path);
  ~ClassesCleanup();
  ClassesCleanup(const ClassesCleanup&) = delete;
  ClassesCleanup& operator=(const ClassesCleanup&) = delete;

 private:
  OleString path_;
};

// A class factory whose objects implement IProbeCustom (Ping answers `pingValue`). It counts
// its references, the instances it made and the objects alive, and refuses aggregation.
class CountingFactory final : public PingObjectFactory {
 public:
  explicit CountingFactory(LONG pingValue)
      : PingObjectFactory(pingValue, &references_, &liveObjects_, &created_, nullptr) {}

  LONG references() const { return references_; }
  LONG created() const { return created_; }
  LONG liveObjects() const { return liveObjects_; }

 private:
  LONG volatile references_ = 0;  // the factory lives on the test's stack: no self-deletion
  LONG volatile created_ = 0;
  LONG volatile liveObjects_ = 0;
};

}  // namespace tvx::test

// The native platform's remote nodes, for the tests that run natively only (they call
// TVX_REQUIRE_NATIVE_HOOKS first). Elsewhere these do nothing and report failure.
namespace tvx::test::nodes {

struct Activation {
  CLSID clsid;
  DWORD clsctx;
  ULONG interfaceCount;
  IID firstInterface;
  HRESULT result;
};

bool Add(LPCOLESTR name);
bool Remove(LPCOLESTR name);
void ResetRegistry();
HRESULT RegisterClassObject(LPCOLESTR node, REFCLSID clsid, IClassFactory* factory);
ULONG RegistryConnections(LPCOLESTR node);
ULONG Activations(LPCOLESTR node);
bool GetActivation(LPCOLESTR node, ULONG index, Activation* activation);

}  // namespace tvx::test::nodes
