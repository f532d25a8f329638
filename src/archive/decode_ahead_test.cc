#include "archive/decode_ahead.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "archive/archive_builder.h"
#include "archive/extraction.h"
#include "archive/worker_pool.h"
#include "support/compressible_text.h"
#include "support/file_io.h"
#include "support/restart_guard.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace {

using support::TreeSnapshot;

// Where a child run of this binary finds the archive to extract and its
// destination.
constexpr char kChildArchive[] = "QUORVEL_TEST_AHEAD_ARCHIVE";
constexpr char kChildDest[] = "QUORVEL_TEST_AHEAD_DEST";

std::string Compressed(const std::string& data) {
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned size = unsigned(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()), unsigned(data.size()),
                           9, 0, 0);
  out.resize(size);
  return out;
}

// How a member's data in the archive departs from a sound one.
enum Spoil {
  INTACT,
  DAMAGED,      // bytes near the end of its stream changed: the last block fails
  CUT,          // its stream ends in its last block, the next member's data follows
  UNDERSTATED,  // its entry claims 100 decoded bytes
};

struct Member {
  std::string name;
  std::string data;
  uint32_t flags = 0;
  Spoil spoil = INTACT;
};

// Writes a compressed member's stream as spoil spoils it, and its entry.
void AddSpoiled(Archive* archive, const Member& m) {
  std::string stream = Compressed(m.data);
  if (m.spoil == DAMAGED) {
    for (size_t i = stream.size() - 150; i < stream.size() - 50; i++) stream[i] ^= 0x55;
  }
  if (m.spoil == CUT) stream.resize(stream.size() * 9 / 10);
  int32_t offset = int32_t(os::StreamTell(archive->file));
  ASSERT_EQ(os::StreamWrite(archive->file, stream.data(), stream.size()), 0u);
  ArchiveAddEntry(&archive->members, m.name.c_str(), int32_t(m.data.size()), 0, offset, m.flags);
}

bool BuildArchive(const std::string& path, const std::vector<Member>& members) {
  int err = 0;
  Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_CREATE, 0, &err);
  if (!archive) return false;
  for (const Member& m : members) {
    if (m.spoil == DAMAGED || m.spoil == CUT) {
      AddSpoiled(archive, m);
    } else if (!ArchiveAddMember(archive, m.name.c_str(), m.data.data(), m.data.size(), m.flags, 0,
                                 &err)) {
      return false;
    }
    if (m.spoil == UNDERSTATED) archive->members.tail->size = 100;
  }
  return ArchiveClose(archive, 1, &err) != 0;
}

// Extracts each member but the skipped ones by itself, in order, into
// destDir: the decoding from the archive at each member's turn. The error of
// each that fails, by name.
std::vector<std::string> ExtractOneByOne(const std::string& path, const std::string& destDir) {
  int err = 0;
  Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_READ, 0, &err);
  std::vector<std::string> failures;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if (m->flags & MEMBER_SKIP) continue;
    if (!ArchiveExtractMember(archive, m->name.c_str(), destDir.c_str(), 1, &err))
      failures.push_back(m->name + " " + std::to_string(err));
  }
  ArchiveClose(archive, 0, &err);
  return failures;
}

// What decoding ahead makes of each compressed member of the archive at path:
// "name: N bytes, error E", or "name: at its turn".
std::vector<std::string> DecodedAhead(const std::string& path) {
  int err = 0;
  Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_READ, 0, &err);
  std::vector<ArchiveMember*> members;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if (!(m->flags & (MEMBER_STORED | MEMBER_SKIP))) members.push_back(m);
  }
  std::vector<std::string> outcomes;
  DecodeAheadHandle ahead = DecodeAheadStart(archive, members);
  for (ArchiveMember* m : members) {
    const DecodedMember* decoded = DecodeAheadWait(ahead.get(), m);
    outcomes.push_back(m->name + ": " +
                       (decoded ? std::to_string(decoded->bytes.size()) + " bytes, error " +
                                      std::to_string(decoded->error)
                                : "at its turn"));
    DecodeAheadDone(ahead.get(), m);
  }
  ahead.reset();
  ArchiveClose(archive, 0, &err);
  return outcomes;
}

class DecodeAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // putenv keeps the text itself: each stays alive to the end.
    static std::list<std::string> settings;
    settings.push_back("QUORVEL_SYSTEM_DIR=" + dir_.Path("system"));
    putenv(settings.back().data());
    for (const char* dest : {"pool", "one"})
      ASSERT_TRUE(support::WriteFile(dir_.Path(std::string(dest) + "/.keep"), ""));
  }

  // A sound member, a damaged one (spoil) in the middle, and sound ones after it.
  std::vector<Member> Middle(Spoil spoil) const {
    return {{"a.bin", support::CompressibleText(1000, 1), MEMBER_STORED},
            {"b.txt", support::CompressibleText(20000, 2)},
            // Two bzip2 blocks: the first one decodes whatever becomes of the second.
            {"c.txt", support::CompressibleText(1200000, 3), 0, spoil},
            {"d.txt", support::CompressibleText(30000, 4)},
            {"e.bin", support::CompressibleText(2000, 5), MEMBER_STORED}};
  }

  support::RestartGuard restart_;
  support::TempDir dir_{"ahead"};
};

TEST_F(DecodeAheadTest, EveryKindOfMemberIsWrittenAsOneByOne) {
  std::string bak = dir_.Path("kinds.bak");
  ASSERT_TRUE(BuildArchive(
      bak, {{"stored.bin", support::CompressibleText(3 * 32768 + 5, 1), MEMBER_STORED},
            {"text.txt", support::CompressibleText(300000, 2)},
            {"empty-stored", "", MEMBER_STORED},
            {"empty-packed", ""},
            {"skipped", "never", MEMBER_SKIP},
            {"SHELL", "not a file", MEMBER_STORED},
            // Zeros: a stream of a few bytes that decodes past the share.
            {"past-share.bin", std::string(size_t(DecodeAheadMemberShare()) + 1, '\0')},
            {"understated.txt", support::CompressibleText(50000, 3), 0, UNDERSTATED},
            {"small.txt", support::CompressibleText(5000, 4)}}));
  int err = 0;
  Archive* archive = ArchiveOpen(bak.c_str(), ARCHIVE_READ, 0, &err);
  ASSERT_NE(archive, nullptr) << err;
  // The member that decodes past its recorded size fails alike either way,
  // with none of its bytes written.
  EXPECT_FALSE(ArchiveExtractAll(archive, dir_.Path("pool").c_str(), 1, &err, nullptr));
  EXPECT_EQ(err, ARCHIVE_EFBIG);
  ArchiveClose(archive, 0, &err);
  EXPECT_EQ(ExtractOneByOne(bak, dir_.Path("one")), std::vector<std::string>{"understated.txt 27"});

  TreeSnapshot pool = TreeSnapshot::Of(dir_.Path("pool"));
  EXPECT_TRUE(support::SameTree(TreeSnapshot::Of(dir_.Path("one")), pool));
  EXPECT_EQ(pool.entries["understated.txt"], "");
  EXPECT_EQ(pool.entries["past-share.bin"].value_or("").size(),
            size_t(DecodeAheadMemberShare()) + 1);
  EXPECT_EQ(pool.entries.size(), 8u);

  if (PoolWorkerCount() == 0) GTEST_SKIP() << "one core: nothing is decoded ahead";
  EXPECT_EQ(
      DecodedAhead(bak),
      (std::vector<std::string>{"text.txt: 300000 bytes, error 0", "empty-packed: 0 bytes, error 0",
                                "past-share.bin: at its turn", "understated.txt: at its turn",
                                "small.txt: 5000 bytes, error 0"}));
}

TEST_F(DecodeAheadTest, SpoiledMemberInTheMiddleFailsAsOneByOne) {
  for (Spoil spoil : {DAMAGED, CUT}) {
    std::string kind = spoil == DAMAGED ? "damaged" : "cut";
    SCOPED_TRACE(kind);
    std::string bak = dir_.Path(kind + ".bak");
    std::string pool = dir_.Path("pool/" + kind), one = dir_.Path("one/" + kind);
    ASSERT_TRUE(support::WriteFile(dir_.Path("pool/" + kind + "/.keep"), "") &&
                support::WriteFile(dir_.Path("one/" + kind + "/.keep"), ""));
    ASSERT_TRUE(BuildArchive(bak, Middle(spoil)));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(ExtractArchive(bak.c_str(), pool.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> failures = ExtractOneByOne(bak, one);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "c.txt 5");
    EXPECT_EQ(out, "Failed to extract archive `" + bak + "' due to error 5: " + strerror(5) + "\n");
    TreeSnapshot written = TreeSnapshot::Of(pool);
    EXPECT_TRUE(support::SameTree(TreeSnapshot::Of(one), written));
    EXPECT_EQ(written.entries["d.txt"], support::CompressibleText(30000, 4));
    // A block is checked at its end: the first one is written whole (a block
    // holds a little less than 900 kB).
    std::string c = written.entries["c.txt"].value_or("");
    EXPECT_EQ(c.compare(0, 800000, support::CompressibleText(1200000, 3), 0, 800000), 0);

    if (PoolWorkerCount() == 0) continue;
    std::string ahead = spoil == CUT ? "c.txt: at its turn"
                                     : "c.txt: " + std::to_string(c.size()) + " bytes, error 5";
    EXPECT_EQ(DecodedAhead(bak), (std::vector<std::string>{"b.txt: 20000 bytes, error 0", ahead,
                                                           "d.txt: 30000 bytes, error 0"}));
  }
}

// Run as a child by a test on one core: extracts the archive that the parent
// names.
TEST(DecodeAheadChild, ExtractsTheArchiveItsParentNames) {
  const char* archive = getenv(kChildArchive);
  const char* dest = getenv(kChildDest);
  if (!archive || !dest) GTEST_SKIP() << "runs only as the child of a decode-ahead test";
  printf("workers %d\n", PoolWorkerCount());
  printf("extracted %d\n", ExtractArchive(archive, dest));
}

TEST_F(DecodeAheadTest, RunOnOneCoreWritesAndReportsTheSame) {
  if (support::OnWindows()) GTEST_SKIP() << "taskset limits Linux processes";
  std::string bak = dir_.Path("damaged.bak");
  ASSERT_TRUE(BuildArchive(bak, Middle(DAMAGED)));
  testing::internal::CaptureStdout();
  int pooled = ExtractArchive(bak.c_str(), dir_.Path("pool").c_str());
  std::string out = testing::internal::GetCapturedStdout();

  support::RunResult child = support::RunProgram(
      {"taskset", "-c", "0", support::BinPath("archive_test"), "--gtest_filter=DecodeAheadChild.*"},
      "", {{kChildArchive, bak}, {kChildDest, dir_.Path("one")}}, 60);
  ASSERT_EQ(child.exitCode, 0) << support::Describe(child);
  EXPECT_NE(child.out.find("workers 0\n" + out + "extracted " + std::to_string(pooled) + "\n"),
            std::string::npos)
      << support::Describe(child);
  EXPECT_TRUE(
      support::SameTree(TreeSnapshot::Of(dir_.Path("one")), TreeSnapshot::Of(dir_.Path("pool"))));
}

}  // namespace
