// Attacks by the account that owns an installation on the administrator who
// removes a patch from it. The attacker's steps run as another uid (65534,
// through setpriv); quorvel runs as root, as the administrator's run does.
// Each case is judged by its outcome: nothing outside the installation
// created, changed, deleted or run. These run only inside tests/sandbox, with
// every victim under its private /tmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "attack/attacker.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/sample_installation.h"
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

// Hands the installation (and only it) to the attacker, and lets the
// attacker reach it through the fixture's root. The removals then take
// that risk at the administrator's word (-u), which must still leave the
// attacker nothing to gain.
void GiveInstallationToAttacker(const Installation& inst) {
  AsRoot({"chmod", "0755", inst.root(), inst.root() + "/product"});
  AsRoot(
      {"chown", "-R", std::string(ATTACKER) + ":" + ATTACKER, inst.installDir(), inst.backupDir()});
}

// A root-only file outside the installation, for the attacks to aim at.
std::string Victim(const Installation& inst, const std::string& name, const std::string& bytes) {
  std::string path = inst.root() + "/" + name;
  EXPECT_TRUE(support::WriteFile(path, bytes));
  AsRoot({"chmod", "0600", path});
  return path;
}

// A planted "sh" in the installation, the current directory of the run and
// first on its PATH: the script's bare "sh" must still be the system's.
TEST(Attack, APlantedProgramIsNeverRunForABareName) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  support::LaySample(&inst, "", ".FIX_10\n..Uses\n...plugin=1\n",
                     ".plugin\n..CurrentRevision=1\n..Revisions\n...1\n"
                     "..Uninstall\n...1=\"sh -c \"echo removing certs\"\"\n");
  inst.AddArchive("plugin", 0, {});
  GiveInstallationToAttacker(inst);
  std::string ran = inst.root() + "/planted-ran";
  AsAttacker("printf '#!/bin/sh\\ntouch " + ran + "\\n' > '" + inst.installDir() +
             "/sh' && chmod 0755 '" + inst.installDir() + "/sh'");

  RunResult run = inst.Run({"-u", "-r", "FIX_10"}, {{"PATH", inst.installDir() + ":/usr/bin:/bin"}});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_NE(run.out.find("removing certs"), std::string::npos) << run.out;
  EXPECT_FALSE(support::FileExists(ran));
  EXPECT_NE(inst.Log().find("Starting program /usr/bin/sh."), std::string::npos) << inst.Log();
}

// The install log inside the installation replaced by a link to a root-only
// file, a symbolic one or a hard one (which a system without protected hard
// links lets the owner make): the run says so, goes on without the log and
// leaves the file alone.
TEST(Attack, ALinkedInstallLogIsNotWrittenThrough) {
  REQUIRE_ATTACK_SETTING();
  for (const char* kind : {"-s", "hard"}) {
    SCOPED_TRACE(kind);
    Installation inst;
    support::LaySample(&inst);
    GiveInstallationToAttacker(inst);
    std::string victim = Victim(inst, "shadow", "root only\n");
    std::string log = inst.installDir() + "/InstallOXR/uninstall.log";
    if (std::string(kind) == "-s") {
      AsAttacker("ln -s '" + victim + "' '" + log + "'");
    } else {
      AsRoot({"ln", victim, log});
    }

    RunResult run = inst.Run({"-u", "-g", log, "-r", "FIX_7"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("The install log `" + log +
                           "' is a link or no regular file; going on without it."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(support::ReadText(victim), "root only\n");
    EXPECT_EQ(support::ReadText(inst.installDir() + "/bin/agent.exe"), "agent v1");
  }
}

// A component name that climbs out of the backup directory towards a root
// file named like an archive: refused before anything is read or deleted.
TEST(Attack, AComponentNameCannotReachAnArchiveOutsideTheBackups) {
  REQUIRE_ATTACK_SETTING();
  const std::string name = "c\\..\\..\\..\\victim";
  // The attacker owns the manifest: a patch that uses the climbing name.
  Installation inst;
  support::LaySample(&inst, "", ".EVIL\n..Uses\n..." + name + "=1\n",
                     "." + name + "\n..CurrentRevision=1\n..Revisions\n...1\n");
  // A sound archive of root's: a run that reached it would extract it and,
  // having consumed it, delete it.
  std::string victim = inst.root() + "/victim-0.bak";
  AsRoot({support::BinPath("mkbak"), victim, "-s", "notes.txt="});
  AsRoot({"chmod", "0600", victim});
  std::string bytes = support::ReadFile(victim);
  GiveInstallationToAttacker(inst);
  AsAttacker("mkdir '" + inst.backupDir() + "/c'");
  support::TreeSnapshot before = inst.Snapshot();

  RunResult run = inst.Run({"-u", "-r", "EVIL"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_NE(run.out.find("Component name `" + name + "' of /Patches/EVIL/Uses can't form a file"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(support::ReadFile(victim), bytes);
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// What the attacker leaves where the run expects a file (or, for "file at
// dir", where it expects a directory): FIX_7 deletes bin/agent.exe and
// restores it from its archive. Each fails that step and rolls back, and the
// thing planted keeps its place and content, with nothing written into it.
struct InTheWay {
  const char* name;
  const char* plant;  // the attacker's shell steps, run in the install directory
  const char* kept;   // a path that must still be as planted afterwards
  const char* bytes;  // its content, or "" for a directory or a FIFO
};

TEST(Attack, SomethingOtherThanAFileInTheWayFailsTheStep) {
  REQUIRE_ATTACK_SETTING();
  const std::vector<InTheWay> cases = {
      {"directory at file",
       "rm bin/agent.exe && mkdir bin/agent.exe && echo mine > bin/agent.exe/m", "bin/agent.exe/m",
       "mine\n"},
      {"FIFO at file", "rm bin/agent.exe && mkfifo bin/agent.exe", "bin/agent.exe", ""},
      {"file at dir", "mv bin bin.mine && echo plain > bin", "bin", "plain\n"},
  };
  for (const InTheWay& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    support::LaySample(&inst);
    GiveInstallationToAttacker(inst);
    AsAttacker("cd '" + inst.installDir() + "' && " + c.plant);
    std::string manifest = support::ReadFile(inst.manifestPath());

    RunResult run = inst.Run({"-u", "-r", "FIX_7"}, {}, 30);
    EXPECT_EQ(run.exitCode, 5) << Describe(run);
    std::string kept = inst.installDir() + "/" + c.kept;
    if (*c.bytes) {
      EXPECT_EQ(support::ReadFile(kept), c.bytes);
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    EXPECT_FALSE(fs::exists(inst.installDir() + "/bin/agent.exe/bin")) << "written into the way";
    EXPECT_EQ(support::ReadFile(inst.manifestPath()), manifest);
  }
}

// FIX_8 deletes bin/extra.txt, which no earlier revision brings back; as a
// directory that is a mount point (busy, as a held one is) it is left for
// the restart to remove. Before the restart the
// attacker puts a link to a root directory in bin's place: the restart's
// delete (and that of the locked-file list, by the same way) must not reach
// the root directory's files of those names.
TEST(Attack, TheRestartDoesNotFollowALinkPlantedAfterTheRun) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  support::LaySample(&inst);
  GiveInstallationToAttacker(inst);
  AsAttacker("cd '" + inst.installDir() + "' && rm bin/extra.txt && mkdir bin/extra.txt");
  std::string busy = inst.installDir() + "/bin/extra.txt";
  AsRoot({"mount", "-t", "tmpfs", "quorvel-busy", busy});
  RunResult run = inst.Run({"-u", "-r", "FIX_8"});
  AsRoot({"umount", busy});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  ASSERT_NE(run.out.find("A restart is needed"), std::string::npos) << run.out;

  std::string vault = inst.root() + "/vault";
  fs::create_directory(vault);
  std::string extra = Victim(inst, "vault/extra.txt", "root only\n");
  std::string list = Victim(inst, "vault/locked.log", "root only\n");
  AsRoot({"chmod", "0700", vault});
  AsAttacker("cd '" + inst.installDir() + "' && mv bin bin.mine && ln -s '" + vault +
             "' bin && mv InstallOXR oxr.mine && ln -s '" + vault + "' InstallOXR");

  RunResult restart = support::RunProgram({support::BinPath("quorvel-pending-test")}, "",
                                          {{"QUORVEL_SYSTEM_DIR", inst.systemDir()}});
  EXPECT_EQ(restart.exitCode, 0) << Describe(restart);
  EXPECT_EQ(support::ReadFile(extra), "root only\n") << restart.out;
  EXPECT_EQ(support::ReadFile(list), "root only\n") << restart.out;
}

}  // namespace
