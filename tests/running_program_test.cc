// Removals that meet a program running from the installation: Windows lets
// such a file be renamed but neither written nor deleted while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/file_io.h"
#include "support/holder_process.h"
#include "support/installation.h"
#include "support/restart_guard.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using support::Describe;
using support::Installation;
using support::RunResult;

constexpr char kRestartNotice[] = "A restart is needed to finish the removal.\n";

std::string LastLine(const std::string& out) {
  size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
  size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 1);
}

// Starts a copy of the holder program at relative inside the installation.
bool StartRunning(const Installation& inst, const std::string& relative,
                  support::HolderProcess* holder) {
  std::string program = support::JoinPath(inst.installDir(), relative);
  if (!support::CopyProgram(support::BinPath("holder"), program)) return false;
  return holder->Start(program, "run", "");
}

// The removal deletes bin/agent.exe while it runs: the preview foresees the
// restart; the run commits, the program is deleted at the next restart from
// beside its old place, the restart notice is the last line, and nothing is
// left in TMP.
TEST(RunningProgram, ADeletedRunningProgramGoesAtTheNextRestart) {
  if (!support::OnWindows()) GTEST_SKIP() << "Linux deletes a running program's file at once";
  support::RestartGuard restart;
  Installation inst;
  support::LaySample(&inst);
  std::string aside = support::JoinPath(inst.installDir(), "bin/agent.exeX");
  {
    support::HolderProcess holder;
    ASSERT_TRUE(StartRunning(inst, "bin/agent.exe", &holder)) << holder.error();
    RunResult preview = inst.Run({"-n", "-r", "FIX_7"});
    EXPECT_NE(preview.out.find("A restart would be needed to finish the removal.\n"),
              std::string::npos)
        << preview.out;
    support::TempDir results("running-result");
    std::string result = results.Path("result.json");
    // A fleet tool that asks for installer codes learns of the restart from 3010.
    RunResult run = inst.Run({"-x", "-j", result, "-r", "FIX_7"});
    ASSERT_EQ(run.exitCode, 3010) << Describe(run);
    EXPECT_EQ(LastLine(run.out), kRestartNotice) << run.out;
    // The line that names the program's new name is the install log's, even
    // though the journal has ended when it is written.
    EXPECT_EQ(run.err.find("LOG: "), std::string::npos) << run.err;
    EXPECT_NE(inst.Log().find("agent.exe is held; the restart deletes it as " + aside),
              std::string::npos)
        << inst.Log();
    EXPECT_TRUE(inst.TmpEntries().empty());
    // Scripts learn of the restart's work from the result, not the console.
    std::string json = support::ReadText(result);
    EXPECT_NE(json.find("agent.exeX\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"restart_required\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"exit_code\": 3010"), std::string::npos) << json;
    EXPECT_EQ(support::ReadText(support::JoinPath(inst.installDir(), "bin/agent.exe")), "agent v1");
    EXPECT_TRUE(support::FileExists(aside));
    std::string locked = support::ReadText(inst.installDir() + support::Separator() + "InstallOXR" +
                                           support::Separator() + "locked.log");
    EXPECT_NE(locked.find("Delete: "), std::string::npos) << locked;
    EXPECT_NE(locked.find("agent.exeX\n"), std::string::npos) << locked;
  }
  support::SimulateRestart(inst.systemDir());
  EXPECT_FALSE(support::FileExists(aside));
}

// A running program that an archive restores is moved aside for the new
// file; a damaged archive later fails the run, and the undo renames the
// program back while it still runs: exit 5, the tree as before.
TEST(RunningProgram, AProgramMovedAsideIsRenamedBackByTheUndo) {
  support::RestartGuard restart;
  Installation inst;
  // held goes from revision 3 to 2: its older archive (1) restores
  // bin/helper.exe first, then its own (2) is damaged.
  support::LaySample(&inst, "", ".FIX_9\n..Uses\n...held=3\n",
                     ".held\n..CurrentRevision=3\n..Revisions\n...1\n...2\n...3\n");
  inst.AddArchive("held", 1, {{"bin/helper.exe", "helper v1"}});
  inst.AddDamagedArchive("held", 2);
  support::HolderProcess holder;
  ASSERT_TRUE(StartRunning(inst, "bin/helper.exe", &holder)) << holder.error();
  support::TreeSnapshot before = inst.Snapshot();
  RunResult run = inst.Run({"-r", "FIX_9"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_EQ(run.out.find("Could not restore"), std::string::npos) << run.out;
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
  EXPECT_TRUE(inst.TmpEntries().empty());
  RunResult listing = inst.Run({});
  EXPECT_EQ(listing.exitCode, 0) << Describe(listing);
}

}  // namespace

namespace {

// A file held with share mode 0 can be neither read, saved, written nor
// deleted: the run rolls back, and a line of its own names the file with
// the error, whether the run had to delete it or to restore it.
TEST(RunningProgram, AFileThatCannotBeSavedIsNamed) {
  if (!support::OnWindows()) GTEST_SKIP() << "Linux files know no share modes";
  struct Case {
    const char* held;
    const char* line;
  };
  for (const Case& c : {Case{"bin/agent.exe", "Failed to delete "},
                        Case{"bin/helper.exe", "Failed to write to "}}) {
    SCOPED_TRACE(c.held);
    Installation inst;
    // held restores bin/helper.exe from its archive without deleting it
    // first; FIX_7 deletes bin/agent.exe before it restores it.
    support::LaySample(&inst, "", ".FIX_9\n..Uses\n...held=2\n",
                       ".held\n..CurrentRevision=2\n..Revisions\n...1\n...2\n");
    inst.AddFiles({{"bin/helper.exe", "helper v2"}});
    inst.AddArchive("held", 1, {{"bin/helper.exe", "helper v1"}});
    std::string held = support::JoinPath(inst.installDir(), c.held);
    support::HolderProcess holder;
    ASSERT_TRUE(holder.Start("", "open", held)) << holder.error();
    support::TreeSnapshot before = inst.Snapshot();
    RunResult run = inst.Run({"-r", std::string(c.held) == "bin/agent.exe" ? "FIX_7" : "FIX_9"});
    EXPECT_EQ(run.exitCode, 5) << Describe(run);
    EXPECT_NE(run.out.find("\n" + std::string(c.line) + held + " (error 13: Permission denied)\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
  }
}

}  // namespace
