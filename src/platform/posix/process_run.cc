// Running a command line on Linux the way Windows runs one: the line is split
// into arguments by the rules Windows programs apply to their command lines,
// the program is started directly (never through a shell), by the absolute
// path of its program. A bare program name is looked for only in the system's
// own program directories, never in PATH, the child's or the current
// directory: those may be writable by the accounts that own an installation.
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/error_map.h"
#include "platform/posix/root_place.h"
#include "platform/process.h"

extern char** environ;

namespace os {
namespace {

// The account RunProcess starts its programs as, when not this process's own.
struct ChildAccount {
  bool set = false;
  uid_t uid = 0;
  gid_t gid = 0;
};
ChildAccount childAccount;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name ends at the first blank, or is the text between a leading
// quote and the next one; backslashes have no special meaning in it.
size_t SplitProgramName(const char* line, std::string* program) {
  size_t i = 0;
  while (IsBlank(line[i])) ++i;
  if (line[i] == '"') {
    ++i;
    while (line[i] != '\0' && line[i] != '"') program->push_back(line[i++]);
    if (line[i] == '"') ++i;
    return i;
  }
  while (line[i] != '\0' && !IsBlank(line[i])) program->push_back(line[i++]);
  return i;
}

// The arguments after the program name: 2n backslashes before a quote give n
// backslashes and the quote toggles quoting; 2n+1 give n and a literal quote;
// other backslashes are literal; inside quotes a doubled quote is one quote.
void SplitArguments(const char* p, std::vector<std::string>* args) {
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') return;
    std::string arg;
    bool quoted = false;
    while (*p != '\0' && (quoted || !IsBlank(*p))) {
      size_t slashes = 0;
      while (*p == '\\') ++slashes, ++p;
      if (*p == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg.push_back('"');
        } else if (quoted && p[1] == '"') {
          arg.push_back('"');
          ++p;
        } else {
          quoted = !quoted;
        }
        ++p;
      } else if (slashes > 0) {
        arg.append(slashes, '\\');
      } else {
        arg.push_back(*p++);
      }
    }
    args->push_back(arg);
  }
}

// The system's own program directories, searched for a bare program name in
// this order whatever the environment says.
constexpr const char* SYSTEM_PROGRAM_DIRS[] = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                                               "/usr/bin",        "/sbin",          "/bin"};

bool IsDirectoryPath(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The absolute form of path as the child sees it once it stands in directory
// (null: the current one).
std::string AbsoluteFrom(const char* directory, const std::string& path) {
  if (path[0] == '/') return path;
  std::string base;
  if (directory != nullptr) {
    base = directory;
  } else if (char* cwd = getcwd(nullptr, 0)) {
    base = cwd;
    std::free(cwd);
  }
  if (!base.empty() && base[0] != '/') base = AbsoluteFrom(nullptr, base);
  return base + "/" + path;
}

// The absolute path of the program name; 0 or an errno value.
int ResolveProgram(std::string name, const char* directory, std::string* path) {
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty()) return ENOENT;
  if (name.find('/') != std::string::npos) {
    *path = AbsoluteFrom(directory, name);
    return 0;
  }
  for (const char* dir : SYSTEM_PROGRAM_DIRS) {
    std::string candidate = std::string(dir) + "/" + name;
    if (IsExecutableFile(candidate)) {
      *path = candidate;
      return 0;
    }
  }
  return ENOENT;
}

// Spawning adds two causes that file operations never meet.
uint32_t Win32Error(int err) {
  if (err == E2BIG) return 206;    // ERROR_FILENAME_EXCED_RANGE
  if (err == ENOEXEC) return 193;  // ERROR_BAD_EXE_FORMAT
  return Win32ErrorFromErrno(err);
}

// In a child of fork: takes the account and the directory, then becomes
// program; sends errno down report when any step fails. Raw system calls:
// the C library's own would try to tell threads that the child doesn't have.
[[noreturn]] void BecomeAs(const ChildAccount& account, const char* program, char** argv,
                           const char* directory, int report) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  bool ok = syscall(SYS_setgroups, 0, nullptr) == 0 &&
            syscall(SYS_setresgid, account.gid, account.gid, account.gid) == 0 &&
            syscall(SYS_setresuid, account.uid, account.uid, account.uid) == 0 &&
            (directory == nullptr || chdir(directory) == 0);
  if (ok) execve(program, argv, environ);
  int error = errno;
  ssize_t written = write(report, &error, sizeof error);
  (void)written;
  _exit(127);
}

// Starts program as account; 0 or the errno value of the step that failed,
// the child's included.
int SpawnAs(const ChildAccount& account, const std::string& program, char** argv,
            const char* directory, pid_t* pid) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t child = fork();
  if (child == 0) BecomeAs(account, program.c_str(), argv, directory, report[1]);
  int error = child < 0 ? errno : 0;
  close(report[1]);
  int failed = 0;
  if (child > 0 && read(report[0], &failed, sizeof failed) == sizeof failed) {
    waitpid(child, nullptr, 0);
    error = failed;
  }
  close(report[0]);
  *pid = child;
  return error;
}

// Starts the command line in directory (null: the current one), as the
// children's account when asChild and one is set, without changing this
// process's own, which the interrupt handling may rely on at
// any moment; 0 or an errno value.
int SpawnIn(const char* commandLine, const char* directory, bool asChild, pid_t* pid) {
  std::string name;
  size_t rest = SplitProgramName(commandLine, &name);
  std::vector<std::string> args{name};
  SplitArguments(commandLine + rest, &args);
  std::string program;
  if (directory != nullptr && !IsDirectoryPath(directory)) return ENOENT;
  if (int error = ResolveProgram(name, directory, &program)) return error;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (asChild && childAccount.set) return SpawnAs(childAccount, program, argv.data(), directory, pid);
  // The run blocks its console signals in every thread so that one thread
  // takes them; a child must start with none blocked, as any program expects.
  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes)) return error;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (directory != nullptr) posix_spawn_file_actions_addchdir_np(&actions, directory);
  int error = posix_spawn(pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  // A child killed by a signal is reported as a crashed Windows program
  // would be: a code that no clean exit gives.
  return 0xC0000000u | static_cast<uint32_t>(WTERMSIG(status));
}

}  // namespace

namespace system {

bool FindProgram(const char* commandLine, const char* directory, std::string* path,
                 uint32_t* error) {
  std::string name;
  SplitProgramName(commandLine, &name);
  int err = ResolveProgram(name, directory, path);
  *error = err != 0 ? Win32Error(err) : 0;
  return err == 0;
}

bool RunProcess(const char* commandLine, const char* directory, bool /*hideWindow*/,
                uint32_t* exitCode, uint32_t* error) {
  pid_t pid = 0;
  int err = SpawnIn(commandLine, directory, true, &pid);
  if (err != 0) {
    *error = Win32Error(err);
    return false;
  }
  int status = 0;
  // What the program did to the installation's directories is not known.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = Win32Error(errno);
      ForgetReachedDirectories();
      return false;
    }
  }
  ForgetReachedDirectories();
  *exitCode = ExitCodeOf(status);
  *error = 0;
  return true;
}

bool StartProcess(const char* commandLine, const char* directory, uint32_t* pid, uint32_t* error) {
  pid_t child = 0;
  int err = SpawnIn(commandLine, directory, false, &child);
  if (err != 0) {
    *error = Win32Error(err);
    return false;
  }
  *pid = static_cast<uint32_t>(child);
  *error = 0;
  ForgetReachedDirectories();
  return true;
}

}  // namespace system

uint32_t RunChildrenAsOwnerOf(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return Win32ErrorFromErrno(errno);
  childAccount = {true, st.st_uid, st.st_gid};
  return 0;
}

}  // namespace os
