#include "support/standin_product.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "support/file_io.h"

#ifdef _WIN32
#include "platform/win32/windows_gate.h"
#endif

namespace support {

namespace {

std::string UniqueName() {
  // The counter separates objects within one process, and the "n" keeps the two numbers apart:
  // process 12 with counter 3 gives 12n3, process 1 with counter 23 gives 1n23.
  static std::atomic<int> counter{0};
  return "qvstandin" + std::to_string(CurrentProcessId()) + "n" + std::to_string(counter++);
}

#ifdef _WIN32
// Creates the service and starts it; false when the manager refuses.
bool RegisterAndStart(const std::string& name, const std::string& command) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  SC_HANDLE service =
      CreateServiceA(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                     command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  bool ok = service != nullptr && StartServiceA(service, 0, nullptr);
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok;
}

// Waits for the service to stop (the stop file asks it to) and deletes it.
void Unregister(const std::string& name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
  if (service != nullptr) {
    SERVICE_STATUS status{};
    // Polls for about ten seconds at most (100 times 100 ms) and gives up early when the status
    // cannot be read; the deletion below follows in each case.
    for (int i = 0; i < 100 && QueryServiceStatus(service, &status) &&
                    status.dwCurrentState != SERVICE_STOPPED;
         ++i) {
      Sleep(100);
    }
    // This only marks the service for deletion: it disappears once it has stopped and its last
    // open handle is closed, so the close that follows is part of the removal.
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}
#else
// The older family's registration: the command line under RunServices.
bool Register(const std::string& systemDir, const std::string& name, const std::string& command) {
  return WriteFile(JoinPath(systemDir, "registry.hive"),
                   "HKEY_LOCAL_MACHINE\n.Software\n..Microsoft\n...Windows\n....CurrentVersion\n"
                   ".....RunServices\n......" +
                       name + "=" + command + "\n");
}
#endif

}  // namespace

// marker_ and stopFile_ are built from name_, which works because the class declares name_ before
// them; members are initialized in declaration order.
StandinProduct::StandinProduct(const std::string& dir, const std::string& systemDir)
    : dir_(dir),
      systemDir_(systemDir),
      name_(UniqueName()),
      marker_(JoinPath(dir, name_ + ".marker")),
      stopFile_(JoinPath(dir, name_ + ".stop")) {}

StandinProduct::~StandinProduct() { StopAll(); }

std::string StandinProduct::ProductLines() const {
  return ".ServiceName=" + name_ + "\n.LockName=" + name_ + "\n";
}

std::string StandinProduct::Command(bool asService, bool ignoreStop) const {
  std::string command = BinPath("standin") + " --lock " + name_ + " --marker " + marker_ +
                        " --stop-file " + stopFile_;
#ifdef _WIN32
  if (asService) command += " --service " + name_;
#else
  (void)asService;
#endif
  if (ignoreStop) command += " --ignore-stop";
  return command;
}

bool StandinProduct::RunAsService(bool ignoreStop) {
  // Earlier runs leave their lines in the marker, so the wait below expects the old text plus one
  // more "start": after "start, stop" it waits for "start, stop, start".
  std::string before = Marker();
#ifdef _WIN32
  if (!RegisterAndStart(name_, Command(true, ignoreStop))) return false;
  // Set before the wait, so StopAll still unregisters a service that started but did not report in
  // time.
  registered_ = true;
#else
  if (!Register(systemDir_, name_, Command(true, ignoreStop))) return false;
  registered_ = true;
  // Started as the service start would start it: its own process, not waited for.
  application_ = std::make_unique<Child>();
  // The same options as in Command, but as separate arguments; an option added to one belongs in
  // the other and in RunAsApplication too.
  std::vector<std::string> args = {BinPath("standin"), "--lock", name_, "--marker", marker_,
                                   "--stop-file",      stopFile_};
  if (ignoreStop) args.push_back("--ignore-stop");
  if (!application_->Start(args)) return false;
#endif
  return WaitForMarker(before + "start\n");
}

bool StandinProduct::RunAsApplication(bool ignoreStop) {
  std::string before = Marker();
  // Replacing application_ destroys the previous Child, which kills an instance that is still
  // running.
  application_ = std::make_unique<Child>();
  std::vector<std::string> args = {BinPath("standin"), "--lock", name_, "--marker", marker_,
                                   "--stop-file",      stopFile_};
  if (ignoreStop) args.push_back("--ignore-stop");
  if (!application_->Start(args)) return false;
  return WaitForMarker(before + "start\n");
}

std::string StandinProduct::Marker() const { return ReadText(marker_); }

bool StandinProduct::WaitForMarker(const std::string& text, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (Marker() != text) {
    // Checked only after a mismatch, so the marker is read at least once even with a limit of zero
    // seconds.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void StandinProduct::StopAll() {
  // Every instance, also one that the run restarted, stops at the stop file.
  WriteFile(stopFile_, "");
  // An instance started with --ignore-stop may not react to the file; Wait kills it after 20
  // seconds.
  if (application_) application_->Wait(20);
#ifdef _WIN32
  if (registered_) Unregister(name_);
#else
  // A restarted instance is no child of ours; give it time to see the file.
  for (int i = 0; i < 100 && Count(Marker(), "start") > Count(Marker(), "stop"); ++i) {
    // Two starts against one stop mean that an instance has not reported its end yet; 100 rounds
    // limit the sleep to about two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
#endif
}

}  // namespace support
