#include "product/product_stop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "front/run_settings.h"
#include "log/log.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "product/service_control.h"
#include "support/environment.h"
#include "testing/scoped_calls.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using support::SetEnvironment;

// Counts whole lines only: a match must start the text or follow a line break. In
// "restart\nstart\n" the word "start" is found at 2 and at 8, and only the second counts. A last
// line without its line break is not counted, so a half-written marker is waited for.
int CountLines(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = text.find(line + "\n"); at != std::string::npos;
       at = text.find(line + "\n", at + 1)) {
    n += at == 0 || text[at - 1] == '\n';
  }
  return n;
}

// These record the waits requested through ServiceSystem.sleep, which VirtualSleep lets pass at
// once. They carry over from test to test, so a test resets the one it checks before use.
int gVirtualSleeps = 0;
std::vector<uint32_t> gSleeps;
void VirtualSleep(uint32_t milliseconds) {
  ++gVirtualSleeps;
  gSleeps.push_back(milliseconds);
}

// Collects what ServiceLogHook receives until a test clears it; a single message is cut at 1023
// characters.
std::string gHookLines;
void RecordHook(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gHookLines += line;
}

// The stand-in product under a unique service and lock name. On the NT family
// it is a real service of the service control manager; on the older family
// (Linux) it is registered under RunServices in the registry file of a
// temporary system directory. Every stand-in it starts ends when the test does.
class ProductStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs side by side apart, and the test's name keeps the tests of one run
    // apart.
    std::string unique = std::to_string(support::CurrentProcessId()) + "_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
    service_ = "QuorvelStandin_" + unique;
    // The lock's name is part of the stand-in's command line, which the
    // older family keeps in a value of at most 255 characters, the build's
    // path and two temporary paths among them: the test's name goes in as
    // its hash.
    lock_ = "quorvel-test-lock-" + std::to_string(support::CurrentProcessId()) + "-" +
            std::to_string(std::hash<std::string>{}(unique) % 1000000);
    stopFile_ = dir_.Path("stop");
    // names_ holds pointers into these strings, so they must be set before this line and stay
    // unchanged afterwards.
    names_ = {service_.c_str(), lock_.c_str(), "Stand-in Product"};
    ASSERT_EQ(os::StreamOpen(dir_.Path("install.log").c_str(), "w", &logFile_), 0u);
    LogSetStream(logFile_);
    // The path separator tells the Linux build, which is pointed at a system directory of the
    // test's own so that its registry file starts out empty of other services.
    if (os::PathSeparator() == '/') {
      systemDir_ = dir_.Path("system");
      SetEnvironment("QUORVEL_SYSTEM_DIR", systemDir_);
    }
  }

  void TearDown() override {
    support::WriteFile(stopFile_, "");
    for (auto& child : applications_) child->Wait(20);
    for (int i = 0; i < 100 && LockHeld(lock_.c_str()); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(LockHeld(lock_.c_str()), 0) << "a stand-in outlived its test";
    if (registered_) support::RunProgram({"sc", "delete", service_});
    if (runServicesValue_) {
      support::RunProgram(
          {"reg", "delete", std::string("HKLM\\") + RUN_SERVICES_KEY, "/v", service_, "/f"});
    }
    LogSetStream(nullptr);
    os::StreamClose(logFile_);
    ServiceLogHook = savedHook_;
  }

  std::string StandinCommand(const std::string& marker, bool ignoreStop, bool asService) const {
    std::string command = support::BinPath("standin") + " --lock " + lock_ + " --marker " +
                          marker + " --stop-file " + stopFile_;
    // Left out for the older family, where the registered command line is launched as an ordinary
    // process and not by a service manager.
    if (asService) command += " --service " + service_;
    if (ignoreStop) command += " --ignore-stop";
    return command;
  }

  // Registers the stand-in as the product's service.
  void RegisterService(bool ignoreStop = false) {
    std::string command = StandinCommand(ServiceMarker(), ignoreStop, !ServiceOlderFamily());
    if (ServiceOlderFamily()) {
      RegisterRunServices(command);
      return;
    }
    // sc expects the value after "binPath=" and "start=" as a separate argument. With "demand" the
    // service runs only when a test starts it.
    support::RunResult created = support::RunProgram(
        {"sc", "create", service_, "binPath=", command, "start=", "demand"});
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(created.exitCode, 0) << created.out << created.err;
    registered_ = true;
  }

  // Registers a command line under RunServices, as the older family keeps
  // its services: Windows' own registry, or the Linux build's registry file.
  void RegisterRunServices(const std::string& command) {
    if (os::PathSeparator() == '\\') {
      support::RunResult added = support::RunProgram(
          {"reg", "add", std::string("HKLM\\") + RUN_SERVICES_KEY, "/v", service_, "/d", command,
           "/f"});
      ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
      runServicesValue_ = true;
      return;
    }
    // The leading dots give the depth in the tree: none for the root, five for RunServices and six
    // for the value below it.
    ASSERT_TRUE(support::WriteFile(
        support::JoinPath(systemDir_, "registry.hive"),
        "HKEY_LOCAL_MACHINE\n.Software\n..Microsoft\n...Windows\n....CurrentVersion\n"
        ".....RunServices\n......" + service_ + "=" + command + "\n"));
  }

  // Starts the registered service and waits until it holds the lock.
  void StartService() {
    // The marker keeps the lines of earlier runs, so the wait is for one more than there are now:
    // after one start, for the second.
    int starts = CountLines(support::ReadText(ServiceMarker()), "start");
    ASSERT_EQ(ServiceStart(service_.c_str()), 1);
    WaitForMarker(ServiceMarker(), "start", starts + 1);
  }

  // Starts the stand-in as a plain application and waits until it holds the lock.
  void StartApplication(bool ignoreStop = false) {
    // The index is taken before the child is added, so the first application writes app0.marker,
    // the name the tests read.
    std::string marker = dir_.Path("app" + std::to_string(applications_.size()) + ".marker");
    std::vector<std::string> args = {support::BinPath("standin"), "--lock", lock_, "--marker",
                                     marker, "--stop-file", stopFile_};
    if (ignoreStop) args.push_back("--ignore-stop");
    // Added before it is started, so TearDown also waits for a child whose start was followed by a
    // failed assertion.
    applications_.push_back(std::make_unique<support::Child>());
    ASSERT_TRUE(applications_.back()->Start(args)) << applications_.back()->error();
    WaitForMarker(marker, "start", 1);
  }

  void WaitForMarker(const std::string& marker, const std::string& line, int count) {
    for (int i = 0; i < 200 && CountLines(support::ReadText(marker), line) < count; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(CountLines(support::ReadText(marker), line), count) << marker;
  }

  std::string ServiceMarker() const { return dir_.Path("service.marker"); }

  // Runs StopProduct and keeps what it printed.
  int Stop() {
    ::testing::internal::CaptureStdout();
    int result = StopProduct(names_, false);
    printed_ = ::testing::internal::GetCapturedStdout();
    return result;
  }

  std::string Log() {
    // The file is read through its path, so lines still buffered in the stream would be missed
    // without the flush.
    os::StreamFlush(logFile_, false);
    return support::ReadText(dir_.Path("install.log"));
  }

  support::TempDir dir_{"quorvel-stop"};
  std::string service_, lock_, stopFile_, systemDir_, printed_;
  os::Stream* logFile_ = nullptr;
  ProductNames names_{};
  bool registered_ = false;
  bool runServicesValue_ = false;
  void (*savedHook_)(const char*, ...) = ServiceLogHook;
  std::vector<std::unique_ptr<support::Child>> applications_;
  os::ScopedCalls calls_;
};

TEST_F(ProductStopTest, ManagerAnswersForAServiceNotRunningAndOneAlreadyRunning) {
  if (ServiceOlderFamily()) GTEST_SKIP() << "Linux has no service control manager";
  RegisterService();
  ServiceLogHook = RecordHook;
  gHookLines.clear();
  EXPECT_EQ(ServiceStop(service_.c_str(), lock_.c_str(), 60), 1);
  EXPECT_NE(gHookLines.find("ServiceStop: Service is already stopped.\n"), std::string::npos)
      << gHookLines;

  StartService();
  calls_->Sleep = VirtualSleep;
  gSleeps.clear();
  gHookLines.clear();
  EXPECT_EQ(ServiceStart(service_.c_str()), 1);
  EXPECT_EQ(gHookLines, "ServiceStart: Service is already running.\n");
  EXPECT_EQ(gSleeps, std::vector<uint32_t>{SERVICE_RETRY_MS});
  EXPECT_EQ(CountLines(support::ReadText(ServiceMarker()), "start"), 1);
}

TEST_F(ProductStopTest, OlderFamilyStartRunsTheRegisteredCommandLine) {
  // The Windows build is made to take the older family's road here, through
  // the real registry and CreateProcessA.
  calls_->SystemVersion = [] { return 0xC0000A04u; };
  RegisterRunServices(StandinCommand(ServiceMarker(), false, false));
  ServiceLogHook = RecordHook;
  gHookLines.clear();
  ASSERT_EQ(ServiceStart(service_.c_str()), 1)
      << gHookLines << StandinCommand(ServiceMarker(), false, false).size() << " characters";
  WaitForMarker(ServiceMarker(), "start", 1);
  std::string systemDir = os::SystemDirectory();
  EXPECT_EQ(gHookLines.rfind("Windows system directory is: " + systemDir + "\n" +
                                 "Got service path for " + service_ + ": " +
                                 StandinCommand(ServiceMarker(), false, false) + "\n" +
                                 "Service started: PID ",
                             0),
            0u)
      << gHookLines;
}

TEST_F(ProductStopTest, RunningServiceIsStoppedAndRestarted) {
  RegisterService();
  StartService();
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(printed_,
            "Stand-in Product is running as a service. Stopping...\n"
            "Stand-in Product has stopped.\n");
  EXPECT_EQ(support::ReadText(ServiceMarker()), "start\nstop\n");
  EXPECT_EQ(LockHeld(lock_.c_str()), 0);

  ::testing::internal::CaptureStdout();
  // RestartProduct returns nothing, so its success is read from the second "start" line and from
  // the lock being held again.
  RestartProduct(names_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Restarting Stand-in Product service.\n");
  WaitForMarker(ServiceMarker(), "start", 2);
  EXPECT_EQ(LockHeld(lock_.c_str()), 1);
  EXPECT_NE(Log().find("Restarting Stand-in Product service."), std::string::npos);
}

TEST_F(ProductStopTest, ApplicationHoldingTheLockStopsWhenSignalled) {
  StartApplication();
  int result = Stop();
  // Once the process has ended, its marker is complete and can be compared whole.
  EXPECT_EQ(applications_[0]->Wait(10).exitCode, 0);
  EXPECT_EQ(support::ReadText(dir_.Path("app0.marker")), "start\nstop\n");
  if (ServiceOlderFamily()) {
    // Without a service manager whoever holds the lock is the service.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed_,
              "Stand-in Product is running as a service. Stopping...\n"
              "Stand-in Product has stopped.\n");
    return;
  }
  EXPECT_EQ(result, 2);
  EXPECT_EQ(printed_,
            "Stand-in Product is not running as a service.\n"
            "Stand-in Product is still running as an application. Stopping...\n"
            "Stand-in Product has stopped.\n");
  // This line goes to the log alone, which is why the printed text above lacks it.
  EXPECT_NE(Log().find("Checking for process via lock `" + lock_ + "'\n"), std::string::npos);
}

TEST_F(ProductStopTest, ApplicationStillHoldingTheLockAfterTheServiceIsStoppedInASecondPass) {
  if (ServiceOlderFamily()) {
    GTEST_SKIP() << "without a service manager the lock is the service: one holder per lock on "
                    "Linux, and stopping the service stops whoever holds it";
  }
  RegisterService();
  StartService();
  StartApplication();
  // The first pass stops the service and returns 1, but the application still holds the lock, so
  // StopProduct goes round again. The second pass returns 2, which does not replace the 1 already
  // noted.
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(printed_,
            "Stand-in Product is running as a service. Stopping...\n"
            "Stand-in Product has stopped.\n"
            "Stand-in Product is not running as a service.\n"
            "Stand-in Product is still running as an application. Stopping...\n"
            "Stand-in Product has stopped.\n");
  EXPECT_EQ(applications_[0]->Wait(10).exitCode, 0);
  EXPECT_EQ(support::ReadText(ServiceMarker()), "start\nstop\n");
}

TEST_F(ProductStopTest, NothingRunningIsReportedUnderTheServiceNameWithoutALongName) {
  RegisterService();
  // With no long name, messages fall back to the service name.
  names_.longName = nullptr;
  EXPECT_EQ(Stop(), 2);
  EXPECT_EQ(printed_, service_ + " is not running as a service.\n");
  EXPECT_NE(Log().find("Checking for process via lock `" + lock_ + "'\n"), std::string::npos);
}

TEST_F(ProductStopTest, EmptyLockNameStopsNothing) {
  RegisterService();
  StartService();
  names_.lockName = "";
  // The loop in StopProduct runs only while there is a lock name, so not even the service is
  // looked at: the result stays 2 and nothing is printed or logged.
  EXPECT_EQ(Stop(), 2);
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(Log(), "");
  // The service is still running.
  EXPECT_EQ(LockHeld(lock_.c_str()), 1);
}

TEST_F(ProductStopTest, LockNameTooLongToResolveIsALockNobodyHolds) {
  // The running service still stops through the manager; without one, the
  // service is known by its lock, which nobody holds under this name.
  RegisterService();
  StartService();
  // 300 characters exceed the resolver's buffer of 256, so the name is used whole, as given. The
  // string must outlive the call to Stop because names_ only points to it.
  std::string longName(300, 'L');
  names_.lockName = longName.c_str();
  if (ServiceOlderFamily()) {
    EXPECT_EQ(Stop(), 2);
    EXPECT_EQ(printed_, "Stand-in Product is not running as a service.\n");
    EXPECT_NE(Log().find("Checking for process via lock `" + longName + "'\n"), std::string::npos);
    EXPECT_EQ(LockHeld(lock_.c_str()), 1);
    return;
  }
  // The manager finds the service without the lock. Nobody holds the long name afterwards, so a
  // single pass is enough.
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(printed_,
            "Stand-in Product is running as a service. Stopping...\n"
            "Stand-in Product has stopped.\n");
  EXPECT_EQ(support::ReadText(ServiceMarker()), "start\nstop\n");
}

TEST_F(ProductStopTest, InstanceIgnoringTheStopRequestFails) {
  // Time passes at once here; the real minute is waited for in one scenario
  // test of a whole run (RemovalRunService).
  calls_->Sleep = VirtualSleep;
  gVirtualSleeps = 0;
  StartApplication(/*ignoreStop=*/true);
  EXPECT_EQ(Stop(), 0);
  if (ServiceOlderFamily()) {
    EXPECT_EQ(printed_,
              "Stand-in Product is running as a service. Stopping...\n"
              "Stand-in Product failed to stop.\n"
              "Stand-in Product is still running as an application. Stopping...\n" +
                  service_ + " failed to stop.\n");
    EXPECT_EQ(gVirtualSleeps, 120 + 3 + 120);
  } else {
    EXPECT_EQ(printed_,
              "Stand-in Product is not running as a service.\n"
              "Stand-in Product is still running as an application. Stopping...\n" +
                  service_ + " failed to stop.\n");
    EXPECT_EQ(gVirtualSleeps, 120);
  }
  EXPECT_EQ(LockHeld(lock_.c_str()), 1);
}

}  // namespace
