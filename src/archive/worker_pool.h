#pragma once

#include <vector>

// The process's pool of worker threads: decoding, which makes no platform
// call, and the writes of restored files, whose calls come in one order only
// when a run asks for one writer (the fault wrapper of test programs numbers
// the platform's calls in the order they come). One worker for each core the
// process may use, none on a single core. The threads start at the first
// submission and are never joined: the process may end at any moment from
// another thread, and they hold nothing that needs giving back.

// One piece of work. The pool's bookkeeping is its own; the owner keeps the
// job alive until PoolFinish or PoolWithdraw has returned for it.
struct PoolJob {
  virtual ~PoolJob() = default;
  // The work itself, on a worker or on the thread that finishes the job.
  virtual void Run() = 0;
  int state = 0;  // the pool's, under its lock
};

// The number of worker threads the pool has or will have; 0 on one core,
// where nothing should be submitted.
int PoolWorkerCount();

// Queues jobs in this order and wakes up to workers idle workers for them,
// each once (a wake costs system calls: ask for as many as the work is
// worth; a job that no worker has taken runs on the thread that finishes it).
void PoolSubmit(const std::vector<PoolJob*>& jobs, int workers);

// Returns once job has run: runs it on this thread when no worker has taken
// it yet, else waits for its worker. The calling thread must hold nothing
// that another thread may wait for meanwhile.
void PoolFinish(PoolJob* job);

// Takes job back unrun when no worker has taken it, else waits for its
// worker; afterwards the pool no longer refers to it.
void PoolWithdraw(PoolJob* job);
