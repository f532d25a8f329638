/*
 * Runs MakePrivateDirectory on the real file system, each test inside a temporary parent of its
 * own: the shape and uniqueness of the names, access for the owner alone, and failures that leave
 * both the parent and the output string as they were.
 */
#include "platform/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/owner_access.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(MakePrivateDirectory, MakesNewDirectoriesUnderThePrefix) {
  support::TempDir parent("tempdir");
  std::set<std::string> made;
  for (int i = 0; i < 5; ++i) {
    std::string path;
    ASSERT_EQ(os::MakePrivateDirectory(parent.path().c_str(), "vkaquorvel", 260, &path), 0u);
    // The extra 1 skips the separator between parent and name.
    std::string name = path.substr(parent.path().size() + 1);
    EXPECT_EQ(name.rfind("vkaquorvel", 0), 0u) << name;
    EXPECT_NE(name.find_first_of("0123456789"), std::string::npos) << name;
    // The prefix is 10 characters long, so everything from index 10 on must be a digit.
    EXPECT_EQ(name.find_first_not_of("0123456789", 10), std::string::npos) << name;
    os::FileStatus status{};
    ASSERT_EQ(os::GetFileStatus(path.c_str(), &status), 0u);
    EXPECT_TRUE(status.isDirectory);
    made.insert(path);
  }
  // The set drops duplicates, so 5 entries mean five different paths.
  EXPECT_EQ(made.size(), 5u);
}

TEST(MakePrivateDirectory, IsOpenToItsOwnerOnly) {
  support::TempDir parent("tempdir");
  std::string path, why;
  ASSERT_EQ(os::MakePrivateDirectory(parent.path().c_str(), "p", 260, &path), 0u);
  EXPECT_TRUE(support::OpenToOwnerOnly(path, &why)) << why;
}

TEST(MakePrivateDirectory, FailsWithoutMakingAnythingWhenItCannot) {
  support::TempDir parent("tempdir");
  std::string path = "unchanged";
  // 300 characters exceed the limit of 260 whatever the parent's length.
  std::string longPrefix(300, 'x');
  EXPECT_EQ(os::MakePrivateDirectory(parent.path().c_str(), longPrefix.c_str(), 260, &path),
            os::ERROR_TOO_LONG);
  std::string missing = parent.Path("missing");
  uint32_t error = os::MakePrivateDirectory(missing.c_str(), "p", 260, &path);
  EXPECT_TRUE(error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) << error;
  EXPECT_EQ(path, "unchanged");
  EXPECT_TRUE(fs::is_empty(parent.path()));
}

}  // namespace
