/*
 * Checks what GetOwnership reports for a file, a directory, a missing path and a link, then
 * changes the file's mode and owner with chmod and chown and asks again. The order matters: the
 * checks that need Linux modes come after the skip, and the change of owner, which needs root,
 * comes last.
 */
#include "platform/ownership.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// What a run made itself is the running account's and nobody else may
// write it; a link is seen as a link, never as what it leads to.
TEST(Ownership, TellsTheEntryItselfAndWhoElseMayWriteIt) {
  support::TempDir tmp("owner");
  std::string file = tmp.Path("file"), dir = tmp.Path("dir"), link = tmp.Path("link");
  ASSERT_TRUE(support::WriteFile(file, "x"));
  ASSERT_EQ(os::MakeDirectory(dir.c_str()), 0u);
  os::Ownership owner{};
  ASSERT_EQ(os::GetOwnership(file.c_str(), &owner), 0u);
  EXPECT_TRUE(owner.isRegular && !owner.isDirectory && !owner.isLink);
  EXPECT_TRUE(owner.ownerTrusted) << owner.owner;
  ASSERT_EQ(os::GetOwnership(dir.c_str(), &owner), 0u);
  EXPECT_TRUE(owner.isDirectory && !owner.isRegular && !owner.isLink);
  EXPECT_EQ(os::GetOwnership(tmp.Path("missing").c_str(), &owner), os::ERROR_NO_FILE);
  if (support::OnWindows()) GTEST_SKIP() << "modes, links and other owners are Linux's here";
  // Sets the mode outright, so that the umask in force cannot decide the result.
  support::RunProgram({"chmod", "0644", file});
  ASSERT_EQ(os::GetOwnership(file.c_str(), &owner), 0u);
  EXPECT_FALSE(owner.othersMayWrite);
  // 0664 adds write for the group only and 0646 for others only; either one alone must count.
  for (const char* mode : {"0664", "0646"}) {
    support::RunProgram({"chmod", mode, file});
    ASSERT_EQ(os::GetOwnership(file.c_str(), &owner), 0u);
    EXPECT_TRUE(owner.othersMayWrite) << mode;
  }
  std::filesystem::create_symlink(file, link);
  ASSERT_EQ(os::GetOwnership(link.c_str(), &owner), 0u);
  EXPECT_TRUE(owner.isLink && !owner.isRegular);
  // Once this succeeds the run is root's, so uid 65534 is neither the running account nor root.
  if (support::RunProgram({"chown", "65534", file}).exitCode != 0) return;  // not root
  ASSERT_EQ(os::GetOwnership(file.c_str(), &owner), 0u);
  EXPECT_FALSE(owner.ownerTrusted);
  EXPECT_EQ(owner.owner, "uid 65534");
}

}  // namespace
