// Running a command line on Linux the way Windows runs one: the line is split
// into arguments by the rules Windows programs apply to their command lines,
// the program is started directly (never through a shell), and a program name
// without a directory is looked for in the current directory before PATH.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/error_map.h"
#include "platform/process.h"

extern char** environ;

namespace os {
namespace {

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

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Both separators are accepted in the program's path; a bare name is looked
// for in the current directory first, then along PATH.
bool FindProgram(std::string name, std::string* path) {
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos || IsExecutableFile(name)) {
    *path = name;
    return true;
  }
  const char* env = std::getenv("PATH");
  std::string dirs = env != nullptr ? env : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (IsExecutableFile(candidate)) {
      *path = candidate;
      return true;
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Spawning adds two causes that file operations never meet.
uint32_t Win32Error(int err) {
  if (err == E2BIG) return 206;    // ERROR_FILENAME_EXCED_RANGE
  if (err == ENOEXEC) return 193;  // ERROR_BAD_EXE_FORMAT
  return Win32ErrorFromErrno(err);
}

// Restores the current directory that was in force when it was made.
class DirectoryScope {
 public:
  DirectoryScope() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) saved_ = cwd;
    std::free(cwd);
  }
  ~DirectoryScope() {
    // When the old directory is gone there is nothing sensible left to do.
    if (changed_) (void)!chdir(saved_.c_str());
  }
  int Enter(const char* dir) {
    if (saved_.empty()) return ENOENT;
    if (chdir(dir) != 0) return errno;
    changed_ = true;
    return 0;
  }

 private:
  std::string saved_;
  bool changed_ = false;
};

// Starts the command line in the current directory; 0 or an errno value.
int Spawn(const char* commandLine, pid_t* pid) {
  std::string name;
  size_t rest = SplitProgramName(commandLine, &name);
  std::vector<std::string> args{name};
  SplitArguments(commandLine + rest, &args);
  std::string program;
  if (!FindProgram(name, &program)) return ENOENT;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The run blocks its console signals in every thread so that one thread
  // takes them; a child must start with none blocked, as any program expects.
  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes)) return error;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  int error = posix_spawn(pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// The child's directory is made the current one for the call, as Windows
// does, so that a relative program name and a relative directory both count
// from where the caller stands.
int SpawnIn(const char* commandLine, const char* directory, pid_t* pid) {
  DirectoryScope scope;
  if (directory != nullptr) {
    int err = scope.Enter(directory);
    if (err != 0) return err;
  }
  return Spawn(commandLine, pid);
}

uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  // A child killed by a signal is reported as a crashed Windows program
  // would be: a code that no clean exit gives.
  return 0xC0000000u | static_cast<uint32_t>(WTERMSIG(status));
}

}  // namespace

bool RunProcess(const char* commandLine, const char* directory, bool /*hideWindow*/,
                uint32_t* exitCode, uint32_t* error) {
  pid_t pid = 0;
  int err = SpawnIn(commandLine, directory, &pid);
  if (err != 0) {
    *error = Win32Error(err);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = Win32Error(errno);
      return false;
    }
  }
  *exitCode = ExitCodeOf(status);
  *error = 0;
  return true;
}

bool StartProcess(const char* commandLine, const char* directory, uint32_t* pid, uint32_t* error) {
  pid_t child = 0;
  int err = SpawnIn(commandLine, directory, &child);
  if (err != 0) {
    *error = Win32Error(err);
    return false;
  }
  *pid = static_cast<uint32_t>(child);
  *error = 0;
  return true;
}

}  // namespace os
