// What a run creates under the loosest umask: nothing that group or others
// may write, and files put back with the modes they had.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/account_access.h"
#include "support/file_io.h"
#include "support/installation_state.h"
#include "support/removal_fixture.h"

namespace {

namespace fs = std::filesystem;
using support::Describe;
using support::RemovalFixture;
using support::RunResult;

// Every entry below root that group or others may write.
std::vector<std::string> WritableByOthers(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::perms perms = fs::symlink_status(entry.path()).permissions();
    if ((perms & (fs::perms::group_write | fs::perms::others_write)) != fs::perms::none) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// The removal run with umask 000, as a careless caller's shell may leave it.
RunResult RemoveUnderUmaskZero(const RemovalFixture& fixture) {
  return fixture.installation().RunUnder({"sh", "-c", "umask 000 && exec \"$0\" \"$@\""},
                                         {"-r", "FIX_7"});
}

TEST(CreatedModes, ACommittedRunUnderUmaskZeroMakesNothingOthersCanWrite) {
  if (support::OnWindows()) GTEST_SKIP() << "the umask is Linux's";
  RemovalFixture fixture;
  // The service account's file: the one restored in its place is its too.
  std::string agent = support::JoinPath(fixture.installation().installDir(), "bin/agent.exe");
  ASSERT_TRUE(support::GiveToOtherAccount(agent));
  ASSERT_EQ(WritableByOthers(fixture.installation().root()), std::vector<std::string>());
  RunResult run = RemoveUnderUmaskZero(fixture);
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(WritableByOthers(fixture.installation().root()), std::vector<std::string>());
  EXPECT_EQ(support::ReadFile(agent), "agent v1\n");
  os::FileStatus status{};
  ASSERT_EQ(os::GetFileStatus(agent.c_str(), &status), 0u);
  EXPECT_EQ(status.mode, 0755u);
  EXPECT_EQ(status.owner, 65534u);
}

TEST(CreatedModes, AnUndoneRunUnderUmaskZeroPutsEveryModeBack) {
  if (support::OnWindows()) GTEST_SKIP() << "the umask is Linux's";
  RemovalFixture fixture(true);
  support::InstallationState before = fixture.State();
  RunResult run = RemoveUnderUmaskZero(fixture);
  ASSERT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_EQ(support::StateDifference(before, fixture.State()), "");
  EXPECT_EQ(WritableByOthers(fixture.installation().root()), std::vector<std::string>());
}

}  // namespace
