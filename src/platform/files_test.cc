/*
 * Runs the file calls of platform/files.h against real temporary directories and checks both the
 * returned error number and what is then on disk. Files are prepared through the support helpers
 * or written through a stream, then renamed, listed, resolved or deleted by path, and looked at
 * again with a fresh status call. A stream has to be closed before its file's size is checked,
 * since written bytes may still sit in its buffer.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

TEST(Files, ErrorsAreWin32NumbersOnEveryTarget) {
  support::TempDir tmp("files");
  ASSERT_TRUE(support::WriteFile(tmp.Path("f"), "x"));
  ASSERT_TRUE(support::WriteFile(tmp.Path("d/inner"), "y"));
  os::FileStatus status;
  EXPECT_EQ(os::GetFileStatus(tmp.Path("missing").c_str(), &status), os::ERROR_NO_FILE);
  EXPECT_EQ(os::RemoveFile(tmp.Path("missing").c_str()), os::ERROR_NO_FILE);
  EXPECT_EQ(os::RemoveFile(tmp.Path("d").c_str()), os::ERROR_DENIED);
  EXPECT_EQ(os::MakeDirectory(tmp.Path("d").c_str()), os::ERROR_EXISTS);
  // The parent "no" is missing, which gives ERROR_NO_PATH, while a missing last component gives
  // ERROR_NO_FILE.
  EXPECT_EQ(os::MakeDirectory(tmp.Path("no/such").c_str()), os::ERROR_NO_PATH);
  // POSIX rename would silently replace d/inner; here the call must refuse, and the status check
  // below finds f still in place with its 1 byte.
  EXPECT_EQ(os::RenamePath(tmp.Path("f").c_str(), tmp.Path("d/inner").c_str()), os::ERROR_EXISTS);
  // The last name alone has MaxPathLength() characters, so the whole path is over the limit
  // however short the temporary directory's is.
  std::string overlong = tmp.Path(std::string(os::MaxPathLength(), 'x'));
  EXPECT_EQ(os::RemoveFile(overlong.c_str()), os::ERROR_TOO_LONG);
  EXPECT_EQ(os::GetFileStatus(tmp.Path("f").c_str(), &status), 0u);
  EXPECT_FALSE(status.isDirectory);
  EXPECT_EQ(status.size, 1u);
}

TEST(Files, ListsRenamesAndResolvesPaths) {
  support::TempDir tmp("files");
  ASSERT_TRUE(support::WriteFile(tmp.Path("a"), ""));
  ASSERT_TRUE(support::WriteFile(tmp.Path("sub/b"), ""));
  std::vector<os::DirEntry> entries;
  ASSERT_EQ(os::ListDirectory(tmp.path().c_str(), &entries), 0u);
  ASSERT_EQ(entries.size(), 2u);
  // Holds in whatever order the system lists the two entries.
  for (const os::DirEntry& entry : entries) EXPECT_EQ(entry.isDirectory, entry.name == "sub");
  EXPECT_EQ(os::RenamePath(tmp.Path("a").c_str(), tmp.Path("c").c_str()), 0u);
  EXPECT_TRUE(support::FileExists(tmp.Path("c")));

  // The current directory belongs to the whole process, so it is put back before tmp goes. The
  // checks in between are EXPECTs, which don't return early and skip that.
  std::string home = os::CurrentDirectory();
  ASSERT_EQ(os::ChangeDirectory(tmp.Path("sub").c_str()), 0u);
  std::string absolute;
  // x doesn't exist: "x/.." cancels out by name alone, leaving sub/b.
  EXPECT_EQ(os::AbsolutePath("./x/../b", &absolute), 0u);
  EXPECT_EQ(absolute, tmp.Path("sub/b"));
  ASSERT_EQ(os::ChangeDirectory(home.c_str()), 0u);
  EXPECT_FALSE(os::SystemDirectory().empty());
}

// Each call on a path far past the 260 characters of MAX_PATH, as an
// installation can hold one.
TEST(Files, PathsLongerThanMaxPathAreServedWhole) {
  support::TempDir tmp("files");
  std::string dir = tmp.path();
  // Four levels of 1 + 90 characters add 364 to the temporary path, so the total passes 360
  // wherever that lies. Each level is made singly because MakeDirectory makes no parents.
  for (char c : std::string("abcd")) {
    dir += os::PathSeparator() + std::string(90, c);
    ASSERT_EQ(os::MakeDirectory(dir.c_str()), 0u) << dir.size();
  }
  ASSERT_GT(dir.size(), 360u);
  std::string file = dir + os::PathSeparator() + "file.txt";
  os::StreamHandle out;
  ASSERT_EQ(os::StreamOpen(file.c_str(), "wb", &out), 0u);
  ASSERT_EQ(os::StreamWrite(out.get(), "long", 4), 0u);
  out.reset();
  os::FileStatus status;
  ASSERT_EQ(os::GetFileStatus(file.c_str(), &status), 0u);
  EXPECT_TRUE(status.isRegular);
  EXPECT_EQ(status.size, 4u);
  std::string moved = file + ".moved";
  EXPECT_EQ(os::RenamePath(file.c_str(), moved.c_str()), 0u);
  std::vector<os::DirEntry> entries;
  ASSERT_EQ(os::ListDirectory(dir.c_str(), &entries), 0u);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "file.txt.moved");
  std::string absolute;
  EXPECT_EQ(os::AbsolutePath(moved.c_str(), &absolute), 0u);
  EXPECT_EQ(absolute, moved);
  std::string top = tmp.path() + os::PathSeparator() + std::string(90, 'a');
  EXPECT_EQ(os::RemoveTree(top.c_str()), 0u);
  EXPECT_EQ(os::GetFileStatus(top.c_str(), &status), os::ERROR_NO_FILE);
}

}  // namespace

// The owner, mode and time go to the file open on the stream, never to what
// its name names by then: here a hard link to another file put in its place
// after it was written, as an account that can write the directory may.
TEST(Files, AccessIsGivenThroughTheOpenStream) {
  if (os::PathSeparator() == '\\') GTEST_SKIP() << "Windows keeps an open file's name in place";
  support::TempDir tmp("files");
  std::string path = tmp.Path("restored"), moved = tmp.Path("moved"), other = tmp.Path("other");
  ASSERT_TRUE(support::WriteFile(other, "other's"));
  os::FileStatus before{};
  ASSERT_EQ(os::GetFileStatus(other.c_str(), &before), 0u);
  os::StreamHandle stream;
  ASSERT_EQ(os::StreamOpen(path.c_str(), "wb", &stream), 0u);
  ASSERT_EQ(os::StreamWrite(stream.get(), "new", 3), 0u);
  ASSERT_EQ(os::RenamePath(path.c_str(), moved.c_str()), 0u);
  ASSERT_TRUE(support::RunProgram({"ln", other, path}).exitCode == 0);
  // Owner and group stay those of a file this account made, so the call needs no special rights.
  os::FileStatus wanted = before;
  // A new file gets at most 0666, without execute bits, so 0751 can only come from the call.
  wanted.mode = 0751;
  wanted.modified = 1000000000ll * 1234567;
  // The 3 bytes are flushed before the time is set; written out at close instead, they would renew
  // it.
  ASSERT_EQ(os::StreamSetAccess(stream.get(), wanted, true), 0u);
  stream.reset();
  os::FileStatus got{}, untouched{};
  ASSERT_EQ(os::GetFileStatus(moved.c_str(), &got), 0u);
  ASSERT_EQ(os::GetFileStatus(other.c_str(), &untouched), 0u);
  EXPECT_EQ(got.mode, 0751u);
  EXPECT_EQ(got.modified, wanted.modified);
  EXPECT_EQ(got.size, 3u);
  EXPECT_EQ(untouched.mode, before.mode);
  EXPECT_EQ(untouched.modified, before.modified);
}
