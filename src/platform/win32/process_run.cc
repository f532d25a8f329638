// Running a command line through CreateProcessA. The command line is handed
// over whole; only the system's own limit on its length refuses it.
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system_calls.h"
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

// The program's first token as the command line names it: quoted, or up to
// the first blank.
std::string ProgramToken(const char* commandLine) {
  const char* p = commandLine;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '"') {
    const char* end = std::strchr(p + 1, '"');
    return end ? std::string(p + 1, end) : std::string(p + 1);
  }
  return std::string(p, p + std::strcspn(p, " \t"));
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A program named relative to the child's directory, as it would be found if
// the child's directory were the current one: the path there (".exe" added to
// a name without an extension), or empty to leave the search to the system.
std::string ProgramInDirectory(const char* commandLine, const char* directory) {
  std::string name = ProgramToken(commandLine);
  bool absolute = name.size() >= 2 && (name[1] == ':' || name[0] == '\\' || name[0] == '/');
  if (directory == nullptr || name.empty() || absolute) return "";
  std::string candidate = std::string(directory) + "\\" + name;
  if (IsFile(candidate)) return candidate;
  size_t base = name.find_last_of("\\/");
  bool extension = name.find('.', base == std::string::npos ? 0 : base) != std::string::npos;
  if (!extension && IsFile(candidate + ".exe")) return candidate + ".exe";
  return "";
}

// CreateProcessA may write into the command line, so it gets a private copy.
std::vector<char> WritableCopy(const char* commandLine) {
  return std::vector<char>(commandLine, commandLine + std::strlen(commandLine) + 1);
}

// Starts the child in its own directory (lpCurrentDirectory), never by
// changing this process's, which the console-event thread may rely on at any
// moment; a relative program name is found in the child's directory first.
DWORD Create(const char* commandLine, const char* directory, BOOL inherit, DWORD flags,
             STARTUPINFOA* startup, ProcessHandles* process) {
  // Windows refuses a longer command line; Wine does not, so the limit is
  // kept here for both to behave alike.
  if (std::strlen(commandLine) >= COMMAND_LINE_LIMIT) return ERROR_FILENAME_EXCED_RANGE;
  std::string program = ProgramInDirectory(commandLine, directory);
  std::vector<char> line = WritableCopy(commandLine);
  if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                      inherit, flags, nullptr, directory, startup, &process->info)) {
    return GetLastError();
  }
  return 0;
}

}  // namespace

namespace system {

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

}  // namespace system

void AddProcessRunCalls(PlatformCalls* calls) {
  calls->RunProcess = system::RunProcess;
  calls->StartProcess = system::StartProcess;
}

}  // namespace os
