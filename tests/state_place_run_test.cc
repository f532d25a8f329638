// Where runs of the real executable keep their state when the installation
// can be written by others.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "front/state_place.h"
#include "platform/trust.h"
#include "support/account_access.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/seam_trace.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using support::Describe;
using support::Installation;
using support::RunResult;

// Whether a call of the run made something directly in dir.
bool MadeIn(const std::vector<support::SeamCall>& calls, const std::string& dir,
            const std::string& name) {
  for (const support::SeamCall& call : calls) {
    if (call.path.rfind(dir + support::Separator() + name, 0) == 0) return true;
  }
  return false;
}

// Where a committing removal keeps its lock and its temporary directory
// (the journal's home): beside the manifest and in TMP where nobody else can
// change them, else in the state directory, and then the run says why, once.
// On Windows the fixtures lie on drive C:, where no directory on the way is
// a reparse point, as under C:\Program Files; the root of Wine's drive Z:,
// the Linux root, is a mount point, which Wine shows as a reparse point, as
// Windows shows a volume mounted in a folder.
TEST(StatePlaceRun, TheRunKeepsItsStateInTheStateDirectoryOnlyWhereOthersCouldChangeIt) {
  struct Case {
    const char* name;
    bool othersMayWrite;    // the installation directory lets everyone write
    bool underReparse;      // the whole fixture lies under Z: (Windows only)
    bool lockBeside, tempInTmp;
    std::string reason;     // the line's reason; "" for the installation directory
  };
  const Case cases[] = {
      {"plain directories", false, false, true, true, ""},
      {"installation others may write", true, false, false, true, ""},
      {"under a reparse point", false, true, false, false, "`Z:\\' is a reparse point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.underReparse && !support::OnWindows()) continue;  // Linux has no reparse points
    Installation inst("inst", c.underReparse ? support::HostPath("/tmp") : "");
    support::LaySample(&inst);
    if (c.othersMayWrite) {
      ASSERT_TRUE(support::LetEveryoneWrite(inst.installDir()));
    }
    std::string trace = support::JoinPath(inst.root(), "trace");
    std::string count = support::JoinPath(inst.root(), "count");
    // An installation others may write is removed only at that risk (-u);
    // so is one under Z:\tmp, the Linux /tmp that Wine shows as writable by
    // Everyone (Windows knows no sticky bit).
    std::vector<std::string> args{"-r", "FIX_7"};
    if (c.othersMayWrite || c.underReparse) args.insert(args.begin(), "-u");
    RunResult run = inst.Run(args, support::Traced(trace, count));
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::string stateDir = support::OnWindows() ? os::StateDirectory() : inst.systemDir();
    std::string key = stateDir + support::Separator() + StateKeyOf(inst.manifestPath());
    std::vector<support::SeamCall> calls = support::ReadSeamTrace(trace);
    EXPECT_EQ(support::FileExists(inst.manifestPath() + ".lock"), c.lockBeside);
    EXPECT_EQ(support::FileExists(key + support::Separator() + "lock"), !c.lockBeside);
    EXPECT_EQ(MadeIn(calls, inst.tmpDir(), "vkaquorvel"), c.tempInTmp);
    EXPECT_EQ(MadeIn(calls, key, "vkaquorvel"), !c.tempInTmp);
    bool moved = !c.lockBeside || !c.tempInTmp;
    std::string reason = c.reason.empty() ? "`" + inst.installDir() + "'" : c.reason;
    EXPECT_EQ(support::Count(run.out, "Not used for this run's state"), moved ? 1 : 0) << run.out;
    // The install log beside the fixture may be refused for the same reason
    // on a line of its own; the state's line says it once.
    if (moved) {
      EXPECT_EQ(
          support::Count(run.out,
                         "Not used for this run's state, since others could change it: " + reason),
          1)
          << run.out;
    }
    for (const auto& entry : fs::directory_iterator(inst.installDir())) {
      EXPECT_EQ(entry.path().filename().string().find(".journal."), std::string::npos)
          << entry.path();
    }
    EXPECT_TRUE(inst.TmpEntries().empty());
    // On Windows the state lies in the prefix's ProgramData, not the fixture.
    if (support::OnWindows()) fs::remove_all(key);
  }
}

// A preview on a machine where the tool never ran finds no state directory,
// or no lock record in it: that is no record, not an unreadable one. The
// preview goes through, and makes neither.
TEST(StatePlaceRun, APreviewWithoutTheStateDirectoryOrItsLockFindsNoRecord) {
  struct Case {
    const char* name;
    bool stateDirectoryMade;  // else none, on Linux not even the system directory
  };
  for (const Case& c : {Case{"no state directory", false}, Case{"no lock record", true}}) {
    SCOPED_TRACE(c.name);
    Installation inst;
    support::LaySample(&inst);
    ASSERT_TRUE(support::LetEveryoneWrite(inst.installDir()));
    // Windows keeps one state directory for the prefix, which other tests
    // share, so only the manifest's own directory in it is sure to be missing.
    bool wholeDirectory = !c.stateDirectoryMade && !support::OnWindows();
    if (wholeDirectory) fs::remove_all(inst.systemDir());
    std::string key = (support::OnWindows() ? os::StateDirectory() : inst.systemDir()) +
                      support::Separator() + StateKeyOf(inst.manifestPath());
    support::TreeSnapshot before = inst.Snapshot();
    RunResult preview = inst.Run({"-u", "-n", "-r", "FIX_7"});
    EXPECT_EQ(preview.exitCode, 0) << Describe(preview);
    EXPECT_NE(preview.out.find("Preview: the removal of `FIX_7' would succeed"), std::string::npos)
        << preview.out;
    EXPECT_FALSE(fs::exists(key)) << key;
    if (wholeDirectory) {
      EXPECT_FALSE(fs::exists(inst.systemDir()));
    }
    EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
  }
}

// With no safe place at all for its lock, a removal does not start, and
// says why, even at the administrator's word on the installation (-u).
TEST(StatePlaceRun, WithoutASafePlaceForTheLockNothingIsRemoved) {
  if (support::OnWindows()) GTEST_SKIP() << "the state directory lies in ProgramData";
  Installation inst;
  support::LaySample(&inst);
  fs::create_directories(inst.systemDir());
  ASSERT_TRUE(support::LetEveryoneWrite(inst.installDir()));
  ASSERT_TRUE(support::GiveToOtherAccount(inst.systemDir()));
  support::TreeSnapshot before = inst.Snapshot();
  RunResult run = inst.Run({"-u", "-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 6) << Describe(run);
  EXPECT_NE(run.out.find("No safe place for the lock of `"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("is owned by uid 65534"), std::string::npos) << run.out;
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
  // A listing changes nothing: it goes on without the lock.
  EXPECT_EQ(inst.Run({}).exitCode, 0);
}

}  // namespace
