#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "archive/extraction.h"
#include "archive/extraction_test_fixture.h"
#include "front/crash_countdown.h"
#include "front/run_settings.h"

namespace {

int signalsSeen[2];
void CountSignal(int signal) { signalsSeen[signal == SIGSEGV ? 0 : 1]++; }

TEST_F(Extraction, CountdownsRaiseTheirFaultAtTheNthExtraction) {
  std::string bak = Build({{"a.txt", "a", MEMBER_STORED, 0}});
  InstallCrashCountdown();
  auto oldSegv = signal(SIGSEGV, CountSignal);
  auto oldFpe = signal(SIGFPE, CountSignal);
  struct Case {
    int segv, div0;
    std::vector<std::string> outputs;  // per extraction
    int seenSegv, seenDiv0;
  } cases[] = {
      {2, 0, {"", "Crash with segv"}, 1, 0},
      {0, 1, {"Crash with div0"}, 0, 1},
      {1, 1, {"Crash with segv Crash with div0"}, 1, 1},
  };
  for (const Case& c : cases) {
    Settings.SegvCountdown = c.segv;
    Settings.Div0Countdown = c.div0;
    signalsSeen[0] = signalsSeen[1] = 0;
    for (const std::string& expected : c.outputs) {
      // A handler that returns lets the extraction go on; the run's handler
      // would undo and end the process instead.
      signal(SIGSEGV, CountSignal);
      signal(SIGFPE, CountSignal);
      testing::internal::CaptureStdout();
      ExtractArchive(bak.c_str(), Dest().c_str());
      std::string out = testing::internal::GetCapturedStdout();
      std::string words;
      for (size_t at = 0; (at = out.find("Crash with ", at)) != std::string::npos; at += 11) {
        words += (words.empty() ? "" : " ") + out.substr(at, 15);
      }
      EXPECT_EQ(words, expected) << out;
    }
    EXPECT_EQ(signalsSeen[0], c.seenSegv);
    EXPECT_EQ(signalsSeen[1], c.seenDiv0);
    EXPECT_EQ(Settings.SegvCountdown, 0);
    EXPECT_EQ(Settings.Div0Countdown, 0);
  }
  signal(SIGSEGV, oldSegv);
  signal(SIGFPE, oldFpe);
}

}  // namespace
