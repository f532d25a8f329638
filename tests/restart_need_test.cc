// A removal asks for a restart only for what is really held, and the
// preview foresees exactly the restart-time operations that the run then
// schedules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/json_read.h"
#include "support/file_io.h"
#include "support/holder_process.h"
#include "support/installation.h"
#include "support/restart_guard.h"
#include "support/run_program.h"

namespace {

using support::Describe;
using support::Installation;
using support::RunResult;

// The restart-time operations and the restart flag of a result document.
std::pair<std::vector<std::string>, bool> RestartOf(const std::string& path) {
  os::JsonValue document;
  EXPECT_TRUE(os::JsonParse(support::ReadText(path), &document)) << path;
  std::vector<std::string> operations;
  const os::JsonValue* listed = document.Member("restart_operations");
  for (const os::JsonValue& op : listed ? listed->items : std::vector<os::JsonValue>{}) {
    operations.push_back(op.Member("operation")->text + " " + op.Member("path")->text);
  }
  const os::JsonValue* required = document.Member("restart_required");
  return {operations, required && required->boolean};
}

// -e with nothing held, and (Windows) with the agent running from the
// installation: the preview and the run name the same operations, and a
// restart is asked for only when the running program is among them.
TEST(RestartNeed, RemovingEverythingWaitsForTheRestartOnlyForWhatIsHeld) {
  support::RestartGuard restart;
  for (bool held : {false, true}) {
    if (held && !support::OnWindows()) continue;  // Linux deletes a running program at once
    SCOPED_TRACE(held ? "held" : "nothing held");
    Installation inst("restart-need");
    support::LaySample(&inst);
    {
      support::HolderProcess holder;
      std::string agent = support::JoinPath(inst.installDir(), "bin/agent.exe");
      if (held) {
        ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), agent));
        ASSERT_TRUE(holder.Start(agent, "run", "")) << holder.error();
      }
      std::string preview = support::JoinPath(inst.root(), "preview.json");
      std::string result = support::JoinPath(inst.root(), "result.json");
      RunResult foreseen = inst.Run({"-n", "-e", "-j", preview});
      EXPECT_EQ(foreseen.exitCode, 0) << Describe(foreseen);
      RunResult run = inst.Run({"-e", "-j", result});
      EXPECT_EQ(run.exitCode, 0) << Describe(run);
      auto [planned, plannedRestart] = RestartOf(preview);
      auto [scheduled, needed] = RestartOf(result);
      EXPECT_EQ(planned, scheduled);
      EXPECT_EQ(plannedRestart, held);
      EXPECT_EQ(needed, held);
      EXPECT_EQ(run.out.find("A restart is needed") != std::string::npos, held) << run.out;
      if (held) {
        EXPECT_EQ(scheduled.size(), 2u);  // the running program and the list that names it
      } else {
        EXPECT_TRUE(scheduled.empty());
        EXPECT_FALSE(support::FileExists(support::JoinPath(inst.installDir(), "bin")));
        EXPECT_FALSE(support::FileExists(support::JoinPath(inst.installDir(), "etc")));
      }
    }
    // What the held run left for the restart is carried out.
    if (held) support::SimulateRestart(inst.systemDir());
  }
}

}  // namespace
