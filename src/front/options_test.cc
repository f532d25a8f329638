#include "front/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/run_settings.h"

namespace {

// Parses a command line (program name first) from a fresh RunSettings and
// returns ParseOptions' result; what it prints is dropped.
int Parse(std::vector<std::string>& args) {
  Settings = RunSettings{};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  ::testing::internal::CaptureStdout();
  int result = ParseOptions(static_cast<int>(argv.size()), argv.data());
  ::testing::internal::GetCapturedStdout();
  return result;
}

TEST(ParseOptions, ValuesAreTakenWhateverTheyLookLike) {
  std::vector<std::string> args = {"quorvel", "-R", "-e", "-r", "FIX_7", "-mC:\\x", "-g"};
  EXPECT_EQ(Parse(args), 1);
  EXPECT_STREQ(Settings.RemovePattern, "-e");
  EXPECT_EQ(Settings.RemoveEverything, 0);
  EXPECT_STREQ(Settings.BundleToRemove, "FIX_7");
  // Texts are the arguments' own storage, not copies.
  EXPECT_EQ(Settings.ManifestPath, args[5].c_str() + 2);
  EXPECT_EQ(Settings.BundleToRemove, args[4].c_str());
  ASSERT_NE(Settings.LogPath, nullptr);
  EXPECT_STREQ(Settings.LogPath, "");
  EXPECT_EQ(Settings.ListFilter, nullptr);
}

TEST(ParseOptions, FlagsAndNumbers) {
  std::vector<std::string> args = {"quorvel", "-efz", "-T", "-!", "5", "-/1000", "-! abc"};
  EXPECT_EQ(Parse(args), 0);  // the bad value stops the run ...
  EXPECT_EQ(Settings.RemoveEverything, 1);
  EXPECT_EQ(Settings.Force, 0);  // ... "-efz" is -e alone ...
  EXPECT_EQ(Settings.DebugKeep, 1);
  EXPECT_EQ(Settings.SegvCountdown, 5);  // ... and leaves the field as it was
  EXPECT_EQ(Settings.Div0Countdown, 1000);
  EXPECT_EQ(Settings.ShowVersion, 0);
}

TEST(ParseOptions, InvalidParameterAsksForHelp) {
  std::vector<std::string> args = {"quorvel", "-l", "x", "bad", "-f"};
  EXPECT_EQ(Parse(args), 0);
  EXPECT_EQ(Settings.ShowHelp, 1);
  EXPECT_EQ(Settings.ShowVersion, 1);
  EXPECT_EQ(Settings.Force, 0);  // never examined
  EXPECT_STREQ(Settings.ListFilter, "x");
}

}  // namespace
