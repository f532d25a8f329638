// The Linux half of Child: posix_spawn with pipes, no shell.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/run_program.h"

extern char** environ;

namespace support {

// State shared by the owner and the reader thread. While the reader runs, it alone appends to text
// and closes fds, so the owner may look at text only after joining it.
struct Child::Impl {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;
  std::string error;
  std::atomic<int> fds[2]{-1, -1};  // read ends of stdout and stderr; -1 once closed
  std::string text[2];
  std::atomic<bool> stopWhenIdle{false};
  std::thread reader;

  // Collects both pipes until both reach their end, or until asked to stop
  // and nothing more is waiting (a grandchild may hold a pipe open forever).
  void Read() {
    char buffer[4096];
    for (;;) {
      pollfd polls[2];
      int count = 0;
      for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) polls[count++] = {fds[i], POLLIN, 0};
      if (count == 0) return;
      // The 50 ms limit lets the loop notice stopWhenIdle while the pipes are silent. Once that is
      // set, the poll returns at once, and the loop ends when nothing is waiting.
      int ready = poll(polls, count, stopWhenIdle ? 0 : 50);
      if (ready == 0 && stopWhenIdle) return;
      for (int p = 0; p < count; ++p) {
        if (!polls[p].revents) continue;
        // A closed stdout leaves fds[0] at -1, which matches no polled descriptor, so the
        // remaining pipe maps to index 1.
        int i = polls[p].fd == fds[0] ? 0 : 1;
        ssize_t n = read(fds[i], buffer, sizeof buffer);
        if (n > 0) text[i].append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) {
          close(fds[i]);
          fds[i] = -1;
        }
      }
    }
  }

  void Reap(int options) {
    if (reaped || pid < 0) return;
    // With WNOHANG, waitpid returns 0 while the child still runs, so only a returned pid counts as
    // reaped.
    if (waitpid(pid, &status, options) == pid) reaped = true;
  }
};

namespace {

// An addition replaces the inherited variable of the same name: with A=1 inherited and A=2 added,
// only A=2 is passed on.
std::vector<std::string> MergedEnvironment(const EnvAdditions& env) {
  std::vector<std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(env.begin(), env.end(),
                                [&](const auto& add) { return add.first == name; });
    if (!replaced) merged.push_back(entry);
  }
  for (const auto& [name, value] : env) merged.push_back(name + "=" + value);
  return merged;
}

// The pointers refer into texts, which must stay alive and unchanged until the spawn returns. The
// closing null ends the array, as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Child::Child() : impl_(new Impl) {}

// Wait joins the reader, because destroying a thread that is still joinable would terminate the
// process.
Child::~Child() {
  if (impl_->pid >= 0 && !impl_->reaped) Kill();
  if (impl_->reader.joinable()) Wait(5);
  for (int fd : impl_->fds)
    if (fd >= 0) close(fd);
}

bool Child::Start(const std::vector<std::string>& args, const std::string& cwd,
                  const EnvAdditions& env) {
  int out[2], err[2];
  if (args.empty() || pipe2(out, O_CLOEXEC) != 0) return impl_->error = "cannot start", false;
  if (pipe2(err, O_CLOEXEC) != 0) return close(out[0]), close(out[1]), false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies at 1 and 2 survive the exec, while the original pipe ends close through O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> argTexts(args), envTexts = MergedEnvironment(env);
  std::vector<char*> argv = Pointers(argTexts), envp = Pointers(envTexts);
  int rc = posix_spawnp(&impl_->pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, the reader would never see the end of that pipe.
  close(out[1]);
  close(err[1]);
  impl_->fds[0] = out[0];
  impl_->fds[1] = err[0];
  if (rc != 0) {
    // With pid at -1, Wait, Kill and Interrupt treat the child as absent. The read ends stay open
    // until the destructor closes them.
    impl_->pid = -1;
    impl_->error = "cannot start " + args[0] + ": " + strerror(rc);
    return false;
  }
  impl_->reader = std::thread([this] { impl_->Read(); });
  return true;
}

uint32_t Child::pid() const { return static_cast<uint32_t>(impl_->pid); }

const std::string& Child::error() const { return impl_->error; }

// Polls for the exit, kills the child at the deadline, then stops and joins the reader before
// taking its text.
RunResult Child::Wait(double timeoutSeconds) {
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  while (impl_->pid >= 0 && !impl_->reaped) {
    impl_->Reap(WNOHANG);
    if (impl_->reaped) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      Kill();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Output still in flight arrives within moments of the exit; a pipe that a
  // grandchild keeps open must not hold the test up.
  auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while ((impl_->fds[0] >= 0 || impl_->fds[1] >= 0) && std::chrono::steady_clock::now() < grace)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  impl_->stopWhenIdle = true;
  if (impl_->reader.joinable()) impl_->reader.join();
  int status = impl_->status;
  // A death by signal is reported as in a shell: after a timeout, SIGKILL (9) gives 137.
  if (impl_->reaped)
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = impl_->text[0];
  result.err = impl_->text[1];
  std::erase(result.out, '\r');
  std::erase(result.err, '\r');
  return result;
}

void Child::Kill() {
  if (impl_->pid < 0 || impl_->reaped) return;
  kill(impl_->pid, SIGKILL);
  // Blocks until the killed child is collected, so its status is set on return and no zombie
  // remains.
  impl_->Reap(0);
}

bool KillProcess(uint32_t pid) { return kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

bool Child::Interrupt() {
  // A reaped child's pid may already belong to another process, so it is never signalled.
  return impl_->pid >= 0 && !impl_->reaped && kill(impl_->pid, SIGINT) == 0;
}

}  // namespace support

#endif  // !_WIN32
