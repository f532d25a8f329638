// Another account plants what a root run reads back at its start: a lock
// record, a journal, a link. Each start refuses it with exit 6, names it and
// what is wrong, and touches nothing outside the installation. Attacks run as
// uid 65534 through setpriv, in the sandbox (they may delete).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "journal/journal_record.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"

namespace {

using support::Describe;
using support::Installation;
using support::RunResult;

const std::string kRunId = "0123456789abcdef0123456789abcdef";

// Runs script in sh as the attacker, in dir; true when it succeeded.
bool AsAttacker(const std::string& dir, const std::string& script) {
  RunResult run = support::RunProgram(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", script}, dir);
  if (run.exitCode != 0) ADD_FAILURE() << Describe(run);
  return run.exitCode == 0;
}

// An installation of root's, a directory of the attacker's beside it, and a
// victim that no start may touch. Where the attacker can write the
// manifest's directory the lock moves to the state directory, out of their
// reach; these attacks are on what the lock record and journal still meet
// where they are kept: a record another account owns, a journal it made.
struct Target {
  Target() {
    support::LaySample(&inst);
    support::WriteFile(victim, "victim's own");
    for (const std::string& dir : {inst.root(), inst.root() + "/product"}) {
      support::RunProgram({"chmod", "0755", dir});
    }
    support::RunProgram({"mkdir", "-m", "0755", stage, attacker});
    support::RunProgram({"chown", "65534:65534", attacker});
  }
  // Stages bytes where the attacker can copy them from.
  void Stage(const std::string& name, const std::string& bytes) {
    support::WriteFile(stage + "/" + name, bytes);
    support::RunProgram({"chmod", "0644", stage + "/" + name});
  }
  // The attacker's journal, with RECORDS that would delete the victim.
  void PlantJournal(const std::string& id) {
    Stage("RECORDS", JournalRecordLine({RECORD_RUN, id, "", ""}) +
                         JournalRecordLine({RECORD_NEW_FILE, victim, "", ""}));
    AsAttacker(attacker,
               "mkdir -p " + evil + "/journal && cp " + stage + "/RECORDS " + evil + "/journal/");
  }
  std::string Lock() const { return inst.manifestPath() + ".lock"; }
  std::string RecordNaming(const std::string& journal, const std::string& id) const {
    return JournalRecordLine({RECORD_JOURNAL, journal, "", id});
  }

  Installation inst;
  std::string victim = inst.root() + "/victim";
  std::string stage = inst.root() + "/stage";
  std::string attacker = inst.root() + "/attacker";  // the attacker's own directory
  std::string evil = attacker + "/evil";
};

struct Attack {
  const char* what;
  std::string (*plant)(Target* target);  // the refusal, up to "; it was not used..."
};

const Attack kAttacks[] = {
    {"a lock record of the attacker's, naming their journal",
     [](Target* t) {
       t->PlantJournal(kRunId);
       t->Stage("lock", t->RecordNaming(t->evil + "/journal", kRunId));
       AsAttacker(t->attacker, "cp " + t->stage + "/lock record");
       // Kept from a time the attacker could write there.
       support::RunProgram({"mv", t->attacker + "/record", t->Lock()});
       return "The lock record `" + t->Lock() + "' is owned by uid 65534";
     }},
    {"root's lock record naming a journal the attacker made",
     [](Target* t) {
       t->PlantJournal(kRunId);
       support::WriteFile(t->Lock(), t->RecordNaming(t->evil + "/journal", kRunId));
       return "The journal's directory `" + t->evil + "' is owned by uid 65534";
     }},
    {"root's own journal carrying another run's id",
     [](Target* t) {
       std::string journal = t->inst.root() + "/old/journal";
       support::RunProgram({"mkdir", "-p", "-m", "0700", journal});
       support::WriteFile(journal + "/RECORDS",
                          JournalRecordLine({RECORD_RUN, std::string(32, 'f'), "", ""}) +
                              JournalRecordLine({RECORD_NEW_FILE, t->victim, "", ""}));
       support::WriteFile(t->Lock(), t->RecordNaming(journal, kRunId));
       return "The journal `" + journal + "/RECORDS' does not carry the lock record's run id";
     }},
};

TEST(LockRecordAttack, PlantedStateIsRefusedAndNothingOutsideIsTouched) {
  if (support::OnWindows()) GTEST_SKIP() << "the attacker is another uid, through setpriv";
  const char* inside = std::getenv("QUORVEL_SANDBOX");
  if (!inside || std::string(inside) != "inside") GTEST_FAIL() << "run through tests/sandbox";
  for (const Attack& attack : kAttacks) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-r", "FIX_7"}}) {
      SCOPED_TRACE(std::string(attack.what) + (args.empty() ? ", listing" : ", removal"));
      Target target;
      std::string refusal = attack.plant(&target);
      std::string planted = support::ReadFile(target.Lock());
      RunResult run = target.inst.Run(args, {}, 60);
      EXPECT_EQ(run.exitCode, 6) << Describe(run);
      EXPECT_EQ(run.out, refusal + "; it was not used and nothing was changed.\n");
      EXPECT_EQ(support::ReadFile(target.victim), "victim's own");
      EXPECT_EQ(support::ReadFile(target.Lock()), planted);
      EXPECT_EQ(support::ReadFile(support::JoinPath(target.inst.installDir(), "bin/agent.exe")),
                "agent v2");
    }
  }
}

// A record that an older run made open to everyone: another account takes
// the lock first. The run is refused, naming who holds it, and the next
// start after the attacker lets go works as ever.
TEST(LockRecordAttack, ALockHeldByAnotherAccountIsNamed) {
  if (support::OnWindows()) GTEST_SKIP() << "the attacker is another uid, through setpriv";
  const char* inside = std::getenv("QUORVEL_SANDBOX");
  if (!inside || std::string(inside) != "inside") GTEST_FAIL() << "run through tests/sandbox";
  Target target;
  support::WriteFile(target.Lock(), "");
  support::RunProgram({"chmod", "0644", target.Lock()});
  std::string held = target.attacker + "/held";
  support::Child attacker;
  // One process takes the lock and keeps it: the lock names the process
  // that took it.
  std::string hold =
      "use Fcntl ':flock'; open(my $f, '<', $ARGV[0]) or die; flock($f, LOCK_SH) "
      "or die; open(my $h, '>', $ARGV[1]) or die; close($h); sleep 60;";
  ASSERT_TRUE(attacker.Start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              "/usr/bin/perl", "-e", hold, target.Lock(), held}));
  for (int i = 0; i < 500 && !support::FileExists(held); ++i) {
    support::RunProgram({"sleep", "0.01"});
  }
  ASSERT_TRUE(support::FileExists(held)) << Describe(attacker.Wait(1));
  RunResult run = target.inst.Run({"-r", "FIX_7"}, {}, 60);
  EXPECT_EQ(run.exitCode, 8) << Describe(run);
  EXPECT_EQ(run.out.rfind("The lock on `" + target.Lock() + "' is held by uid 65534 (process ", 0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("), another account; nothing was changed.\n"), std::string::npos)
      << run.out;
  attacker.Kill();
  attacker.Wait(10);
  RunResult listing = target.inst.Run({}, {}, 60);
  EXPECT_EQ(listing.exitCode, 0) << Describe(listing);
}

}  // namespace
