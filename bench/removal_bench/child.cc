#include "child.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

volatile sig_atomic_t interrupted = 0;

void NoteInterrupt(int) { interrupted = 1; }

double TimevalSeconds(const timeval& tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; }

// In the child: the working directory, TMP, then argv; never returns.
[[noreturn]] void Exec(std::vector<char*>& args, const std::filesystem::path& dir,
                       const std::filesystem::path& tmp) {
  if (chdir(dir.c_str()) != 0 || setenv("TMP", tmp.c_str(), 1) != 0) _exit(126);
  execvp(args[0], args.data());
  _exit(127);
}

// A child whose output goes to /dev/null; its pid, or -1.
pid_t StartQuiet(std::vector<char*>& args, const std::filesystem::path& dir,
                 const std::filesystem::path& tmp) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0) _exit(126);
    Exec(args, dir, tmp);
  }
  return pid;
}

// A child whose standard streams are a new pseudo-terminal of 80 columns,
// what it shows read and dropped until it closes; its pid, or -1.
pid_t RunOnTerminal(std::vector<char*>& args, const std::filesystem::path& dir,
                    const std::filesystem::path& tmp) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) Exec(args, dir, tmp);
  if (pid < 0) return -1;
  char shown[65536];
  // EIO once every process holding the terminal has ended.
  for (;;) {
    ssize_t got = read(terminal, shown, sizeof shown);
    if (got <= 0 && !(got < 0 && errno == EINTR)) break;
  }
  close(terminal);
  return pid;
}

}  // namespace

Usage Spawn(const std::vector<std::string>& argv, const std::filesystem::path& dir,
            const std::filesystem::path& tmp, bool onTerminal) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Usage usage;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = onTerminal ? RunOnTerminal(args, dir, tmp) : StartQuiet(args, dir, tmp);
  // wait4, not a shell's time: CPU and memory are then the child's own.
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return usage;
  usage.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  usage.cpu = TimevalSeconds(ru.ru_utime) + TimevalSeconds(ru.ru_stime);
  usage.peakMb = double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
  usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!usage.ok) {
    std::string line;
    for (const std::string& arg : argv) line += " " + arg;
    fprintf(stderr, "failed (wait status 0x%x):%s\n", status, line.c_str());
  }
  return usage;
}

double OwnPeakMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

void CatchInterrupts() {
  struct sigaction action {};
  // execvp resets a caught signal to its default action, so Ctrl-C still ends a child that
  // installs no handler of its own.
  action.sa_handler = NoteInterrupt;
  // Restarted, so that wait4 still waits for the child, which Ctrl-C reaches too.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interrupted != 0; }

bool HaveProgram(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}
