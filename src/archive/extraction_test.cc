/*
 * Checks what extraction leaves on disk, returns and prints, for sound archives as well as damaged
 * ones and ones whose entries claim the wrong size or offset. A typical test builds an archive in
 * the fixture's directory, extracts it under dest, then compares file contents, a tree snapshot,
 * the error number or the captured stdout. ExtractArchive takes two paths and prints its failure,
 * while the ArchiveExtract calls work on an archive the test has opened, hand the number back
 * through err and need a Close afterwards. The last test runs an extraction inside a journal and
 * undoes it.
 */
#include "archive/extraction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/extraction_test_fixture.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "support/compressible_text.h"
#include "support/file_io.h"
#include "support/tree_snapshot.h"

namespace {

using support::TreeSnapshot;

TEST_F(Extraction, EveryKindOfMemberLandsWithItsOwnBytes) {
  // Three full pieces of 32768 bytes and a tail of 123, 98427 in all, so a copy made in pieces has
  // to get both the joins and the short last one right.
  const std::string big = Pattern(3 * 32768 + 123, 1);
  const std::string text = support::CompressibleText(200000, 2);
  std::string bak = Build({
      {"big.bin", big, MEMBER_STORED, 0},
      {"sub/deep/empty.txt", "", MEMBER_STORED, 0},
      {"sub\\packed.txt", text, 0, 0},
      {"packed-empty", "", 0, 0},
      {"skipped.txt", "never", MEMBER_STORED | MEMBER_SKIP, 0},
      {"SHELL", "not a file", MEMBER_STORED, 0},
      // Two entries of one name: the later one's own data is what stays.
      {"twice.txt", "first", MEMBER_STORED, 0},
      {"twice.txt", "second", 0, 0},
  });
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  // The comparison covers the whole tree, so a file left by skipped.txt or SHELL would fail it.
  // The backslash in sub\packed.txt has become a directory level, and InstallOXR/.keep is there
  // because SetUp wrote it.
  EXPECT_TRUE(support::SameTree(TreeSnapshot::Expect({{"InstallOXR/", ""},
                                                      {"InstallOXR/.keep", ""},
                                                      {"big.bin", big},
                                                      {"sub/", ""},
                                                      {"sub/deep/", ""},
                                                      {"sub/deep/empty.txt", ""},
                                                      {"sub/packed.txt", text},
                                                      {"packed-empty", ""},
                                                      {"twice.txt", "second"}}),
                                TreeSnapshot::Of(Dest())));
}

TEST_F(Extraction, DamagedStreamFailsWithEioAndKeepsWhatWasDecoded) {
  const std::string text = support::CompressibleText(3000000, 3);  // several bzip2 blocks
  std::string bak = Build({{"a.txt", text, 0, 0}});
  std::string bytes = support::ReadFile(bak);
  int err = 0;
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  // a.txt is the only member, so the bytes just before the directory are the end of its stream.
  // The offset is copied out here because the archive is closed before the bytes are changed.
  int32_t dataEnd = archive->dirOffset;
  Close(archive);
  // Spoil the last block: the blocks before it decode.
  for (int32_t i = dataEnd - 200; i < dataEnd - 100; i++) bytes[size_t(i)] ^= 0x55;
  ASSERT_TRUE(support::WriteFile(bak, bytes));

  archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  std::string target = Dest("a.txt");
  EXPECT_FALSE(ArchiveExtractMember(archive, "a.txt", target.c_str(), 1, &err));
  EXPECT_EQ(err, ARCHIVE_EIO);
  Close(archive);
  // The blocks before the damaged one are all there (a block is checked only
  // at its end, so some of the damaged one may follow them).
  std::string written = support::ReadFile(target);
  // Twice 900000, the nominal size of bzip2's largest block. It is only a lower bound: the output
  // must reach it, match the text up to it, and still fall short of the full 3000000 bytes.
  const size_t firstBlocks = 1800000;
  ASSERT_GE(written.size(), firstBlocks);
  EXPECT_LT(written.size(), text.size());
  EXPECT_TRUE(written.compare(0, firstBlocks, text, 0, firstBlocks) == 0);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Failed to extract archive `" + bak + "' due to error 5: " + strerror(5) + "\n");
}

// A few hundred bytes that decode to megabytes, under entries that claim
// little: decoding stops at the claim, whether decoded ahead or at its turn,
// and a stored member is copied to its recorded size and no further.
TEST_F(Extraction, MembersStopAtTheirRecordedSize) {
  // The fifth field replaces the recorded size: bomb.bin holds 33554432 zero bytes but claims
  // 4096, and stored.bin holds six bytes but claims 3.
  std::string bak = Build({{"fine.txt", "fine", 0, 0},
                           {"bomb.bin", std::string(32 << 20, '\0'), 0, 0, 4096},
                           {"stored.bin", "abcdef", MEMBER_STORED, 0, 3}});
  EXPECT_LT(support::ReadFile(bak).size(), 1000u);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Member `bomb.bin' decodes past its recorded size of 4096 bytes.\n"
            "Failed to extract archive `" +
                bak + "' due to error 27: " + strerror(27) + "\n");
  // The decoder's output is checked against the room left before it is written, so a piece of
  // 32768 bytes against a room of 4096 is refused whole, not trimmed. The file may therefore be
  // shorter than the claim, but never longer.
  EXPECT_LE(support::ReadFile(Dest("bomb.bin")).size(), 4096u);
  // One member's failure does not stop the others: the member before the bomb and the one after it
  // are both restored.
  EXPECT_EQ(support::ReadText(Dest("fine.txt")), "fine");
  EXPECT_EQ(support::ReadText(Dest("stored.bin")), "abc");

  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  int err = 0;
  EXPECT_FALSE(ArchiveExtractMember(archive, "bomb.bin", Dest("alone.bin").c_str(), 1, &err));
  EXPECT_EQ(err, ARCHIVE_EFBIG);
  Close(archive);
}

TEST_F(Extraction, StoredMemberCutShortByTheArchiveEndIsNotRestored) {
  std::string bak = dir_.Path("short.bak");
  int err = 0;
  Archive* archive = ArchiveOpen(bak.c_str(), ARCHIVE_CREATE, 0, &err);
  ASSERT_NE(archive, nullptr);
  os::StreamWrite(archive->file, "abc", 3);
  // The entries are added by hand to claim data that isn't there. short.bin starts at 0 but runs
  // out of file long before 1000000 bytes, and beyond.bin starts past the end, so its first read
  // yields nothing. Both are the zero-byte read that CopyStoredMember turns into error 5.
  ArchiveAddEntry(&archive->members, "short.bin", 1000000, 0, 0, MEMBER_STORED);
  ArchiveAddEntry(&archive->members, "beyond.bin", 10, 0, 999999, MEMBER_STORED);
  // Passed 1 where the fixture's Close passes 0: the entries added above have to be in the file
  // when it is opened again.
  ASSERT_TRUE(ArchiveClose(archive, 1, &err));

  archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  for (const char* name : {"short.bin", "beyond.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ArchiveExtractMember(archive, name, Dest().c_str(), 1, &err));
    EXPECT_EQ(err, ARCHIVE_EIO);
  }
  Close(archive);
}

// A recorded size of 2 GB or more reads back negative: damage, of either
// kind of member, never a member that decodes past its size.
TEST_F(Extraction, NegativeRecordedSizeIsDamage) {
  // As a signed 32-bit number 3000000000 becomes -1294967296. The size is checked before any seek
  // or decoding; without that, packed.bin would have a room of 0 and its single byte would give
  // error 27 instead of 5.
  Archive* archive = Open(Build(
      {{"stored.bin", "x", MEMBER_STORED, 0, 3000000000}, {"packed.bin", "x", 0, 0, 3000000000}}));
  ASSERT_NE(archive, nullptr);
  for (const char* name : {"stored.bin", "packed.bin"}) {
    SCOPED_TRACE(name);
    int err = 0;
    EXPECT_FALSE(ArchiveExtractMember(archive, name, Dest().c_str(), 1, &err));
    EXPECT_EQ(err, ARCHIVE_EIO);
  }
  Close(archive);
}

TEST_F(Extraction, MemberWhoseOffsetCannotBeReachedFailsByItsKind) {
  std::string bak = dir_.Path("unreachable.bak");
  int err = 0;
  Archive* archive = ArchiveOpen(bak.c_str(), ARCHIVE_CREATE, 0, &err);
  ASSERT_NE(archive, nullptr);
  // An offset of -1 can't be sought to. The size of 3 matters too: a negative one would be refused
  // earlier as damage, and a stored member of size 0 needs no seek at all.
  ArchiveAddEntry(&archive->members, "stored.bin", 3, 0, -1, MEMBER_STORED);
  ArchiveAddEntry(&archive->members, "packed.bin", 3, 0, -1, 0);
  ASSERT_TRUE(ArchiveClose(archive, 1, &err));

  archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  // A stored member's data out of reach is 29; a compressed member carries
  // the seek's own error number.
  EXPECT_FALSE(ArchiveExtractMember(archive, "stored.bin", Dest().c_str(), 1, &err));
  EXPECT_EQ(err, ARCHIVE_ESPIPE);
  EXPECT_FALSE(ArchiveExtractMember(archive, "packed.bin", Dest().c_str(), 1, &err));
  // EINVAL is what seeking to a negative position sets; DecodeCompressedMember passes it on, where
  // CopyStoredMember replaces it with 29.
  EXPECT_EQ(err, EINVAL);
  Close(archive);
}

TEST_F(Extraction, MemberCallsFollowTheirArgumentRules) {
  std::string bak = Build({{"a.txt", "new", MEMBER_STORED, 0},
                           {"skip.txt", "skipped only by whole extraction", MEMBER_SKIP, 0}});
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  int err = -1;
  EXPECT_FALSE(ArchiveExtractMember(nullptr, "a.txt", nullptr, 1, &err));
  EXPECT_EQ(err, ARCHIVE_EINVAL);
  // An unknown name returns false but leaves err at 0, so a caller must look at the result and not
  // at err alone.
  EXPECT_FALSE(ArchiveExtractMember(archive, "missing", Dest().c_str(), 1, &err));
  EXPECT_EQ(err, 0);
  // SHELL succeeds although this archive was built without such a member.
  EXPECT_TRUE(ArchiveExtractMember(archive, "SHELL", Dest().c_str(), 1, &err));

  ASSERT_TRUE(support::WriteFile(Dest("a.txt"), "old"));
  // With the overwrite argument at 0 an existing target is refused and keeps its old bytes; the
  // same call with 1 replaces it.
  EXPECT_FALSE(ArchiveExtractMember(archive, "a.txt", Dest().c_str(), 0, &err));
  EXPECT_EQ(err, ARCHIVE_EEXIST);
  EXPECT_EQ(support::ReadFile(Dest("a.txt")), "old");
  // A directory target gets the member's name joined to it.
  EXPECT_TRUE(ArchiveExtractMember(archive, "a.txt", Dest().c_str(), 1, &err));
  EXPECT_EQ(support::ReadFile(Dest("a.txt")), "new");
  EXPECT_TRUE(ArchiveExtractMember(archive, "skip.txt", Dest("other.txt").c_str(), 1, &err));
  EXPECT_EQ(support::ReadFile(Dest("other.txt")), "skipped only by whole extraction");

  std::string all = Dest("all");
  // The name "*" extracts the whole archive, so the skip flag counts here, though skip.txt was
  // restored when asked for by name.
  EXPECT_TRUE(ArchiveExtractMember(archive, "*", all.c_str(), 1, &err));
  EXPECT_EQ(support::ReadFile(Dest("all/a.txt")), "new");
  EXPECT_FALSE(support::FileExists(Dest("all/skip.txt")));
  Close(archive);
}

TEST_F(Extraction, ErrorOfTheLastFailureSurvivesLaterSuccessesAndReachesTheCallback) {
  std::string bak = Build({{"a.txt", "x", MEMBER_STORED, 0}, {"b.txt", "y", MEMBER_STORED, 0}});
  ASSERT_TRUE(support::WriteFile(Dest("a.txt"), "old"));
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  // Static so that the lambda can reach it without a capture and still convert to a plain function
  // pointer. It outlives the test, hence the clear before use.
  static std::vector<std::string> failures;
  failures.clear();
  auto record = [](const char* member, const char* target, int* error) {
    failures.push_back(std::string(member) + " " + target + " " + std::to_string(*error));
    *error = ARCHIVE_EAGAIN;
  };
  int err = 0;
  // Overwriting is off, so a.txt fails with 17 (EEXIST). The callback is given that number and
  // puts EAGAIN in its place, and b.txt succeeding afterwards must not reset it.
  EXPECT_FALSE(ArchiveExtractAll(archive, Dest().c_str(), 0, &err, record));
  EXPECT_EQ(err, ARCHIVE_EAGAIN);
  EXPECT_EQ(failures, std::vector<std::string>{"a.txt " + Dest("a.txt") + " 17"});
  EXPECT_EQ(support::ReadFile(Dest("b.txt")), "y");
  Close(archive);
}

TEST_F(Extraction, MissingArchiveIsReported) {
  std::string missing = dir_.Path("none.bak");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtractArchive(missing.c_str(), Dest().c_str()));
  // An archive that can't be opened has a message of its own, with the number first and the path
  // last; 2 is ENOENT.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error 2 (" + std::string(strerror(2)) + ") opening archive: " + missing + "\n");
}

TEST_F(Extraction, UndoOfTheJournalPutsTheTreeBack) {
  ASSERT_TRUE(support::WriteFile(Dest("bin/app.dll"), "installed"));
  // The three members cover a replaced file, a file in directories that don't exist yet, and a new
  // file in an existing directory. Undo has to restore the first and remove the others along with
  // the new directories.
  std::string bak = Build({{"bin/app.dll", "restored", MEMBER_STORED, 0},
                           {"new/dir/file.txt", support::CompressibleText(50000, 4), 0, 0},
                           {"bin/added.txt", "added", MEMBER_STORED, 0}});
  TreeSnapshot before = TreeSnapshot::Of(Dest());
  // The journal's base lies beside dest, not in it, so its own files can't show up in the
  // snapshots.
  std::string base = dir_.Path("run");
  ASSERT_TRUE(support::WriteFile(dir_.Path("run/.keep"), ""));
  ASSERT_TRUE(JournalStart(base.c_str()));
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  // Shows that the extraction did change the tree; otherwise the comparison after the undo would
  // pass with nothing undone.
  EXPECT_EQ(support::ReadFile(Dest("bin/app.dll")), "restored");
  JournalFinalize(UNDO);
  EXPECT_TRUE(support::SameTree(before, TreeSnapshot::Of(Dest())));
}

}  // namespace
