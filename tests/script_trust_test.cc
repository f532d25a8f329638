// A removal let go on at the administrator's word (-u) over an InstallDir
// that others can change: its scripts get no working directory there,
// where an interpreter would load what others planted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/account_access.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/probe_record.h"
#include "support/run_program.h"
#include "support/sample_installation.h"

namespace {

using support::Describe;
using support::Installation;
using support::RunResult;

TEST(ScriptTrust, AnInstallDirOthersCanWriteIsNoWorkingDirectory) {
  Installation inst;
  std::string record = inst.root() + support::Separator() + "record.txt";
  std::string sep(1, support::Separator());
  support::LaySample(&inst, "", ".FIX_10\n..Uses\n...plugin=1\n",
                     ".plugin\n..CurrentRevision=1\n..Revisions\n...1\n..Uninstall\n...1=\"$INSTALLDIR" +
                         sep + "bin" + sep + "probe " + record + " marked\"\n");
  inst.AddArchive("plugin", 0, {});
  support::CopyProbe(inst.installDir(), "bin/probe");
  ASSERT_TRUE(support::LetEveryoneWrite(inst.installDir()));

  RunResult refused = inst.Run({"-r", "FIX_10"});
  EXPECT_EQ(refused.exitCode, 6) << Describe(refused);
  EXPECT_FALSE(support::FileExists(record));

  std::string result = inst.root() + support::Separator() + "result.json";
  RunResult run = inst.Run({"-u", "-j", result, "-r", "FIX_10"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  // The warning, in the result too, names InstallDir.
  std::string json = support::ReadText(result);
  size_t accepted = json.find("\"trust_accepted\": [\"`");
  EXPECT_NE(accepted, std::string::npos) << json;
  EXPECT_NE(json.find("can be written by", accepted), std::string::npos) << json;
  std::vector<support::ProbeRun> runs = support::ReadProbeRuns(record);
  ASSERT_EQ(runs.size(), 1u) << inst.Log();
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"marked"});
  EXPECT_EQ(runs[0].cwd.find(inst.installDir()), std::string::npos) << runs[0].cwd;
  EXPECT_NE(runs[0].cwd.find(inst.tmpDir()), std::string::npos) << runs[0].cwd;
  EXPECT_NE(inst.Log().find("Running it in "), std::string::npos) << inst.Log();
}

}  // namespace
