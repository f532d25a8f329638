/*
 * Runs whole extractions through the fixture to check which member names are refused and that a
 * refusal leaves no file behind. One test joins a name to a root that makes the path too long, the
 * other mixes climbing, harmless and drive-relative names in one archive. Both call
 * ArchiveExtractAll and ArchiveExtractMember, then look at a snapshot of the destination tree, so
 * that a file under an unexpected name shows up as well.
 */
#include "archive/member_targets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "archive/extraction.h"
#include "archive/extraction_test_fixture.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/tree_snapshot.h"

namespace {

using support::TreeSnapshot;

TEST_F(Extraction, TargetLongerThanThePlatformAcceptsIsNeverCut) {
  // "/." steps keep naming the destination directory, so a cut path would
  // land in it under a shorter name.
  std::string name(40, 'n');
  std::string longDest = Dest();
  while (longDest.size() + 1 + name.size() <= os::MaxPathLength()) longDest += "/.";
  std::string bak = Build({{name, "data", MEMBER_STORED, 0}});
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  int err = 0;
  EXPECT_FALSE(ArchiveExtractAll(archive, longDest.c_str(), 1, &err, nullptr));
  EXPECT_EQ(err, ENAMETOOLONG);
  // The loop stops once the path is one or two characters over the limit, as each step adds two; a
  // cut would lose only the end of the name.
  std::string tooLong = longDest + "/" + name;
  EXPECT_FALSE(ArchiveExtractMember(archive, name.c_str(), tooLong.c_str(), 1, &err));
  EXPECT_EQ(err, ENAMETOOLONG);
  Close(archive);
  TreeSnapshot after = TreeSnapshot::Of(Dest());
  EXPECT_EQ(after.entries.size(), 2u) << testing::PrintToString(after);
}

TEST_F(Extraction, NamesThatClimbAboveTheRootAreRefusedWithError87) {
  // Counted by depth, bin/../../mid.txt goes 1, 0, -1 and is refused, while bin/../lib/ok.txt goes
  // 1, 0, 1 and stays inside.
  std::string bak = Build({{"../up.txt", "a", MEMBER_STORED, 0},
                           {"..\\back.txt", "b", MEMBER_STORED, 0},
                           {"bin/../../mid.txt", "c", 0, 0},
                           {"bin/../lib/ok.txt", "d", MEMBER_STORED, 0},
                           {"C:drive.txt", "e", MEMBER_STORED, 0},
                           {"../skipped.txt", "f", MEMBER_STORED | MEMBER_SKIP, 0}});
  // A drive-relative name once landed in the current directory.
  ASSERT_TRUE(support::WriteFile(dir_.Path("cwd/.keep"), ""));
  std::string before = os::CurrentDirectory();
  ASSERT_EQ(os::ChangeDirectory(dir_.Path("cwd").c_str()), 0u);
  ASSERT_TRUE(support::WriteFile(Dest("root/.keep"), ""));
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  testing::internal::CaptureStdout();
  int err = 0;
  EXPECT_FALSE(ArchiveExtractAll(archive, Dest("root").c_str(), 1, &err, nullptr));
  // The error stays 87 although ok.txt, later in the archive, is written.
  EXPECT_EQ(err, 87);
  EXPECT_FALSE(ArchiveExtractMember(archive, "../skipped.txt", Dest("root").c_str(), 1, &err));
  EXPECT_EQ(err, 87);
  std::string log = testing::internal::GetCapturedStdout();
  // The working directory belongs to the whole process, so it is put back before the checks that
  // follow.
  os::ChangeDirectory(before.c_str());
  Close(archive);
  for (const char* name :
       {"`../up.txt'", "`..\\back.txt'", "`bin/../../mid.txt'", "`../skipped.txt'"})
    EXPECT_NE(log.find(name), std::string::npos) << name << " in " << log;
  TreeSnapshot expected = TreeSnapshot::Expect({{"InstallOXR/", ""},
                                                {"InstallOXR/.keep", ""},
                                                {"root/", ""},
                                                {"root/.keep", ""},
                                                {"root/bin/", ""},
                                                {"root/lib/", ""},
                                                {"root/lib/ok.txt", "d"}});
  // Without drives the colon is an ordinary character and the name an ordinary file in the root.
  if (!os::PathsHaveDrives()) expected.entries["root/C:drive.txt"] = "e";
  EXPECT_TRUE(support::SameTree(expected, TreeSnapshot::Of(Dest())));
  EXPECT_TRUE(
      support::SameTree(TreeSnapshot::Expect({{".keep", ""}}), TreeSnapshot::Of(dir_.Path("cwd"))));
}

}  // namespace
