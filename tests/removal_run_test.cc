// Removal runs of the real executable on a real installation: what each
// option removes, the exit codes, and that a failed run leaves every file of
// the installation as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hive/hive.h"
#include "hive/hive_text.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/restart_guard.h"
#include "support/run_program.h"

namespace {

using support::Count;
using support::Describe;
using support::Installation;
using support::RunResult;

// The manifest as a tree, read back from the file.
class Manifest {
 public:
  explicit Manifest(const std::string& path) {
    HiveCreate(&root_);
    read_ = HiveRead(&root_, path.c_str()) == 0;
  }
  ~Manifest() { HiveFree(&root_); }
  bool read() const { return read_; }
  bool HasPatch(const char* name) {
    Hive* patches = HiveGetSection(&root_, nullptr, "/Patches");
    return patches != nullptr && HiveGetSectionByName(&root_, patches, "%s", name) != nullptr;
  }
  int Int(const char* path) { return HiveGetInt(&root_, nullptr, -99, "%s", path); }
  bool HasSection(const char* path) { return HiveGetSection(&root_, nullptr, "%s", path); }

 private:
  Hive root_{};
  bool read_ = false;
};

TEST(RemovalRun, RemovesOnePatchAndCommits) {
  Installation inst;
  support::LaySample(&inst);
  RunResult run = inst.Run({"-r", "FIX_7"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_NE(run.out.find("Uninstalling: FIX_7\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Successfully removed patch `FIX_7'.\n"), std::string::npos);
  EXPECT_EQ(run.out.find("rollback"), std::string::npos) << run.out;

  support::TreeSnapshot tree = inst.Snapshot();
  EXPECT_EQ(tree.entries["inst/bin/agent.exe"], "agent v1");
  EXPECT_EQ(tree.entries["inst/bin/tool.dll"], "tool v2");
  EXPECT_EQ(tree.entries.count("backup/agent-1.bak"), 0u);
  EXPECT_EQ(tree.entries.count("backup/agent-0.bak"), 1u);
  EXPECT_EQ(tree.entries.count("inst/.manifest.hive.new"), 0u);
  Manifest manifest(inst.manifestPath());
  ASSERT_TRUE(manifest.read());
  EXPECT_FALSE(manifest.HasPatch("FIX_7"));
  EXPECT_TRUE(manifest.HasPatch("FIX_8"));
  EXPECT_EQ(manifest.Int("/Components/agent/CurrentRevision"), 1);

  std::string log = inst.Log();
  EXPECT_NE(log.find("[U] Uninstalling: FIX_7"), std::string::npos) << log;
  EXPECT_NE(log.find("-------------------------------------------------------"), std::string::npos);
  EXPECT_TRUE(inst.TmpEntries().empty());
}

// Naming the base bundle with -r is -e, and -R then plays no part.
TEST(RemovalRun, RemovesEverythingAndLeavesNothingForARestart) {
  // Nothing may be scheduled, whatever restarts other tests make.
  support::RestartGuard restart;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-e"}, {"-r", "BASE_1", "-R", "NOTHING_MATCHES"}}) {
    SCOPED_TRACE(args[0]);
    Installation inst;
    support::LaySample(&inst);
    RunResult run = inst.Run(args);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    for (const char* bundle : {"FIX_7", "FIX_8", "BASE_1"}) {
      EXPECT_NE(run.out.find("Successfully removed patch `" + std::string(bundle) + "'."),
                std::string::npos)
          << run.out;
    }
    // The base bundle goes last.
    EXPECT_GT(run.out.find("Uninstalling: BASE_1"), run.out.find("Uninstalling: FIX_7"));
    EXPECT_GT(run.out.find("Uninstalling: BASE_1"), run.out.find("Uninstalling: FIX_8"));

    support::TreeSnapshot tree = inst.Snapshot();
    for (const auto& [name, bytes] : tree.entries) {
      // No file is left, nor a directory that the components' files made.
      EXPECT_TRUE(name == "inst" || name == "inst/.manifest.hive.lock" || name == "inst/InstallOXR")
          << "left behind: " << name;
    }
    EXPECT_FALSE(support::FileExists(inst.manifestPath()));
    // Nothing holds the emptied backup directory: it goes at once, and no
    // restart is asked for.
    EXPECT_FALSE(support::FileExists(inst.backupDir()));
    EXPECT_EQ(run.out.find("A restart is needed"), std::string::npos) << run.out;
    std::string log = inst.Log();
    EXPECT_NE(log.find("Deleting: " + inst.backupDir()), std::string::npos) << log;
    EXPECT_NE(log.find("Deleting: " + std::string(".manifest.hive")), std::string::npos) << log;
    EXPECT_TRUE(inst.TmpEntries().empty());
  }
}

TEST(RemovalRun, EverythingWithoutABaseIsIgnoredAndChangesNothing) {
  Installation inst;
  support::LaySample(&inst);
  // The same installation, with its manifest naming no base bundle.
  std::string text = support::ReadFile(inst.manifestPath());
  text.erase(text.find(".Base=BASE_1\n"), 13);
  ASSERT_TRUE(support::WriteFile(inst.manifestPath(), text));
  support::TreeSnapshot before = inst.Snapshot();

  RunResult run = inst.Run({"-e"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_NE(run.out.find("-e flag ignored because no base product is registered in the "
                         "manifest.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Uninstalling"), std::string::npos);
  // The manifest is written back from the tree: the same entries.
  support::TreeSnapshot after = inst.Snapshot();
  before.entries.erase("inst/.manifest.hive");
  after.entries.erase("inst/.manifest.hive");
  EXPECT_TRUE(support::SameTree(before, after));
  Manifest manifest(inst.manifestPath());
  ASSERT_TRUE(manifest.read());
  EXPECT_TRUE(manifest.HasPatch("FIX_7") && manifest.HasPatch("FIX_8") &&
              manifest.HasPatch("BASE_1"));
  EXPECT_EQ(manifest.Int("/Components/tools/CurrentRevision"), 2);
}

// A patch that cannot be removed: FIX_9 names a component whose previous
// revision has no backup, so its check fails before anything changes.
const char kUnremovablePatch[] = ".FIX_9\n..Uses\n...ghost=2\n";
const char kGhostComponent[] = ".ghost\n..CurrentRevision=2\n..Revisions\n...1\n...2\n";

// A patch whose removal fails half-way: the backup of broken's previous
// revision is damaged, so its extraction fails after the revision's files
// were deleted.
const char kBrokenPatch[] = ".FIX_9\n..Uses\n...broken=2\n";
const char kBrokenComponent[] =
    ".broken\n..CurrentRevision=2\n..Revisions\n...1\n"
    "...2\n....Files\n.....1=lib\\broken.dll\n";

struct FailingRun {
  const char* name;
  std::vector<std::string> args;
  const char* patches;
  const char* components;
  std::vector<std::string> removedFirst;  // bundles removed before the failure, then undone
};

// Every failing run ends with 5 and leaves the installation, the backups and
// the manifest byte for byte as they were.
TEST(RemovalRun, FailedRunsAreUndoneCompletely) {
  const std::vector<FailingRun> cases = {
      {"-r fails, -R still runs",
       {"-r", "FIX_9", "-R", "FIX_7"},
       kUnremovablePatch,
       kGhostComponent,
       {"FIX_7"}},
      {"-r fails half-way", {"-r", "FIX_9"}, kBrokenPatch, kBrokenComponent, {}},
      {"-e with a patch that fails", {"-e"}, kBrokenPatch, kBrokenComponent, {}},
      {"-R with a patch that fails", {"-R", "FIX"}, kUnremovablePatch, kGhostComponent, {}},
  };
  for (const FailingRun& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    support::LaySample(&inst, "", c.patches, c.components);
    inst.AddFiles({{"lib/broken.dll", "broken v2"}});
    inst.AddDamagedArchive("broken", 1);
    support::TreeSnapshot before = inst.Snapshot();

    RunResult run = inst.Run(c.args);
    EXPECT_EQ(run.exitCode, 5) << Describe(run);
    EXPECT_NE(run.out.find("\nPatch removal failed - commencing rollback\n"), std::string::npos)
        << run.out;
    // A bundle removed before the failure is undone with the rest: no line
    // may call it removed.
    for (const std::string& bundle : c.removedFirst) {
      EXPECT_NE(run.out.find("Uninstalling: " + bundle + "\n"), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.out.find("Successfully removed patch"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Uninstalling: BASE_1"), std::string::npos) << run.out;
    EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
    EXPECT_NE(inst.Log().find("Patch removal failed - commencing rollback"), std::string::npos);
    EXPECT_TRUE(inst.TmpEntries().empty());
  }
}

// A backup archive of a few hundred bytes whose member decodes to far more
// than its entry records: the restore stops there, the step fails and the run
// is rolled back.
TEST(RemovalRun, AMemberDecodingPastItsRecordedSizeRollsTheRunBack) {
  Installation inst;
  support::LaySample(&inst);
  std::string zeros = support::JoinPath(inst.root(), "zeros");
  ASSERT_TRUE(support::WriteFile(zeros, std::string(64 << 20, '\0')));
  std::string bak = support::JoinPath(inst.backupDir(), "agent-1.bak");
  RunResult built =
      support::RunProgram({support::BinPath("mkbak"), bak, "-S", "4096", "bin/agent.exe=" + zeros});
  ASSERT_EQ(built.exitCode, 0) << Describe(built);
  ASSERT_LT(support::ReadFile(bak).size(), 1000u);
  std::filesystem::remove(zeros);
  support::TreeSnapshot before = inst.Snapshot();

  RunResult run = inst.Run({"-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_NE(run.out.find("Member `bin/agent.exe' decodes past its recorded size of 4096 bytes."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Patch removal failed - commencing rollback"), std::string::npos);
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// An installed file whose path is longer than Windows' MAX_PATH of 260
// characters: the journal saves it before the delete and the undo puts it
// back, through the long-path form.
TEST(RemovalRun, AFilePastMaxPathIsSavedAndPutBackByTheUndo) {
  std::string deep;
  for (char c : std::string("abc")) deep += std::string(100, c) + "/";
  std::string file = "lib/" + deep + "broken.dll", listed = file;
  for (char& c : listed) c = c == '/' ? '\\' : c;
  Installation inst;
  support::LaySample(&inst, "", kBrokenPatch,
                     ".broken\n..CurrentRevision=2\n..Revisions\n...1\n...2\n....Files\n....." +
                         std::string("1=") + listed + "\n");
  inst.AddFiles({{file, "broken v2"}});
  inst.AddDamagedArchive("broken", 1);
  std::string installed = support::JoinPath(inst.installDir(), file);
  ASSERT_GT(installed.size(), 300u);
  support::TreeSnapshot before = inst.Snapshot();
  ASSERT_EQ(before.entries["inst/" + file], "broken v2");

  RunResult run = inst.Run({"-r", "FIX_9"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_NE(inst.Log().find("Deleting: " + installed), std::string::npos) << inst.Log();
  EXPECT_NE(run.out.find("commencing rollback"), std::string::npos) << run.out;
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// The manifest is written beside itself and renamed into place; when that
// cannot be done the run is undone and the manifest is left as it was.
TEST(RemovalRun, AManifestThatCannotBeWrittenUndoesTheRun) {
  Installation inst;
  support::LaySample(&inst);
  // A directory where the new manifest would be written: nothing the journal
  // could put back, so the manifest is never written.
  ASSERT_TRUE(support::WriteFile(inst.manifestPath() + ".new" + support::Separator() + "x", ""));
  support::TreeSnapshot before = inst.Snapshot();
  RunResult run = inst.Run({"-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_NE(run.out.find("Failed to save manifest file"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Successfully removed patch"), std::string::npos) << run.out;
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// -T keeps the temporary directory: empty after a commit, with the journal's
// log and backups after an undo.
TEST(RemovalRun, DebugKeepLeavesTheTemporaryDirectory) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "after an undo" : "after a commit");
    Installation inst;
    support::LaySample(&inst, "", kBrokenPatch, kBrokenComponent);
    inst.AddFiles({{"lib/broken.dll", "broken v2"}});
    inst.AddDamagedArchive("broken", 1);
    RunResult run = inst.Run({"-T", "-r", fail ? "FIX_9" : "FIX_7"});
    EXPECT_EQ(run.exitCode, fail ? 5 : 0) << Describe(run);
    ASSERT_EQ(Count(run.out, "Leaking temp dir: "), 1) << run.out;
    size_t at = run.out.find("Leaking temp dir: ") + 18;
    std::string kept = run.out.substr(at, run.out.find('\n', at) - at);
    EXPECT_EQ(kept.rfind(inst.tmpDir(), 0), 0u) << kept;
    support::TreeSnapshot left = support::TreeSnapshot::Of(kept);
    if (!fail) {
      EXPECT_TRUE(left.entries.empty()) << testing::PrintToString(left);
    } else {
      EXPECT_EQ(left.entries.count("journal/LOG"), 1u) << testing::PrintToString(left);
      EXPECT_EQ(left.entries.count("journal/NEWFILES"), 0u);
    }
  }
}

// Without a temporary directory nothing could be undone: the run refuses.
TEST(RemovalRun, NoTemporaryDirectoryMeansNothingIsRemoved) {
  Installation inst;
  support::LaySample(&inst);
  support::TreeSnapshot before = inst.Snapshot();
  // So deep that the temporary directory's name would pass 260 characters.
  std::string deep = inst.tmpDir();
  while (deep.size() < 250) deep += support::Separator() + std::string("deeper");
  ASSERT_TRUE(support::WriteFile(deep + support::Separator() + "x", ""));
  RunResult run = inst.Run({"-r", "FIX_7"}, {{"TMP", deep}});
  EXPECT_EQ(run.exitCode, 6) << Describe(run);
  EXPECT_NE(run.out.find("Cannot make a temporary directory in `" + deep + "'"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Uninstalling"), std::string::npos);
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// A manifest without a backup directory ends the run before its work; the
// temporary directory made at the start goes with it.
TEST(RemovalRun, MissingSettingsRemoveTheTemporaryDirectory) {
  Installation inst;
  support::LaySample(&inst);
  std::string text = support::ReadFile(inst.manifestPath());
  size_t at = text.find(".BackupDir=");
  text.erase(at, text.find('\n', at) + 1 - at);
  ASSERT_TRUE(support::WriteFile(inst.manifestPath(), text));
  RunResult run = inst.Run({"-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 4) << Describe(run);
  EXPECT_NE(run.out.find("is missing a BackupDir directive"), std::string::npos) << run.out;
  EXPECT_TRUE(inst.TmpEntries().empty());
  EXPECT_EQ(inst.Snapshot().entries["inst/bin/agent.exe"], "agent v2");
}

}  // namespace
