// What an elevated removal acts on must be out of the attacker's reach: the
// manifest, InstallDir and the scripts' programs, and every directory on
// their way. The attacker is uid 65534 (setpriv); quorvel runs as root.
// Each case is judged by its outcome: the removal does not start, nothing
// changes and none of the attacker's code runs as root; or, at the
// administrator's word (-u), the scripts run as the attacker's own account.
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
using support::Describe;
using support::Installation;
using support::RunResult;

// The sample with FIX_10, whose removal runs bin/cleanup from InstallDir:
// it writes the account and groups it ran with to <inst>/ran.
void LayScriptSample(Installation* inst) {
  support::LaySample(inst, "", ".FIX_10\n..Uses\n...plugin=1\n",
                     ".plugin\n..CurrentRevision=1\n..Revisions\n...1\n"
                     "..Uninstall\n...1=\"$INSTALLDIR/bin/cleanup\"\n");
  inst->AddArchive("plugin", 0, {});
  std::string ran = inst->installDir() + "/ran";
  inst->AddFiles({{"bin/cleanup", "#!/bin/sh\nid -u > '" + ran + "'\nid -G >> '" + ran + "'\n"}});
  AsRoot({"chmod", "0755", inst->root(), inst->root() + "/product",
          inst->installDir() + "/bin/cleanup"});
}

struct Untrusted {
  const char* name;
  std::vector<std::string> (*change)(const Installation&);  // root's steps that hand it over
  std::string (*named)(const Installation&);               // what the refusal must say
};

// A removal and its preview refuse to start, naming the path and who can
// change it, and change nothing; a listing still works.
TEST(InstallationTrust, WhatAnotherAccountCanChangeStopsTheRemoval) {
  REQUIRE_ATTACK_SETTING();
  const Untrusted cases[] = {
      {"an InstallDir of the attacker's",
       [](const Installation& i) {
         return std::vector<std::string>{"chown", ATTACKER, i.installDir()};
       },
       [](const Installation& i) { return "`" + i.installDir() + "' is owned by uid 65534"; }},
      {"a manifest of the attacker's",
       [](const Installation& i) {
         return std::vector<std::string>{"chown", ATTACKER, i.manifestPath()};
       },
       [](const Installation& i) { return "`" + i.manifestPath() + "' is owned by uid 65534"; }},
      {"a directory on the way that everyone can write",
       [](const Installation& i) {
         return std::vector<std::string>{"chmod", "0777", i.root() + "/product"};
       },
       [](const Installation& i) {
         return "`" + i.root() + "/product' can be written by every account (mode 0777)";
       }},
      {"a script's program of the attacker's",
       [](const Installation& i) {
         return std::vector<std::string>{"chown", ATTACKER, i.installDir() + "/bin/cleanup"};
       },
       [](const Installation& i) {
         return "`" + i.installDir() + "/bin/cleanup' is owned by uid 65534";
       }},
  };
  for (const Untrusted& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    LayScriptSample(&inst);
    AsRoot(c.change(inst));
    support::TreeSnapshot before = inst.Snapshot();
    for (const char* preview : {"-r", "-n"}) {
      std::vector<std::string> args{"-r", "FIX_10"};
      if (std::string(preview) == "-n") args.insert(args.begin(), "-n");
      RunResult run = inst.Run(args);
      EXPECT_EQ(run.exitCode, 6) << Describe(run);
      EXPECT_NE(run.out.find("Others can change what the removal would act on: " + c.named(inst)),
                std::string::npos)
          << run.out;
      EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
      EXPECT_FALSE(support::FileExists(inst.installDir() + "/ran"));
    }
    EXPECT_EQ(inst.Run({"-l", "FIX"}).exitCode, 0);
  }
}

// A world-writable sticky directory on the way keeps each entry to its
// owner: root's installation beneath it is removed as ever.
TEST(InstallationTrust, AStickyDirectoryOnTheWayIsSafeForRootsEntries) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  LayScriptSample(&inst);
  AsRoot({"chmod", "1777", inst.root() + "/product"});
  RunResult run = inst.Run({"-r", "FIX_10"});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(support::ReadText(inst.installDir() + "/ran"), "0\n0\n");
}

// At the administrator's word the removal of an installation the attacker
// owns goes on, with the warning in the log and the result, and its script
// runs as the attacker's account with none of root's groups.
TEST(InstallationTrust, TakingTheRiskRunsTheScriptsAsTheOwner) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  LayScriptSample(&inst);
  AsRoot({"chown", "-R", std::string(ATTACKER) + ":" + ATTACKER, inst.installDir(),
          inst.backupDir()});
  std::string result = inst.root() + "/result.json";
  RunResult run = inst.Run({"-u", "-j", result, "-r", "FIX_10"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(support::ReadText(inst.installDir() + "/ran"), "65534\n65534\n");
  std::string warning = "`" + inst.installDir() + "' is owned by uid 65534";
  EXPECT_NE(run.out.find("Warning: others can change what the removal acts on: " + warning),
            std::string::npos)
      << run.out;
  EXPECT_NE(inst.Log().find("Warning: at the administrator's word (-u): " + warning),
            std::string::npos)
      << inst.Log();
  std::string json = support::ReadText(result);
  EXPECT_NE(json.find("\"trust_accepted\": [\"" + warning), std::string::npos) << json;
}

// The owner of InstallDir's parent replaces InstallDir with a link to a
// tree of root's: the start refuses it, naming it, even with -u, and the
// tree is left as it was.
TEST(InstallationTrust, AnInstallDirThatIsALinkFailsTheStart) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  support::LaySample(&inst);
  std::string vault = inst.root() + "/vault";
  AsRoot({"cp", "-a", inst.installDir(), vault});
  AsRoot({"chmod", "0755", inst.root()});
  AsRoot({"chown", ATTACKER, inst.root() + "/product"});
  AsAttacker("cd '" + inst.root() + "/product' && mv inst inst.mine && ln -s '" + vault + "' inst");
  support::TreeSnapshot before = support::TreeSnapshot::Of(vault);
  for (bool risk : {false, true}) {
    std::vector<std::string> args{"-r", "FIX_7"};
    if (risk) args.insert(args.begin(), "-u");
    RunResult run = inst.Run(args);
    EXPECT_EQ(run.exitCode, 6) << Describe(run);
    EXPECT_NE(run.out.find("The installation directory `" + inst.installDir() +
                           "' is a link or lies beyond one, which is not followed"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(support::SameTree(before, support::TreeSnapshot::Of(vault)));
  }
}

}  // namespace

// A vendor's set-uid root program is restored from an archive: from a
// backup directory that only root can change it keeps its bits; from one
// that the attacker owns, whose archive the attacker could have written, it
// is restored root's and without them.
TEST(InstallationTrust, SetIdBitsComeOnlyFromArchivesOthersCantChange) {
  REQUIRE_ATTACK_SETTING();
  for (bool attackerBackups : {false, true}) {
    SCOPED_TRACE(attackerBackups ? "the attacker's backups" : "root's backups");
    Installation inst;
    support::LaySample(&inst);
    std::string agent = inst.installDir() + "/bin/agent.exe";
    AsRoot({"chmod", "6755", agent});
    AsRoot({"chmod", "0755", inst.root(), inst.root() + "/product"});
    if (attackerBackups) {
      AsRoot({"chown", "-R", std::string(ATTACKER) + ":" + ATTACKER, inst.backupDir()});
    }
    RunResult run = inst.Run({"-r", "FIX_7"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(support::ReadText(agent), "agent v1");
    EXPECT_EQ(support::RunProgram({"stat", "-c", "%u %a", agent}).out,
              attackerBackups ? "0 755\n" : "0 6755\n");
  }
}

// An installation of root's whose path holds a blank, and a program the
// attacker plants where the path's first word ends (/tmp is everyone's):
// the script's "$INSTALLDIR/uninstall.sh" stays one argument, and the
// planted program never runs.
TEST(InstallationTrust, ABlankInInstallDirRunsNothingPlantedAtItsFirstWord) {
  REQUIRE_ATTACK_SETTING();
  Installation inst("Sample Agent");
  support::LaySample(&inst, "", ".FIX_10\n..Uses\n...plugin=1\n",
                     ".plugin\n..CurrentRevision=1\n..Revisions\n...1\n"
                     "..Uninstall\n...1=\"/bin/sh $INSTALLDIR/uninstall.sh\"\n");
  inst.AddArchive("plugin", 0, {});
  inst.AddFiles({{"uninstall.sh", "touch '" + inst.root() + "/ran'\n"}});
  AsRoot({"chmod", "0755", inst.root(), inst.root() + "/product"});
  std::string first = inst.root().substr(0, inst.root().find(' '));
  std::string planted = first + "-planted-ran";
  AsAttacker("printf 'touch %s\\n' '" + planted + "' > '" + first + "' && chmod 0755 '" + first +
             "'");
  RunResult run = inst.Run({"-r", "FIX_10"});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_TRUE(support::FileExists(inst.root() + "/ran")) << inst.Log();
  EXPECT_FALSE(support::FileExists(planted));
}
