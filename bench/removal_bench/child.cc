/*
 * Starts programs as child processes, measures what they cost, and turns SIGINT and SIGTERM into a
 * flag. Spawn blocks until its child has ended and does not look at the flag, so callers poll
 * Interrupted between runs. CatchInterrupts has to come first, since until then either signal
 * takes its default action and ends the process.
 */
#include "child.h"

#include <fcntl.h>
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

}  // namespace

Usage Spawn(const std::vector<std::string>& argv, const std::filesystem::path& dir,
            const std::filesystem::path& tmp) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Usage usage;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Stderr stays connected, so the child's own messages are still seen. Exit code 126 for failed
    // setup or 127 for a failed exec leaves usage.ok false, and _exit does not flush stdio buffers
    // that fork copied from the parent.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(dir.c_str()) != 0 ||
        setenv("TMP", tmp.c_str(), 1) != 0) {
      _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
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
