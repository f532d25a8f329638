// A file that a running program holds open with no sharing can't be saved in
// the journal, so the run must fail and be undone; it must say which file,
// the system's error and which program holds it, on the console and in the
// log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "support/file_io.h"
#include "support/holder_process.h"
#include "support/installation.h"
#include "support/run_program.h"

namespace {

using support::Describe;
using support::RunResult;

TEST(HeldFile, TheFailureNamesTheFileTheErrorAndTheHolder) {
  if (!support::OnWindows()) {
    GTEST_SKIP() << "Linux deletes and renames a file that a program holds open";
  }
  support::Installation inst("held");
  support::LaySample(&inst);
  std::string agent = support::JoinPath(inst.installDir(), "bin/agent.exe");
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "open", agent)) << holder.error();
  support::TreeSnapshot before = inst.Snapshot();
  RunResult run = inst.Run({"-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  // The file in use can be neither moved into the journal nor copied there:
  // the C runtime's error of that.
  const std::string reason = "Failed to delete " + agent + " (error 13: Permission denied)";
  // The holder has the file open, not loaded: only the system's open
  // handles can name it.
  const std::string holderStart = "`" + agent + "' is held by ";
  const std::string holderEnd = "holder.exe (process " + std::to_string(holder.pid()) + ").";
  std::string log = inst.Log();
  // Where the system's open handles can't be listed (under Wine), the
  // failure stands without its holder.
  std::vector<uint32_t> ids;
  bool listed = os::ListFileHolders(agent.c_str(), &ids);
  for (const std::string* text : {&run.out, &log}) {
    EXPECT_NE(text->find(reason), std::string::npos) << *text;
    if (!listed) continue;
    size_t named = text->find(holderStart);
    ASSERT_NE(named, std::string::npos) << *text;
    EXPECT_EQ(text->substr(text->find('\n', named) - holderEnd.size(), holderEnd.size()), holderEnd)
        << *text;
  }
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

}  // namespace
