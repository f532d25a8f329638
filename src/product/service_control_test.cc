#include "product/service_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "support/file_io.h"
#include "testing/scoped_calls.h"

namespace {

// A scripted service manager: what each call answers, and a count of the
// handles still open so that every path can be checked to close them.
struct FakeManager {
  uint32_t openManagerError = 0;
  uint32_t openServiceError = 0;
  std::deque<uint32_t> startErrors;    // one per StartServiceA; 0 when empty
  uint32_t controlError = 0;
  // Needs at least one entry before a query that is to succeed, since the fake reads the front
  // without checking for an empty queue.
  std::deque<uint32_t> states;         // one per query; the last one repeats
  // Compared with the count before the current query, so 0 makes the very first one fail.
  uint32_t queryErrorAfter = 1000000;  // queries that succeed before all fail
  int queries = 0;
  // Goes up on each successful open and down on each close, so a handle closed twice shows as a
  // wrong count just as a leaked one does.
  int openHandles = 0;
  int starts = 0;
};

// ServiceCalls holds plain function pointers, which cannot carry a test object, so the fakes reach
// their state through these. They are set in SetUp and point into the fixture.
FakeManager* gFake = nullptr;
std::string* gLog = nullptr;
std::vector<uint32_t>* gSleeps = nullptr;

// A failed open leaves the handle 0 and uncounted. A successful one must hand out a nonzero
// handle, because ScopedService closes only those.
uint32_t FakeOpenManager(uint32_t, os::ServiceHandle* manager) {
  *manager = 0;
  if (gFake->openManagerError) return gFake->openManagerError;
  ++gFake->openHandles;
  *manager = 1;
  return 0;
}

uint32_t FakeOpenService(os::ServiceHandle, const char*, uint32_t, os::ServiceHandle* service) {
  *service = 0;
  if (gFake->openServiceError) return gFake->openServiceError;
  ++gFake->openHandles;
  *service = 2;
  return 0;
}

uint32_t FakeQuery(os::ServiceHandle, uint32_t* state) {
  // The count goes up for failed queries too, and a failing query leaves both the state and the
  // script untouched.
  if (gFake->queries++ >= static_cast<int>(gFake->queryErrorAfter)) return 6;
  *state = gFake->states.front();
  // Keeping the last state lets a short script answer any number of polls: a single
  // SERVICE_RUNNING stands for a service that never stops.
  if (gFake->states.size() > 1) gFake->states.pop_front();
  return 0;
}

uint32_t FakeStart(os::ServiceHandle) {
  ++gFake->starts;
  if (gFake->startErrors.empty()) return 0;
  // Each attempt uses up one entry, so a script with a single error fails the first start and lets
  // the retry succeed.
  uint32_t error = gFake->startErrors.front();
  gFake->startErrors.pop_front();
  return error;
}

uint32_t FakeControl(os::ServiceHandle, uint32_t control) {
  EXPECT_EQ(control, SERVICE_CONTROL_STOP);
  return gFake->controlError;
}

void FakeClose(os::ServiceHandle) { --gFake->openHandles; }

// The family is read from the top bit alone: 0x1 leads with binary 0001, so the bit is clear; 0xC
// leads with 1100, so it is set.
uint32_t NtVersion() { return 0x1DB10106; }
uint32_t OlderVersion() { return 0xC0000A04; }

void RecordSleep(uint32_t milliseconds) { gSleeps->push_back(milliseconds); }

void RecordLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  // Output beyond 1023 characters is cut, still terminated, so one log call can never overrun the
  // buffer.
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *gLog += line;
}

// Time passes at once and every progress line is kept; NT family with the
// fake manager unless a test turns to the older family.
class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFake = &fake_;
    gLog = &log_;
    gSleeps = &sleeps_;
    calls_->Sleep = RecordSleep;
    calls_->SystemVersion = NtVersion;
    calls_->OpenServiceManager = FakeOpenManager;
    calls_->OpenServiceByName = FakeOpenService;
    calls_->QueryServiceState = FakeQuery;
    calls_->StartServiceNoArgs = FakeStart;
    calls_->SendServiceControl = FakeControl;
    calls_->CloseService = FakeClose;
    ServiceLogHook = RecordLog;
  }
  void TearDown() override {
    EXPECT_EQ(fake_.openHandles, 0) << "a manager or service handle was left open";
    ServiceLogHook = savedHook_;
  }
  void UseOlderFamily() { calls_->SystemVersion = OlderVersion; }
  int Count(uint32_t milliseconds) const {
    int n = 0;
    for (uint32_t s : sleeps_) n += s == milliseconds;
    return n;
  }
  std::string UniqueName(const char* what) const {
    return std::string("quorvel-test-") + what + "-" + std::to_string(support::CurrentProcessId()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  os::ScopedCalls calls_;
  FakeManager fake_;
  std::string log_;
  std::vector<uint32_t> sleeps_;
  // Initialized when the fixture is constructed, before SetUp replaces the hook, so it holds the
  // hook that TearDown has to restore.
  void (*savedHook_)(const char*, ...) = ServiceLogHook;
};

TEST_F(ServiceControlTest, FamilyComesFromTheVersionsTopBit) {
  EXPECT_EQ(ServiceOlderFamily(), 0);
  UseOlderFamily();
  EXPECT_EQ(ServiceOlderFamily(), 1);
}

TEST_F(ServiceControlTest, RunningMeansAnyStateButStoppedOrStopPending) {
  struct Case {
    uint32_t state;
    uint32_t queryErrorAfter;
    int running;
  } cases[] = {
      {SERVICE_RUNNING, 1000000, 1},       {SERVICE_START_PENDING, 1000000, 1},
      {SERVICE_STOPPED, 1000000, 0},       {SERVICE_STOP_PENDING, 1000000, 0},
      {SERVICE_RUNNING, 0, 0},  // the query fails
  };
  for (const Case& c : cases) {
    fake_.states = {c.state};
    // The failure threshold counts from the first query, so the counter has to start over for each
    // case.
    fake_.queries = 0;
    fake_.queryErrorAfter = c.queryErrorAfter;
    EXPECT_EQ(ServiceIsRunning("svc", "lock"), c.running) << "state " << c.state;
  }
  fake_.openServiceError = 1060;  // not installed
  EXPECT_EQ(ServiceIsRunning("svc", "lock"), 0);
}

TEST_F(ServiceControlTest, StopPollsUntilStoppedWithoutFurtherChecks) {
  // Control accepted, then two pending looks and stopped on the third poll.
  fake_.states = {SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOPPED};
  EXPECT_EQ(ServiceStop("svc", "lock", 60), 1);
  // The confirmation makes a fourth query, gets the repeated stopped state and returns without
  // sleeping, so only the three polls are recorded.
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{500, 500, 500}));
  EXPECT_EQ(log_, "ServiceStop: Stopping svc, timeout=60 sec\nServiceStop: SUCCESS\n");
}

TEST_F(ServiceControlTest, StopWithATimeOutOfZeroStillLooksOnce) {
  fake_.states = {SERVICE_STOPPED};
  EXPECT_EQ(ServiceStop("svc", "lock", 0), 1);
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{500}));
  EXPECT_EQ(fake_.queries, 2);  // the poll and the confirmation
}

// 60 seconds give 60 * 1000 / 500 = 120 polls. The look that opens the confirmation does not
// sleep; only the three repeated checks after it do.
TEST_F(ServiceControlTest, IgnoredStopTimesOutThenChecksThreeTimes) {
  fake_.states = {SERVICE_RUNNING};
  EXPECT_EQ(ServiceStop("svc", "lock", 60), 0);
  EXPECT_EQ(sleeps_.size(), 123u);  // 120 polls and 3 checks, 500 ms each
  EXPECT_EQ(Count(500), 123);
  EXPECT_EQ(log_,
            "ServiceStop: Stopping svc, timeout=60 sec\n"
            "ServiceSTop: 1 Checking if service svc has stopped: False\n"
            "ServiceSTop: 2 Checking if service svc has stopped: False\n"
            "ServiceSTop: 3 Checking if service svc has stopped: False\n"
            "ServiceStop: FAILED\n");
}

TEST_F(ServiceControlTest, ServiceThatLingersIsConfirmedByALaterCheck) {
  // Reported stopped on the first poll, still running at the first look,
  // gone at the second check.
  fake_.states = {SERVICE_STOPPED, SERVICE_RUNNING, SERVICE_RUNNING, SERVICE_STOPPED};
  EXPECT_EQ(ServiceStop("svc", "lock", 60), 1);
  EXPECT_NE(log_.find("1 Checking if service svc has stopped: False\n"), std::string::npos);
  EXPECT_NE(log_.find("2 Checking if service svc has stopped: True\n"), std::string::npos);
  EXPECT_EQ(log_.find("3 Checking"), std::string::npos);
  // One poll and two checks sleep 500 ms each; the look between them takes a state from the script
  // but no time.
  EXPECT_EQ(sleeps_.size(), 3u);
}

// After a failed stop the confirmation finds the service not running, yet the result stays 0:
// ConfirmStopped passes the earlier result through unless its first look finds the service
// running.
TEST_F(ServiceControlTest, StopOutcomesOfTheControlAndTheManager) {
  struct Case {
    const char* what;
    uint32_t openManagerError, openServiceError, controlError, queryErrorAfter;
    int result;
    const char* line;
  } cases[] = {
      {"never started", 0, 0, ERROR_SERVICE_NOT_ACTIVE, 1000000, 1,
       "ServiceStop: Service is already stopped.\n"},
      {"control refused", 0, 0, 1052, 1000000, 0, "ServiceStop: Failed to stop due to error 1052\n"},
      {"no manager", 5, 0, 0, 1000000, 0, "ServiceStop: Failed to open SCM: 5\n"},
      {"not installed", 0, 1060, 0, 1000000, 0, "ServiceStop: Failed to open service svc: 1060\n"},
      // A failed query while polling ends the polling as still pending.
      {"query fails", 0, 0, 0, 0, 0, "ServiceStop: FAILED\n"},
  };
  for (const Case& c : cases) {
    // Assigning keeps the object's address, so gFake stays valid while the counters and the script
    // start afresh.
    fake_ = FakeManager();
    fake_.states = {SERVICE_STOPPED};
    fake_.openManagerError = c.openManagerError;
    fake_.openServiceError = c.openServiceError;
    fake_.controlError = c.controlError;
    fake_.queryErrorAfter = c.queryErrorAfter;
    log_.clear();
    sleeps_.clear();
    EXPECT_EQ(ServiceStop("svc", "lock", 60), c.result) << c.what;
    EXPECT_NE(log_.find(c.line), std::string::npos) << c.what << ": " << log_;
    EXPECT_EQ(fake_.openHandles, 0) << c.what;
    if (c.queryErrorAfter == 0) {
      // The polling sleeps before it queries, so even a first query that fails costs one sleep,
      // and the loop ends there.
      EXPECT_EQ(sleeps_.size(), 1u) << c.what;
    }
  }
}

TEST_F(ServiceControlTest, StartWaitsWhileStartPending) {
  fake_.states = {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_START_PENDING,
                  SERVICE_RUNNING};
  EXPECT_EQ(ServiceStart("svc"), 1);
  EXPECT_EQ(fake_.starts, 1);
  // The look right after the start takes the first pending state. Polls 1 and 2 find pending and
  // poll 3 finds running; each sleeps after its query, the successful one included.
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{500, 500, 500}));
  EXPECT_EQ(log_, "");
}

// The already-running error is not accepted at once: any failed start is tried again after
// SERVICE_RETRY_MS, and only the second error is judged.
TEST_F(ServiceControlTest, StartOfARunningServiceRetriesAfterFiveSeconds) {
  fake_.startErrors = {ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_ALREADY_RUNNING};
  fake_.states = {SERVICE_RUNNING};
  EXPECT_EQ(ServiceStart("svc"), 1);
  EXPECT_EQ(fake_.starts, 2);
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{5000}));
  EXPECT_EQ(log_, "ServiceStart: Service is already running.\n");
}

// Poll 1800 leaves the loop before its state is examined, so running must be seen by poll 1799 to
// count.
TEST_F(ServiceControlTest, StartTimesOutAtTheLastPollWhateverItFinds) {
  struct Case {
    int pendingPolls;  // polls that still find it start-pending
    int result;
    const char* log;
  } cases[] = {
      {1798, 1, ""},  // running at poll 1799
      {1799, 0, "ServiceStart: Timeout waiting for service start.\n"},  // running at poll 1800
      {100000, 0, "ServiceStart: Timeout waiting for service start.\n"},
  };
  for (const Case& c : cases) {
    fake_ = FakeManager();
    // The look after the start, then the polls.
    fake_.states.assign(size_t(1 + c.pendingPolls), SERVICE_START_PENDING);
    fake_.states.push_back(SERVICE_RUNNING);
    log_.clear();
    sleeps_.clear();
    EXPECT_EQ(ServiceStart("svc"), c.result) << c.pendingPolls;
    EXPECT_EQ(log_, c.log) << c.pendingPolls;
    // A service first seen running at poll n costs n sleeps: 1798 pending polls give 1799, while
    // longer waits stop at 1800.
    EXPECT_EQ(Count(500), std::min(c.pendingPolls + 1, 1800)) << c.pendingPolls;
  }
}

// A start that reports no error still fails when the next look finds the service stopped; it is
// then logged as ERROR_SERVICE_NOT_ACTIVE, 1062.
TEST_F(ServiceControlTest, StartOutcomes) {
  struct Case {
    const char* what;
    std::deque<uint32_t> startErrors;
    std::deque<uint32_t> states;
    uint32_t openManagerError, openServiceError;
    int result;
    const char* log;
  } cases[] = {
      {"second attempt starts it", {1053}, {SERVICE_START_PENDING, SERVICE_RUNNING}, 0, 0, 1, ""},
      {"both attempts fail", {1058, 1058}, {SERVICE_STOPPED}, 0, 0, 0,
       "ServiceStart: Failed to start due to error 1058\n"},
      {"running at the first look", {}, {SERVICE_RUNNING}, 0, 0, 1, ""},
      {"stopped at the first look", {}, {SERVICE_STOPPED}, 0, 0, 0,
       "ServiceStart: Failed to start due to error 1062\n"},
      // The wait ends with any state but pending: one that falls back to
      // stopped has been started all the same.
      {"falls back to stopped", {}, {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_STOPPED},
       0, 0, 1, ""},
      {"no manager", {}, {SERVICE_STOPPED}, 5, 0, 0, "ServiceStart: Failed to open SCM: 5\n"},
      {"not installed", {}, {SERVICE_STOPPED}, 0, 1060, 0,
       "ServiceStart: Failed to open service svc: 1060\n"},
  };
  for (const Case& c : cases) {
    fake_ = FakeManager();
    fake_.startErrors = c.startErrors;
    fake_.states = c.states;
    fake_.openManagerError = c.openManagerError;
    fake_.openServiceError = c.openServiceError;
    log_.clear();
    EXPECT_EQ(ServiceStart("svc"), c.result) << c.what;
    // Compares the whole log, which also proves that a failed first attempt leaves no line of its
    // own.
    EXPECT_EQ(log_, c.log) << c.what;
    EXPECT_EQ(fake_.openHandles, 0) << c.what;
  }
}

TEST_F(ServiceControlTest, LockIsFoundByItsPlainOrGlobalName) {
  std::string plain = UniqueName("plain"), global = UniqueName("global");
  os::NamedEvent plainHolder, globalHolder;
  ASSERT_EQ(os::CreateNamedEvent(plain.c_str(), &plainHolder), 0u);
  ASSERT_EQ(os::CreateNamedEvent(("Global\\" + global).c_str(), &globalHolder), 0u);
  EXPECT_EQ(LockHeld(plain.c_str()), 1);
  EXPECT_EQ(LockHeld(global.c_str()), 1);
  EXPECT_EQ(LockHeld(UniqueName("absent").c_str()), 0);
  globalHolder.Close();
  // The event goes away with its last handle, so this also shows that the earlier LockHeld call
  // kept none open.
  EXPECT_EQ(LockHeld(global.c_str()), 0);
}

TEST_F(ServiceControlTest, LockStopSignalsEveryPollUntilTheTimeOut) {
  std::string name = UniqueName("ignored");
  os::NamedEvent holder;
  ASSERT_EQ(os::CreateNamedEvent(name.c_str(), &holder), 0u);
  EXPECT_EQ(LockStop(name.c_str(), 60), 0);
  EXPECT_EQ(Count(500), 120);
  EXPECT_EQ(LockStop(name.c_str(), 1), 0);
  // The sleeps add up across both calls: 120 from the first and 1 * 1000 / 500 = 2 from the
  // second.
  EXPECT_EQ(Count(500), 122);
  holder.Close();
  sleeps_.clear();
  EXPECT_EQ(LockStop(name.c_str(), 60), 1);  // nobody holds it: no signal, no wait
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(ServiceControlTest, OlderFamilyStopsThroughTheLockAndConfirms) {
  UseOlderFamily();
  std::string name = UniqueName("older");
  os::NamedEvent holder;
  ASSERT_EQ(os::CreateNamedEvent(name.c_str(), &holder), 0u);
  EXPECT_EQ(ServiceIsRunning("svc", name.c_str()), 1);
  EXPECT_EQ(ServiceStop("svc", name.c_str(), 2), 0);
  // A time-out of 2 seconds gives 4 signals, followed by the three confirmation checks, since the
  // holder ignores the signals and keeps the event alive.
  EXPECT_EQ(Count(500), 4 + 3);
  EXPECT_NE(log_.find("ServiceSTop: 3 Checking if service svc has stopped: False\n"),
            std::string::npos);
  holder.Close();
  log_.clear();
  EXPECT_EQ(ServiceStop("svc", name.c_str(), 2), 1);
  EXPECT_EQ(log_, "ServiceStop: Stopping svc, timeout=2 sec\nServiceStop: SUCCESS\n");
  EXPECT_EQ(fake_.queries, 0) << "the older family never asks a service manager";
}

TEST_F(ServiceControlTest, OlderFamilyStartNeedsARegisteredCommandLine) {
  UseOlderFamily();
  // The registry read does not go through ServiceSystem, so it reaches the platform's registry. A
  // name made for this test keeps it from matching a registered command line and starting a
  // program.
  std::string service = UniqueName("unregistered");
  EXPECT_EQ(ServiceStart(service.c_str()), 0);
  // Either the RunServices key is missing, or it lacks this value.
  bool noKey = log_ == "Failed to open RunServices registry key.\n";
  bool noValue = log_ == "Failed to query RunServices value `" + service +
                             "'. Is the service registered?\n";
  EXPECT_TRUE(noKey || noValue) << log_;
}

}  // namespace
