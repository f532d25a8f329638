// The archive builder tool, run as the tests and the demo run it.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive.h"
#include "archive/extraction.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Runs the tool as a child process, then opens its output through the archive library, so names,
// flags, extra values and order are checked as a reader gets them, and one member is extracted as
// well.
TEST(Mkbak, BuildsEveryKindOfMember) {
  support::TempDir dir("mkbak");
  std::string a = dir.Path("a.txt"), b = dir.Path("b.bin"), out = dir.Path("out.bak");
  ASSERT_TRUE(support::WriteFile(a, "stored bytes"));
  ASSERT_TRUE(support::WriteFile(b, std::string(100000, 'z')));
  // The name has to be absolute on the system the test runs on, and must come back from the
  // archive unchanged.
  std::string absolute = os::PathSeparator() == '\\' ? "C:\\abs\\x.txt" : "/abs/x.txt";
  // Options placed before a NAME=FILE apply to that member alone: SHELL, which follows b.bin and
  // its -x 42, is expected with flags 0 and extra 0.
  support::RunResult run = support::RunProgram({support::BinPath("mkbak"), out, "-c", "a note",
                                                "-s", "bin/a.txt=" + a, "-z", "-k", "-x", "42",
                                                "b.bin=" + b, "SHELL=", "-s", absolute + "=" + a});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  int err = 0;
  Archive* archive = ArchiveOpen(out.c_str(), ARCHIVE_READ, 0, &err);
  ASSERT_NE(archive, nullptr) << err;
  EXPECT_EQ(archive->comment, "a note");
  struct Expected {
    const char* name;
    uint32_t flags;
    int32_t extra;
  } expected[] = {{"bin/a.txt", MEMBER_STORED, 0},
                  {"b.bin", MEMBER_SKIP, 42},
                  {"SHELL", 0, 0},
                  {absolute.c_str(), MEMBER_STORED, 0}};
  // Passing null yields the first member; passing a member yields the one after it, and null after
  // the last.
  ArchiveMember* m = ArchiveNextMember(archive, nullptr);
  for (const Expected& e : expected) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, e.name);
    EXPECT_EQ(m->flags, e.flags) << e.name;
    EXPECT_EQ(m->extra, e.extra) << e.name;
    m = ArchiveNextMember(archive, m);
  }
  EXPECT_EQ(m, nullptr);
  std::string target = dir.Path("b.out");
  EXPECT_TRUE(ArchiveExtractMember(archive, "b.bin", target.c_str(), 1, &err)) << err;
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print 100000 bytes.
  EXPECT_TRUE(support::ReadFile(target) == std::string(100000, 'z'));
  ArchiveClose(archive, 0, &err);
}

// Exit code 2 stands for a command line that can't be understood, 1 for a well-formed one whose
// file, comment or name is refused.
TEST(Mkbak, RefusesBadInputAndLeavesNoArchive) {
  support::TempDir dir("mkbak_bad");
  std::string out = dir.Path("out.bak"), a = dir.Path("a.txt");
  ASSERT_TRUE(support::WriteFile(a, "x"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {"no archive", {}, 2},
      {"not NAME=FILE", {out, "justaname"}, 2},
      {"unknown option", {out, "-q", "a=" + a}, 2},
      {"missing file", {out, "a=" + dir.Path("none")}, 1},
      {"comment too long", {out, "-c", std::string(256, 'c'), "a=" + a}, 1},
      {"name too long", {out, std::string(256, 'n') + "=" + a}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {support::BinPath("mkbak")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    support::RunResult run = support::RunProgram(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err, "");
    // The cases share this path, so an archive left by one would also fail those after it.
    EXPECT_FALSE(support::FileExists(out));
  }
}

}  // namespace
