// A Unix link standing in for a file of the installation under Wine, which
// shows it to Windows programs as a plain file: a restore over it must not
// write where it leads. Linux has its own case in AttackLinks; the link is
// made by Linux's own ln, which Wine starts as a Unix program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/sample_installation.h"

namespace {

using support::Describe;
using support::Installation;
using support::RunResult;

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
  RunResult linked = support::RunProgram(
      {support::HostPath("/usr/bin/ln"), "-s", "../../../victim.ini", "daily.tpl"}, templates);
  // Wine tells no exit code of a Unix program: the link is judged by what
  // reading through it gives.
  ASSERT_EQ(support::ReadText(support::JoinPath(templates, "daily.tpl")), "victim\n")
      << Describe(linked);

  RunResult run = inst.Run({"-r", "FIX_102"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_EQ(support::ReadText(victim), "victim\n");
}

}  // namespace
