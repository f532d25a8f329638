// Logs that lie in the installation are opened only as regular files and
// never through a link, so that whoever can write there cannot make an
// elevated run append to a file elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

bool OnWindows() { return os::PathSeparator() == '\\'; }

// Appends one line through StreamOpenLog; the error it gave.
uint32_t AppendLine(const std::string& path) {
  os::Stream* stream = nullptr;
  if (uint32_t error = os::StreamOpenLog(path.c_str(), &stream)) return error;
  uint32_t error = os::StreamWrite(stream, "line\n", 5);
  os::StreamClose(stream);
  return error;
}

TEST(LogFile, AppendsToARegularFileAndMakesAMissingOne) {
  support::TempDir dir("log");
  ASSERT_TRUE(support::WriteFile(dir.Path("old.log"), "before\n"));
  EXPECT_EQ(AppendLine(dir.Path("old.log")), 0u);
  EXPECT_EQ(support::ReadText(dir.Path("old.log")), "before\nline\n");
  EXPECT_EQ(AppendLine(dir.Path("new.log")), 0u);
  EXPECT_EQ(support::ReadText(dir.Path("new.log")), "line\n");
  os::Stream* stream = nullptr;
  ASSERT_EQ(os::StreamOpenLog(dir.Path("new.log").c_str(), &stream), 0u);
  EXPECT_EQ(os::StreamWrite(stream, "more\n", 5), 0u);
  EXPECT_EQ(os::StreamClose(stream), 0u);
  EXPECT_EQ(support::ReadText(dir.Path("new.log")), "line\nmore\n");
  if (OnWindows()) return;
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(dir.Path("new.log")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A link to a file, a link to nothing yet, a directory and (on Linux) a FIFO
// without a reader: each is refused and nothing is written anywhere.
TEST(LogFile, RefusesLinksAndWhatIsNoRegularFile) {
  support::TempDir dir("log");
  namespace fs = std::filesystem;
  ASSERT_TRUE(support::WriteFile(dir.Path("victim"), "victim\n"));
  std::error_code linked;
  fs::create_symlink(dir.Path("victim"), dir.Path("to-file.log"), linked);
  fs::create_symlink(dir.Path("absent"), dir.Path("dangling.log"), linked);
  fs::create_directory(dir.Path("dir.log"));
  if (!OnWindows()) {
    support::RunResult made = support::RunProgram({"mkfifo", dir.Path("fifo.log")});
    ASSERT_EQ(made.exitCode, 0) << support::Describe(made);
  }
  std::vector<std::string> names{"dir.log"};
  if (!linked) names.insert(names.end(), {"to-file.log", "dangling.log"});
  if (!OnWindows()) names.push_back("fifo.log");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    uint32_t error = AppendLine(dir.Path(name));
    EXPECT_NE(error, 0u);
    if (name != "dir.log" || !OnWindows()) {
      EXPECT_EQ(error, os::ERROR_NOT_A_FILE);
    }
  }
  EXPECT_EQ(support::ReadText(dir.Path("victim")), "victim\n");
  EXPECT_FALSE(fs::exists(dir.Path("absent")));
  if (linked) GTEST_SKIP() << "symbolic links cannot be made here: " << linked.message();
}

}  // namespace
