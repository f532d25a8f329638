// The Windows half of Child: CreateProcessA with inheritable pipes.
#ifdef _WIN32

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/win32/windows_gate.h"
#include "support/run_program.h"

namespace support {

struct Child::Impl {
  HANDLE process = nullptr;
  DWORD pid = 0;
  bool ended = false;
  std::string error;
  std::atomic<HANDLE> pipes[2]{nullptr, nullptr};  // read ends; null once closed
  std::string text[2];
  std::atomic<bool> stopWhenIdle{false};
  std::thread reader;

  // Polls both pipes until both are broken, or until asked to stop and
  // nothing more is waiting (a grandchild may hold a pipe open forever).
  void Read() {
    char buffer[4096];
    for (;;) {
      bool any = false, open = false;
      for (int i = 0; i < 2; ++i) {
        HANDLE pipe = pipes[i];
        if (!pipe) continue;
        open = true;
        DWORD available = 0, n = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
          CloseHandle(pipe);
          pipes[i] = nullptr;
        } else if (available > 0 &&
                   ::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) {
          text[i].append(buffer, n);
          any = true;
        }
      }
      if (!open || (!any && stopWhenIdle)) return;
      if (!any) Sleep(5);
    }
  }
};

namespace {

// One process-wide lock around making inheritable handles and starting the
// child, so that no other child started meanwhile inherits this one's pipes.
std::mutex startLock;

// Quotes one argument so that the child's runtime splits it back unchanged.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') { ++backslashes; continue; }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& arg : args) line += (line.empty() ? "" : " ") + Quote(arg);
  return line;
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// This process's environment with the additions, as a CreateProcessA block.
std::string EnvironmentBlock(const EnvAdditions& env) {
  std::string block;
  char* strings = GetEnvironmentStringsA();
  for (char* e = strings; *e; e += strlen(e) + 1) {
    std::string entry = e;
    std::string name = entry.substr(0, entry.find('=', 1));
    bool replaced = std::any_of(env.begin(), env.end(),
                                [&](const auto& add) { return SameName(add.first, name); });
    if (!replaced) block += entry + '\0';
  }
  FreeEnvironmentStringsA(strings);
  for (const auto& [name, value] : env) block += name + "=" + value + '\0';
  return block + '\0';
}

}  // namespace

Child::Child() : impl_(new Impl) {}

Child::~Child() {
  if (impl_->process && !impl_->ended) Kill();
  if (impl_->reader.joinable()) Wait(5);
  for (auto& pipe : impl_->pipes)
    if (pipe) CloseHandle(pipe);
  if (impl_->process) CloseHandle(impl_->process);
}

bool Child::Start(const std::vector<std::string>& args, const std::string& cwd,
                  const EnvAdditions& env) {
  if (args.empty()) return impl_->error = "no program", false;
  std::lock_guard<std::mutex> hold(startLock);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reads[2], writes[2];
  for (int i = 0; i < 2; ++i) {
    CreatePipe(&reads[i], &writes[i], &inherit, 0);
    SetHandleInformation(reads[i], HANDLE_FLAG_INHERIT, 0);
  }
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writes[0];
  startup.hStdError = writes[1];
  std::string line = CommandLine(args), block = EnvironmentBlock(env);
  PROCESS_INFORMATION info{};
  // Wine under load now and then fails a start with ERROR_INTERNAL_ERROR
  // (1359) that a second try does not meet; a real refusal stays one.
  BOOL started = FALSE;
  DWORD failure = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, block.data(),
                             cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
    failure = started ? 0 : GetLastError();
    if (failure != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(input);
  for (int i = 0; i < 2; ++i) {
    CloseHandle(writes[i]);
    impl_->pipes[i] = reads[i];
  }
  if (!started) {
    impl_->error = "cannot start " + line + ": win32 error " + std::to_string(failure);
    return false;
  }
  CloseHandle(info.hThread);
  impl_->process = info.hProcess;
  impl_->pid = info.dwProcessId;
  impl_->reader = std::thread([this] { impl_->Read(); });
  return true;
}

uint32_t Child::pid() const { return impl_->pid; }

const std::string& Child::error() const { return impl_->error; }

RunResult Child::Wait(double timeoutSeconds) {
  RunResult result;
  if (impl_->process && !impl_->ended) {
    DWORD waited = WaitForSingleObject(impl_->process, static_cast<DWORD>(timeoutSeconds * 1000));
    if (waited != WAIT_OBJECT_0) {
      result.timedOut = true;
      Kill();
    }
    impl_->ended = true;
  }
  // Output still in flight arrives within moments of the exit; a pipe that a
  // grandchild keeps open must not hold the test up.
  auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while ((impl_->pipes[0] || impl_->pipes[1]) && std::chrono::steady_clock::now() < grace)
    Sleep(2);
  impl_->stopWhenIdle = true;
  if (impl_->reader.joinable()) impl_->reader.join();
  DWORD code = 0;
  if (impl_->process && GetExitCodeProcess(impl_->process, &code))
    result.exitCode = static_cast<int>(code);
  result.out = impl_->text[0];
  result.err = impl_->text[1];
  std::erase(result.out, '\r');
  std::erase(result.err, '\r');
  return result;
}

void Child::Kill() {
  if (!impl_->process || impl_->ended) return;
  TerminateProcess(impl_->process, 1);
  WaitForSingleObject(impl_->process, 5000);
  impl_->ended = true;
}

bool Child::Interrupt() { return false; }

bool KillProcess(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return false;
  bool ended = TerminateProcess(process, 1) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace support

#endif  // _WIN32
