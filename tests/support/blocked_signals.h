#pragma once

namespace support {

// Blocks SIGINT and SIGTERM in the calling thread while it lives, as the run
// does in every thread to take them on one thread of its own (Linux only;
// Windows has no signal masks and nothing happens there).
class BlockedSignals {
 public:
  BlockedSignals();
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  alignas(16) unsigned char saved_[128];  // the previous mask (a sigset_t)
};

}  // namespace support
