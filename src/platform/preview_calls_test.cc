/*
 * Checks that the preview table reports success or the foreseen error for changes while the disk
 * stays as it was. The fixture builds a small tree, takes a snapshot of it and only then switches
 * the preview on; each test acts through the ordinary os:: calls and compares the tree with the
 * snapshot. Tearing down puts the earlier table back, so later tests in the process reach the real
 * system.
 */
#include "platform/preview_calls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/reboot.h"
#include "platform/registry.h"
#include "platform/tempdir.h"
#include "support/file_io.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace {

// A tree to act on, and the preview in place while the fixture lives.
class PreviewCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system directory (the Linux registry file and pending store) of
    // the test's own, should a withheld call reach it.
    static std::string setting;
    // POSIX putenv keeps the pointer it is given instead of copying the text, so the string is
    // static and outlives this function.
    setting = "QUORVEL_SYSTEM_DIR=" + Path("system");
    putenv(setting.data());
    ASSERT_TRUE(support::WriteFile(Path("file.txt"), "content"));
    ASSERT_TRUE(support::WriteFile(Path("dir/inner.txt"), "inner"));
    before_ = support::TreeSnapshot::Of(dir_.path());
    previous_ = os::UsePreviewCalls();
  }
  void TearDown() override { os::UseCalls(previous_); }

  std::string Path(const std::string& relative) const { return dir_.Path(relative); }
  // The tree as the preview found it.
  void ExpectUnchanged() {
    EXPECT_TRUE(support::SameTree(before_, support::TreeSnapshot::Of(dir_.path())));
  }

  support::TempDir dir_{"preview"};
  support::TreeSnapshot before_;
  const os::PlatformCalls* previous_ = nullptr;
};

TEST_F(PreviewCallsTest, ChangesReportSuccessAndChangeNothing) {
  std::string path = Path("file.txt"), tree = Path("dir"), made = Path("new");
  const char* file = path.c_str();
  os::FileStatus status{};
  ASSERT_EQ(os::GetFileStatus(file, &status), 0u);
  EXPECT_EQ(os::SetFileMetadata(file, status), 0u);
  EXPECT_EQ(os::MakeWritable(file), 0u);
  EXPECT_EQ(os::RenamePath(file, made.c_str()), 0u);
  EXPECT_EQ(os::MakeDirectory(made.c_str()), 0u);
  EXPECT_EQ(os::RemoveEmptyDirectory(tree.c_str()), 0u);
  EXPECT_EQ(os::RemoveTree(tree.c_str()), 0u);
  EXPECT_EQ(os::ScheduleDeleteAtReboot(file), 0u);
  EXPECT_EQ(os::ScheduleRenameAtReboot(file, made.c_str()), 0u);
  EXPECT_EQ(os::RegistryDeleteKey("SOFTWARE\\QuorvelPreviewTest", "Gone").error, 0u);
  EXPECT_EQ(os::RegistryWriteKey("SOFTWARE\\QuorvelPreviewTest", "Made", {}).error, 0u);
  // The lock file does not exist, so the preview grants the lock without making it; an existing
  // one would really be locked.
  EXPECT_EQ(os::LockFileExclusive(Path("none.lock").c_str()), 0u);
  std::string privateDir;
  EXPECT_EQ(os::MakePrivateDirectory(dir_.path().c_str(), "run", 4096, &privateDir), 0u);
  EXPECT_FALSE(support::FileExists(privateDir));
  // A command that would leave a file behind reports that it ran and succeeded.
  uint32_t exitCode = 1, error = 1;
  std::string command = "mkdir \"" + made + "\"";
  // Both results start at 1, so the zeros expected below must have been written by the call.
  EXPECT_TRUE(os::RunProcess(command.c_str(), nullptr, true, &exitCode, &error));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(error, 0u);
  ExpectUnchanged();
  // From here the real table answers: the cancel finds nothing pending and the key cannot be read,
  // which shows that the scheduling and the registry write above were withheld. TearDown sets the
  // same table again, which does no harm.
  os::UseCalls(previous_);
  EXPECT_EQ(os::CancelScheduledOperation(file, ""), os::ERROR_NOT_SCHEDULED);
  os::RegistryKeyContent content;
  EXPECT_NE(os::RegistryReadKey("SOFTWARE\\QuorvelPreviewTest", "Made", &content).error, 0u);
}

TEST_F(PreviewCallsTest, ADeleteFailsAsItWouldAndDeletesNothing) {
  EXPECT_EQ(os::RemoveFile(Path("file.txt").c_str()), 0u);
  EXPECT_EQ(os::RemoveFile(Path("missing.txt").c_str()), os::ERROR_NO_FILE);
  EXPECT_NE(os::RemoveFile(Path("dir").c_str()), 0u);
  ExpectUnchanged();
}

TEST_F(PreviewCallsTest, WritesGoNowhereAndReadsAreReal) {
  os::StreamHandle written;
  ASSERT_EQ(os::StreamOpen(Path("out.txt").c_str(), "wb", &written), 0u);
  ASSERT_EQ(os::StreamWrite(written.get(), "12345", 5), 0u);
  // The sink stores nothing but still counts, so five bytes written give position 5.
  EXPECT_EQ(os::StreamTell(written.get()), 5);
  EXPECT_EQ(os::StreamFlush(written.get(), true), 0u);
  os::StreamHandle read;
  ASSERT_EQ(os::StreamOpen(Path("file.txt").c_str(), "rb", &read), 0u);
  char bytes[16];
  size_t got = 0;
  ASSERT_EQ(os::StreamRead(read.get(), bytes, sizeof bytes, &got), 0u);
  EXPECT_EQ(std::string(bytes, got), "content");
  // Closed before the comparison, so that a file made on closing would show up too.
  written.reset();
  ExpectUnchanged();
}

}  // namespace
