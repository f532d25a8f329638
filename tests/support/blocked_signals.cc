/*
 * Swaps the calling thread's signal mask in the constructor and restores the saved one in the
 * destructor, so both must run on the same thread. Threads started in between inherit the block.
 */
#include "support/blocked_signals.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace support {

#ifndef _WIN32
BlockedSignals::BlockedSignals() {
  static_assert(sizeof(sigset_t) <= sizeof(saved_), "room for the saved mask");
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, reinterpret_cast<sigset_t*>(saved_));
}

BlockedSignals::~BlockedSignals() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}
#else
BlockedSignals::BlockedSignals() : saved_{} {}
BlockedSignals::~BlockedSignals() {}
#endif

}  // namespace support
