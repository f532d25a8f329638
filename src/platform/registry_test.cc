#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/registry_fixture.h"
#include "support/temp_dir.h"

namespace {

using support::RegistryTestKey;

using support::OnWindows;

// A uniquely named key, SOFTWARE\QuorvelTest\<name>, holding
//   Name = value
//   Leaf           with DisplayName = Leaf program
//   Parent\Child   with x = 1
// in Wine's real registry on Windows, in registry.hive of a private system
// directory on Linux. Removed again at the end.
class TestKey {
 public:
  TestKey() {
    if (OnWindows()) {
      RegistryTestKey::Reg("add \"HKLM\\" + name() + "\" /v Name /d value /f");
      RegistryTestKey::Reg("add \"HKLM\\" + name() +
                           "\\Leaf\" /v DisplayName /d \"Leaf program\" /f");
      RegistryTestKey::Reg("add \"HKLM\\" + name() + "\\Parent\\Child\" /v x /d 1 /f");
      return;
    }
    // putenv keeps the string itself, so it must outlive the test.
    static std::string setting;
    setting = "QUORVEL_SYSTEM_DIR=" + dir_.path();
    putenv(setting.data());
    EXPECT_TRUE(support::WriteFile(key_.file(),
                                   "HKEY_LOCAL_MACHINE\n"
                                   ".SOFTWARE\n"
                                   "..Other=kept\n"
                                   "..QuorvelTest\n"
                                   "..." +
                                       key_.name() +
                                       "\n"
                                       "....Name=value\n"
                                       "....Leaf\n"
                                       ".....DisplayName=Leaf program\n"
                                       "....Parent\n"
                                       ".....Child\n"
                                       "......x=1\n"));
  }

  // The key's path below HKEY_LOCAL_MACHINE.
  std::string name() const { return key_.Path(); }

  // The registry file's bytes (Linux only; empty on Windows).
  std::string FileBytes() const { return key_.FileBytes(); }

 private:
  support::TempDir dir_{"registry"};
  RegistryTestKey key_{"SOFTWARE\\QuorvelTest", "Key-", dir_.path()};
};

TEST(RegistryTest, ReadsAValueWholeWhateverTheCase) {
  TestKey key;
  std::string value;
  os::RegistryResult r =
      os::RegistryReadValue((key.name() + "\\Leaf").c_str(), "DisplayName", &value);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(value, "Leaf program");

  std::string upper = key.name();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  value.clear();
  r = os::RegistryReadValue(upper.c_str(), "NAME", &value);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(value, "value");
}

TEST(RegistryTest, TellsAMissingKeyFromAMissingValue) {
  TestKey key;
  std::string value = "untouched";
  os::RegistryResult r = os::RegistryReadValue((key.name() + "\\Absent").c_str(), "Name", &value);
  EXPECT_EQ(r.error, os::ERROR_NO_FILE);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_KEY);
  r = os::RegistryReadValue(key.name().c_str(), "Absent", &value);
  EXPECT_EQ(r.error, os::ERROR_NO_FILE);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_ENTRY);
  EXPECT_EQ(value, "untouched");
}

TEST(RegistryTest, DeletesOneKeyAndKeepsTheRest) {
  TestKey key;
  os::RegistryResult r = os::RegistryDeleteKey(key.name().c_str(), "LEAF");
  EXPECT_EQ(r.error, 0u);
  std::string value;
  r = os::RegistryReadValue((key.name() + "\\Leaf").c_str(), "DisplayName", &value);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_KEY);
  EXPECT_EQ(r.error, os::ERROR_NO_FILE);
  EXPECT_EQ(os::RegistryReadValue(key.name().c_str(), "Name", &value).error, 0u);
  EXPECT_EQ(value, "value");
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Parent\\Child").c_str(), "x", &value).error, 0u);
  if (!OnWindows()) {
    EXPECT_EQ(os::RegistryReadValue("SOFTWARE", "Other", &value).error, 0u);
    EXPECT_EQ(value, "kept");
  }
}

TEST(RegistryTest, RefusesDeletesThatAreNotOneExistingLeafKey) {
  TestKey key;
  std::string before = key.FileBytes();
  struct Case {
    std::string parent;
    const char* subKey;
    uint32_t error;
    int stage;
  } cases[] = {
      {key.name(), "Parent", os::ERROR_DENIED, os::REGISTRY_AT_ENTRY},
      {key.name(), "Absent", os::ERROR_NO_FILE, os::REGISTRY_AT_ENTRY},
      {key.name() + "\\Absent", "Leaf", os::ERROR_NO_FILE, os::REGISTRY_AT_KEY},
      {key.name(), "", os::ERROR_BAD_ARGUMENT, os::REGISTRY_AT_ENTRY},
  };
  for (const Case& c : cases) {
    os::RegistryResult r = os::RegistryDeleteKey(c.parent.c_str(), c.subKey);
    EXPECT_EQ(r.error, c.error) << c.parent << " / " << c.subKey;
    EXPECT_EQ(r.stage, c.stage) << c.parent << " / " << c.subKey;
  }
  EXPECT_EQ(key.FileBytes(), before);
  std::string value;
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Parent\\Child").c_str(), "x", &value).error, 0u);
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Leaf").c_str(), "DisplayName", &value).error,
            0u);
}

TEST(RegistryTest, AMissingRegistryFileIsAMissingKey) {
  if (OnWindows()) GTEST_SKIP() << "Windows always has its registry";
  support::TempDir dir("registry");
  static std::string setting;
  setting = "QUORVEL_SYSTEM_DIR=" + dir.path();
  putenv(setting.data());
  std::string value;
  os::RegistryResult r = os::RegistryReadValue("SOFTWARE", "x", &value);
  EXPECT_EQ(r.error, os::ERROR_NO_FILE);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_KEY);
  EXPECT_EQ(os::RegistryDeleteKey("SOFTWARE", "x").stage, os::REGISTRY_AT_KEY);
  EXPECT_FALSE(support::FileExists(dir.Path("registry.hive")));
}

}  // namespace
