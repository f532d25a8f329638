// Looking at the processes of the system through the process-status
// interface. The enumerations grow their buffers until everything fits, so
// that no process or module is left out of a report.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/windows_gate.h"
// psapi.h needs the declarations of windows.h first.
#include <psapi.h>

namespace os {
namespace {

constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 0x410

// The file path of one module (null: the main module); empty when unreadable.
std::string ModulePath(HANDLE process, HMODULE module) {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameExA(process, module, path.data(), DWORD(path.size()));
    if (n == 0) return "";
    // A result that fills the buffer may have been cut.
    if (n < path.size() - 1) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

}  // namespace

namespace system {

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

bool ListProcesses(std::vector<uint32_t>* ids) {
  std::vector<DWORD> found(1024);
  for (;;) {
    DWORD bytes = 0;
    DWORD room = DWORD(found.size() * sizeof(DWORD));
    if (!EnumProcesses(found.data(), room, &bytes)) return false;
    // A full buffer may mean that more ids did not fit.
    if (bytes < room) {
      ids->assign(found.begin(), found.begin() + bytes / sizeof(DWORD));
      return true;
    }
    found.resize(found.size() * 2);
  }
}

bool ListProcessModules(uint32_t pid, std::vector<std::string>* paths) {
  paths->clear();
  OwnedHandle process(OpenProcess(kQueryAndRead, FALSE, pid));
  if (process.handle == nullptr) return false;
  std::vector<HMODULE> modules(1024);
  DWORD needed = 0;
  for (;;) {
    DWORD room = DWORD(modules.size() * sizeof(HMODULE));
    if (!EnumProcessModules(process.handle, modules.data(), room, &needed)) return false;
    if (needed <= room) break;
    modules.resize(needed / sizeof(HMODULE));
  }
  for (size_t i = 0; i < needed / sizeof(HMODULE); i++) {
    std::string path = ModulePath(process.handle, modules[i]);
    if (!path.empty()) paths->push_back(path);
  }
  return true;
}

bool ProcessImagePath(uint32_t pid, std::string* path) {
  OwnedHandle process(OpenProcess(kQueryAndRead, FALSE, pid));
  if (process.handle == nullptr) return false;
  *path = ModulePath(process.handle, nullptr);
  return true;
}

}  // namespace system

bool SameModulePath(const std::string& module, const char* path) {
  size_t n = strlen(path);
  if (module.size() != n) return false;
  // Letters outside ASCII are left to compare exactly: their case depends on
  // the code page.
  for (size_t i = 0; i < n; i++) {
    unsigned char x = (unsigned char)module[i], y = (unsigned char)path[i];
    if (x != y && !(x < 128 && y < 128 && tolower(x) == tolower(y))) return false;
  }
  return true;
}

}  // namespace os
