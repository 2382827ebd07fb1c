// What self-registration leaves in the classes root for the two DLLs, checked key by key: the
// versioned and the version-independent ProgID, the class key with its server entry, and the
// type library where the DLL has one.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "com/text.h"
#include "support/ole_text.h"

namespace tvx::test {


struct ServerRegistration {
  const char* name;              // for messages
  LPCOLESTR progId;              // version-independent
  LPCOLESTR versionedProgId;
  LPCOLESTR description;         // default value of the ProgID and class keys
  const CLSID* clsid;
  bool programmable;             // an Automation server: CLSID\{...}\Programmable
  const GUID* libid;             // null: no type library
  LPCOLESTR typeLibDescription;
};

const ServerRegistration& AutomationServerRegistration();
const ServerRegistration& SampleHistorianRegistration();

// Every entry, exactly: no entry missing, no value different, no key or value more than listed.
// `modulePath` is the full path of the DLL, compared without regard to ASCII case.
void ExpectRegistered(const ServerRegistration& server, const OleString& modulePath);

// The ProgID keys and the class key are gone; the classes root's CLSID key stays, and so does the
// type library's registration.
void ExpectUnregistered(const ServerRegistration& server);


}  // namespace tvx::test
