#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Environment variables to set (or replace) for a child, on top of this
// process's own environment.
using EnvAdditions = std::vector<std::pair<std::string, std::string>>;

// How a program ended and what it printed.
struct RunResult {
  // The exit code: on Windows the full 32-bit code (so exit(-1) is -1 and a
  // crash is negative); on Linux the exit status, or 128 + the signal number
  // for a process that a signal ended. -1000 when it did not start.
  int exitCode = -1000;
  bool timedOut = false;  // killed after the time limit
  std::string out;        // standard output, every CR removed
  std::string err;        // standard error, every CR removed

  // The low byte of the exit code: what a shell would see (-1 gives 255).
  int ExitByte() const { return exitCode & 0xFF; }
};

// The exit code and both streams of a run, for a failure message.
std::string Describe(const RunResult& run);

// The path of a program of the build: "quorvel" gives <bin dir>/quorvel, or
// Z:\<bin dir>\quorvel.exe on Windows.
std::string BinPath(const char* name);

// A path below the source tree ('/' separated relative part), in the
// platform's form.
std::string SourcePath(const std::string& relative);

// A Linux absolute path as this platform's programs see it: "/x/y" becomes
// "Z:\x\y" on Windows (Wine's drive for the Linux root), unchanged on Linux.
std::string HostPath(const std::string& linuxPath);

// A program started without waiting, with its standard output and error
// captured and standard input empty. Killed (if still running) when destroyed.
class Child {
 public:
  Child();
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts args[0] with the arguments args (args[0] becomes the child's
  // argv[0]) in directory cwd (empty: this process's), with env on top of
  // this process's environment. False (with error()) when it cannot start.
  bool Start(const std::vector<std::string>& args, const std::string& cwd = "",
             const EnvAdditions& env = {});

  // The child's process id (the Windows id on Windows).
  uint32_t pid() const;

  // Why Start failed.
  const std::string& error() const;

  // Waits at most timeoutSeconds for the child to end, kills it after that,
  // and returns how it ended with everything it printed.
  RunResult Wait(double timeoutSeconds = 120);

  // Ends the child at once.
  void Kill();

  // Sends SIGINT (Ctrl-C) on Linux; false on Windows, where a test process
  // cannot deliver a console event to a child that has no console of its own.
  bool Interrupt();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs a program to its end (see Child::Start) and returns how it ended; a
// program that does not start gives exitCode -1000 and the reason in err.
RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd = "",
                     const EnvAdditions& env = {}, double timeoutSeconds = 120);

// Ends the process pid at once, as a power loss or a kill would; false when
// it could not be reached.
bool KillProcess(uint32_t pid);

}  // namespace support
