// Unix links under Wine, which shows them to Windows programs as a plain
// file or directory: one standing in for a file of the installation, and
// one swapped in for the directory of an outside member before the undo.
// Neither may lead a write or a delete where it points. Linux has its own
// cases in AttackLinks and AttackOutside; the links are made by Linux's own
// ln, which Wine starts as a Unix program.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/sample_installation.h"
#include "support/seam_trace.h"

namespace {

using support::Describe;
using support::Installation;
using support::RunResult;

// Makes name in dir a Unix link to target; Wine tells no exit code of a
// Unix program, so the caller judges the link by what it leads to.
void UnixLink(const std::string& target, const std::string& dir, const std::string& name) {
  support::RunProgram({support::HostPath("/usr/bin/ln"), "-s", target, name}, dir);
}

TEST(WineLink, AUnixLinkInPlaceOfAFileLeadsNoRestoreOutside) {
  if (!support::OnWindows()) GTEST_SKIP() << "AttackLinks covers links on Linux";
  Installation inst;
  support::LaySample(&inst, "", ".FIX_102\n..Uses\n...tpl=2\n",
                     ".tpl\n..CurrentRevision=2\n..Revisions\n...1\n....Files\n"
                     ".....1=templates\\daily.tpl\n...2\n");
  inst.AddFiles({{"templates/daily.tpl", "tpl v2"}});
  inst.AddArchive("tpl", 1, {{"templates/daily.tpl", "tpl v1"}});
  std::string victim = support::JoinPath(inst.root(), "victim.ini");
  ASSERT_TRUE(support::WriteFile(victim, "victim\n"));
  std::string templates = support::JoinPath(inst.installDir(), "templates");
  std::filesystem::remove(support::LongForm(support::JoinPath(templates, "daily.tpl")));
  // templates -> inst -> product -> the fixture's root.
  UnixLink("../../../victim.ini", templates, "daily.tpl");
  ASSERT_EQ(support::ReadText(support::JoinPath(templates, "daily.tpl")), "victim\n");

  RunResult run = inst.Run({"-r", "FIX_102"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_EQ(support::ReadText(victim), "victim\n");
}

// The sample, with the agent's archive also restoring <root>\spool\cron.txt.
void LaySpoolSample(Installation* inst) {
  support::LaySample(inst);
  std::filesystem::create_directories(support::LongForm(support::JoinPath(inst->root(), "spool")));
  inst->AddArchive("agent", 1,
                   {{"bin/agent.exe", "agent v1"},
                    {support::JoinPath(inst->root(), "spool/cron.txt"), "planted"}});
}

// The number of the call that writes the manifest back in a traced run.
uint64_t WriteBackCall() {
  Installation probe;
  LaySpoolSample(&probe);
  std::string trace = support::JoinPath(probe.root(), "trace");
  RunResult run = probe.Run({"-r", "FIX_7"}, {{"QUORVEL_FAULT_TRACE", trace}});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  for (const support::SeamCall& call : support::ReadSeamTrace(trace)) {
    if (call.operation == "replace" && call.path.find(".manifest.hive") != std::string::npos)
      return call.number;
  }
  ADD_FAILURE() << "no write-back in the trace:\n" << support::ReadFile(trace);
  return 0;
}

TEST(WineLink, TheUndoOfAnOutsideMemberDoesNotFollowALinkPlacedSince) {
  if (!support::OnWindows()) GTEST_SKIP() << "AttackOutside covers it on Linux";
  uint64_t writeBack = WriteBackCall();
  ASSERT_NE(writeBack, 0u);
  Installation inst;
  LaySpoolSample(&inst);
  RunResult died = inst.Run({"-r", "FIX_7"}, {{"QUORVEL_FAULT_AT", std::to_string(writeBack)},
                                              {"QUORVEL_FAULT_ERROR", "crash"}});
  std::string spool = support::JoinPath(inst.root(), "spool");
  ASSERT_EQ(support::ReadText(support::JoinPath(spool, "cron.txt")), "planted") << Describe(died);
  ASSERT_TRUE(support::WriteFile(support::JoinPath(inst.root(), "vault/cron.txt"), "vault\n"));
  std::filesystem::rename(support::LongForm(spool), support::LongForm(spool + ".moved"));
  UnixLink("vault", inst.root(), "spool");
  ASSERT_EQ(support::ReadText(support::JoinPath(spool, "cron.txt")), "vault\n");

  RunResult next = inst.Run({"-l"});
  EXPECT_NE(next.out.find("Finishing the rollback of an interrupted removal"), std::string::npos)
      << Describe(next);
  EXPECT_EQ(support::ReadText(support::JoinPath(inst.root(), "vault/cron.txt")), "vault\n")
      << Describe(next);
}

}  // namespace
