// Running a command line through CreateProcessA. The command line is handed
// over whole; only the system's own limit on its length refuses it. The child
// is always started by the absolute path of its program, so CreateProcess
// never searches: a bare program name is found in the system directory first,
// then the Windows directory and PATH, never in the current directory, the
// child's directory or the program's own.
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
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

bool HasDirectoryPart(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos;
}

// The directories a bare program name is looked for in, in order, as one
// search list: the system directory, the Windows directory, then PATH's
// absolute entries (a relative one would count from the current directory).
std::string SafeSearchList() {
  char buffer[MAX_PATH];
  std::string list;
  UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
  if (length > 0 && length < sizeof buffer) list.append(buffer, length);
  length = GetWindowsDirectoryA(buffer, sizeof buffer);
  if (length > 0 && length < sizeof buffer) list.append(";").append(buffer, length);
  std::vector<char> path(GetEnvironmentVariableA("PATH", nullptr, 0) + 1);
  if (GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size())) == 0)
    return list;
  for (const char* entry = path.data(); *entry != '\0';) {
    size_t n = std::strcspn(entry, ";");
    std::string dir(entry, n);
    bool absolute = dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
    if (absolute || dir.rfind("\\\\", 0) == 0) list.append(";").append(dir);
    entry += n + (entry[n] == ';' ? 1 : 0);
  }
  return list;
}

// A bare name through the search list, ".exe" added when it has no extension.
DWORD SearchBareName(const std::string& name, std::string* path) {
  // Programs this one starts must not find their own children's bare names
  // in their current directory either.
  SetEnvironmentVariableA("NoDefaultCurrentDirectoryInExePath", "1");
  std::string list = SafeSearchList();
  char buffer[MAX_PATH];
  DWORD length = SearchPathA(list.c_str(), name.c_str(), ".exe", sizeof buffer, buffer, nullptr);
  if (length == 0) return GetLastError();
  if (length >= sizeof buffer) return ERROR_FILENAME_EXCED_RANGE;
  *path = std::string(buffer, length);
  return IsFile(*path) ? 0 : ERROR_FILE_NOT_FOUND;
}

// A name with a directory part, counted from directory (null: the current
// one) and made absolute; ".exe" is added, as CreateProcess would, when the
// name has no extension and no file has the name as written.
DWORD FullNameOf(const std::string& name, const char* directory, std::string* path) {
  bool absolute = name.size() >= 2 && (name[1] == ':' || name[0] == '\\' || name[0] == '/');
  std::string seen = absolute || directory == nullptr ? name : std::string(directory) + "\\" + name;
  char buffer[MAX_PATH];
  DWORD length = GetFullPathNameA(seen.c_str(), sizeof buffer, buffer, nullptr);
  if (length == 0) return GetLastError();
  if (length >= sizeof buffer) return ERROR_FILENAME_EXCED_RANGE;
  *path = std::string(buffer, length);
  size_t base = name.find_last_of("\\/");
  bool extension = name.find('.', base == std::string::npos ? 0 : base) != std::string::npos;
  if (!extension && !IsFile(*path) && IsFile(*path + ".exe")) *path += ".exe";
  return 0;
}

// The absolute path of the program the command line names; 0 or the error.
DWORD ResolveProgram(const char* commandLine, const char* directory, std::string* path) {
  std::string name = ProgramToken(commandLine);
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  return HasDirectoryPart(name) ? FullNameOf(name, directory, path) : SearchBareName(name, path);
}

// CreateProcessA may write into the command line, so it gets a private copy.
std::vector<char> WritableCopy(const char* commandLine) {
  return std::vector<char>(commandLine, commandLine + std::strlen(commandLine) + 1);
}

// Starts the child in its own directory (lpCurrentDirectory), never by
// changing this process's, which the console-event thread may rely on at any
// moment.
DWORD Create(const char* commandLine, const char* directory, BOOL inherit, DWORD flags,
             STARTUPINFOA* startup, ProcessHandles* process) {
  // Windows refuses a longer command line; Wine does not, so the limit is
  // kept here for both to behave alike.
  if (std::strlen(commandLine) >= COMMAND_LINE_LIMIT) return ERROR_FILENAME_EXCED_RANGE;
  std::string program;
  if (DWORD error = ResolveProgram(commandLine, directory, &program)) return error;
  std::vector<char> line = WritableCopy(commandLine);
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, inherit, flags, nullptr,
                      directory, startup, &process->info)) {
    return GetLastError();
  }
  return 0;
}

}  // namespace

namespace system {

bool FindProgram(const char* commandLine, const char* directory, std::string* path,
                 uint32_t* error) {
  *error = ResolveProgram(commandLine, directory, path);
  return *error == 0;
}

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

// A child can be given another account only with that account's token,
// which the installation's owner does not hand over: the children keep
// this process's.
uint32_t RunChildrenAsOwnerOf(const char* /*path*/) { return ERROR_UNSUPPORTED; }

}  // namespace os
