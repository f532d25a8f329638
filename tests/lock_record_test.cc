// The lock record beside the manifest: what stands in its place is refused
// before anything is read, written or swept, and a record that can't be read
// changes nothing and is kept for a later start to recover.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/file_io.h"
#include "support/holder_process.h"
#include "support/installation.h"
#include "support/removal_fixture.h"
#include "support/run_program.h"
#include "support/seam_trace.h"

namespace {

using support::Describe;
using support::Installation;
using support::RemovalFixture;
using support::RunResult;

struct Impostor {
  const char* what;
  const char* reason;  // as the refusal names it
  bool linuxOnly;      // Wine makes neither links nor FIFOs of the Linux kind
  std::function<bool(const std::string& lock, const std::string& victim)> make;
};

// Something other than a plain file of the tool's own where the lock record
// belongs: every start, a listing too, refuses it with exit 6, names it and
// what is wrong, never hangs, and leaves it and what it leads to alone.
TEST(LockRecord, WhatStandsInItsPlaceIsRefusedAndLeftAsItIs) {
  const std::vector<Impostor> impostors = {
      {"a link to a missing file", "is a link", true,
       [](const std::string& lock, const std::string& victim) {
         std::error_code error;
         std::filesystem::create_symlink(victim, lock, error);
         return !error;
       }},
      {"a link to a file", "is a link", true,
       [](const std::string& lock, const std::string& victim) {
         std::error_code error;
         std::filesystem::create_symlink(victim, lock, error);
         return !error && support::WriteFile(victim, "victim's own");
       }},
      {"a FIFO", "is not a regular file", true,
       [](const std::string& lock, const std::string&) {
         return support::RunProgram({"mkfifo", lock}).exitCode == 0;
       }},
      {"a directory", "is not a regular file", false,
       [](const std::string& lock, const std::string&) {
         std::error_code error;
         std::filesystem::create_directory(support::LongForm(lock), error);
         return !error;
       }},
  };
  for (const Impostor& impostor : impostors) {
    if (impostor.linuxOnly && support::OnWindows()) continue;
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-r", "FIX_7"}}) {
      SCOPED_TRACE(std::string(impostor.what) + (args.empty() ? ", listing" : ", removal"));
      Installation inst;
      support::LaySample(&inst);
      std::string victim = support::JoinPath(inst.root(), "victim");
      ASSERT_TRUE(impostor.make(inst.manifestPath() + ".lock", victim));
      bool victimThere = support::FileExists(victim);
      RunResult run = inst.Run(args, {}, 30);
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.exitCode, 6) << Describe(run);
      EXPECT_EQ(run.out, "The lock record `" + inst.manifestPath() + ".lock' " + impostor.reason +
                             "; it was not used and nothing was changed.\n");
      EXPECT_EQ(support::FileExists(victim), victimThere);
      if (victimThere) {
        EXPECT_EQ(support::ReadFile(victim), "victim's own");
      }
      EXPECT_EQ(support::ReadFile(support::JoinPath(inst.installDir(), "bin/agent.exe")),
                "agent v2");
      EXPECT_TRUE(inst.TmpEntries().empty());
    }
  }
}

// The call of a start that reads the lock record: the first open of it after
// the lock is taken.
uint64_t RecordReadCall(const std::vector<support::SeamCall>& calls) {
  const std::string lock = ".manifest.hive.lock";
  bool locked = false;
  for (const support::SeamCall& call : calls) {
    bool isLock = call.path.size() >= lock.size() &&
                  call.path.compare(call.path.size() - lock.size(), lock.size(), lock) == 0;
    if (isLock && call.operation == "lock") locked = true;
    if (isLock && locked && call.operation == "open") return call.number;
  }
  return 0;
}

// A run that died mid-way leaves its record naming the journal. A start
// whose read of that record fails takes it for no record at all at its peril:
// it must change nothing, keep the record byte for byte, and let a later
// start finish the undo.
TEST(LockRecord, AnUnreadableRecordChangesNothingAndALaterStartRecovers) {
  uint64_t crashAt = 0;
  {
    // The same removal traced: its calls tell where to crash it, and the
    // listing after that crash tells where it reads the record.
    RemovalFixture probe;
    std::string trace = support::JoinPath(probe.installation().root(), "trace");
    std::string count = support::JoinPath(probe.installation().root(), "count");
    probe.Remove(support::Traced(trace, count));
    // Just after its first change of the installation.
    std::string inst = probe.installation().installDir();
    for (const support::SeamCall& call : support::ReadSeamTrace(trace)) {
      bool change = call.operation == "delete" || call.operation == "rename";
      if (crashAt == 0 && change && call.path.rfind(inst, 0) == 0) crashAt = call.number + 1;
    }
    ASSERT_GT(crashAt, 1u) << "the removal changes the installation";
  }
  // Where a listing and a removal after that crash read the record: a
  // removal looks at more before it.
  auto readAtOf = [crashAt](bool removal) {
    RemovalFixture probe;
    probe.Remove(
        support::FaultAt(crashAt, "crash", support::JoinPath(probe.installation().root(), "t1")));
    std::string trace = support::JoinPath(probe.installation().root(), "t2");
    support::EnvAdditions traced =
        support::Traced(trace, support::JoinPath(probe.installation().root(), "c2"));
    removal ? probe.Remove(traced) : probe.List(traced);
    return RecordReadCall(support::ReadSeamTrace(trace));
  };
  const uint64_t readAt[] = {readAtOf(false), readAtOf(true)};
  ASSERT_GT(readAt[0], 0u) << "the listing reads the record";
  ASSERT_GT(readAt[1], 0u) << "the removal reads the record";
  RemovalFixture fixture;
  support::InstallationState before = fixture.State();
  std::string root = fixture.installation().root();
  fixture.Remove(support::FaultAt(crashAt, "crash", support::JoinPath(root, "t1")));
  support::InstallationState crashed = fixture.State();
  ASSERT_NE(support::StateDifference(before, crashed), "");
  std::string lock = fixture.installation().manifestPath() + ".lock";
  std::string record = support::ReadFile(lock);
  ASSERT_NE(record, "");
  for (bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "removal" : "listing");
    support::EnvAdditions eio =
        support::FaultAt(readAt[removal], "eio", support::JoinPath(root, "t3"));
    RunResult run = removal ? fixture.Remove(eio) : fixture.List(eio);
    EXPECT_EQ(run.exitCode, 6) << Describe(run);
    EXPECT_EQ(run.out.rfind("Cannot read the lock record `" + lock + "': ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("; nothing was changed.\n"), std::string::npos) << run.out;
    EXPECT_EQ(support::StateDifference(crashed, fixture.State()), "");
    EXPECT_EQ(support::ReadFile(lock), record);
  }
  RunResult listing = fixture.List();
  EXPECT_EQ(listing.exitCode, 0) << Describe(listing);
  EXPECT_EQ(support::StateDifference(before, fixture.State()), "");
  EXPECT_TRUE(fixture.installation().TmpEntries().empty());
}

// The number of the call at which a removal of the fixture removes its
// temporary directory, after the commit has settled its record.
uint64_t TmpRemovalCall() {
  RemovalFixture probe;
  std::string trace = support::JoinPath(probe.installation().root(), "trace");
  probe.Remove(support::Traced(trace, support::JoinPath(probe.installation().root(), "count")));
  std::string tmp = probe.installation().tmpDir();
  uint64_t removal = 0;
  for (const support::SeamCall& call : support::ReadSeamTrace(trace)) {
    if (call.operation == "rmtree" && call.path.rfind(tmp, 0) == 0) removal = call.number;
  }
  return removal;
}

// A run killed after its commit, while it removes its temporary directory:
// the settled record still names that directory, and the next start removes
// what is left of it, leaving the removal committed.
TEST(LockRecord, WhatAKillAfterTheCommitLeavesInTmpGoesAtTheNextStart) {
  uint64_t removal = TmpRemovalCall();
  ASSERT_GT(removal, 0u) << "the run removes its temporary directory";
  RemovalFixture fixture;
  std::string root = fixture.installation().root();
  RunResult run = fixture.Remove(support::FaultAt(removal, "crash", support::JoinPath(root, "t")));
  ASSERT_NE(run.exitCode, 0) << Describe(run);
  ASSERT_FALSE(fixture.installation().TmpEntries().empty());
  support::InstallationState committed = fixture.State();
  committed.entries.erase("inst/.manifest.hive.lock");  // the settled record, emptied below
  RunResult listing = fixture.List();
  EXPECT_EQ(listing.exitCode, 0) << Describe(listing);
  EXPECT_EQ(listing.out.find("Finishing the rollback"), std::string::npos) << listing.out;
  EXPECT_TRUE(fixture.installation().TmpEntries().empty());
  EXPECT_EQ(support::ReadFile(fixture.installation().manifestPath() + ".lock"), "");
  EXPECT_EQ(support::StateDifference(committed, fixture.State()), "");
}

// A start that finds the lock held behind a settled record (a committed
// run's child, or the run itself still reporting) waits for the holder and
// then sweeps what the record names, committed; one held behind a record
// that names a journal, a run at work, is refused at once.
TEST(LockRecord, AStartWaitsOnlyForAHolderWhoseRunIsOver) {
  uint64_t removal = TmpRemovalCall();
  ASSERT_GT(removal, 0u) << "the run removes its temporary directory";
  for (bool settled : {true, false}) {
    SCOPED_TRACE(settled ? "a settled record" : "a record naming a journal");
    RemovalFixture fixture;
    std::string root = fixture.installation().root();
    // A crash at the temporary directory's removal leaves the record
    // settled; one halfway through the run leaves it naming the journal.
    uint64_t crashAt = settled ? removal : removal / 2;
    RunResult run = fixture.Remove(support::FaultAt(crashAt, "crash", support::JoinPath(root, "t")));
    ASSERT_NE(run.exitCode, 0) << Describe(run);
    std::string lock = fixture.installation().manifestPath() + ".lock";
    std::string record = support::ReadFile(lock);
    // The record's last line says which: "<checksum>\t<kind>\t<journal>...".
    std::string last = record.substr(0, record.find_last_not_of("\r\n") + 1);
    last = last.substr(last.find_last_of('\n') + 1);
    ASSERT_EQ(last.substr(last.find('\t') + 1, 2), settled ? "Z\t" : "J\t") << record;
    auto holder = std::make_unique<support::HolderProcess>();
    ASSERT_TRUE(holder->Start("", "lock", lock)) << holder->error();
    support::InstallationState crashed = fixture.State();
    support::Child listing;
    ASSERT_TRUE(fixture.installation().Start(&listing, {}));
    if (!settled) {
      RunResult refused = listing.Wait(30);
      EXPECT_EQ(refused.exitCode, 8) << Describe(refused);
      EXPECT_EQ(refused.out,
                "Another quorvel run is working on `.manifest.hive'; nothing was changed.\n");
      EXPECT_EQ(support::StateDifference(crashed, fixture.State()), "");
      EXPECT_EQ(support::ReadFile(lock), record);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(support::StateDifference(crashed, fixture.State()), "");
    EXPECT_EQ(support::ReadFile(lock), record);
    holder.reset();
    RunResult after = listing.Wait(60);
    EXPECT_EQ(after.exitCode, 0) << Describe(after);
    EXPECT_EQ(after.out.find("Finishing the rollback"), std::string::npos) << after.out;
    EXPECT_TRUE(fixture.installation().TmpEntries().empty());
    EXPECT_EQ(support::ReadFile(lock), "");
  }
}

}  // namespace
