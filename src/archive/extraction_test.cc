/*
 * Runs the extraction calls against small archives made on the spot and checks the return value,
 * the error number, the printed text and the files left on disk. The fixture gives a test its own
 * temporary directory: archives go directly into it and extraction goes into its dest
 * subdirectory, whose contents many tests compare as a whole snapshot. Damaged archives are made
 * either by spoiling the bytes of a built one or by adding entries by hand that the data does not
 * back. The later tests hold targets with real child processes, so the process must be running
 * before the extraction starts, and then look at the locked-file list.
 */
#include "archive/extraction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "archive/archive_builder.h"
#include "front/run_settings.h"
#include "journal/deferred_deletion.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "platform/reboot.h"
#include "support/compressible_text.h"
#include "support/file_io.h"
#include "support/holder_process.h"
#include "support/restart_guard.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "testing/fault_calls.h"

namespace {

using support::TreeSnapshot;

// Bytes that differ from piece to piece, so that a misplaced piece shows.
std::string Pattern(size_t size, unsigned seed) {
  // The same size and seed give the same bytes again, so a failure can be repeated.
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    // Only the top byte is used, because the low bits of such a generator repeat quickly: the
    // lowest byte of x comes round again after 256 steps, which would let a piece misplaced by a
    // multiple of 256 pass unseen.
    bytes[i] = char(x >> 24);
  }
  return bytes;
}

// Every test gets its own directory, and on Linux its own store of changes
// scheduled for the next restart.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    // putenv keeps the text itself: each stays alive to the end.
    static std::list<std::string> settings;
    // A list does not move its elements when it grows, so the pointers that earlier tests gave to
    // putenv stay good; a container that relocates its strings could leave the environment
    // pointing at freed memory.
    settings.push_back("QUORVEL_SYSTEM_DIR=" + dir_.Path("system"));
    putenv(settings.back().data());
    // Gives locked.log a directory to be appended in and makes dest an existing directory, so that
    // a member call given Dest() joins the member's name to it. Tests that compare the whole tree
    // have to count this directory and its .keep file.
    ASSERT_TRUE(support::WriteFile(dir_.Path("dest/InstallOXR/.keep"), ""));
  }

  // Writes to the same test.bak at each call, so a second Build in one test replaces the first
  // archive, and a test that needs two at once must name the other itself.
  std::string Build(const std::vector<ArchiveSource>& members) {
    std::string path = dir_.Path("test.bak");
    int err = 0;
    EXPECT_TRUE(ArchiveBuild(path.c_str(), members, "", &err)) << err;
    return path;
  }

  // A failure is only noted here, because ASSERT macros need a function returning void; callers
  // therefore assert that the result is not null before they use it.
  Archive* Open(const std::string& path) {
    int err = 0;
    Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_READ, 0, &err);
    EXPECT_NE(archive, nullptr) << err;
    return archive;
  }

  static void Close(Archive* archive) {
    int err = 0;
    ArchiveClose(archive, 0, &err);
  }

  std::string Dest(const std::string& relative = "") const {
    return relative.empty() ? dir_.Path("dest") : dir_.Path("dest/" + relative);
  }

  // Tests in which nothing may be left for a restart compare this with an empty string.
  std::string LockedList() const { return support::ReadText(Dest("InstallOXR/locked.log")); }

  // Restarts and scheduled state are shared by every test under Wine.
  support::RestartGuard restart_;
  support::TempDir dir_{"extraction"};
};

// An archive opened ahead is extracted as it would be at its turn, and with
// it the bytes decoded meanwhile; one that no extraction takes is closed, so
// that it can go (Windows refuses to delete an open file).
TEST_F(Extraction, AnArchiveOpenedAheadIsExtractedAsAtItsTurnAndOneNotTakenIsClosed) {
  std::string packed = Pattern(50000, 3);
  std::string bak = Build({{"a.txt", "stored", MEMBER_STORED, 0}, {"b.bin", packed, 0, 0}});
  std::string other = dir_.Path("other.bak");
  int err = 0;
  ASSERT_TRUE(ArchiveBuild(other.c_str(), {{"c.txt", "never", MEMBER_STORED, 0}}, "", &err));
  // Both archives are open from here on, but only the first is extracted below; the second stays
  // for ExtractionDropAhead to close.
  ExtractArchiveAhead(bak.c_str(), Dest().c_str());
  ExtractArchiveAhead(other.c_str(), Dest().c_str());
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(support::ReadFile(Dest("a.txt")), "stored");
  EXPECT_EQ(support::ReadFile(Dest("b.bin")), packed);
  ExtractionDropAhead();
  EXPECT_EQ(os::RemoveFile(other.c_str()), os::ERROR_NONE);
  // Opening ahead must not write anything into the destination, even for an archive whose
  // destination was already given.
  EXPECT_FALSE(support::FileExists(Dest("c.txt")));
}

TEST_F(Extraction, EveryKindOfMemberLandsWithItsOwnBytes) {
  // That is 98,427 bytes, no multiple of 32768, so a copy made in pieces of that size has to end
  // with a short one of 123 bytes.
  const std::string big = Pattern(3 * 32768 + 123, 1);
  const std::string text = support::CompressibleText(200000, 2);
  // The names use both separators on purpose: sub\packed.txt has to land in the same sub directory
  // as sub/deep/empty.txt on either platform. The empty members, one stored and one compressed,
  // must still create their files.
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
  // The whole tree is compared, so a file that should not be there, such as skipped.txt or SHELL,
  // fails the test just as a missing one does. Directories are listed with a trailing slash and no
  // content.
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
  // The directory begins where the members' data ends, so counting back from here hits the
  // compressed data and leaves the directory readable. The offset is copied out before Close,
  // after which the archive must not be touched.
  int32_t dataEnd = archive->dirOffset;
  Close(archive);
  // Spoil the last block: the blocks before it decode.
  for (int32_t i = dataEnd - 200; i < dataEnd - 100; i++) bytes[size_t(i)] ^= 0x55;
  ASSERT_TRUE(support::WriteFile(bak, bytes));

  // Opening still succeeds, since only member data was changed; the damage comes to light in
  // decoding.
  archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  std::string target = Dest("a.txt");
  EXPECT_FALSE(ArchiveExtractMember(archive, "a.txt", target.c_str(), 1, &err));
  EXPECT_EQ(err, ARCHIVE_EIO);
  Close(archive);
  // The blocks before the damaged one are all there (a block is checked only
  // at its end, so some of the damaged one may follow them).
  std::string written = support::ReadFile(target);
  // A bzip2 block covers at most about 900,000 bytes of such text, so 3,000,000 bytes take at
  // least four, and the first 1,800,000 lie ahead of the spoiled last one.
  const size_t firstBlocks = 1800000;
  ASSERT_GE(written.size(), firstBlocks);
  // A failed member must not look complete, so the file has to end short of the full text.
  EXPECT_LT(written.size(), text.size());
  EXPECT_TRUE(written.compare(0, firstBlocks, text, 0, firstBlocks) == 0);

  // The same damage through the outer call: error 5 is not the error 11 that starts a second pass,
  // so the summary line is all that is printed.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Failed to extract archive `" + bak + "' due to error 5: " + strerror(5) + "\n");
}

// A few hundred bytes that decode to megabytes, under entries that claim
// little: decoding stops at the claim, whether decoded ahead or at its turn,
// and a stored member is copied to its recorded size and no further.
TEST_F(Extraction, MembersStopAtTheirRecordedSize) {
  // The fifth value replaces the size recorded in the entry: bomb.bin holds 33,554,432 zero bytes
  // and claims 4096, and stored.bin holds six bytes and claims three. The last is no error, so abc
  // is expected and only the bomb is reported.
  std::string bak = Build({{"fine.txt", "fine", 0, 0},
                           {"bomb.bin", std::string(32 << 20, '\0'), 0, 0, 4096},
                           {"stored.bin", "abcdef", MEMBER_STORED, 0, 3}});
  // Makes sure that the bomb really is tiny in the archive, without which the test would prove
  // little.
  EXPECT_LT(support::ReadFile(bak).size(), 1000u);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Member `bomb.bin' decodes past its recorded size of 4096 bytes.\n"
            "Failed to extract archive `" +
                bak + "' due to error 27: " + strerror(27) + "\n");
  // Only the upper bound is fixed; how much was written before the refusal is left open.
  EXPECT_LE(support::ReadFile(Dest("bomb.bin")).size(), 4096u);
  EXPECT_EQ(support::ReadText(Dest("fine.txt")), "fine");
  EXPECT_EQ(support::ReadText(Dest("stored.bin")), "abc");

  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  int err = 0;
  // Here the member is extracted alone from a freshly opened archive, which has to give the same
  // error 27 as the whole extraction above.
  EXPECT_FALSE(ArchiveExtractMember(archive, "bomb.bin", Dest("alone.bin").c_str(), 1, &err));
  EXPECT_EQ(err, ARCHIVE_EFBIG);
  Close(archive);
}

// The archive is put together by hand, because the sizes and offsets in its entries must disagree
// with the three bytes of data it holds.
TEST_F(Extraction, StoredMemberCutShortByTheArchiveEndIsNotRestored) {
  std::string bak = dir_.Path("short.bak");
  int err = 0;
  Archive* archive = ArchiveOpen(bak.c_str(), ARCHIVE_CREATE, 0, &err);
  ASSERT_NE(archive, nullptr);
  os::StreamWrite(archive->file, "abc", 3);
  // Starts at the data but claims 1,000,000 bytes, so the copy runs into the end of the file.
  ArchiveAddEntry(&archive->members, "short.bin", 1000000, 0, 0, MEMBER_STORED);
  // Starts at 999,999, far past the end of the file. Seeking there is allowed, so the failure
  // shows only when nothing can be read.
  ArchiveAddEntry(&archive->members, "beyond.bin", 10, 0, 999999, MEMBER_STORED);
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
  // Held in 32 signed bits, 3,000,000,000 becomes 3,000,000,000 - 4,294,967,296 = -1,294,967,296.
  // A plain signed comparison would find the single byte of data larger than that and report error
  // 27, so the negative size has to be recognized first.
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
  // Offset -1 makes the seek itself fail, unlike an offset past the end, where the seek succeeds
  // and the read comes up short.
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
  EXPECT_EQ(err, EINVAL);
  Close(archive);
}

TEST_F(Extraction, TargetLongerThanThePlatformAcceptsIsNeverCut) {
  // "/." steps keep naming the destination directory, so a cut path would
  // land in it under a shorter name.
  std::string name(40, 'n');
  // The loop stops at the first length where the joined path no longer fits. With a limit of L,
  // longDest ends at no more than L - 39 characters and still fits by itself; adding the slash and
  // the 40 letters gives L + 1 or L + 2.
  std::string longDest = Dest();
  while (longDest.size() + 1 + name.size() <= os::MaxPathLength()) longDest += "/.";
  std::string bak = Build({{name, "data", MEMBER_STORED, 0}});
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  int err = 0;
  EXPECT_FALSE(ArchiveExtractAll(archive, longDest.c_str(), 1, &err, nullptr));
  EXPECT_EQ(err, ENAMETOOLONG);
  std::string tooLong = longDest + "/" + name;
  // Here the caller passes the full path itself, so the length has to be checked for a given
  // target as well as for a joined one.
  EXPECT_FALSE(ArchiveExtractMember(archive, name.c_str(), tooLong.c_str(), 1, &err));
  EXPECT_EQ(err, ENAMETOOLONG);
  Close(archive);
  // The two entries are InstallOXR/ and its .keep from SetUp; a name cut to fit would appear as a
  // third.
  TreeSnapshot after = TreeSnapshot::Of(Dest());
  EXPECT_EQ(after.entries.size(), 2u) << testing::PrintToString(after);
}

TEST_F(Extraction, MemberCallsFollowTheirArgumentRules) {
  std::string bak = Build({{"a.txt", "new", MEMBER_STORED, 0},
                           {"skip.txt", "skipped only by whole extraction", MEMBER_SKIP, 0}});
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  // Starts at a value that no call below is expected to give, so a call that leaves the error
  // number alone is noticed.
  int err = -1;
  EXPECT_FALSE(ArchiveExtractMember(nullptr, "a.txt", nullptr, 1, &err));
  EXPECT_EQ(err, ARCHIVE_EINVAL);
  // The error number was EINVAL from the call before, so reading 0 shows that a missing member
  // clears it and does not merely leave it.
  EXPECT_FALSE(ArchiveExtractMember(archive, "missing", Dest().c_str(), 1, &err));
  EXPECT_EQ(err, 0);
  // This archive has no member called SHELL, so the name must be accepted before any lookup;
  // otherwise the call would fail as it does for a missing one.
  EXPECT_TRUE(ArchiveExtractMember(archive, "SHELL", Dest().c_str(), 1, &err));

  ASSERT_TRUE(support::WriteFile(Dest("a.txt"), "old"));
  // Without overwrite an existing target is refused before it is opened for writing, so its old
  // content must survive.
  EXPECT_FALSE(ArchiveExtractMember(archive, "a.txt", Dest().c_str(), 0, &err));
  EXPECT_EQ(err, ARCHIVE_EEXIST);
  EXPECT_EQ(support::ReadFile(Dest("a.txt")), "old");
  // A directory target gets the member's name joined to it.
  EXPECT_TRUE(ArchiveExtractMember(archive, "a.txt", Dest().c_str(), 1, &err));
  EXPECT_EQ(support::ReadFile(Dest("a.txt")), "new");
  // other.txt does not exist, so the target is taken as the file's own path and nothing is joined.
  // Asking for a member by name also overrides its MEMBER_SKIP.
  EXPECT_TRUE(ArchiveExtractMember(archive, "skip.txt", Dest("other.txt").c_str(), 1, &err));
  EXPECT_EQ(support::ReadFile(Dest("other.txt")), "skipped only by whole extraction");

  std::string all = Dest("all");
  // With "*" the target is the root for all members even though it does not exist yet, and
  // MEMBER_SKIP counts again.
  EXPECT_TRUE(ArchiveExtractMember(archive, "*", all.c_str(), 1, &err));
  EXPECT_EQ(support::ReadFile(Dest("all/a.txt")), "new");
  EXPECT_FALSE(support::FileExists(Dest("all/skip.txt")));
  Close(archive);
}

TEST_F(Extraction, NamesThatClimbAboveTheRootAreRefusedWithError87) {
  std::string bak = Build({{"../up.txt", "a", MEMBER_STORED, 0},
                           {"..\\back.txt", "b", MEMBER_STORED, 0},
                           {"bin/../../mid.txt", "c", 0, 0},
                           {"bin/../lib/ok.txt", "d", MEMBER_STORED, 0},
                           {"C:drive.txt", "e", MEMBER_STORED, 0},
                           {"../skipped.txt", "f", MEMBER_STORED | MEMBER_SKIP, 0}});
  // A drive-relative name once landed in the current directory.
  ASSERT_TRUE(support::WriteFile(dir_.Path("cwd/.keep"), ""));
  // The current directory belongs to the whole process, so it is kept here and put back once the
  // extractions are done.
  std::string before = os::CurrentDirectory();
  ASSERT_EQ(os::ChangeDirectory(dir_.Path("cwd").c_str()), 0u);
  // The root lies one level below dest, so a name that climbed one step would land inside dest,
  // where the snapshot at the end would show it.
  ASSERT_TRUE(support::WriteFile(Dest("root/.keep"), ""));
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  testing::internal::CaptureStdout();
  int err = 0;
  EXPECT_FALSE(ArchiveExtractAll(archive, Dest("root").c_str(), 1, &err, nullptr));
  EXPECT_EQ(err, 87);
  // The whole extraction passes over this member because of MEMBER_SKIP; asked for by name it is
  // no longer skipped, and its climbing name must still be refused and logged.
  EXPECT_FALSE(ArchiveExtractMember(archive, "../skipped.txt", Dest("root").c_str(), 1, &err));
  EXPECT_EQ(err, 87);
  std::string log = testing::internal::GetCapturedStdout();
  os::ChangeDirectory(before.c_str());
  Close(archive);
  for (const char* name :
       {"`../up.txt'", "`..\\back.txt'", "`bin/../../mid.txt'", "`../skipped.txt'"})
    EXPECT_NE(log.find(name), std::string::npos) << name << " in " << log;
  // root/bin/ is expected although no file ends up in it, since the accepted name
  // bin/../lib/ok.txt passes through it. That name is fine because it climbs back only to the root
  // and not above it.
  TreeSnapshot expected = TreeSnapshot::Expect({{"InstallOXR/", ""},
                                                {"InstallOXR/.keep", ""},
                                                {"root/", ""},
                                                {"root/.keep", ""},
                                                {"root/bin/", ""},
                                                {"root/lib/", ""},
                                                {"root/lib/ok.txt", "d"}});
  // Where paths have no drives, C:drive.txt is an ordinary file name and is written below the root
  // like any other.
  if (!os::PathsHaveDrives()) expected.entries["root/C:drive.txt"] = "e";
  EXPECT_TRUE(support::SameTree(expected, TreeSnapshot::Of(Dest())));
  EXPECT_TRUE(
      support::SameTree(TreeSnapshot::Expect({{".keep", ""}}), TreeSnapshot::Of(dir_.Path("cwd"))));
}

TEST_F(Extraction, ErrorOfTheLastFailureSurvivesLaterSuccessesAndReachesTheCallback) {
  std::string bak = Build({{"a.txt", "x", MEMBER_STORED, 0}, {"b.txt", "y", MEMBER_STORED, 0}});
  ASSERT_TRUE(support::WriteFile(Dest("a.txt"), "old"));
  Archive* archive = Open(bak);
  ASSERT_NE(archive, nullptr);
  // The callback is a plain function pointer, so the lambda cannot capture anything and needs a
  // static to write to. It is cleared because a repeated run of the test in one process would find
  // the old entries.
  static std::vector<std::string> failures;
  failures.clear();
  auto record = [](const char* member, const char* target, int* error) {
    failures.push_back(std::string(member) + " " + target + " " + std::to_string(*error));
    *error = ARCHIVE_EAGAIN;
  };
  int err = 0;
  // a.txt exists and overwrite is 0, so it fails with 17; b.txt after it succeeds and must not
  // reset the error.
  EXPECT_FALSE(ArchiveExtractAll(archive, Dest().c_str(), 0, &err, record));
  // The callback saw 17 but stored ARCHIVE_EAGAIN, and it is the changed number that the caller
  // gets.
  EXPECT_EQ(err, ARCHIVE_EAGAIN);
  EXPECT_EQ(failures, std::vector<std::string>{"a.txt " + Dest("a.txt") + " 17"});
  EXPECT_EQ(support::ReadFile(Dest("b.txt")), "y");
  Close(archive);
}

TEST_F(Extraction, MissingArchiveIsReported) {
  std::string missing = dir_.Path("none.bak");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtractArchive(missing.c_str(), Dest().c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error 2 (" + std::string(strerror(2)) + ") opening archive: " + missing + "\n");
}

TEST_F(Extraction, UndoOfTheJournalPutsTheTreeBack) {
  ASSERT_TRUE(support::WriteFile(Dest("bin/app.dll"), "installed"));
  // Covers a replaced file, a file in directories that do not exist yet and a new file in an
  // existing directory; the undo has to remove new/ and new/dir/ as well as the files.
  std::string bak = Build({{"bin/app.dll", "restored", MEMBER_STORED, 0},
                           {"new/dir/file.txt", support::CompressibleText(50000, 4), 0, 0},
                           {"bin/added.txt", "added", MEMBER_STORED, 0}});
  TreeSnapshot before = TreeSnapshot::Of(Dest());
  // The journal's directory lies outside dest, so its own files do not enter the comparison of the
  // two snapshots.
  std::string base = dir_.Path("run");
  ASSERT_TRUE(support::WriteFile(dir_.Path("run/.keep"), ""));
  ASSERT_TRUE(JournalStart(base.c_str()));
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(support::ReadFile(Dest("bin/app.dll")), "restored");
  JournalFinalize(UNDO);
  EXPECT_TRUE(support::SameTree(before, TreeSnapshot::Of(Dest())));
}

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
  // This is state of the process and not of the fixture, so the test clears it again at its end.
  ASSERT_EQ(os::SetInstallationRoot(Dest().c_str()), 0u);
  for (const Case& c : cases) {
    ASSERT_TRUE(support::WriteFile(outside, "outside"));
    ASSERT_TRUE(support::WriteFile(Dest("bin/app.dll"), "installed"));
    std::string bak = Build({{"bin/app.dll", "restored", MEMBER_STORED, 0}});
    ASSERT_TRUE(JournalStart(dir_.Path("run").c_str()));
    // Has to come after JournalStart and before the deletion, while the file is still there to be
    // recorded.
    ASSERT_EQ(JournalRememberDeletions({Dest("bin/app.dll")}), 1);
    ASSERT_EQ(DeleteNowOrAtReboot(Dest("bin/app.dll").c_str(), nullptr), 1);
    // Something appears at the path only after the run has emptied it. A plain open for writing
    // would wait for a reader at the FIFO, and would follow the link into outside.txt.
    ASSERT_EQ(support::RunProgram(c.plant).exitCode, 0) << c.kind;
    EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str())) << c.kind;
    EXPECT_EQ(support::ReadFile(outside), "outside") << c.kind;
    EXPECT_EQ(JournalFinalize(UNDO), 1) << c.kind;
    EXPECT_EQ(support::ReadFile(Dest("bin/app.dll")), "installed") << c.kind;
  }
  os::SetInstallationRoot("");
}

int signalsSeen[2];
// Slot 0 counts SIGSEGV and slot 1 SIGFPE.
void CountSignal(int signal) { signalsSeen[signal == SIGSEGV ? 0 : 1]++; }

TEST_F(Extraction, CountdownsRaiseTheirFaultAtTheNthExtraction) {
  std::string bak = Build({{"a.txt", "a", MEMBER_STORED, 0}});
  auto oldSegv = signal(SIGSEGV, CountSignal);
  auto oldFpe = signal(SIGFPE, CountSignal);
  // Each entry of outputs stands for one extraction. With segv at 2, the first takes it to 1 and
  // prints nothing about a crash, and the second takes it to 0 and raises. With both at 1, one
  // extraction raises both, SIGSEGV first.
  struct Case {
    int segv, div0;
    std::vector<std::string> outputs;  // per extraction
    int seenSegv, seenDiv0;
  } cases[] = {
      {2, 0, {"", "Crash with segv"}, 1, 0},
      {0, 1, {"Crash with div0"}, 0, 1},
      {1, 1, {"Crash with segv Crash with div0"}, 1, 1},
  };
  for (const Case& c : cases) {
    ExtractionCrashCountdowns = {c.segv, c.div0};
    signalsSeen[0] = signalsSeen[1] = 0;
    // The handlers are installed anew for each extraction, because on some platforms a delivered
    // signal falls back to its default action, and the next one would end the test.
    for (const std::string& expected : c.outputs) {
      // A handler that returns lets the extraction go on; the run's handler
      // would undo and end the process instead.
      signal(SIGSEGV, CountSignal);
      signal(SIGFPE, CountSignal);
      testing::internal::CaptureStdout();
      ExtractArchive(bak.c_str(), Dest().c_str());
      std::string out = testing::internal::GetCapturedStdout();
      std::string words;
      // "Crash with " is 11 characters long, so the search resumes just behind each match.
      for (size_t at = 0; (at = out.find("Crash with ", at)) != std::string::npos; at += 11) {
        // Takes 15 characters: the 11 of the phrase and the four of segv or div0. Other text in
        // the output is ignored.
        words += (words.empty() ? "" : " ") + out.substr(at, 15);
      }
      EXPECT_EQ(words, expected) << out;
    }
    EXPECT_EQ(signalsSeen[0], c.seenSegv);
    EXPECT_EQ(signalsSeen[1], c.seenDiv0);
    // A countdown must rest at 0 after it fires, since 0 never raises; a value left over would
    // strike in a later test.
    EXPECT_EQ(ExtractionCrashCountdowns.segv, 0);
    EXPECT_EQ(ExtractionCrashCountdowns.div0, 0);
  }
  signal(SIGSEGV, oldSegv);
  signal(SIGFPE, oldFpe);
}

// Locked targets, held by real processes.

TEST_F(Extraction, RunningExecutableIsMovedAsideAndReplaced) {
  std::string program = Dest(std::string("bin/prog") + (os::PathSeparator() == '\\' ? ".exe" : ""));
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  std::string original = support::ReadFile(program);
  // Takes the first aside name, so the running program has to be moved to the next one, with XX,
  // and this file must be left alone.
  ASSERT_TRUE(support::WriteFile(program + "X", "an older aside"));
  support::HolderProcess running;
  ASSERT_TRUE(running.Start(program, "run", "")) << running.error();

  // Cuts off the destination and the separator after it, which leaves the member's name relative
  // to the root.
  std::string name = program.substr(Dest().size() + 1);
  std::string bak = Build({{name, "replacement", MEMBER_STORED, 0}});
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(support::ReadFile(program), "replacement");
  // The program's own file was renamed, so its bytes are found under the new name while the
  // process goes on running from it.
  EXPECT_EQ(support::ReadFile(program + "XX"), original);
  EXPECT_EQ(support::ReadFile(program + "X"), "an older aside");
  // The moved file is still in use and can go only at the restart, whereas the replacement is
  // already in place and needs no line of its own.
  EXPECT_EQ(LockedList(), "Delete: " + program + "XX\n");
}

TEST_F(Extraction, ListThatCannotBeWrittenIsReportedAndTheExtractionGoesOn) {
  std::string root = dir_.Path("bare");  // no InstallOXR directory
  std::string program = root + os::PathSeparator() + (os::PathSeparator() == '\\' ? "p.exe" : "p");
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  support::HolderProcess running;
  ASSERT_TRUE(running.Start(program, "run", "")) << running.error();

  std::string bak = Build({{program.substr(root.size() + 1), "new", MEMBER_STORED, 0}});
  testing::internal::CaptureStdout();
  // The replacement itself worked, so a list that cannot be written costs a message but not the
  // result.
  EXPECT_TRUE(ExtractArchive(bak.c_str(), root.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't append to file: " + root +
                                                        os::PathSeparator() + "InstallOXR" +
                                                        os::PathSeparator() + "locked.log\n");
  EXPECT_EQ(support::ReadFile(program), "new");
}

TEST_F(Extraction, TargetOpenedWithoutSharingGetsItsContentAtTheNextRestart) {
  if (os::PathSeparator() != '\\') GTEST_SKIP() << "Linux files know no share modes";
  std::string target = Dest("data.bin");
  ASSERT_TRUE(support::WriteFile(target, "in use"));
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "open", target)) << holder.error();

  std::string bak = Build({{"data.bin", "next version", 0, 0}});
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  // The new content waits beside the target until the restart; the list then names the removal of
  // the old file before the rename that takes its place.
  EXPECT_EQ(support::ReadFile(target + "X"), "next version");
  EXPECT_EQ(LockedList(), "Delete: " + target + "\nRename: " + target + "X to " + target + "\n");
}

TEST_F(Extraction, ReplaceThatCannotBeScheduledFailsWithTheSchedulingsError) {
  if (os::PathSeparator() != '\\') GTEST_SKIP() << "Linux files know no share modes";
  std::string target = Dest("data.bin"), aside = target + "X";
  ASSERT_TRUE(support::WriteFile(target, "in use"));
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "open", target)) << holder.error();
  std::string bak = Build({{"data.bin", "next version", MEMBER_STORED, 0}});

  // The schedule that would put the aside file in the target's place fails.
  os::FaultPlan plan;
  plan.at = 1, plan.operation = "schedule", plan.path = aside;
  ASSERT_TRUE(os::FaultKind("enospc", &plan));
  testing::internal::CaptureStdout();
  {
    // The fault lasts only to the end of this block, so the checks after it run against the real
    // calls.
    os::ScopedFaultCalls fault(plan);
    EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str()));
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to extract archive `" + bak + "' due to error " +
                     std::to_string(ENOSPC) + ": " + strerror(ENOSPC) + "\n"),
            std::string::npos)
      << out;
  // Nothing would ever move the aside file into place now, so a failed member must not leave it
  // behind.
  EXPECT_FALSE(support::FileExists(aside));
  EXPECT_EQ(LockedList(), "");
  // The delete scheduled just before the rename is taken back with it.
  EXPECT_EQ(os::CancelScheduledOperation(target.c_str(), ""), os::ERROR_NOT_SCHEDULED);
}

// With no way around the holder, the second pass names it and the member
// fails: the file keeps its content and nothing waits for a restart.
TEST_F(Extraction, TenAsideNamesTakenNameTheHolderAndFailTheMember) {
  std::string program = Dest(std::string("prog") + (os::PathSeparator() == '\\' ? ".exe" : ""));
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  std::string original = support::ReadFile(program);
  std::string aside = program;
  // The name grows by one X at each turn, so the files made are the program's name with one to ten
  // X, which leaves no aside name free.
  for (int i = 0; i < 10; i++) ASSERT_TRUE(support::WriteFile(aside += "X", "taken"));
  support::HolderProcess running;
  ASSERT_TRUE(running.Start(program, "run", "")) << running.error();

  std::string bak = Build({{program.substr(Dest().size() + 1), "new", MEMBER_STORED, 0}});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str()));
  std::string again = strerror(ARCHIVE_EAGAIN);
  // The holder runs from the target itself, so the same path appears both as the file in use and
  // as the application using it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The following application is using " + program + ":\n\t" + program +
                " (PID:" + std::to_string(running.pid()) +
                ")\nPlease close the above application and try again\n"
                "Failed to write to " +
                program + " (error 11: " + again +
                ")\n"
                "Failed to extract archive `" +
                bak + "' due to error 11: " + again + "\n");
  EXPECT_EQ(support::ReadFile(program), original);
  EXPECT_EQ(LockedList(), "");
}

TEST_F(Extraction, SpecialFileInTheWayFailsTheMemberWithoutWaiting) {
  if (os::PathSeparator() != '/') GTEST_SKIP() << "FIFOs are made on Linux";
  std::string fifo = Dest("pipe");
  ASSERT_EQ(support::RunProgram({"mkfifo", fifo}).exitCode, 0);
  // The second member shows that the refusal of the first does not stop the rest.
  Archive* archive =
      Open(Build({{"pipe", "data", MEMBER_STORED, 0}, {"next", "n", MEMBER_STORED, 0}}));
  ASSERT_NE(archive, nullptr);
  int err = 0;
  EXPECT_FALSE(ArchiveExtractAll(archive, Dest().c_str(), 1, &err, nullptr));
  // Overwrite is 1 here, yet something that is not a regular file is still refused as existing,
  // and the FIFO must be there afterwards.
  EXPECT_EQ(err, ARCHIVE_EEXIST);
  Close(archive);
  EXPECT_TRUE(PathExists(fifo.c_str()));
  EXPECT_FALSE(IsRegularFile(fifo.c_str()));
  EXPECT_EQ(support::ReadFile(Dest("next")), "n");
}

}  // namespace
