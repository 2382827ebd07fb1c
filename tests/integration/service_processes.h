// The local-server processes (TVXHDASimService.exe) that this process started. Windows build
// only: under Wine COM starts a local server from the client's own process, so a client test
// finds the processes started for it among its child processes.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

namespace tvx::test {

inline std::vector<DWORD> ServiceProcessesOfThisProcess() {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() &&
        lstrcmpiW(entry.szExeFile, L"TVXHDASimService.exe") == 0) {
      found.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace tvx::test
