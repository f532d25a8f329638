// The machine-readable result (-j): every way a run can end writes one
// whole document that names the outcome and what was done. When
// QUORVEL_RESULT_DIR is set, each document is copied there as
// <outcome>.json, so that the schema check validates what both targets write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "support/console_interrupt.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"

namespace {

using support::Describe;
using support::Installation;
using support::RunResult;

// A JSON member as the writer spells it: "name": value.
std::string Member(const std::string& name, const std::string& value) {
  return "\"" + name + "\": " + value;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A path as a JSON string holds it: every backslash doubled.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// Keeps a copy of the document for the schema check.
void Collect(const std::string& name, const std::string& document) {
  const char* dir = std::getenv("QUORVEL_RESULT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::string target = support::JoinPath(support::HostPath(dir), name + ".json");
  EXPECT_TRUE(support::WriteFile(target, document)) << target;
}

struct Case {
  const char* name;  // the document's file name, and the outcome it names
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> members;  // members it must hold, as written
  void (*prepare)(Installation*);
  const char* outcome = nullptr;  // the outcome, when it is not the name
  // How the run is made (null: Installation::Run with args).
  RunResult (*run)(Installation*, const std::vector<std::string>& args) = nullptr;
};

std::string RootFile(const Installation& inst, const char* name) {
  return support::JoinPath(inst.root(), name);
}

// The sample, whose agent's uninstall script waits for a file, so that a
// Ctrl-C finds the run in the middle of its work.
void LayWaitingScript(Installation* inst) {
  std::string script = support::BinPath("waitfile") + " " + RootFile(*inst, "script.started") +
                       " " + RootFile(*inst, "script.go") + " 60";
  support::LaySample(inst, "", "", ".agent\n..PreUninstall\n...1=" + script + "\n");
}

// Starts the run, sends Ctrl-C once the script waits, and lets the script
// end after the run has.
RunResult InterruptWhileTheScriptWaits(Installation* inst, const std::vector<std::string>& args) {
  support::Child child;
  if (!support::PrepareConsoleInterrupts() || !inst->Start(&child, args)) {
    ADD_FAILURE() << child.error();
    return child.Wait(1);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!support::FileExists(RootFile(*inst, "script.started")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(support::FileExists(RootFile(*inst, "script.started")));
  EXPECT_TRUE(support::SendCtrlC(&child));
  RunResult run = child.Wait(60);
  support::WriteFile(RootFile(*inst, "script.go"), "");
  return run;
}

void DamageAgent(Installation* inst) { inst->AddDamagedArchive("agent", 1); }

// A run that died after its journal held a change: its undo is left to the
// next start, which a preview does not do.
void LeaveJournal(Installation* inst) {
  RunResult crashed =
      inst->Run({"-r", "FIX_7"}, {{"QUORVEL_FAULT_AT", "60"}, {"QUORVEL_FAULT_ERROR", "crash"}});
  ASSERT_EQ(crashed.exitCode, 86) << Describe(crashed);
}

void HoldLock(Installation* inst) {
  ASSERT_EQ(os::LockFileExclusive((inst->manifestPath() + ".lock").c_str()), 0u);
}

// A lock record that is no file is never used: the run does not start.
void LockIsADirectory(Installation* inst) {
  std::error_code error;
  std::filesystem::create_directory(support::LongForm(inst->manifestPath() + ".lock"), error);
  ASSERT_FALSE(error) << error.message();
}

// The installer convention's code for each case's outcome (-x, Windows).
int InstallerCode(const std::string& name) {
  const std::map<std::string, int> codes = {
      {"committed", 0},        {"preview", 0},
      {"not_installed", 1605}, {"rolled_back", 1603},
      {"usage_error", 1639},   {"busy", 1618},
      {"interrupted", 1603},   {"interrupted_by_ctrl_c", 1602},
      {"not_started", 1603},   {"manifest_error", 1603},
      {"listed", 0},           {"help_shown", 0},
      {"version_shown", 0},    {"undo_incomplete", 1604}};
  return codes.at(name);
}

// The same run with -x: the code returned, which the document repeats.
void ExpectInstallerCode(const Case& c) {
  Installation inst("result-x");
  if (c.run == InterruptWhileTheScriptWaits) {
    LayWaitingScript(&inst);
  } else {
    support::LaySample(&inst);
  }
  if (c.prepare) c.prepare(&inst);
  std::string path = support::JoinPath(inst.root(), "result.json");
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-j", path, "-x"});
  RunResult run = c.run ? c.run(&inst, args) : inst.Run(args);
  EXPECT_EQ(run.exitCode, InstallerCode(c.name)) << Describe(run);
  std::string document = support::ReadText(path);
  EXPECT_NE(document.find(Member("exit_code", std::to_string(InstallerCode(c.name)))),
            std::string::npos)
      << document;
}

TEST(RunResult, EveryOutcomeWritesItsDocument) {
  const Case cases[] = {
      {"committed",
       {"-r", "FIX_7"},
       0,
       {Member("bundles_removed", "[\"FIX_7\"]"), Member("preview", "false"),
        Member("name", Quoted("agent")), Member("from_revision", "2")},
       nullptr},
      {"preview",
       {"-n", "-r", "FIX_7"},
       0,
       {Member("preview", "true"), Member("bundles_removed", "[\"FIX_7\"]"), Member("log", "null")},
       nullptr,
       "committed"},
      {"not_installed",
       {"-r", "NO_SUCH_FIX"},
       5,
       {Member("bundles_not_installed", "[\"NO_SUCH_FIX\"]"), Member("bundles_removed", "[]")},
       nullptr},
      {"rolled_back", {"-r", "FIX_7"}, 5, {Member("bundles_not_installed", "[]")}, DamageAgent},
      {"usage_error",
       {"-r", "FIX_7", "-r", "FIX_8"},
       1,
       {Member("command", Quoted("usage"))},
       nullptr},
      {"busy", {"-r", "FIX_7"}, 8, {Member("components", "[]")}, HoldLock},
      // The test hook faults the first extraction: the run is undone and ends
      // abnormally, as after any fault signal.
      {"interrupted", {"-r", "FIX_7", "-!1"}, 3, {Member("bundles_removed", "[]")}, nullptr},
      {"interrupted_by_ctrl_c",
       {"-e"},
       255,
       {Member("bundles_removed", "[]")},
       nullptr,
       "interrupted",
       InterruptWhileTheScriptWaits},
      {"not_started", {"-r", "FIX_7"}, 6, {Member("bundles_removed", "[]")}, LockIsADirectory},
      {"manifest_error",
       {"-m", "no-such.hive", "-r", "FIX_7"},
       2,
       {Member("bundles_removed", "[]"), Member("components", "[]")},
       nullptr},
      {"listed", {"-l", "FIX"}, 0, {Member("command", Quoted("list"))}, nullptr},
      {"help_shown", {"-h"}, 1, {Member("command", Quoted("help"))}, nullptr},
      {"version_shown", {"-v"}, 1, {Member("command", Quoted("version"))}, nullptr},
      {"undo_incomplete", {"-n", "-r", "FIX_7"}, 7, {Member("preview", "true")}, LeaveJournal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst("result");
    if (c.run == InterruptWhileTheScriptWaits) {
      LayWaitingScript(&inst);
    } else {
      support::LaySample(&inst);
    }
    if (c.prepare) c.prepare(&inst);
    std::string path = support::JoinPath(inst.root(), "result.json");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-j", path});
    support::TreeSnapshot before = inst.Snapshot();
    RunResult run = c.run ? c.run(&inst, args) : inst.Run(args);
    EXPECT_EQ(run.ExitByte(), c.exitCode) << Describe(run);
    std::string document = support::ReadText(path);
    ASSERT_FALSE(document.empty()) << Describe(run);
    std::string outcome = c.outcome ? c.outcome : c.name;
    EXPECT_NE(document.find(Member("outcome", Quoted(outcome))), std::string::npos) << document;
    EXPECT_NE(document.find(Member("exit_code", std::to_string(c.exitCode))), std::string::npos)
        << document;
    for (const std::string& member : c.members) {
      EXPECT_NE(document.find(member), std::string::npos) << member << "\n" << document;
    }
    // The document is the one file written beside it: nothing else is left.
    EXPECT_EQ(support::Count(support::ReadText(path), "\"schema_version\": 1"), 1);
    if (c.exitCode != 0) {
      EXPECT_TRUE(support::SameTree(before, inst.Snapshot())) << c.name;
    }
    Collect(c.name, document);
    if (support::OnWindows()) ExpectInstallerCode(c);
  }
}

// An exit status has 8 bits on Linux: -x is refused there before anything
// happens, saying so, and the document's outcome serves instead.
TEST(RunResult, InstallerCodesAreRefusedWhereAnExitStatusHasEightBits) {
  if (support::OnWindows()) GTEST_SKIP() << "Windows keeps all 32 bits of an exit code";
  Installation inst("result-x");
  support::LaySample(&inst);
  std::string path = support::JoinPath(inst.root(), "result.json");
  support::TreeSnapshot before = inst.Snapshot();
  RunResult run = inst.Run({"-x", "-r", "FIX_7", "-j", path});
  EXPECT_EQ(run.exitCode, 1) << Describe(run);
  EXPECT_NE(run.out.find("an exit status has 8 bits"), std::string::npos) << run.out;
  EXPECT_NE(support::ReadText(path).find(Member("outcome", Quoted("usage_error"))),
            std::string::npos);
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// -f with a damaged archive removes the patch but cannot put a deleted file
// back: the console says so instead of "Successfully", the log names the
// file, and the result lists it.
TEST(RunResult, AForcedRemovalThatLostFilesSaysSo) {
  Installation inst("result-forced");
  support::LaySample(&inst);
  inst.AddDamagedArchive("agent", 1);
  std::string path = support::JoinPath(inst.root(), "result.json");
  RunResult run = inst.Run({"-f", "-r", "FIX_7", "-j", path});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_NE(run.out.find("Removed patch `FIX_7' with errors: 1 file could not be restored (see "
                         "the log).\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Successfully"), std::string::npos) << run.out;
  std::string agent = support::JoinPath(inst.installDir(), "bin/agent.exe");
  EXPECT_NE(inst.Log().find("Could not restore `" + agent + "' of component agent"),
            std::string::npos)
      << inst.Log();
  std::string document = support::ReadText(path);
  EXPECT_NE(document.find(Member("path", Quoted(Escaped(agent)))), std::string::npos) << document;
  EXPECT_NE(document.find(Member("reason", Quoted("restore failed"))), std::string::npos)
      << document;
  Collect("committed_with_losses", document);
}

}  // namespace

namespace {

// A patch name with the byte 0x80, the euro sign in the Windows code page:
// the document is valid UTF-8, the sign itself on Windows (converted from
// the code page) and the replacement character on Linux, where the byte
// is no UTF-8.
TEST(RunResult, ACodePageByteInANameBecomesUtf8) {
  Installation inst("result-byte");
  support::LaySample(&inst, "", ".FIX_\x80\n..Uses\n");
  std::string path = support::JoinPath(inst.root(), "result.json");
  RunResult run = inst.Run({"-l", "", "-j", path});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  const std::string name = support::OnWindows() ? "FIX_\xe2\x82\xac" : "FIX_\xef\xbf\xbd";
  std::string document = support::ReadText(path);
  EXPECT_NE(document.find(Member("patches", "[\"" + name + "\"")), std::string::npos) << document;
}

}  // namespace
