#pragma once

#include <gtest/gtest.h>

#include <string>

#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace journal_test {

using support::WriteFile;

// An installation tree and a run directory for the journal, both in a fresh
// temporary directory; a journal left active by a failed test is committed.
class JournalTest : public ::testing::Test {
 protected:
  JournalTest() : tmp_("journal"), inst_(tmp_.Path("inst")), run_(tmp_.Path("run")) {
    os::MakeDirectory(inst_.c_str());
    os::MakeDirectory(run_.c_str());
  }
  ~JournalTest() override { JournalFinalize(COMMIT); }

  std::string Inst(const std::string& relative) const { return support::JoinPath(inst_, relative); }
  std::string JournalDir() const { return support::JoinPath(run_, "journal"); }
  std::string JournalFile(const char* name) const { return support::JoinPath(JournalDir(), name); }

  void MakeInstallation() {
    ASSERT_TRUE(WriteFile(Inst("a.txt"), "first a"));
    ASSERT_TRUE(WriteFile(Inst("sub/b.bin"), std::string("b\0\r\n\x1a", 5)));
    ASSERT_TRUE(WriteFile(Inst("existing/c.txt"), "c"));
    ASSERT_EQ(os::MakeDirectory(Inst("empty").c_str()), 0u);
  }

  // The changes of a typical run: files replaced twice, a file and its
  // directory removed, new files in new and existing directories.
  void ChangeInstallation() {
    ASSERT_EQ(JournalRemember(Inst("a.txt").c_str()), 1);
    ASSERT_TRUE(WriteFile(Inst("a.txt"), "second a"));
    ASSERT_EQ(JournalRemember(Inst("a.txt").c_str()), 1);
    ASSERT_TRUE(WriteFile(Inst("a.txt"), "third a, longer than the first"));
    ASSERT_EQ(JournalRemember(Inst("sub/b.bin").c_str()), 1);
    ASSERT_EQ(FileDelete(Inst("sub/b.bin").c_str()), 1);
    ASSERT_EQ(os::RemoveTree(Inst("sub").c_str()), 0u);
    ASSERT_EQ(JournalRemember(Inst("existing/new.txt").c_str()), 1);
    ASSERT_TRUE(WriteFile(Inst("existing/new.txt"), "n"));
    ASSERT_EQ(JournalRemember(Inst("made/deeper/m.txt").c_str()), 1);
    ASSERT_EQ(JournalMakeDirsForPath(Inst("made/deeper/m.txt").c_str()), 1);
    ASSERT_TRUE(WriteFile(Inst("made/deeper/m.txt"), "m"));
    ASSERT_EQ(JournalMakeDirsForPath(Inst("existing/x/y/z.txt").c_str()), 1);
    ASSERT_EQ(JournalRemember(Inst("existing/x/y/z.txt").c_str()), 1);
    ASSERT_TRUE(WriteFile(Inst("existing/x/y/z.txt"), "z"));
  }

  support::TempDir tmp_;
  std::string inst_, run_;
};

}  // namespace journal_test
