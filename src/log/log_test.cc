/*
 * Drives the logger through real output: a fixture points it at a file in a temporary directory,
 * and two tests with no log stream capture standard error instead. Expected lines are mostly
 * compared after the time stamp has been checked for its shape and cut out, as its value changes
 * from run to run. The logger's stream and tag stack are process-wide, so a test that changes them
 * has to set them back before the next one runs.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

#include "platform/file_stream.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

// True when text holds "YYYY/MM/DD HH:MM:SS " at position at.
bool HasTimeStamp(const std::string& text, size_t at) {
  // A d stands for any digit and the rest for themselves: 20 characters, the length that
  // WithoutStamp cuts out.
  const std::string form = "dddd/dd/dd dd:dd:dd ";
  if (text.size() < at + form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    char c = text[at + i];
    if (form[i] == 'd' ? !isdigit(static_cast<unsigned char>(c)) : c != form[i]) return false;
  }
  return true;
}

// The text with its time stamp (at position at) taken out.
std::string WithoutStamp(const std::string& text, size_t at = 0) {
  EXPECT_TRUE(HasTimeStamp(text, at)) << text;
  // Without a stamp the text comes back whole, so the caller's comparison shows it and substr
  // never starts past the end.
  return HasTimeStamp(text, at) ? text.substr(0, at) + text.substr(at + 20) : text;
}

// Logs into a file of its own for the test's length; what it holds is read
// back without CRs, since the stream is in text mode as the install log is.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path("install.log");
    ASSERT_EQ(os::StreamOpen(path_.c_str(), "a", &file_), 0u);
    LogSetStream(file_);
  }
  void TearDown() override {
    // The logger keeps the bare pointer, so it must let go of the stream before the close, or a
    // later line would go to a closed stream.
    LogSetStream(nullptr);
    os::StreamClose(file_);
  }
  // Reads the file while the stream is still open, so lines held in its buffer are missing; the
  // batch test relies on that.
  std::string Logged() const { return support::ReadText(path_); }

  support::TempDir dir_;
  std::string path_;
  os::Stream* file_ = nullptr;
};

TEST_F(LogFile, LineCarriesTimeStampAndTag) {
  LogWrite("removed %d of %s", 3, "FIX_7");
  EXPECT_EQ(WithoutStamp(Logged()), "[?] removed 3 of FIX_7\n");
}

TEST_F(LogFile, EveryLineEndsInOneNewline) {
  // The lone CR gets its newline first and then counts as a CR LF pair, so the CR goes too; the
  // empty message still yields a line.
  const char* messages[] = {"plain", "ends in newline\n", "ends in CR LF\r\n", "ends in CR\r", ""};
  const char* lines[] = {"plain\n", "ends in newline\n", "ends in CR LF\n", "ends in CR\n", "\n"};
  for (const char* message : messages) LogWrite("%s", message);
  std::string expected, logged = Logged();
  for (const char* line : lines) expected += std::string("[?] ") + line;
  std::string stripped;
  for (size_t start = 0; start < logged.size();) {
    size_t end = logged.find('\n', start) + 1;
    stripped += WithoutStamp(logged.substr(start, end - start));
    start = end;
  }
  EXPECT_EQ(stripped, expected);
}

TEST_F(LogFile, PrintShowsPercentSignsUnchanged) {
  ::testing::internal::CaptureStdout();
  // Percent signs in an argument must survive the second formatting, when LogPrint hands its
  // finished text on to the log.
  LogPrint("Deleting %s\n", "C:\\data\\100%d %s.txt");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Deleting C:\\data\\100%d %s.txt\n");
  EXPECT_EQ(WithoutStamp(Logged()), "[?] Deleting C:\\data\\100%d %s.txt\n");
}

TEST_F(LogFile, LongMessageIsCutAtTheLineLimit) {
  std::string message(2000, 'x');
  ::testing::internal::CaptureStdout();
  LogPrint("%s", message.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), message.substr(0, 1023));
  std::string logged = Logged();
  EXPECT_EQ(logged.size(), 1024u);
  // The stamp takes 20 and the tag with its blank 4 of the 1023 characters, leaving 999 for the
  // message.
  EXPECT_EQ(WithoutStamp(logged), "[?] " + message.substr(0, 1023 - 24) + "\n");
}

TEST_F(LogFile, TagsNestUpToThirtyOneLevels) {
  LogPushTag('U');
  LogSeparator();
  for (int i = 0; i < 30; ++i) LogPushTag('a' + i % 26);  // depth 31, tag 'd'
  LogPushTag('Z');                                          // the 32nd push is refused
  LogWrite("deep");
  // Also brings the process-wide tag stack back to depth 0 for the tests that follow.
  for (int i = 0; i < 40; ++i) LogPopTag();  // pops below depth 0 are refused
  LogWrite("shallow");
  std::string logged = Logged();
  size_t second = logged.find('\n') + 1, third = logged.find('\n', second) + 1;
  EXPECT_EQ(WithoutStamp(logged.substr(0, second)),
            "[U] -------------------------------------------------------\n");
  EXPECT_EQ(WithoutStamp(logged.substr(second, third - second)), "[d] deep\n");
  EXPECT_EQ(WithoutStamp(logged.substr(third)), "[?] shallow\n");
}

// A batch holds its thread's routine lines back, never another thread's,
// and never a line the console shows: each of those takes the held lines
// with it, in order, and the batch's end hands on the rest.
TEST_F(LogFile, ABatchHoldsRoutineLinesUntilItEndsOrALineIsShown) {
  {
    LogBatch batch;
    LogWrite("held one");
    LogStepWrite("plan", "held two");
    EXPECT_EQ(Logged(), "");
    // The batch count is per thread and zero in this one, so its line is flushed at once and
    // pushes out the two held before it: three lines.
    std::thread([] { LogWrite("other thread"); }).join();
    std::string early = Logged();
    EXPECT_EQ(std::count(early.begin(), early.end(), '\n'), 3) << early;
    LogWrite("held three");
    ::testing::internal::CaptureStdout();
    LogPrint("shown\n");
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(Logged().find("shown"), std::string::npos) << Logged();
    LogWrite("held four");
    EXPECT_EQ(Logged().find("held four"), std::string::npos) << Logged();
  }
  std::string logged = Logged();
  size_t last = 0;
  for (const char* line : {"held one", "held two", "other thread", "held three", "shown",
                           "held four"}) {
    size_t at = logged.find(line);
    ASSERT_NE(at, std::string::npos) << line << " in " << logged;
    EXPECT_GE(at, last) << line << " in " << logged;
    last = at;
  }
}

TEST(LogStandardError, LinesWithoutALogFileGoToStandardError) {
  LogSetStream(nullptr);
  LogPushTag('U');
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  LogPrint("Service %s stopped.\n", "agent");
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  LogPopTag();
  std::erase(err, '\r');
  std::erase(out, '\r');
  EXPECT_EQ(out, "Service agent stopped.\n");
  ASSERT_EQ(err.substr(0, 5), "LOG: ");
  EXPECT_EQ(WithoutStamp(err, 5), "LOG: [U] Service agent stopped.\n");
}

TEST(LogStandardError, PrefixCountsTowardsTheLineLimit) {
  LogSetStream(nullptr);
  ::testing::internal::CaptureStderr();
  // The prefix takes 5 characters, the stamp 20 and the tag 4, so 994 of the 1500 fit, and the
  // newline makes 1024.
  LogWrite("%s", std::string(1500, 'y').c_str());
  std::string err = ::testing::internal::GetCapturedStderr();
  std::erase(err, '\r');
  EXPECT_EQ(err.size(), 1024u);
  EXPECT_EQ(err.back(), '\n');
}

}  // namespace
