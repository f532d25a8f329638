#include "archive/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "support/run_program.h"

namespace {

// What a child run of this binary acts out: "fault", "end" or "exit".
constexpr char kChildMode[] = "QUORVEL_TEST_POOL_CHILD";

#define REQUIRE_WORKERS() \
  if (PoolWorkerCount() == 0) GTEST_SKIP() << "one core: the pool has no workers"

// Computes a number from its input. Its results are plain fields, so that
// the sanitizer build sees whether finishing a job orders its worker's
// writes before the reads that follow.
struct SumJob : PoolJob {
  explicit SumJob(uint64_t input) : input(input) {}
  void Run() override {
    ++runs;
    for (uint64_t i = 1; i <= input; ++i) sum += i;
    ranOn = std::this_thread::get_id();
  }
  uint64_t input;
  int runs = 0;
  uint64_t sum = 0;
  std::thread::id ranOn;
};

// Holds the jobs that wait for it until it is opened.
struct Gate {
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    opened.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock);
    opened.wait(hold, [this] { return open; });
  }
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
};

// Keeps a worker busy until its gate opens.
struct BlockedJob : PoolJob {
  BlockedJob(Gate* gate, std::atomic<int>* started) : gate(gate), started(started) {}
  void Run() override {
    ++*started;
    gate->Wait();
    finished = true;
  }
  Gate* gate;
  std::atomic<int>* started;
  bool finished = false;
};

// Submits one blocked job per worker and waits until every worker has
// taken one; false when they did not within ten seconds.
bool OccupyEveryWorker(std::vector<std::unique_ptr<BlockedJob>>* jobs, Gate* gate,
                       std::atomic<int>* started) {
  std::vector<PoolJob*> submitted;
  for (int i = 0; i < PoolWorkerCount(); ++i) {
    jobs->push_back(std::make_unique<BlockedJob>(gate, started));
    submitted.push_back(jobs->back().get());
  }
  PoolSubmit(submitted, PoolWorkerCount());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (*started < PoolWorkerCount() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return *started == PoolWorkerCount();
}

TEST(WorkerPool, EveryFinishedJobRanOnceWithItsResultInSight) {
  REQUIRE_WORKERS();
  // Two batches: the second finds the workers started and idle.
  for (int batch = 0; batch < 2; ++batch) {
    std::vector<std::unique_ptr<SumJob>> jobs;
    std::vector<PoolJob*> submitted;
    for (uint64_t i = 0; i < 400; ++i) {
      jobs.push_back(std::make_unique<SumJob>(i * 50));
      submitted.push_back(jobs.back().get());
    }
    PoolSubmit(submitted, PoolWorkerCount());
    for (auto& job : jobs) {
      PoolFinish(job.get());
      EXPECT_EQ(job->runs, 1) << job->input;
      EXPECT_EQ(job->sum, job->input * (job->input + 1) / 2) << job->input;
    }
  }
}

// With every worker busy, a queued job is the caller's: finishing it runs it
// on the calling thread, withdrawing it takes it back unrun, and so does
// withdrawing one never submitted. A job a worker runs is waited for.
TEST(WorkerPool, FinishAndWithdrawTakeBackWhatNoWorkerHasTaken) {
  REQUIRE_WORKERS();
  Gate gate;
  std::atomic<int> started{0};
  std::vector<std::unique_ptr<BlockedJob>> blocked;
  ASSERT_TRUE(OccupyEveryWorker(&blocked, &gate, &started)) << started << " workers started";
  SumJob finished(10), withdrawn(10), never(10);
  PoolSubmit({&finished, &withdrawn}, 2);
  PoolFinish(&finished);
  EXPECT_EQ(finished.runs, 1);
  EXPECT_EQ(finished.ranOn, std::this_thread::get_id());
  PoolWithdraw(&withdrawn);
  PoolWithdraw(&never);
  EXPECT_EQ(withdrawn.runs + never.runs, 0);

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    PoolWithdraw(blocked[0].get());
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned) << "withdrawn while its worker still ran it";
  gate.Open();
  waiter.join();
  EXPECT_TRUE(blocked[0]->finished);
  for (auto& job : blocked) PoolFinish(job.get());
  for (auto& job : blocked) EXPECT_TRUE(job->finished);
}

// The ways a child ends a process with work still in the pool.
void EndWithJobsWaiting(const std::string& mode) {
  // Leaked on purpose: the workers still wait on it while the process ends.
  Gate* gate = new Gate;
  auto* started = new std::atomic<int>{0};
  auto* blocked = new std::vector<std::unique_ptr<BlockedJob>>;
  if (!OccupyEveryWorker(blocked, gate, started)) std::exit(1);
  auto* queued = new std::vector<SumJob>(20, SumJob(1000));
  std::vector<PoolJob*> submitted;
  for (SumJob& job : *queued) submitted.push_back(&job);
  PoolSubmit(submitted, 20);
  std::printf("ending with %d jobs running and %zu queued\n", started->load(), queued->size());
  if (mode == "end") os::EndProcess(7);
  std::fflush(stdout);
  std::exit(7);
}

std::thread::id mainThread;

[[noreturn]] void OnFault(int number) {
  bool onWorker = std::this_thread::get_id() != mainThread;
  std::printf("fault %d %s\n", number, onWorker ? "on a worker" : "on the main thread");
  os::EndProcess(3);
}

// Raises the fault signal on whichever thread runs it: the thread that
// faulted is the one the handler runs on.
struct FaultingJob : PoolJob {
  void Run() override { std::raise(SIGSEGV); }
};

// Run as a child by the tests below: acts out its mode, never returns.
TEST(WorkerPoolChild, ActsOutItsMode) {
  const char* mode = std::getenv(kChildMode);
  if (mode == nullptr) GTEST_SKIP() << "runs only as the child of a worker pool test";
  if (std::string(mode) != "fault") EndWithJobsWaiting(mode);
  mainThread = std::this_thread::get_id();
  ASSERT_TRUE(os::HandleSignal(os::SIGNAL_SEGMENT, OnFault));
  static FaultingJob job;
  PoolSubmit({&job}, 1);
  // Never finished here: it must fault on a worker, and end the process so.
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::printf("the fault never came\n");
  os::EndProcess(1);
}

support::RunResult RunChild(const std::string& mode) {
  return support::RunProgram({support::BinPath("archive_test"), "--gtest_filter=WorkerPoolChild.*"},
                             "", {{kChildMode, mode}}, 60);
}

TEST(WorkerPool, AJobFaultingOnAWorkerReachesTheFaultHandlerThere) {
  REQUIRE_WORKERS();
  support::RunResult child = RunChild("fault");
  EXPECT_EQ(child.exitCode, 3) << support::Describe(child);
  EXPECT_NE(child.out.find("fault 11 on a worker\n"), std::string::npos)
      << support::Describe(child);
}

// Neither the system's end of the process nor the runtime's exit, with its
// static destructors, waits for the pool or trips over its threads.
TEST(WorkerPool, TheProcessEndsAtOnceWhileJobsWait) {
  REQUIRE_WORKERS();
  for (const char* mode : {"end", "exit"}) {
    support::RunResult child = RunChild(mode);
    EXPECT_FALSE(child.timedOut) << mode;
    EXPECT_EQ(child.exitCode, 7) << mode << "\n" << support::Describe(child);
    EXPECT_NE(child.out.find("ending with"), std::string::npos) << mode;
    EXPECT_EQ(child.err.find("Sanitizer"), std::string::npos) << mode << "\n" << child.err;
  }
}

}  // namespace
