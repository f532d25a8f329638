#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace support {

// A holder program (tools/holder, or a copy of it) that holds a file the way
// a running program does, for as long as this object lives.
class HolderProcess {
 public:
  HolderProcess();
  ~HolderProcess();  // tells the holder to stop and waits for it
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  // Starts program (empty: the build's holder) with mode "open", "load",
  // "map" or "run" and target (unused for "run"), and waits until it holds.
  // False with error() when it did not come to hold the file.
  bool Start(const std::string& program, const std::string& mode, const std::string& target);

  // The holder's process id.
  uint32_t pid() const { return child_.pid(); }

  // Why Start failed.
  const std::string& error() const { return error_; }

 private:
  TempDir signals_;
  Child child_;
  bool started_ = false;
  std::string error_;
};

// Copies the program at from to to with its permissions, so that the copy
// runs; false when it cannot.
bool CopyProgram(const std::string& from, const std::string& to);

}  // namespace support
