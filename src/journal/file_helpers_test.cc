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

// The text with every '/' turned into the platform's separator.
std::string N(std::string text) {
  for (char& c : text)
    if (c == '/') c = os::PathSeparator();
  return text;
}

std::string Join(const std::string& base, const std::string& rel, size_t size = 512) {
  std::string out(size, 'x');
  size_t end = PathJoin(base.c_str(), rel.c_str(), out.data(), size);
  EXPECT_EQ(end, strlen(out.c_str()));
  return out.c_str();
}

TEST(PathJoin, JoinsWithThePlatformSeparator) {
  EXPECT_EQ(Join(N("C:/inst"), "bin/tool.exe"), N("C:/inst/bin/tool.exe"));
  EXPECT_EQ(Join(N("C:/inst/"), "bin\\tool.exe"), N("C:/inst/bin/tool.exe"));
  EXPECT_EQ(Join(N("C:/inst/"), "D:\\x"), N("D:/x"));
  EXPECT_EQ(Join(N("C:/inst"), "/abs/x"), N("/abs/x"));
  EXPECT_EQ(Join("", "rel/x"), N("rel/x"));
}

TEST(PathJoin, ResultThatDoesNotFitIsEmptyNotCut) {
  // "base" + sep + "long.txt" is 13 characters: 14 bytes hold it, 13 don't.
  EXPECT_EQ(Join("base", "long.txt", 14), N("base/long.txt"));
  EXPECT_EQ(Join("base", "long.txt", 13), "");
}

TEST(PathDirPart, Cases) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"C:\\dir\\file", "C:\\dir"},
      {"a/b\\c.txt", "a/b"},
      {"file.txt", ""},
      {"/file.txt", ""},
      {"dir/", "dir"},
  };
  for (const Case& c : cases) {
    char out[64] = "junk";
    EXPECT_EQ(PathDirPart(c.path, out, sizeof out), strlen(c.dir)) << c.path;
    EXPECT_STREQ(out, c.dir) << c.path;
  }
  char small[6];
  EXPECT_EQ(PathDirPart("C:\\dir\\file", small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

// A root and a path in it, spelled every way a member name may spell them:
// inside only once "." and ".." are resolved, and (where paths have drives)
// with either separator and in any case.
TEST(PathLiesWithin, ResolvesDotsBeforeComparing) {
  bool drives = os::PathsHaveDrives();
  std::string root = drives ? "C:\\p\\inst" : "/p/inst";
  struct Case {
    std::string path;
    int within;
  } cases[] = {
      {root, 1},
      {root + "/bin/x", 1},
      {root + "/./bin/../x", 1},
      {root + "/../inst/x", 1},
      {root + "/../../windows/x", 0},
      {root + "/bin/../../../etc/cron.d/x", 0},
      {root + "x/y", 0},
      {drives ? "c:/P/INST/bin/x" : "/P/INST/bin/x", drives ? 1 : 0},
      {drives ? "C:\\p\\inst\\..\\..\\windows\\x" : "/p/inst/../../etc/x", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathLiesWithin(c.path.c_str(), root.c_str()), c.within) << c.path;
  EXPECT_EQ(PathLiesWithin(drives ? "c:\\x" : "/x", drives ? "C:\\" : "/"), 1);
}

TEST(DirectoryOfPath, KeepsRootsWhole) {
  EXPECT_EQ(DirectoryOfPath("C:\\dir\\file"), "C:\\dir");
  EXPECT_EQ(DirectoryOfPath("C:\\file"), "C:\\");
  EXPECT_EQ(DirectoryOfPath("/file"), "/");
  EXPECT_EQ(DirectoryOfPath("/"), "/");
  EXPECT_EQ(DirectoryOfPath("file"), ".");
}

TEST(PathIsAbsolute, Cases) {
  EXPECT_EQ(PathIsAbsolute("\\x"), 1);
  EXPECT_EQ(PathIsAbsolute("/x"), 1);
  EXPECT_EQ(PathIsAbsolute("C:\\x"), 1);
  EXPECT_EQ(PathIsAbsolute("C:x"), os::PathsHaveDrives() ? 1 : 0);
  EXPECT_EQ(PathIsAbsolute(""), 0);
  EXPECT_EQ(PathIsAbsolute("x"), 0);
  EXPECT_EQ(PathIsAbsolute("x\\y"), 0);
}

TEST(NameStaysInside, Cases) {
  struct Case {
    const char* name;
    int inside;
  } cases[] = {
      {"x", 1},     {"bin/../lib/x", 1}, {"a\\b\\..\\..\\x", 1}, {"./x", 1},       {"a//..//x", 1},
      {"..x/y", 1}, {"/etc/x", 1},       {"\\abs\\x", 1},        {"C:\\x", 1},     {"../x", 0},
      {"..\\x", 0}, {"bin/../../x", 0},  {"bin\\..\\..\\x", 0},  {"a/./../..", 0}, {"..", 0},
      {".. /x", 0}, {"a/../.../x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NameStaysInside(c.name), c.inside) << c.name;
  // A drive-relative name is refused where it would name the drive's current
  // directory; elsewhere it is an ordinary name below the root.
  EXPECT_EQ(NameStaysInside("C:x"), os::PathsHaveDrives() ? 0 : 1);
  EXPECT_EQ(NameStaysInside("C:x/../../y"), 0);
}

TEST(IsPlainFileName, Cases) {
  struct Case {
    const char* name;
    int plain;
  } cases[] = {
      {"agent", 1},  {"a.b", 1},    {"a b", 1},     {".hidden", 1}, {"...x", 1}, {"", 0},
      {".", 0},      {"..", 0},     {"a/b", 0},     {"a\\b", 0},    {"C:x", 0},  {"x:", 0},
      {"agent.", 0}, {"agent ", 0}, {"agent\t", 0}, {"...", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

TEST(MatchNumbered, Cases) {
  struct Case {
    const char* path;
    const char* pattern;
    int match;
  } cases[] = {
      {"C:\\x\\lock_12", "C:\\x\\lock_$NUM", 1},
      {"C:\\x\\lock_", "C:\\x\\lock_$NUM", 0},  // at the end a digit is needed
      {"ab", "a$NUMb", 1},                      // in the middle none is
      {"a123b", "a$NUMb", 1},
      {"a12xb", "a$NUMb", 0},
      {"Lock_1", "lock_$NUM", 0},  // bytes compare exactly
      {"lock_1x", "lock_$NUM", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchNumbered(c.path, c.pattern, "$NUM"), c.match) << c.path << " ~ " << c.pattern;
  }
}

TEST(SubstituteTokens, ReplacesBothTokensWithoutSearchingReplacements) {
  char out[260];
  ASSERT_EQ(SubstituteTokens("run $TEMPDIR\\x $INSTALLDIR", out, sizeof out, "$TEMPDIR",
                             "$INSTALLDIR", "T", "I"),
            1);
  EXPECT_STREQ(out, "run T\\x I");
  // A replacement holding a token is not replaced again.
  ASSERT_EQ(SubstituteTokens("$A-$A", out, sizeof out, "$A", "$B", "$A$B", "z"), 1);
  EXPECT_STREQ(out, "$A$B-$A$B");
  // Where both start at one place the second token wins.
  ASSERT_EQ(SubstituteTokens("x$_NUMy$NUM", out, sizeof out, "$NUM", "$_NUM", "$NUM", "_$NUM"), 1);
  EXPECT_STREQ(out, "x_$NUMy$NUM");
}

TEST(SubstituteTokens, ResultThatDoesNotFitIsEmptyNotCut) {
  // A command that lost its install directory would act on another path.
  char out[16];
  EXPECT_EQ(SubstituteTokens("del $INSTALLDIR\\f", out, sizeof out, "$TEMPDIR", "$INSTALLDIR", "T",
                             "C:\\Program Files\\Product"),
            0);
  EXPECT_STREQ(out, "");
}

TEST(FileChecks, FilesAndDirectories) {
  support::TempDir tmp("helpers");
  std::string file = tmp.Path("f.txt"), empty = tmp.Path("empty"), copy = tmp.Path("copy");
  ASSERT_TRUE(support::WriteFile(file, "data"));
  ASSERT_TRUE(support::WriteFile(empty, ""));
  EXPECT_EQ(FileExists(file.c_str()), 1);
  EXPECT_EQ(IsDirectory(file.c_str()), 0);
  EXPECT_EQ(FileExists(tmp.path().c_str()), 0);
  EXPECT_EQ(IsDirectory(tmp.path().c_str()), 1);
  EXPECT_EQ(FileExists(tmp.Path("missing").c_str()), 0);
  EXPECT_EQ(FileExists(nullptr), 0);
  EXPECT_EQ(IsDirectory(nullptr), 0);

  EXPECT_EQ(FileCopy(empty.c_str(), copy.c_str()), 1);
  EXPECT_TRUE(support::FileExists(copy));
  EXPECT_EQ(support::ReadFile(copy), "");
  EXPECT_EQ(FileCopy(tmp.Path("missing").c_str(), copy.c_str()), 0);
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
    int exists, missing, regular, readable, directory;
  };
  std::vector<Case> cases = {
      {file, 1, 0, 1, 1, 0},
      {tmp.path(), 1, 0, 0, 0, 1},
      {tmp.Path("missing"), 0, 1, 0, 0, 0},
      {tmp.Path("no/dir/missing"), 0, 1, 0, 0, 0},
  };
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
  EXPECT_EQ(PathExists(nullptr) + PathIsMissing(nullptr) + IsRegularFile(nullptr), 0);
  if (!support::OnWindows()) {
    EXPECT_EQ(FileCopy(fifo.c_str(), tmp.Path("copy").c_str()), 0);
    EXPECT_FALSE(support::FileExists(tmp.Path("copy")));
  }
}

TEST(FileCopy, CopiesLargeBinaryFilesExactly) {
  support::TempDir tmp("helpers");
  std::string bytes;
  for (int i = 0; i < 3 * 1024 * 1024 + 7; ++i) bytes.push_back(static_cast<char>(i * 31 % 251));
  bytes += "\r\n\n\x1a";
  ASSERT_TRUE(support::WriteFile(tmp.Path("big"), bytes));
  ASSERT_EQ(FileCopy(tmp.Path("big").c_str(), tmp.Path("copy").c_str()), 1);
  EXPECT_TRUE(support::ReadFile(tmp.Path("copy")) == bytes);
}

TEST(MakeDirsForPath, MakesEveryDirectoryButTheLastComponent) {
  support::TempDir tmp("helpers");
  std::string target = tmp.Path("a/b/file.txt");
  EXPECT_EQ(MakeDirsForPath(target.c_str()), 1);
  EXPECT_EQ(IsDirectory(tmp.Path("a/b").c_str()), 1);
  EXPECT_FALSE(support::FileExists(tmp.Path("a/b/file.txt")));
  EXPECT_EQ(MakeDirsForPath(target.c_str()), 1);  // already there
  EXPECT_EQ(MakeDirsForPath(tmp.Path("c/d/").c_str()), 1);
  EXPECT_EQ(IsDirectory(tmp.Path("c/d").c_str()), 1);
  // A file in the way stops it.
  ASSERT_TRUE(support::WriteFile(tmp.Path("f"), "x"));
  EXPECT_EQ(MakeDirsForPath(tmp.Path("f/g/h").c_str()), 0);
}

TEST(FileHelpers, OverlongPathsFailInsteadOfActingOnAShorterOne) {
  support::TempDir tmp("helpers");
  // The over-long path's first MaxPathLength() characters name a real file;
  // acting on a cut path would delete or read it.
  std::string prefix = tmp.Path("victim");
  ASSERT_TRUE(support::WriteFile(prefix, "keep"));
  std::string overlong = prefix + std::string(os::MaxPathLength(), 'x');
  std::string dirs = tmp.path() + N("/d/") + std::string(os::MaxPathLength(), 'y') + N("/f");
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
  EXPECT_EQ(TreeDelete(tmp.Path("missing").c_str()), 0);
  EXPECT_TRUE(
      support::SameTree(support::TreeSnapshot::Expect({}), support::TreeSnapshot::Of(tmp.path())));
  // The roots as this platform spells them; "C:" alone is the current
  // directory of drive C, no root.
  std::vector<std::string> roots = {"", "/", "//", "/."};
  if (os::PathSeparator() == '\\')
    roots.insert(roots.end(), {"\\", "C:\\", "C:/", "c:\\."});
  else
    roots.push_back(tmp.path() + "/../../../../../../../../..");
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
  EXPECT_EQ(ResolveLockName(pattern.c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), tmp.Path("lock_3"));

  ASSERT_TRUE(support::WriteFile(tmp.Path("lock"), ""));
  EXPECT_EQ(ResolveLockName(pattern.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), tmp.Path("lock"));

  EXPECT_EQ(ResolveLockName(nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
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
      plan.operation = "list";
    }
    os::ScopedFaultCalls faults(plan);
    char out[256];
    EXPECT_EQ(ResolveLockName(c.pattern.c_str(), out, sizeof out), c.result) << c.pattern;
    EXPECT_EQ(std::string(out), c.pattern);
  }
}

}  // namespace
