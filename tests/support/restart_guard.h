#pragma once

#include <string>

namespace support {

// Held by a test that simulates a restart, or that looks at what is scheduled
// for the next one. Under Wine every test shares one prefix, so a restart
// carries out the pending operations of the tests running beside it; the
// guard is a machine-wide mutex there. On Linux each test has a pending store
// of its own (QUORVEL_SYSTEM_DIR), and the guard holds nothing.
class RestartGuard {
 public:
  RestartGuard();
  ~RestartGuard();
  RestartGuard(const RestartGuard&) = delete;
  RestartGuard& operator=(const RestartGuard&) = delete;

 private:
  void* mutex_;
};

// Carries out what is scheduled for the next restart, as a restart would: on
// Linux the boot-time program over the store in systemDir, under Wine
// "wineboot -r", which restarts nothing that runs. Fails the test unless it
// exits 0; *output (when given) then receives what it printed. Hold a
// RestartGuard around it.
void SimulateRestart(const std::string& systemDir, std::string* output = nullptr);

}  // namespace support
