// The result (-j) and the install log (-g) of a root removal outside the
// installation, in directories whose way the installation's owner (another
// uid, through setpriv) may control. Judged by outcome: nothing written
// where another account could have led it. These run only inside
// tests/sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "attack/attacker.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/sample_installation.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace {

using attack::AsAttacker;
using attack::AsRoot;
using attack::ATTACKER;
using attack::GiveToAttacker;
using attack::kOwner;
using attack::OutsideDir;
using support::Describe;
using support::Installation;
using support::RunResult;

// The sample, its installation and backups the attacker's.
void LayAttackersSample(Installation* inst) {
  support::LaySample(inst);
  GiveToAttacker(*inst);
}

struct WrittenFileCase {
  const char* name;
  const char* option;  // "-j" or "-g"
  // The directory: its mode and owner, and whether a file of the attacker's
  // is there under the name first.
  const char* mode;
  bool attackerOwnsDir;
  bool attackerFileThere;
  bool written;
};

// The result and the log outside the installation: written only in a
// directory no other account can change, or in a sticky one when the file
// is root's own; refused with a warning otherwise, and nothing written.
TEST(AttackResultAndLog, TheResultAndTheLogAreWrittenOnlyWhereOthersCannotChangeThem) {
  REQUIRE_ATTACK_SETTING();
  const std::vector<WrittenFileCase> cases = {
      {"result in the owner's directory", "-j", "0755", true, false, false},
      {"log in the owner's directory", "-g", "0755", true, false, false},
      {"result in a sticky directory", "-j", "1777", false, false, true},
      {"log in a sticky directory", "-g", "1777", false, false, true},
      {"result over the owner's file in a sticky directory", "-j", "1777", false, true, false},
      {"log in the owner's file in a sticky directory", "-g", "1777", false, true, false},
      {"result in a directory others may write", "-j", "0777", false, false, false},
      {"result in root's directory", "-j", "0755", false, false, true},
  };
  for (const WrittenFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    LayAttackersSample(&inst);
    std::string dir = OutsideDir(inst, "out", c.mode, c.attackerOwnsDir ? kOwner : "root");
    std::string file = dir + "/written";
    if (c.attackerFileThere) AsAttacker("printf 'mine\\n' > '" + file + "'");

    RunResult run = inst.Run({"-u", c.option, file, "-r", "FIX_7"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(support::ReadText(inst.installDir() + "/bin/agent.exe"), "agent v1");
    if (c.written) {
      EXPECT_NE(
          support::ReadText(file).find(c.option == std::string("-j") ? "\"outcome\"" : "FIX_7"),
          std::string::npos);
      continue;
    }
    std::string what = c.option == std::string("-j") ? "the result file" : "the install log";
    EXPECT_NE((run.out + run.err)
                  .find("Not writing " + what + " `" + file + "', since others could change it: "),
              std::string::npos)
        << Describe(run);
    EXPECT_EQ(support::FileExists(file) ? support::ReadText(file) : "",
              c.attackerFileThere ? "mine\n" : "");
  }
}

// A link on the way to the result or the log, in a directory of root's: no
// component is followed, so nothing is written where the link leads.
TEST(AttackResultAndLog, NoLinkOnTheWayToTheResultOrTheLogIsFollowed) {
  REQUIRE_ATTACK_SETTING();
  for (const char* option : {"-j", "-g"}) {
    SCOPED_TRACE(option);
    Installation inst;
    LayAttackersSample(&inst);
    std::string vault = OutsideDir(inst, "vault", "0700", "root");
    ASSERT_TRUE(support::WriteFile(vault + "/written", "root only\n"));
    support::TreeSnapshot before = support::TreeSnapshot::Of(vault);
    std::string dir = OutsideDir(inst, "out", "0755", "root");
    fs::create_directory_symlink(vault, dir + "/link");

    RunResult run = inst.Run({"-u", option, dir + "/link/written", "-r", "FIX_7"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(support::SameTree(before, support::TreeSnapshot::Of(vault)));
  }
}

}  // namespace
