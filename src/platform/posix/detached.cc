// A detached child on Linux: a fork of the running process, forked once more
// so that the grandchild, which does the work, is no one's child to reap.
// The fork keeps every open descriptor, and with them the run's flock.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/detached.h"
#include "platform/files.h"
#include "platform/posix/error_map.h"

namespace os {
namespace {

// Far beyond the deletion of the largest journal; only a child that hangs
// meets it.
constexpr unsigned kMostSeconds = 600;

// The grandchild's start: out of the console's session, its standard
// streams on /dev/null (whoever reads the run's output stops waiting when
// the run ends), every signal back to the system's default. The run's own
// handlers would wait for a run that is over.
void BecomeDetached() {
  setsid();
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int stream = 0; stream < 3 && null >= 0; ++stream) dup2(null, stream);
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A child that never ended would keep every later run out for good; one
  // ended leaves its rest to the next start, which loses nothing by it.
  alarm(kMostSeconds);
}

}  // namespace

namespace system {

uint32_t RunDetached(const std::function<void()>& work) {
  pid_t child = fork();
  if (child < 0) return Win32ErrorFromErrno(errno);
  if (child == 0) {
    pid_t worker = fork();
    if (worker != 0) _exit(worker > 0 ? 0 : 1);
    BecomeDetached();
    work();
    // Nothing of the parent's is flushed or destroyed twice.
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ERROR_NONE : ERROR_UNSUPPORTED;
}

}  // namespace system

}  // namespace os
