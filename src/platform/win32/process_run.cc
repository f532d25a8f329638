// Running a command line through CreateProcessA. The command line is handed
// over whole; only the system's own limit on its length refuses it.
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// The most characters, the terminating NUL included, that CreateProcess takes.
constexpr size_t COMMAND_LINE_LIMIT = 32767;

// Owns the two handles that CreateProcessA returns.
struct ProcessHandles {
  PROCESS_INFORMATION info{};
  ~ProcessHandles() {
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  }
};

// Makes a directory the process's current one and puts the old one back.
class DirectoryScope {
 public:
  DWORD Enter(const char* dir) {
    DWORD size = GetCurrentDirectoryA(0, nullptr);
    if (size == 0) return GetLastError();
    saved_.assign(size, '\0');
    if (GetCurrentDirectoryA(size, saved_.data()) == 0) return GetLastError();
    saved_.resize(saved_.find('\0'));
    if (!SetCurrentDirectoryA(dir)) return GetLastError();
    changed_ = true;
    return 0;
  }
  ~DirectoryScope() {
    if (changed_) SetCurrentDirectoryA(saved_.c_str());
  }

 private:
  std::string saved_;
  bool changed_ = false;
};

// CreateProcessA may write into the command line, so it gets a private copy.
std::vector<char> WritableCopy(const char* commandLine) {
  return std::vector<char>(commandLine, commandLine + std::strlen(commandLine) + 1);
}

// The child's directory is made the current one for the call, so that a
// relative program name is found there; the child inherits it, which also
// keeps a relative directory from being taken twice.
DWORD Create(const char* commandLine, const char* directory, BOOL inherit, DWORD flags,
             STARTUPINFOA* startup, ProcessHandles* process) {
  // Windows refuses a longer command line; Wine does not, so the limit is
  // kept here for both to behave alike.
  if (std::strlen(commandLine) >= COMMAND_LINE_LIMIT) return ERROR_FILENAME_EXCED_RANGE;
  DirectoryScope scope;
  if (directory != nullptr) {
    DWORD err = scope.Enter(directory);
    if (err != 0) return err;
  }
  std::vector<char> line = WritableCopy(commandLine);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                      startup, &process->info)) {
    return GetLastError();
  }
  return 0;
}

}  // namespace

bool RunProcess(const char* commandLine, const char* directory, bool hideWindow, uint32_t* exitCode,
                uint32_t* error) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoA(&startup);
  ProcessHandles process;
  DWORD err =
      Create(commandLine, directory, TRUE, hideWindow ? CREATE_NO_WINDOW : 0, &startup, &process);
  if (err != 0) {
    *error = err;
    return false;
  }
  WaitForSingleObject(process.info.hProcess, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.info.hProcess, &code)) {
    *error = GetLastError();
    return false;
  }
  *exitCode = code;
  *error = 0;
  return true;
}

bool StartProcess(const char* commandLine, const char* directory, uint32_t* pid, uint32_t* error) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  ProcessHandles process;
  DWORD err = Create(commandLine, directory, FALSE, 0, &startup, &process);
  if (err != 0) {
    *error = err;
    return false;
  }
  *pid = process.info.dwProcessId;
  *error = 0;
  return true;
}

}  // namespace os
