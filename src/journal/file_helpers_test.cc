/*
 * Exercises the path and file helpers on real files, with a new temporary directory for each test
 * so that none depends on what another left. A test sets up its files, calls the helper, checks
 * the 1 or 0 it returns and, where files may change, looks at the disk too, because a result alone
 * would not show a wrong file touched. Cases that only one platform can have are chosen at run
 * time. One test injects a fault into the platform calls to reach an answer that ordinary files
 * don't give.
 */
#include "journal/file_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "testing/fault_calls.h"

namespace {

const std::string S(1, os::PathSeparator());

TEST(FileChecks, FilesAndDirectories) {
  support::TempDir tmp("helpers");
  std::string file = tmp.Path("f.txt"), empty = tmp.Path("empty"), copy = tmp.Path("copy");
  ASSERT_TRUE(support::WriteFile(file, "data"));
  ASSERT_TRUE(support::WriteFile(empty, ""));
  EXPECT_EQ(FileExists(file.c_str()), 1);
  EXPECT_EQ(IsDirectory(file.c_str()), 0);
  // A directory is there, yet it is no file to read, so the answer is 0.
  EXPECT_EQ(FileExists(tmp.path().c_str()), 0);
  EXPECT_EQ(IsDirectory(tmp.path().c_str()), 1);
  EXPECT_EQ(FileExists(tmp.Path("missing").c_str()), 0);
  EXPECT_EQ(FileExists(nullptr), 0);
  EXPECT_EQ(IsDirectory(nullptr), 0);

  // An empty source still counts as copied: the destination must be created although there is no
  // byte to write.
  EXPECT_EQ(FileCopy(empty.c_str(), copy.c_str()), 1);
  EXPECT_TRUE(support::FileExists(copy));
  EXPECT_EQ(support::ReadFile(copy), "");
  EXPECT_EQ(FileCopy(tmp.Path("missing").c_str(), copy.c_str()), 0);
  // FileCopy makes no directories; a caller has to run MakeDirsForPath first.
  EXPECT_EQ(FileCopy(file.c_str(), tmp.Path("no/dir/x").c_str()), 0);
  EXPECT_EQ(FileDelete(tmp.path().c_str()), 0);
  EXPECT_EQ(FileDelete(file.c_str()), 1);
  EXPECT_FALSE(support::FileExists(file));
}

// Every answer comes from the path's status: a FIFO or a device is there, but
// is neither a plain file nor opened (an open of the FIFO would wait here for
// a writer for good).
TEST(FileChecks, EachKindOfPathIsToldFromItsStatus) {
  support::TempDir tmp("helpers");
  std::string file = tmp.Path("f.txt"), fifo = tmp.Path("fifo");
  ASSERT_TRUE(support::WriteFile(file, "data"));
  struct Case {
    std::string path;
    // The expected answers, in the order of the columns below: {file, 1, 0, 1, 1, 0} is there, not
    // missing, regular, readable and no directory.
    int exists, missing, regular, readable, directory;
  };
  std::vector<Case> cases = {
      {file, 1, 0, 1, 1, 0},
      {tmp.path(), 1, 0, 0, 0, 1},
      {tmp.Path("missing"), 0, 1, 0, 0, 0},
      {tmp.Path("no/dir/missing"), 0, 1, 0, 0, 0},
  };
  // FIFOs and /dev/null are added only where the platform has them.
  if (!support::OnWindows()) {
    ASSERT_EQ(support::RunProgram({"mkfifo", fifo}).exitCode, 0);
    cases.push_back({fifo, 1, 0, 0, 0, 0});
    cases.push_back({"/dev/null", 1, 0, 0, 0, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathExists(c.path.c_str()), c.exists);
    EXPECT_EQ(PathIsMissing(c.path.c_str()), c.missing);
    EXPECT_EQ(IsRegularFile(c.path.c_str()), c.regular);
    EXPECT_EQ(FileExists(c.path.c_str()), c.readable);
    EXPECT_EQ(IsDirectory(c.path.c_str()), c.directory);
  }
  // Each answer is 0 or 1, so the sum is 0 only when all three are 0: null is not reported as
  // missing either.
  EXPECT_EQ(PathExists(nullptr) + PathIsMissing(nullptr) + IsRegularFile(nullptr), 0);
  if (!support::OnWindows()) {
    // The source has to be refused before the destination is opened, or an empty copy would be
    // left behind.
    EXPECT_EQ(FileCopy(fifo.c_str(), tmp.Path("copy").c_str()), 0);
    EXPECT_FALSE(support::FileExists(tmp.Path("copy")));
  }
}

TEST(FileCopy, CopiesLargeBinaryFilesExactly) {
  support::TempDir tmp("helpers");
  std::string bytes;
  // 3145735 bytes that run through the values 0 to 250, zero bytes included. The pattern repeats
  // every 251 bytes, which divides no power of two, so a block of such a size that is lost or
  // doubled shifts the pattern and shows.
  for (int i = 0; i < 3 * 1024 * 1024 + 7; ++i) bytes.push_back(static_cast<char>(i * 31 % 251));
  // Line ends and 0x1a are what a stream opened in text mode would change or take for the end of
  // the file on Windows.
  bytes += "\r\n\n\x1a";
  ASSERT_TRUE(support::WriteFile(tmp.Path("big"), bytes));
  ASSERT_EQ(FileCopy(tmp.Path("big").c_str(), tmp.Path("copy").c_str()), 1);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of bytes.
  EXPECT_TRUE(support::ReadFile(tmp.Path("copy")) == bytes);
}

TEST(MakeDirsForPath, MakesEveryDirectoryButTheLastComponent) {
  support::TempDir tmp("helpers");
  std::string target = tmp.Path("a/b/file.txt");
  EXPECT_EQ(MakeDirsForPath(target.c_str()), 1);
  EXPECT_EQ(IsDirectory(tmp.Path("a/b").c_str()), 1);
  EXPECT_FALSE(support::FileExists(tmp.Path("a/b/file.txt")));
  EXPECT_EQ(MakeDirsForPath(target.c_str()), 1);  // already there
  // After the closing separator the last component is empty, so d itself is on the way and gets
  // made.
  EXPECT_EQ(MakeDirsForPath(tmp.Path("c/d/").c_str()), 1);
  EXPECT_EQ(IsDirectory(tmp.Path("c/d").c_str()), 1);
  // A file in the way stops it.
  ASSERT_TRUE(support::WriteFile(tmp.Path("f"), "x"));
  EXPECT_EQ(MakeDirsForPath(tmp.Path("f/g/h").c_str()), 0);
}

// The directories on the way are made as they are named, even where the
// parent named through them is already there.
TEST(MakeDirsForPath, MakesWhatAPathThroughDotDotOrMixedSeparatorsNames) {
  support::TempDir tmp("plainpath");
  ASSERT_EQ(MakeDirsForPath(tmp.Path("b/f").c_str()), 1);
  // b is already there, but the path leads to it through "missing", which has to be made as well
  // for the path to work as written.
  std::string dotted = tmp.path() + S + "missing" + S + ".." + S + "b" + S + "f";
  EXPECT_EQ(MakeDirsForPath(dotted.c_str()), 1);
  EXPECT_EQ(IsDirectory(tmp.Path("missing").c_str()), 1);

  // The separator that is not the platform's own must split names too: x and y become two
  // directories, not one with an odd name.
  const std::string other = os::PathSeparator() == '/' ? "\\" : "/";
  std::string mixed = tmp.path() + S + "x" + other + "y" + S + "f";
  EXPECT_EQ(MakeDirsForPath(mixed.c_str()), 1);
  EXPECT_EQ(IsDirectory(tmp.Path("x/y").c_str()), 1);
}

TEST(FileHelpers, OverlongPathsFailInsteadOfActingOnAShorterOne) {
  support::TempDir tmp("helpers");
  // The over-long path's first MaxPathLength() characters name a real file;
  // acting on a cut path would delete or read it.
  std::string prefix = tmp.Path("victim");
  ASSERT_TRUE(support::WriteFile(prefix, "keep"));
  std::string overlong = prefix + std::string(os::MaxPathLength(), 'x');
  // Here a directory in the middle is too long, because MakeDirsForPath does not make the last
  // component.
  std::string dirs = tmp.path() + S + "d" + S + std::string(os::MaxPathLength(), 'y') + S + "f";
  EXPECT_EQ(FileExists(overlong.c_str()), 0);
  EXPECT_EQ(FileDelete(overlong.c_str()), 0);
  EXPECT_EQ(TreeDelete(overlong.c_str()), 0);
  EXPECT_EQ(FileCopy(prefix.c_str(), overlong.c_str()), 0);
  EXPECT_EQ(MakeDirsForPath(dirs.c_str()), 0);
  EXPECT_EQ(support::ReadFile(prefix), "keep");
}

TEST(TreeDelete, DeletesTreesAndFilesButRefusesRoots) {
  support::TempDir tmp("helpers");
  ASSERT_TRUE(support::WriteFile(tmp.Path("t/a/b/c.txt"), "1"));
  ASSERT_TRUE(support::WriteFile(tmp.Path("t/d.txt"), "2"));
  ASSERT_TRUE(support::WriteFile(tmp.Path("single"), "3"));
  EXPECT_EQ(TreeDelete(tmp.Path("t").c_str()), 1);
  EXPECT_EQ(TreeDelete(tmp.Path("single").c_str()), 1);
  // Nothing to delete is a failure, not a success.
  EXPECT_EQ(TreeDelete(tmp.Path("missing").c_str()), 0);
  EXPECT_TRUE(
      support::SameTree(support::TreeSnapshot::Expect({}), support::TreeSnapshot::Of(tmp.path())));
  // The roots as this platform spells them; "C:" alone is the current
  // directory of drive C, no root.
  std::vector<std::string> roots = {"", "/", "//", "/."};
  // Outside Windows, ".." climbs from the temporary directory to the root; further steps stay
  // there, so having too many does no harm.
  if (os::PathSeparator() == '\\')
    roots.insert(roots.end(), {"\\", "C:\\", "C:/", "c:\\."});
  else
    roots.push_back(tmp.path() + "/../../../../../../../../..");
  // Asks the platform function directly: TreeDelete's 0 could also mean a deletion that was tried
  // and failed, while ERROR_BAD_ARGUMENT shows that the root was refused.
  for (const std::string& root : roots) {
    EXPECT_EQ(os::RemoveTree(root.c_str()), os::ERROR_BAD_ARGUMENT) << root;
  }
}

TEST(ResolveLockName, FileThenNumberedDirectoryThenPattern) {
  support::TempDir tmp("helpers");
  std::string pattern = tmp.Path("lock$_NUM");
  char out[256];
  EXPECT_EQ(ResolveLockName(pattern.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), pattern);

  ASSERT_TRUE(support::WriteFile(tmp.Path("lock_x/f"), ""));  // not numbered
  ASSERT_TRUE(support::WriteFile(tmp.Path("lock_3/f"), ""));
  // lock_x also begins like the pattern but has no number, so lock_3 is the one match.
  EXPECT_EQ(ResolveLockName(pattern.c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), tmp.Path("lock_3"));

  // Without its token the pattern names "lock"; once that file exists it wins over lock_3, which
  // is still there.
  ASSERT_TRUE(support::WriteFile(tmp.Path("lock"), ""));
  EXPECT_EQ(ResolveLockName(pattern.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), tmp.Path("lock"));

  EXPECT_EQ(ResolveLockName(nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // Four bytes can't hold the name. The result is still 0, so a caller has to check for an empty
  // out as well.
  char tiny[4];
  EXPECT_EQ(ResolveLockName(pattern.c_str(), tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
}

TEST(ResolveLockName, AnUnreadableDirectoryIsNotTakenAsHoldingNoLock) {
  support::TempDir tmp("helpers");
  std::string pattern = tmp.Path("lock$_NUM");
  ASSERT_TRUE(support::WriteFile(tmp.Path("lock_3/f"), ""));
  struct Case {
    std::string pattern;
    const char* fault;
    int result;
  } cases[] = {
      {pattern, "eio", -1},  // lock_3 may be there, unseen
      {pattern, "eacces", -1},
      {tmp.Path("gone/lock$_NUM"), nullptr, 0},  // no directory, so no numbered lock
  };
  for (const Case& c : cases) {
    os::FaultPlan plan;
    if (c.fault) {
      ASSERT_TRUE(os::FaultKind(c.fault, &plan));
      plan.at = 1;
      // Only the listing fails; the directory itself is still found, which is what separates -1
      // from the 0 of the last case.
      plan.operation = "list";
    }
    os::ScopedFaultCalls faults(plan);
    char out[256];
    EXPECT_EQ(ResolveLockName(c.pattern.c_str(), out, sizeof out), c.result) << c.pattern;
    // The name is the pattern in all three cases, so only the result tells a caller that a lock
    // may have gone unseen.
    EXPECT_EQ(std::string(out), c.pattern);
  }
}

}  // namespace
