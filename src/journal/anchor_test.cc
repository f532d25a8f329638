#include "journal/anchor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_record.h"
#include "journal/journal_test_fixture.h"
#include "platform/files.h"
#include "support/file_io.h"

namespace {

using journal_test::JournalTest;
using support::WriteFile;

TEST_F(JournalTest, RecoveryActsOnIntactRecordsOnlyAndNeverOnRoots) {
  ASSERT_TRUE(WriteFile(Inst("victim"), "keep"));
  ASSERT_TRUE(WriteFile(Inst("made"), "made by the run"));
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  std::string anchor = tmp_.Path("anchor");
  ASSERT_EQ(JournalAnchor(anchor.c_str(), nullptr), 1);
  AnchorRecord named = AnchorRead(anchor.c_str());
  ASSERT_EQ(named.state, ANCHOR_JOURNAL_NAMED);
  EXPECT_EQ(named.journal, JournalDir());
  // A run that died: its records as the disk holds them, with a line whose
  // text was damaged, one cut short, and records naming roots.
  auto line = [](char kind, const std::string& path) {
    return JournalRecordLine({kind, path, "", ""});
  };
  std::string damaged = line(RECORD_NEW_FILE, Inst("victim"));
  damaged[12] ^= 1;
  std::string records = line(RECORD_NEW_FILE, "/") + line(RECORD_NEW_DIR, "C:\\") + damaged +
                        line(RECORD_NEW_FILE, Inst("made")) +
                        line(RECORD_NEW_FILE, Inst("victim")).substr(0, 20);
  ASSERT_TRUE(WriteFile(JournalFile("RECORDS"), records));
  EXPECT_EQ(JournalRecover(anchor.c_str(), named), 0);  // the roots stay
  EXPECT_EQ(support::ReadFile(Inst("victim")), "keep");
  EXPECT_FALSE(support::FileExists(Inst("made")));
  EXPECT_EQ(JournalUnrestored().size(), 2u);
  EXPECT_EQ(AnchorRead(anchor.c_str()).state, ANCHOR_JOURNAL_NAMED);  // kept for the next start
  JournalFinalize(COMMIT);
}

// A commit whose settle is reported failed undoes instead. The settled line
// may have reached the disk all the same: the record names the journal again
// before the undo, so that an undo left incomplete is finished by the next
// start, and one that completes is a rollback.
TEST_F(JournalTest, ASettleReportedFailedIsNamedAgainBeforeTheUndo) {
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "the undo completes" : "the undo is left incomplete");
    os::RemoveTree(inst_.c_str());
    os::MakeDirectory(inst_.c_str());
    std::string anchor = tmp_.Path("anchor");
    ASSERT_EQ(JournalStart(run_.c_str()), 1);
    ASSERT_EQ(JournalAnchor(anchor.c_str(), nullptr), 1);
    ASSERT_EQ(JournalMakeDirsForPath(Inst("made/f.txt").c_str()), 1);
    if (!complete) {
      ASSERT_TRUE(WriteFile(Inst("made/f.txt"), "not the run's"));
    }
    // Nothing can be appended to a directory.
    ASSERT_EQ(os::RemoveFile(anchor.c_str()), 0u);
    ASSERT_EQ(os::MakeDirectory(anchor.c_str()), 0u);
    EXPECT_EQ(JournalFinalize(COMMIT), 0);
    ASSERT_EQ(os::RemoveEmptyDirectory(anchor.c_str()), 0u);
    ASSERT_TRUE(WriteFile(anchor, JournalRecordLine({RECORD_SETTLED, JournalDir(), "", ""})));
    EXPECT_EQ(JournalFinalize(UNDO), complete ? 1 : 0);
    AnchorRecord record = AnchorRead(anchor.c_str());
    EXPECT_EQ(record.state, complete ? ANCHOR_SETTLED : ANCHOR_JOURNAL_NAMED);
    EXPECT_EQ(record.journal, JournalDir());
    os::RemoveTree(JournalDir().c_str());
  }
}

// Each journal begins with its run's id, which its anchor repeats: 128 bits
// that differ from run to run, so that no journal passes for another's.
TEST_F(JournalTest, EveryRunHasAnIdOfItsOwnInItsJournalAndItsAnchor) {
  std::vector<std::string> ids;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(JournalStart(run_.c_str()), 1);
    std::string anchor = tmp_.Path("anchor");
    ASSERT_EQ(JournalAnchor(anchor.c_str(), nullptr), 1);
    std::vector<JournalRecord> records =
        JournalRecordsOf(support::ReadFile(JournalFile("RECORDS")));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, RECORD_RUN);
    ids.push_back(records[0].path);
    EXPECT_EQ(ids.back().find_first_not_of("0123456789abcdef"), std::string::npos) << ids.back();
    EXPECT_EQ(ids.back().size(), RUN_ID_DIGITS);
    EXPECT_EQ(AnchorRead(anchor.c_str()).runId, ids.back());
    ASSERT_EQ(JournalFinalize(COMMIT), 1);
  }
  EXPECT_NE(ids[0], ids[1]);
}

}  // namespace
