/*
 * Names a registry key for one test and, on Windows, deletes it through reg.exe when the object
 * goes.
 */
#include "support/registry_fixture.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/file_io.h"

namespace support {

// With prefix "T-", the first object in process 812 gets "T-812-0" and the next "T-812-1".
RegistryTestKey::RegistryTestKey(const std::string& parent, const std::string& prefix,
                                 const std::string& systemDir)
    : parent_(parent),
      name_(prefix + std::to_string(CurrentProcessId()) + "-" + std::to_string(counter_++)),
      file_(JoinPath(systemDir, "registry.hive")) {}

RegistryTestKey::~RegistryTestKey() {
  if (!OnWindows()) return;
  // Opening the key is enough to tell it exists; a test may have deleted it.
  std::string value;
  if (os::RegistryReadValue(Path().c_str(), "", &value).stage == os::REGISTRY_AT_KEY) return;
  // With /f reg asks for no confirmation, which nobody would answer here.
  Reg("delete \"HKLM\\" + Path() + "\" /f");
}

std::string RegistryTestKey::FileBytes() const { return OnWindows() ? "" : ReadFile(file_); }

void RegistryTestKey::Reg(const std::string& args) {
  std::string line = "reg " + args;
  uint32_t code = 1, error = 0;
  // ASSERT returns from the function, so the exit code is judged only if the program started.
  ASSERT_TRUE(os::RunProcess(line.c_str(), nullptr, true, &code, &error)) << line;
  ASSERT_EQ(code, 0u) << line;
}

}  // namespace support
