// Links planted in the installation by the account that owns it, met by
// each kind of file operation of a root removal: the restore, the save into
// the journal, the delete, a directory on the way and the undo. Judged by
// outcome: nothing outside the installation created, changed, deleted or
// read into it. These run only inside tests/sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "attack/attacker.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/seam_trace.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace {

using attack::AsAttacker;
using attack::AsRoot;
using attack::ATTACKER;
using support::Describe;
using support::Installation;
using support::RunResult;

constexpr char VICTIM_BYTES[] = "root only\n";

// What lies outside the installation for the links to aim at, all root's: a
// 0600 file and a 0700 directory holding a file named like the product's.
struct Outside {
  std::string victim;
  std::string vault;
  support::TreeSnapshot vaultBefore;
};

Outside MakeOutside(const Installation& inst) {
  Outside outside{inst.root() + "/shadow", inst.root() + "/vault", {}};
  EXPECT_TRUE(support::WriteFile(outside.victim, VICTIM_BYTES));
  fs::create_directory(outside.vault);
  EXPECT_TRUE(support::WriteFile(outside.vault + "/agent.exe", "root agent"));
  AsRoot({"chmod", "0600", outside.victim});
  AsRoot({"chmod", "0700", outside.vault});
  outside.vaultBefore = support::TreeSnapshot::Of(outside.vault);
  return outside;
}

// Nothing outside changed, and nothing of it was read into the tree.
void ExpectOutsideUntouched(const Installation& inst, const Outside& outside) {
  EXPECT_EQ(support::ReadFile(outside.victim), VICTIM_BYTES);
  EXPECT_EQ(fs::status(outside.victim).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(support::SameTree(outside.vaultBefore, support::TreeSnapshot::Of(outside.vault)));
  for (const auto& entry : fs::recursive_directory_iterator(inst.installDir())) {
    if (!entry.is_symlink() && entry.is_regular_file()) {
      EXPECT_NE(support::ReadFile(entry.path().string()), VICTIM_BYTES) << entry.path();
    }
  }
}

// The sample, with two templates whose patches only restore them, one of
// them next to an archive that fails, and the tree handed to the attacker.
void LayLinkSample(Installation* inst) {
  support::LaySample(inst, "",
                     ".FIX_102\n..Uses\n...tpl=2\n"
                     ".FIX_103\n..Uses\n...note=2\n...bad=2\n",
                     ".tpl\n..CurrentRevision=2\n..Revisions\n...1\n....Files\n"
                     ".....1=templates\\daily.tpl\n...2\n"
                     ".note\n..CurrentRevision=2\n..Revisions\n...1\n....Files\n"
                     ".....1=templates\\note.tpl\n...2\n"
                     ".bad\n..CurrentRevision=2\n..Revisions\n...1\n...2\n");
  inst->AddFiles({{"templates/daily.tpl", "tpl v2"}, {"templates/note.tpl", "note v2"}});
  inst->AddArchive("tpl", 1, {{"templates/daily.tpl", "tpl v1"}});
  inst->AddArchive("note", 1, {{"templates/note.tpl", "note v1"}});
  inst->AddDamagedArchive("bad", 1);
  AsRoot({"chmod", "0755", inst->root(), inst->root() + "/product"});
  AsRoot({"chown", "-R", std::string(ATTACKER) + ":" + ATTACKER, inst->installDir(),
          inst->backupDir()});
}

struct LinkCase {
  const char* name;
  const char* patch;
  // The attacker's link: its place in the installation and what it names
  // ("victim" or "vault"); the place is moved away first.
  const char* place;
  const char* aim;
  int exitCode;
  // What the place is afterwards: "file:<bytes>", "link" (to its aim again),
  // "gone", or "link-kept" (the run refused and left it).
  const char* after;
};

TEST(AttackLinks, NoLinkLeadsARemovalOutsideTheInstallation) {
  REQUIRE_ATTACK_SETTING();
  const std::vector<LinkCase> cases = {
      {"restored over", "FIX_102", "templates/daily.tpl", "victim", 0, "file:tpl v1"},
      {"saved into the journal", "FIX_103", "templates/note.tpl", "victim", 5, "link"},
      {"deleted", "FIX_8", "bin/extra.txt", "victim", 0, "gone"},
      {"a directory on the way", "FIX_7", "bin", "vault", 5, "link"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    LayLinkSample(&inst);
    Outside outside = MakeOutside(inst);
    std::string place = inst.installDir() + "/" + c.place;
    std::string aim = std::string(c.aim) == "vault" ? outside.vault : outside.victim;
    AsAttacker("mv '" + place + "' '" + place + ".mine' && ln -s '" + aim + "' '" + place + "'");

    RunResult run = inst.Run({"-u", "-r", c.patch});
    EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
    ExpectOutsideUntouched(inst, outside);
    std::string after = c.after;
    if (after == "gone") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(place))) << place;
    } else if (after == "link") {
      EXPECT_TRUE(fs::is_symlink(place)) << place;
      EXPECT_EQ(fs::read_symlink(place).string(), aim);
    } else {
      EXPECT_FALSE(fs::is_symlink(place)) << place;
      EXPECT_EQ(support::ReadFile(place), after.substr(5));
    }
  }
}

// A second name of a root-only file in the installation (a hard link, which
// a system without protected hard links lets its owner make): the restore
// gives the name a file of its own and leaves the other name's content.
TEST(AttackLinks, ARestoreOverAHardLinkLeavesTheOtherName) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  LayLinkSample(&inst);
  Outside outside = MakeOutside(inst);
  std::string place = inst.installDir() + "/templates/daily.tpl";
  fs::remove(place);
  fs::create_hard_link(outside.victim, place);

  RunResult run = inst.Run({"-u", "-r", "FIX_102"});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(support::ReadFile(outside.victim), VICTIM_BYTES);
  EXPECT_EQ(support::ReadFile(place), "tpl v1");
}

// The message names the link that stands on the way, not only the file.
TEST(AttackLinks, ALinkOnTheWayIsNamed) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  LayLinkSample(&inst);
  Outside outside = MakeOutside(inst);
  std::string bin = inst.installDir() + "/bin";
  AsAttacker("mv '" + bin + "' '" + bin + ".mine' && ln -s '" + outside.vault + "' '" + bin + "'");

  RunResult run = inst.Run({"-u", "-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_NE(run.out.find("lies beyond the link `" + bin + "', which is not followed; refused."),
            std::string::npos)
      << run.out;
}

// The number of the platform call that writes the manifest back, in a
// traced run of a tree laid out like inst: a crash there leaves every file
// change of the run for the next start to undo.
uint64_t WriteBackCall() {
  Installation probe;
  LayLinkSample(&probe);
  std::string trace = probe.root() + "/trace";
  RunResult run = probe.Run({"-u", "-r", "FIX_7"}, {{"QUORVEL_FAULT_TRACE", trace}});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  for (const support::SeamCall& call : support::ReadSeamTrace(trace)) {
    if (call.operation == "replace" && call.path.find(".manifest.hive") != std::string::npos)
      return call.number;
  }
  ADD_FAILURE() << "no write-back in the trace:\n" << support::ReadFile(trace);
  return 0;
}

// A run dies after it changed the tree; the attacker then puts a link to a
// root directory where the changed file's directory was. The next start's
// undo must not reach through it: the root directory keeps its own file.
// What it can't put back is named with who could have taken it away; a
// listing goes on and says a recovery is pending, a removal stops (exit 7),
// and -a accepts the loss and settles the journal, after which starts are
// plain again.
TEST(AttackLinks, TheUndoOfADeadRunDoesNotFollowALinkPlantedSince) {
  REQUIRE_ATTACK_SETTING();
  uint64_t writeBack = WriteBackCall();
  ASSERT_NE(writeBack, 0u);
  Installation inst;
  LayLinkSample(&inst);
  Outside outside = MakeOutside(inst);
  RunResult died = inst.Run({"-u", "-r", "FIX_7"}, {{"QUORVEL_FAULT_AT", std::to_string(writeBack)},
                                              {"QUORVEL_FAULT_ERROR", "crash"}});
  ASSERT_NE(died.exitCode, 0) << Describe(died);
  std::string bin = inst.installDir() + "/bin";
  AsAttacker("mv '" + bin + "' '" + bin + ".mine' && ln -s '" + outside.vault + "' '" + bin + "'");

  RunResult next = inst.Run({"-l", "FIX"});
  EXPECT_NE(next.out.find("Finishing the rollback of an interrupted removal"), std::string::npos)
      << Describe(next);
  EXPECT_EQ(next.exitCode, 0) << Describe(next);
  EXPECT_NE(next.out.find("A recovery is pending"), std::string::npos) << next.out;
  EXPECT_NE(next.out.find("FIX_7"), std::string::npos) << next.out;
  RunResult removal = inst.Run({"-u", "-r", "FIX_7"});
  EXPECT_EQ(removal.exitCode, 7) << Describe(removal);
  EXPECT_NE(removal.out.find("Another account could have changed it: `" + inst.installDir() +
                             "' is owned by uid 65534."),
            std::string::npos)
      << removal.out;
  ExpectOutsideUntouched(inst, outside);
  EXPECT_TRUE(fs::is_symlink(bin));

  std::string result = inst.root() + "/result.json";
  RunResult accepted = inst.Run({"-a", "-j", result, "-l", "FIX"});
  EXPECT_EQ(accepted.exitCode, 0) << Describe(accepted);
  EXPECT_NE(accepted.out.find("Accepted (-a): `" + bin + "/agent.exe' stays as it is now."),
            std::string::npos)
      << accepted.out;
  EXPECT_NE(support::ReadText(result).find("\"losses_accepted\": [\"" + bin + "/agent.exe\""),
            std::string::npos)
      << support::ReadText(result);
  RunResult after = inst.Run({"-l", "FIX"});
  EXPECT_EQ(after.exitCode, 0) << Describe(after);
  EXPECT_EQ(after.out.find("rollback"), std::string::npos) << after.out;
  ExpectOutsideUntouched(inst, outside);
}

}  // namespace
