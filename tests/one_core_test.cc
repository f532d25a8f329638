// Removal runs of the real executable on one core, where each compressed
// member is decoded at its turn, and on every core, where a pool decodes
// them ahead: the same exit code, console lines, install log and tree.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_builder.h"
#include "support/compressible_text.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"

namespace {

using support::Installation;

// FIX_9 restores packed's revision 1 from an archive of many members.
const char kPackedPatch[] = ".FIX_9\n..Uses\n...packed=2\n";
const char kPackedComponent[] =
    ".packed\n..CurrentRevision=2\n..Revisions\n...1\n"
    "...2\n....Files\n.....1=lib\\packed.dll\n";

// Stored and compressed members, empty ones among them; c.txt spans two
// bzip2 blocks.
std::vector<ArchiveSource> PackedMembers() {
  std::vector<ArchiveSource> members = {
      {"lib/a.dll", support::CompressibleText(3000, 1), MEMBER_STORED, 0},
      {"lib/b.txt", support::CompressibleText(40000, 2), 0, 0},
      {"lib/empty.txt", "", 0, 0},
      {"lib/c.txt", support::CompressibleText(1200000, 3), 0, 0},
      {"lib/d.txt", support::CompressibleText(20000, 4), 0, 0},
      {"lib/e.dll", "", MEMBER_STORED, 0}};
  for (int i = 0; i < 12; i++)
    members.push_back(
        {"lib/f" + std::to_string(i) + ".txt", support::CompressibleText(9000, 5 + i), 0, 0});
  return members;
}

// Changes bytes at the end of c.txt's stream: its second block fails.
void SpoilC(const std::string& path) {
  int err = 0;
  Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_READ, 0, &err);
  ASSERT_NE(archive, nullptr) << err;
  int32_t end = ArchiveFindMember(archive, "lib/d.txt")->offset;
  ArchiveClose(archive, 0, &err);
  std::string bytes = support::ReadFile(path);
  for (int32_t i = end - 150; i < end - 50; i++) bytes[size_t(i)] ^= 0x55;
  ASSERT_TRUE(support::WriteFile(path, bytes));
}

// text with every mention of root, and every log line's time, taken out.
std::string Neutral(std::string text, const std::string& root) {
  for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "R");
  return std::regex_replace(text, std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"), "T");
}

struct Outcome {
  int exitCode;
  std::string out, log;
  support::TreeSnapshot tree;
};

// Removes FIX_9 from a fresh sample (its archive spoiled when damaged), on
// one core when oneCore.
Outcome RemoveFix9(bool damaged, bool oneCore) {
  Installation inst;
  support::LaySample(&inst, "", kPackedPatch, kPackedComponent);
  inst.AddFiles({{"lib/packed.dll", "packed v2"}});
  std::string archive = support::JoinPath(inst.backupDir(), "packed-1.bak");
  int err = 0;
  EXPECT_TRUE(ArchiveBuild(archive.c_str(), PackedMembers(), "", &err)) << err;
  if (damaged) SpoilC(archive);
  support::RunResult run =
      oneCore ? inst.RunUnder({"taskset", "-c", "0"}, {"-r", "FIX_9"}) : inst.Run({"-r", "FIX_9"});
  Outcome outcome{run.exitCode, Neutral(run.out, inst.root()), Neutral(inst.Log(), inst.root()),
                  inst.Snapshot()};
  for (auto& [name, bytes] : outcome.tree.entries) {
    if (bytes) bytes = Neutral(*bytes, inst.root());
  }
  return outcome;
}

TEST(OneCore, RemovalRestoresAndFailsAsWithThePool) {
  if (support::OnWindows()) GTEST_SKIP() << "taskset limits Linux processes";
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged member" : "sound members");
    Outcome pool = RemoveFix9(damaged, false);
    Outcome one = RemoveFix9(damaged, true);
    EXPECT_EQ(pool.exitCode, damaged ? 5 : 0) << pool.out;
    EXPECT_EQ(one.exitCode, pool.exitCode);
    EXPECT_EQ(one.out, pool.out);
    EXPECT_EQ(one.log, pool.log);
    EXPECT_TRUE(support::SameTree(one.tree, pool.tree));
    std::string failed = "Failed to extract archive `R";
    EXPECT_EQ(pool.out.find(failed) != std::string::npos, damaged) << pool.out;
    EXPECT_EQ(pool.tree.entries["inst/lib/f11.txt"] == support::CompressibleText(9000, 16),
              !damaged);
  }
}

}  // namespace
