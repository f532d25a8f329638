/*
 * Runs a child program that holds a file and signals with it through two files in a temporary
 * directory. Start hands the child both paths and polls until the ready file appears; the
 * destructor writes the stop file and gives the child up to 20 seconds to end. The flag started_
 * links the two, so that the destructor signals only a child that Start left running.
 */
#include "support/holder_process.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "support/file_io.h"

namespace support {

HolderProcess::HolderProcess() : signals_("holder") {}

HolderProcess::~HolderProcess() {
  if (!started_) return;
  WriteFile(signals_.Path("stop"), "");
  child_.Wait(20);
}

bool HolderProcess::Start(const std::string& program, const std::string& mode,
                          const std::string& target) {
  std::string ready = signals_.Path("ready");
  std::vector<std::string> args = {program.empty() ? BinPath("holder") : program,
                                   "--ready",
                                   ready,
                                   "--stop",
                                   signals_.Path("stop"),
                                   "--timeout",
                                   "120",
                                   mode};
  if (mode != "run") args.push_back(target);
  if (!child_.Start(args)) {
    error_ = child_.error();
    return false;
  }
  started_ = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Existence alone is the signal; the contents of the ready file are not read.
  while (!FileExists(ready)) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Wait ends the failed attempt and collects the child's error output for the message.
      // Clearing started_ then keeps the destructor from stopping it a second time.
      RunResult result = child_.Wait(1);
      started_ = false;
      error_ = "the holder did not come to hold " + target + ": " + result.err;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool CopyProgram(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
  // The result of making the directory is not looked at separately: without the directory this
  // copy fails and returns false.
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    ec);
}

}  // namespace support
