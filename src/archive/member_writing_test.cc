/*
 * Checks what extraction does when something other than a plain file stands at a member's target.
 * One test plants a FIFO or a link after the run has deleted the file through the journal, and
 * expects the extraction to fail and the undo to restore the old content. The other has a FIFO
 * there from the start and expects the refusal that comes from looking at the target first.
 */
#include "archive/member_writing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/extraction.h"
#include "archive/extraction_test_fixture.h"
#include "journal/deferred_deletion.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/run_program.h"

namespace {

// A file the run deleted leaves its path empty, and the restore writes it
// without looking first; whatever another account puts there meanwhile is
// never written through, and the undo still brings the file back.
TEST_F(Extraction, WhatIsPlantedWhereADeletedFileWasIsNeverWrittenThrough) {
  if (os::PathSeparator() != '/') GTEST_SKIP() << "FIFOs and links are made on Linux";
  std::string outside = dir_.Path("outside.txt");
  struct Case {
    const char* kind;
    std::vector<std::string> plant;
  } cases[] = {{"fifo", {"mkfifo", Dest("bin/app.dll")}},
               {"link", {"ln", "-s", outside, Dest("bin/app.dll")}}};
  ASSERT_TRUE(support::WriteFile(dir_.Path("run/.keep"), ""));
  ASSERT_EQ(os::SetInstallationRoot(Dest().c_str()), 0u);
  for (const Case& c : cases) {
    // Both files are written anew each round, so that the second case does not rest on what the
    // first left.
    ASSERT_TRUE(support::WriteFile(outside, "outside"));
    ASSERT_TRUE(support::WriteFile(Dest("bin/app.dll"), "installed"));
    std::string bak = Build({{"bin/app.dll", "restored", MEMBER_STORED, 0}});
    ASSERT_TRUE(JournalStart(dir_.Path("run").c_str()));
    // The journal must have the file before it is deleted, or the undo would have nothing to bring
    // back.
    ASSERT_EQ(JournalRememberDeletions({Dest("bin/app.dll")}), 1);
    ASSERT_EQ(DeleteNowOrAtReboot(Dest("bin/app.dll").c_str(), nullptr), 1);
    ASSERT_EQ(support::RunProgram(c.plant).exitCode, 0) << c.kind;
    EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str())) << c.kind;
    // Only the link leads to this file, so that is the case that could change it.
    EXPECT_EQ(support::ReadFile(outside), "outside") << c.kind;
    EXPECT_EQ(JournalFinalize(UNDO), 1) << c.kind;
    EXPECT_EQ(support::ReadFile(Dest("bin/app.dll")), "installed") << c.kind;
  }
  os::SetInstallationRoot("");
}

TEST_F(Extraction, SpecialFileInTheWayFailsTheMemberWithoutWaiting) {
  if (os::PathSeparator() != '/') GTEST_SKIP() << "FIFOs are made on Linux";
  std::string fifo = Dest("pipe");
  ASSERT_EQ(support::RunProgram({"mkfifo", fifo}).exitCode, 0);
  Archive* archive =
      Open(Build({{"pipe", "data", MEMBER_STORED, 0}, {"next", "n", MEMBER_STORED, 0}}));
  ASSERT_NE(archive, nullptr);
  int err = 0;
  EXPECT_FALSE(ArchiveExtractAll(archive, Dest().c_str(), 1, &err, nullptr));
  EXPECT_EQ(err, ARCHIVE_EEXIST);
  Close(archive);
  EXPECT_TRUE(PathExists(fifo.c_str()));
  EXPECT_FALSE(IsRegularFile(fifo.c_str()));
  // One member's failure does not stop the members after it.
  EXPECT_EQ(support::ReadFile(Dest("next")), "n");
}

}  // namespace
