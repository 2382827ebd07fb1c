// TVXHDASimService.exe: the sample historian as a local server.
//
//   TVXHDASimService /RegServer     registers the class (LocalServer32) and its ProgIDs
//   TVXHDASimService /UnregServer   removes them
//   TVXHDASimService -Embedding     serves the shared class: COM starts it so when a client
//                                   creates Quenvale.TarvixHDASim.Service
//   TVXHDASimService /SingleUse     serves one session of Quenvale.TarvixHDASim.Service.SingleUse
//   TVXHDASimService /Class {clsid} [/SingleUse]
//                                   serves the same historian under another class identifier
//                                   (registered by whoever registers that class), so that test
//                                   runs side by side each start historians of their own
//
// Without a switch, or with one it does not know, it prints its usage and exits with 2.
// Serving, the process runs until a short while after its last session (and LockServer) is
// released, or until no client came for a minute after it was started (a few seconds for a
// process of the shared class that sees another one serving it).
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>

#include "TVXHDASimService.h"
#include "com/module_lock.h"
#include "simservice/interface_pins.h"
#include "simservice/service_class_object.h"
#include "simservice/service_registration.h"
#include "simservice/serving_claim.h"

namespace {

// How often the server looks whether its last session is gone; how long it stays registered
// once no session is left (a client that reconnects at once finds it still there), and how long
// it waits for a first client.
constexpr DWORD kPollMilliseconds = 50;
constexpr DWORD kIdleMilliseconds = 2000;
constexpr DWORD kFirstClientMilliseconds = 60000;
// A process of a shared class that no client has reached yet while another one serves the class
// (holds its serving claim) was started for a client that the other one serves, unless that one
// withdraws its class object first; a client still waiting then reaches this one within a second
// or two (under Wine a waiting client looks for the class once a second). It waits this long
// for a first client.
constexpr DWORD kSecondProcessFirstClientMilliseconds = 5000;
// A client that was handed the class object just before it was withdrawn makes its session
// within this time; the process serves it rather than leave it with a dead server.
constexpr DWORD kLastCallMilliseconds = 500;

enum class Command { kServe, kRegister, kUnregister, kUnknown };

struct Invocation {
  Command command = Command::kServe;
  bool singleUse = false;
  bool classGiven = false;  // /Class: clsid names the class to serve
  CLSID clsid = {};
};

bool SwitchIs(LPCWSTR argument, LPCWSTR name) {
  if (argument[0] != '/' && argument[0] != '-') return false;
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, argument + 1, -1, name, -1) == CSTR_EQUAL;
}

Invocation ReadInvocation() {
  Invocation invocation;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count <= 1) {
    // No switch at all: a person ran it (COM always passes one); it prints its usage.
    if (arguments) LocalFree(arguments);
    invocation.command = Command::kUnknown;
    return invocation;
  }
  for (int i = 1; i < count; ++i) {
    if (SwitchIs(arguments[i], L"RegServer")) {
      invocation.command = Command::kRegister;
    } else if (SwitchIs(arguments[i], L"UnregServer")) {
      invocation.command = Command::kUnregister;
    } else if (SwitchIs(arguments[i], L"SingleUse")) {
      invocation.singleUse = true;
    } else if (SwitchIs(arguments[i], L"Class") && i + 1 < count &&
               arguments[i + 1][0] == '{' && SUCCEEDED(CLSIDFromString(arguments[i + 1], &invocation.clsid))) {
      invocation.classGiven = true;
      ++i;
    } else if (SwitchIs(arguments[i], L"Embedding") || SwitchIs(arguments[i], L"Automation")) {
      // how COM starts a local server
    } else {
      invocation.command = Command::kUnknown;
    }
  }
  LocalFree(arguments);
  return invocation;
}

int Serve(const Invocation& invocation) {
  const CLSID& clsid = invocation.classGiven ? invocation.clsid
                       : invocation.singleUse ? CLSID_TVXHDASimServiceSingleUse
                                              : CLSID_TVXHDASimService;
  // Each process of a single-use class serves a client of its own; a process of a shared class
  // claims the class once it serves a client, until it ends.
  std::optional<tvx::simservice::ServingClaim> claim;
  if (!invocation.singleUse) claim.emplace(clsid);
  DWORD firstClientWait = kFirstClientMilliseconds;
  tvx::simservice::InterfacePins pins;
  pins.PinSessionInterfaces();
  const LONG pinnedObjects = tvx::com::ModuleLockCount();
  tvx::simservice::ServiceClassObject classObject(clsid, invocation.singleUse);
  if (FAILED(classObject.Register())) return 1;
  DWORD idle = 0;
  for (;;) {
    Sleep(kPollMilliseconds);
    if (claim && classObject.ServedAClient()) {
      claim->Hold();
    } else if (claim && claim->HeldElsewhere()) {
      firstClientWait = kSecondProcessFirstClientMilliseconds;
    }
    if (tvx::com::ModuleLockCount() > pinnedObjects) {
      idle = 0;
      continue;
    }
    idle += kPollMilliseconds;
    if (idle < (classObject.ServedAClient() ? kIdleMilliseconds : firstClientWait)) continue;
    // No session for a while: no new client is sent here any more. A client that reached the
    // class object just before still gets its session, and the process ends once that one is
    // released too.
    classObject.Revoke();
    Sleep(kLastCallMilliseconds);
    if (tvx::com::ModuleLockCount() <= pinnedObjects) break;
    idle = 0;
  }
  return 0;
}

void PrintUsage() {
  std::fputs(
      "TVXHDASimService: the sample historian as a local server.\n"
      "\n"
      "  TVXHDASimService /RegServer    register Quenvale.TarvixHDASim.Service (and .SingleUse)\n"
      "  TVXHDASimService /UnregServer  remove that registration\n"
      "\n"
      "COM starts it (with -Embedding, or /SingleUse for the class with one process per\n"
      "session) when a client creates one of those classes. The historian's history, items and\n"
      "events come from the files named by TVXHDASIM_HISTORY, TVXHDASIM_ITEMS and\n"
      "TVXHDASIM_EVENTS in its environment (the demo plant when none is set): on Windows the\n"
      "user's environment variables (setx), under Wine the environment of the client.\n",
      stderr);
}

}  // namespace

int main() {
  const Invocation invocation = ReadInvocation();
  if (invocation.command == Command::kUnknown) {
    PrintUsage();
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  int result = 0;
  switch (invocation.command) {
    case Command::kRegister:
      result = SUCCEEDED(tvx::simservice::RegisterService()) ? 0 : 1;
      break;
    case Command::kUnregister:
      result = SUCCEEDED(tvx::simservice::UnregisterService()) ? 0 : 1;
      break;
    default:
      result = Serve(invocation);
      break;
  }
  CoUninitialize();
  return result;
}
