// The preview -n: it goes through the removal as a run does and changes
// nothing, and its plan names the same steps, in the same order, as the
// install log of the real run that follows it on the same installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/file_io.h"
#include "support/holder_process.h"
#include "support/installation.h"
#include "support/registry_fixture.h"
#include "support/restart_guard.h"
#include "support/run_program.h"
#include "support/sample_installation.h"
#include "support/standin_product.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace {

using support::Describe;
using support::RunResult;
using support::TreeSnapshot;

// One kind of step: the plan's line and the run's log line, with the same
// captures in the same order.
struct StepForm {
  const char* plan;
  const char* log;
};

const StepForm kSteps[] = {
    {"Would uninstall `(.*)':", "Uninstalling: (.*)"},
    {"Would stop service `(.*)'\\.", "(.*) is running as a service\\. Stopping\\.\\.\\."},
    {"Would downgrade component `(.*)' rev (-?\\d+) to rev (-?\\d+)\\.",
     "Downgrading component `(.*)' rev (-?\\d+) to rev (-?\\d+)\\."},
    {"Would deregister inactive revision (\\d+) of component `(.*)'\\.",
     "Deregistering inactive revision (\\d+) of component `(.*)'\\."},
    {"Would delete `(.*)'\\.", "Deleting: (.*)"},
    {"Would delete it at the next restart instead\\.", "Add Registry entry to remove on reboot\\."},
    {"Would restore (\\S+) revision (\\d+) from backups to `(.*)'\\.",
     "Restoring (\\S+) revision (\\d+) from backups to: (.*)"},
    {"Would restore archive `(.*)' \\((\\d+) members?, (\\d+) bytes\\)\\.",
     "Extracting archive (.*) \\((\\d+) members?, (\\d+) bytes\\)"},
    {"Would run the (\\S+) scripts of (\\S+) from (.*):",
     "Executing (\\S+) scripts for (\\S+) from (.*)"},
    {"Would run `(.*)' in directory (.*)\\.", "Executing script (.*) in directory (.*)\\."},
    {"Would start program `(.*)'\\.", "Starting program (.*)\\."},
    {"Would find no program for it in the system's program directories \\(win32 error (\\d+): "
     "[^)]+\\)\\.",
     "No program for it in the system's program directories \\(win32 error (\\d+): [^)]+\\)\\."},
    {"Would remove the last patch against component (.*)\\.",
     "Removing last patch against component (.*)"},
    {"Would remove Win32 Uninstall key `(.*)'\\.", "Removing Win32 Uninstall key: (.*)"},
    {"Would remove patch `(.*)'\\.", "Successfully removed patch `(.*)'\\."},
    {"Would restart service `(.*)'\\.", "Restarting (.*) service\\."},
    {"The removal would fail; a run would roll every change back\\.",
     "Patch removal failed - commencing rollback"},
    {"A restart would be needed to finish the removal\\.",
     "A restart is needed to finish the removal\\."},
};

// The steps that lines show, each as its kind and captures; a plan line that
// starts with "Would" and matches no kind is a step of its own ("?" + line),
// so that a step missing from the table cannot pass unseen.
std::vector<std::string> Steps(const std::string& text, bool plan) {
  static const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[.\] )");
  std::vector<std::string> steps;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = std::regex_replace(line, stamp, "");
    bool matched = false;
    for (size_t kind = 0; kind < std::size(kSteps) && !matched; ++kind) {
      std::smatch match;
      if (!std::regex_match(line, match, std::regex(plan ? kSteps[kind].plan : kSteps[kind].log)))
        continue;
      std::string step = std::to_string(kind);
      for (size_t i = 1; i < match.size(); ++i) step += "|" + match[i].str();
      steps.push_back(step);
      matched = true;
    }
    if (!matched && plan && line.rfind("Would", 0) == 0) steps.push_back("?" + line);
  }
  return steps;
}

// An installation to preview and then remove: how to run quorvel on it, the
// directory that holds all of it (system directory and registry file
// included) and its install log.
struct Target {
  std::function<RunResult(std::vector<std::string>)> run;
  std::string root;
  std::string log;
};

// Previews args, checks that nothing changed, runs them for real and checks
// that the plan's steps are the log's, line by line; both exit with exitCode.
// Returns the real run.
RunResult PreviewThenRun(const Target& target, std::vector<std::string> args, int exitCode) {
  TreeSnapshot before = TreeSnapshot::Of(target.root);
  std::vector<std::string> previewArgs = args;
  previewArgs.insert(previewArgs.begin(), "-n");
  RunResult preview = target.run(previewArgs);
  EXPECT_EQ(preview.exitCode, exitCode) << Describe(preview);
  EXPECT_TRUE(support::SameTree(before, TreeSnapshot::Of(target.root)));
  EXPECT_EQ(preview.err, "");
  std::string summary = exitCode == 0 ? "would succeed; nothing was changed.\n"
                                      : "would fail; nothing was changed.\n";
  EXPECT_TRUE(preview.out.size() >= summary.size() &&
              preview.out.compare(preview.out.size() - summary.size(), summary.size(), summary) ==
                  0)
      << preview.out;

  RunResult run = target.run(args);
  EXPECT_EQ(run.exitCode, exitCode) << Describe(run);
  // One member is "1 member", in the plan and in the log alike.
  for (const std::string& text : {preview.out, support::ReadText(target.log)}) {
    EXPECT_EQ(text.find("(1 members"), std::string::npos) << text;
  }
  std::vector<std::string> plan = Steps(preview.out, true);
  EXPECT_FALSE(plan.empty()) << preview.out;
  EXPECT_EQ(plan, Steps(support::ReadText(target.log), false)) << preview.out;
  return run;
}

Target TargetOf(const support::Installation& inst) {
  return {[&inst](std::vector<std::string> args) { return inst.Run(std::move(args)); }, inst.root(),
          inst.logPath()};
}

// The sample installation that the demo shows, removing FIX_102.
TEST(Preview, PlansTheRemovalOfTheSample) {
  support::TempDir dir("preview");
  support::SampleInstallation sample;
  ASSERT_TRUE(support::LaySampleInstallation(dir.Path("sample"), &sample));
  std::string log = dir.Path("uninstall.log");
  support::EnvAdditions env = {{"TMP", dir.Path("sample")},
                               {"QUORVEL_SYSTEM_DIR", dir.Path("sys")}};
  Target target{[&](std::vector<std::string> args) {
                  args.insert(args.begin(),
                              {support::BinPath("quorvel-test"), "-m", sample.manifest, "-g", log});
                  return support::RunProgram(args, sample.installDir, env);
                },
                dir.path(), log};
  PreviewThenRun(target, {"-r", "FIX_102"}, 0);
}

// The last patch of a component with uninstall scripts: the preview names
// each command line as the run would start it, and the absolute program it
// would start, and starts none.
TEST(Preview, NamesTheScriptsItWouldRun) {
  support::Installation inst;
  std::string record = inst.root() + support::Separator() + "record.txt";
  std::string command = "\"" + support::BinPath("probe") + "\" \"" + record + "\" $INSTALLDIR";
  support::LaySample(&inst, "", ".FIX_10\n..Uses\n...plugin=1\n",
                     ".plugin\n..CurrentRevision=1\n..Revisions\n...1\n"
                     "..Uninstall\n...1=\"" +
                         command + "\"\n...2=\"" + command + " second\"\n");
  inst.AddArchive("plugin", 0, {});
  Target target = TargetOf(inst);
  RunResult preview = inst.Run({"-n", "-r", "FIX_10"});
  EXPECT_FALSE(support::FileExists(record)) << preview.out;
  EXPECT_NE(preview.out.find(" \"" + inst.installDir() + "\" second' in directory"),
            std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("Would start program `" + support::BinPath("probe") + "'."),
            std::string::npos)
      << preview.out;
  PreviewThenRun(target, {"-r", "FIX_10"}, 0);
  EXPECT_TRUE(support::FileExists(record));
}

// An archive member with an absolute name outside the installation: the
// preview names its full target under its own heading and counts it in its
// last line; the run that follows logs the write. An absolute name inside
// the installation is not listed.
TEST(Preview, NamesTheMembersOutsideTheInstallation) {
  support::Installation inst;
  support::LaySample(&inst);
  std::string outside = support::JoinPath(inst.root(), "elsewhere/cron.txt");
  std::string inside = support::JoinPath(inst.installDir(), "bin/abs.txt");
  inst.AddArchive("agent", 1,
                  {{"bin/agent.exe", "agent v1"}, {outside, "planted"}, {inside, "inside"}});
  support::TreeSnapshot before = support::TreeSnapshot::Of(inst.root());
  RunResult preview = inst.Run({"-n", "-r", "FIX_7"});
  EXPECT_EQ(preview.exitCode, 0) << Describe(preview);
  EXPECT_NE(preview.out.find("members, " + std::to_string(8 + 7 + 6) +
                             " bytes).\nOutside the installation:\n  " + outside + "\n"),
            std::string::npos)
      << preview.out;
  EXPECT_EQ(preview.out.find(inside), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("Totals:\n"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("\n  1 archive member to write outside the installation\n"),
            std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("Preview: the removal of `FIX_7' would succeed (1 archive member "
                             "outside the installation); nothing was changed.\n"),
            std::string::npos)
      << preview.out;
  EXPECT_TRUE(support::SameTree(before, support::TreeSnapshot::Of(inst.root())));

  RunResult run = inst.Run({"-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_NE(inst.Log().find("Writing outside the installation: " + outside + "\n"),
            std::string::npos)
      << inst.Log();
  EXPECT_EQ(support::ReadText(outside), "planted");
}

// Members with absolute names are judged inside or outside once "." and
// ".." are resolved, with either separator and, on Windows, in any case: a
// name that climbs out of the installation is disclosed by where it
// resolves to, and the run writes it there.
TEST(Preview, JudgesAMemberInsideOnlyAfterItsDotsAreResolved) {
  support::Installation inst;
  support::LaySample(&inst);
  const std::string sep(1, support::OnWindows() ? '\\' : '/');
  std::string dir = inst.installDir();
  auto upper = [](std::string text) {
    for (char& c : text) c = char(toupper(static_cast<unsigned char>(c)));
    return text;
  };
  struct Spelling {
    std::string name;
    std::string outside;  // where it resolves to, empty when inside
  };
  std::vector<Spelling> spellings = {
      {dir + sep + ".." + sep + ".." + sep + "elsewhere" + sep + "a.txt",
       support::JoinPath(inst.root(), "elsewhere/a.txt")},
      {dir + "/bin/../../../elsewhere/b.txt", support::JoinPath(inst.root(), "elsewhere/b.txt")},
      {dir + sep + "." + sep + "bin" + sep + "c.txt", ""},
      {dir + "/bin/../lib/d.txt", ""},
  };
  if (support::OnWindows()) {
    // The system keeps the letters as written.
    spellings.push_back(
        {upper(dir) + "\\..\\..\\elsewhere\\e.txt", upper(inst.root()) + "\\elsewhere\\e.txt"});
    spellings.push_back({upper(dir) + "\\bin\\f.txt", ""});
  }
  support::FileList members = {{"bin/agent.exe", "agent v1"}};
  for (const Spelling& s : spellings) members.push_back({s.name, "member"});
  inst.AddArchive("agent", 1, members);

  RunResult preview = inst.Run({"-n", "-r", "FIX_7"});
  EXPECT_EQ(preview.exitCode, 0) << Describe(preview);
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.name);
    if (s.outside.empty()) {
      EXPECT_EQ(preview.out.find(s.name), std::string::npos) << preview.out;
    } else {
      EXPECT_NE(preview.out.find("\n  " + s.outside + "\n"), std::string::npos) << preview.out;
    }
  }
  RunResult run = inst.Run({"-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.name);
    if (s.outside.empty()) continue;
    EXPECT_NE(inst.Log().find("Writing outside the installation: " + s.outside + "\n"),
              std::string::npos)
        << inst.Log();
    EXPECT_EQ(support::ReadText(s.outside), "member");
  }
}

// A patch whose archive is damaged: the preview really opens it, fails as
// the run fails, and both end with 5.
TEST(Preview, FailsWhereTheRunFails) {
  support::Installation inst;
  support::LaySample(&inst, "", ".FIX_9\n..Uses\n...broken=2\n",
                     ".broken\n..CurrentRevision=2\n..Revisions\n...1\n"
                     "...2\n....Files\n.....1=lib\\broken.dll\n");
  inst.AddFiles({{"lib/broken.dll", "broken v2"}});
  inst.AddDamagedArchive("broken", 1);
  RunResult preview = inst.Run({"-n", "-r", "FIX_9"});
  EXPECT_NE(preview.out.find("opening archive: " + inst.backupDir()), std::string::npos)
      << preview.out;
  TreeSnapshot before = inst.Snapshot();
  PreviewThenRun(TargetOf(inst), {"-r", "FIX_9"}, 5);
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// An archive that opens but whose member's compressed data is damaged: the
// preview decodes every member, so it meets the damage where the run does.
TEST(Preview, DecodesEveryMember) {
  support::Installation inst;
  support::LaySample(&inst);
  std::string archive = support::JoinPath(inst.backupDir(), "agent-1.bak");
  std::string bytes = support::ReadFile(archive);
  size_t stream = bytes.find("BZh");
  ASSERT_NE(stream, std::string::npos);
  ASSERT_LT(stream + 11, bytes.size());
  bytes[stream + 11] = static_cast<char>(bytes[stream + 11] ^ 0x55);  // the block's CRC
  ASSERT_TRUE(support::WriteFile(archive, bytes));
  TreeSnapshot before = inst.Snapshot();
  RunResult preview = inst.Run({"-n", "-r", "FIX_7"});
  EXPECT_NE(preview.out.find("Failed to extract archive `" + archive), std::string::npos)
      << preview.out;
  PreviewThenRun(TargetOf(inst), {"-r", "FIX_7"}, 5);
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// A file a running program holds can't be deleted or written now: the
// preview foresees the restart that the run then needs, and says so last.
TEST(Preview, ForeseesTheRestartForAFileInUse) {
  if (!support::OnWindows()) GTEST_SKIP() << "Linux deletes and replaces files in use at once";
  support::RestartGuard restart;
  support::Installation inst;
  support::LaySample(&inst);
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "map", support::JoinPath(inst.installDir(), "bin/agent.exe")))
      << holder.error();
  RunResult preview = inst.Run({"-n", "-r", "FIX_7"});
  EXPECT_NE(preview.out.find("A restart would be needed to finish the removal.\n"),
            std::string::npos)
      << preview.out;
  RunResult run = PreviewThenRun(TargetOf(inst), {"-r", "FIX_7"}, 0);
  const std::string last = "A restart is needed to finish the removal.\n";
  EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), last.size())), last)
      << run.out;
}

// A running service is left running by the preview, which names its stop
// and its restart; the run then stops and restarts it.
TEST(Preview, LeavesARunningServiceAlone) {
  support::Installation inst;
  support::StandinProduct product(inst.root(), inst.systemDir());
  support::LaySample(&inst, product.ProductLines());
  ASSERT_TRUE(product.RunAsService());
  RunResult preview = inst.Run({"-n", "-r", "FIX_7"});
  EXPECT_NE(preview.out.find("Would stop service `Sample Agent'.\n"), std::string::npos)
      << preview.out;
  EXPECT_EQ(product.Marker(), "start\n");
  PreviewThenRun(TargetOf(inst), {"-r", "FIX_7"}, 0);
  EXPECT_TRUE(product.WaitForMarker("start\nstop\nstart\n")) << product.Marker();
}

// The patch's uninstall key stays in the registry through the preview and
// goes in the run.
TEST(Preview, LeavesTheUninstallKey) {
  support::Installation inst;
  support::RegistryTestKey key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                               "QuorvelPreview-", inst.systemDir());
  if (support::OnWindows()) {
    support::RegistryTestKey::Reg("add \"HKLM\\" + key.Path() + "\" /v DisplayName /d Test /f");
  } else {
    ASSERT_TRUE(support::WriteFile(key.file(),
                                   "HKEY_LOCAL_MACHINE\n.SOFTWARE\n..Microsoft\n...Windows\n"
                                   "....CurrentVersion\n.....Uninstall\n......" +
                                       key.name() + "\n.......DisplayName=Test\n"));
  }
  support::LaySample(&inst, "", ".FIX_10\n..AddRemoveKey=" + key.name() + "\n..Uses\n...plugin=1\n",
                     ".plugin\n..CurrentRevision=1\n..Revisions\n...1\n");
  inst.AddArchive("plugin", 0, {});
  PreviewThenRun(TargetOf(inst), {"-r", "FIX_10"}, 0);
  // The run's own delete is the proof that the key was still there.
  EXPECT_EQ(inst.Log().find("Failed to remove Win32 Uninstall key"), std::string::npos)
      << inst.Log();
  if (!support::OnWindows()) {
    EXPECT_EQ(key.FileBytes().find(key.name()), std::string::npos);
  }
}

// A fault in the middle of a preview ends it without a rollback, and it
// leaves nothing behind.
TEST(Preview, StopsAtAFaultWithNothingToRollBack) {
  support::Installation inst;
  support::LaySample(&inst);
  TreeSnapshot before = TreeSnapshot::Of(inst.root());
  RunResult preview = inst.Run({"-n", "-r", "FIX_7", "-!1"});
  EXPECT_NE(preview.exitCode, 0) << Describe(preview);
  EXPECT_NE(preview.out.find("the preview stops; nothing was changed.\n"), std::string::npos)
      << preview.out;
  EXPECT_EQ(preview.out.find("rollback"), std::string::npos) << preview.out;
  EXPECT_TRUE(support::SameTree(before, TreeSnapshot::Of(inst.root())));
}

// A journal left by a dead run is not rolled back by a preview.
TEST(Preview, LeavesTheJournalOfAnInterruptedRun) {
  support::Installation inst;
  support::LaySample(&inst);
  // The process ends at a platform call after the journal holds a change.
  RunResult crashed =
      inst.Run({"-r", "FIX_7"}, {{"QUORVEL_FAULT_AT", "60"}, {"QUORVEL_FAULT_ERROR", "crash"}});
  ASSERT_EQ(crashed.exitCode, 86) << Describe(crashed);
  TreeSnapshot before = TreeSnapshot::Of(inst.root());
  RunResult preview = inst.Run({"-n", "-r", "FIX_7"});
  EXPECT_EQ(preview.exitCode, 7) << Describe(preview);
  EXPECT_NE(preview.out.find("run without -n to roll it back first"), std::string::npos);
  EXPECT_TRUE(support::SameTree(before, TreeSnapshot::Of(inst.root())));
}

}  // namespace
