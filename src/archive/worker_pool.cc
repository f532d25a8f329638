#include "archive/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/cores.h"

namespace {

enum JobState { JOB_QUEUED = 1, JOB_RUNNING, JOB_DONE };

struct Pool {
  std::mutex lock;
  std::condition_variable work;  // a job was queued
  std::condition_variable done;  // a job that a thread waits for has run
  std::deque<PoolJob*> queue;
  int idle = 0;     // workers waiting for work
  int waiting = 0;  // threads waiting for a job to be done
};

// Runs queued jobs for good.
void Work(Pool* pool) {
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    while (pool->queue.empty()) {
      pool->idle++;
      pool->work.wait(hold);
      pool->idle--;
    }
    PoolJob* job = pool->queue.front();
    pool->queue.pop_front();
    job->state = JOB_RUNNING;
    hold.unlock();
    job->Run();
    hold.lock();
    job->state = JOB_DONE;
    // Waking costs a system call: only when someone waits.
    if (pool->waiting > 0) pool->done.notify_all();
  }
}

// The pool, its threads started at the first use; never destroyed, as a
// worker may still wait on it while the process exits.
Pool& ThePool() {
  static Pool* pool = [] {
    Pool* made = new Pool;
    for (int i = 0; i < PoolWorkerCount(); i++) {
      // A thread the system refuses is a worker less: queued jobs are then
      // run by the threads that finish them.
      try {
        std::thread(Work, made).detach();
      } catch (const std::system_error&) {
        break;
      }
    }
    return made;
  }();
  return *pool;
}

// Takes job out of the queue when it is still there; true when no worker
// has it (or it was never submitted), so that the caller may run it.
bool Unqueue(Pool& pool, PoolJob* job) {
  if (job->state == JOB_RUNNING || job->state == JOB_DONE) return false;
  if (job->state == JOB_QUEUED)
    pool.queue.erase(std::find(pool.queue.begin(), pool.queue.end(), job));
  job->state = JOB_RUNNING;
  return true;
}

// Waits, with pool's lock held by hold, until job's worker has run it.
void AwaitWorker(Pool& pool, std::unique_lock<std::mutex>& hold, PoolJob* job) {
  pool.waiting++;
  pool.done.wait(hold, [job] { return job->state == JOB_DONE; });
  pool.waiting--;
}

}  // namespace

int PoolWorkerCount() {
  // A worker for every core: the thread that restores waits for decoded
  // members and writes most of the time, and one worker fewer left a core
  // idle meanwhile (on two cores, one worker decoded everything). A single
  // core gets none, as threads there would only take turns.
  static const int cores = os::AvailableCores();
  static const int workers = cores > 1 ? cores : 0;
  return workers;
}

void PoolSubmit(const std::vector<PoolJob*>& jobs, int workers) {
  if (jobs.empty()) return;
  Pool& pool = ThePool();
  int wake;
  bool everyone;
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    for (PoolJob* job : jobs) {
      job->state = JOB_QUEUED;
      pool.queue.push_back(job);
    }
    wake = std::min({workers, pool.idle, int(jobs.size())});
    everyone = wake == pool.idle;
  }
  // One system call wakes them all as well as one.
  if (everyone) {
    pool.work.notify_all();
  } else {
    for (int i = 0; i < wake; i++) pool.work.notify_one();
  }
}

void PoolFinish(PoolJob* job) {
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> hold(pool.lock);
  if (!Unqueue(pool, job)) {
    AwaitWorker(pool, hold, job);
    return;
  }
  hold.unlock();
  // Rather than wait for a worker to come to it, the thread that needs it
  // runs it.
  job->Run();
  job->state = JOB_DONE;
}

void PoolWithdraw(PoolJob* job) {
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> hold(pool.lock);
  if (Unqueue(pool, job)) {
    job->state = JOB_DONE;
    return;
  }
  AwaitWorker(pool, hold, job);
}
