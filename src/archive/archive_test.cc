/*
 * Checks the archive container against bytes put together by hand. Small helpers encode integers,
 * strings and entries on their own, so a damaged file can be spelled out field by field and the
 * writer's output compared with an expected byte string. Other tests build an archive with the
 * builder and read it back through the public functions. The last one drives the single read
 * functions on one open stream, where each call starts at the position the call before left.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive/archive_builder.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

std::string Int(int32_t value) {
  uint32_t v = uint32_t(value);
  // The braces make a string of exactly four characters, zero bytes included: Int(4) is 04 00 00
  // 00.
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string Str(const std::string& text) { return Int(int32_t(text.size())) + text; }

std::string Entry(const std::string& name, int32_t size, int32_t extra, int32_t offset,
                  uint32_t flags) {
  // Takes 4 + name length + 16 bytes, so the entry for "a.txt" is 25 bytes long.
  return Str(name) + Int(size) + Int(extra) + Int(offset) + Int(int32_t(flags));
}

// data, then directory: the trailer is computed so that it points at directory.
std::string WithTrailer(const std::string& data, const std::string& directory) {
  // Here directory includes the comment field. Int(0) + Str("") is 8 bytes, so the trailer is 12
  // and leads back to the count.
  return data + directory + Int(int32_t(directory.size() + 4));
}

struct OpenCase {
  const char* what;
  std::string bytes;
  bool opens;
  // Can be non-zero for a file that opens: an unreadable comment is reported without failing the
  // open.
  int err;      // after the open
  int members;  // when it opens
  // Null stands for a comment of 255 letters c.
  const char* comment;
};

TEST(ArchiveOpen, TableOfMalformedAndBorderlineFiles) {
  const std::string oneEntry = Entry("a.txt", 3, 0, 0, MEMBER_STORED);
  // Some cases traced: "trailer 4" has 16 bytes, so its directory would start at 12, on the
  // trailer itself, and is refused. "trailer beyond the file" has 12 bytes and a distance of 13,
  // which wraps. In "count larger than the entries" the second entry takes the empty comment as
  // its name and the trailer as its size, then finds no more bytes. The name of 256 bytes fails
  // inside as ARCHIVE_EINVAL, but the open reports ARCHIVE_EIO for a bad directory.
  const OpenCase cases[] = {
      {"empty file", "", false, ARCHIVE_ESPIPE, 0, ""},
      {"three bytes", "abc", false, ARCHIVE_ESPIPE, 0, ""},
      {"only a trailer of 4", Int(4), false, ARCHIVE_EIO, 0, ""},
      {"trailer 0", "xxxx" + Int(0) + Str("") + Int(0), false, ARCHIVE_EIO, 0, ""},
      {"trailer 4", "xxxx" + Int(0) + Str("") + Int(4), false, ARCHIVE_EIO, 0, ""},
      {"trailer beyond the file", Int(0) + Str("") + Int(13), false, ARCHIVE_EIO, 0, ""},
      {"negative trailer", Int(0) + Str("") + Int(-8), false, ARCHIVE_EIO, 0, ""},
      {"trailer equal to the file size", WithTrailer("", Int(0) + Str("")), true, 0, 0, ""},
      {"count 0 with a comment", WithTrailer("abc", Int(0) + Str("hi")), true, 0, 0, "hi"},
      {"negative count: comment right after it", WithTrailer("abc", Int(-3) + Str("hi")), true, 0,
       0, "hi"},
      {"count larger than the entries", WithTrailer("abc", Int(2) + oneEntry + Str("")), false,
       ARCHIVE_EIO, 0, ""},
      {"one entry", WithTrailer("abc", Int(1) + oneEntry + Str("c")), true, 0, 1, "c"},
      {"name of 255 bytes",
       WithTrailer("", Int(1) + Entry(std::string(255, 'n'), 0, 0, 0, 0) + Str("")), true, 0, 1,
       ""},
      {"name of 256 bytes",
       WithTrailer("", Int(1) + Entry(std::string(256, 'n'), 0, 0, 0, 0) + Str("")), false,
       ARCHIVE_EIO, 0, ""},
      {"negative name length",
       WithTrailer("abc", Int(1) + Int(-5) + Int(0) + Int(0) + Int(0) + Int(0) + Str("")), false,
       ARCHIVE_EIO, 0, ""},
      {"comment of 255 bytes", WithTrailer("", Int(0) + Str(std::string(255, 'c'))), true, 0, 0,
       nullptr},
      {"comment of 256 bytes", WithTrailer("", Int(0) + Str(std::string(256, 'c'))), true,
       ARCHIVE_EINVAL, 0, ""},
      {"negative comment length", WithTrailer("", Int(0) + Int(-1)), true, ARCHIVE_EINVAL, 0, ""},
      // The comment read then takes the trailer as its length and runs out.
      {"missing comment field", WithTrailer("", Int(0)), true, ARCHIVE_ESPIPE, 0, ""},
      {"empty comment", WithTrailer("", Int(0) + Str("")), true, 0, 0, ""},
  };
  support::TempDir dir("archive_open");
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Path("x.bak");
    ASSERT_TRUE(support::WriteFile(path, c.bytes));
    // Starts at a value no case expects, so that a 0 proves the open wrote it.
    int err = -1;
    Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_READ, 0, &err);
    EXPECT_EQ(err, c.err);
    // Must stop the test on a mismatch, as the checks below use the pointer.
    ASSERT_EQ(archive != nullptr, c.opens);
    if (!archive) continue;
    EXPECT_EQ(ArchiveMemberCount(&archive->members), c.members);
    EXPECT_EQ(archive->comment, c.comment ? c.comment : std::string(255, 'c'));
    EXPECT_EQ(archive->fileSize, c.bytes.size());
    // Succeeds even where the comment could not be read, because the close resets err.
    EXPECT_TRUE(ArchiveClose(archive, 0, &err));
  }
}

TEST(ArchiveOpen, MissingFileAndNullArguments) {
  support::TempDir dir("archive_missing");
  int err = 0;
  EXPECT_EQ(ArchiveOpen(dir.Path("none.bak").c_str(), ARCHIVE_READ, 0, &err), nullptr);
  EXPECT_EQ(err, 2);  // ENOENT
  EXPECT_EQ(ArchiveOpen(nullptr, ARCHIVE_READ, 0, &err), nullptr);
  EXPECT_EQ(err, ARCHIVE_EINVAL);
  EXPECT_FALSE(ArchiveClose(nullptr, 0, &err));
  EXPECT_EQ(err, ARCHIVE_EINVAL);
}

TEST(ArchiveOpen, SizeHintReplacesTheFileSystemsSize) {
  support::TempDir dir("archive_hint");
  std::string path = dir.Path("x.bak");
  std::string bytes = WithTrailer("abc", Int(0) + Str(""));
  ASSERT_TRUE(support::WriteFile(path, bytes));
  int err = 0;
  // A hint that is off by one puts the trailer read on wrong bytes.
  EXPECT_EQ(ArchiveOpen(path.c_str(), ARCHIVE_READ, uint32_t(bytes.size() - 1), &err), nullptr);
  // The file has 15 bytes. With the hint 14 the trailer is read from bytes 10 to 13, which are 00
  // 0C 00 00, or 3072, far more than the size.
  EXPECT_NE(err, 0);
  Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_READ, uint32_t(bytes.size()), &err);
  ASSERT_NE(archive, nullptr);
  // 15 bytes less the trailer's 12 leaves 3, right behind "abc".
  EXPECT_EQ(archive->dirOffset, 3);
  ArchiveClose(archive, 0, &err);
}

TEST(ArchiveWrite, BuiltArchiveReadsBackInOrderWithEveryField) {
  support::TempDir dir("archive_build");
  std::string path = dir.Path("x.bak");
  int err = 0;
  // The sources leave out recordedSize, so its default of -1 makes each entry record the length of
  // its data.
  ASSERT_TRUE(ArchiveBuild(path.c_str(),
                           {{"bin/a.dll", "AAAA", MEMBER_STORED | 0x10, 7},
                            {"B.txt", "bee", 0, -1},
                            {"SHELL", "", MEMBER_STORED | MEMBER_SKIP, 0}},
                           "made by a test", &err))
      << err;
  Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_READ, 0, &err);
  ASSERT_NE(archive, nullptr) << err;
  EXPECT_EQ(archive->comment, "made by a test");
  ArchiveMember* a = ArchiveNextMember(archive, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "bin/a.dll");
  EXPECT_EQ(a->size, 4);
  EXPECT_EQ(a->extra, 7);
  EXPECT_EQ(a->offset, 0);
  // Bit 0x10 is none of the member flags the archive header defines, and must come through
  // unchanged.
  EXPECT_EQ(a->flags, MEMBER_STORED | 0x10);
  ArchiveMember* b = ArchiveNextMember(archive, a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, "B.txt");
  // "AAAA" is stored unchanged and fills bytes 0 to 3, so the next member starts at 4.
  EXPECT_EQ(b->offset, 4);
  EXPECT_EQ(b->extra, -1);
  // Without MEMBER_STORED the data is a bzip2 stream, and those begin with "BZh".
  EXPECT_EQ(support::ReadFile(path).substr(4, 3), "BZh");
  ArchiveMember* shell = ArchiveNextMember(archive, b);
  ASSERT_NE(shell, nullptr);
  // A member without data still gets its entry.
  EXPECT_EQ(shell->flags, MEMBER_STORED | MEMBER_SKIP);
  EXPECT_EQ(ArchiveNextMember(archive, shell), nullptr);

  // Compares pointers: the search returns the list's own member, not a copy.
  EXPECT_EQ(ArchiveFindMember(archive, "B.txt"), b);
  EXPECT_EQ(ArchiveFindMember(archive, "b.txt"), nullptr);
  EXPECT_EQ(ArchiveFindMember(archive, nullptr), a);
  EXPECT_TRUE(ArchiveClose(archive, 0, &err));
}

TEST(ArchiveWrite, NextMemberRefusesAMemberOfAnotherArchive) {
  support::TempDir dir("archive_other");
  int err = 0;
  std::string one = dir.Path("1.bak"), two = dir.Path("2.bak");
  ASSERT_TRUE(ArchiveBuild(one.c_str(), {{"x", "1", MEMBER_STORED, 0}}, "", &err));
  ASSERT_TRUE(ArchiveBuild(two.c_str(), {{"x", "2", MEMBER_STORED, 0}}, "", &err));
  Archive* first = ArchiveOpen(one.c_str(), ARCHIVE_READ, 0, &err);
  Archive* second = ArchiveOpen(two.c_str(), ARCHIVE_READ, 0, &err);
  ASSERT_TRUE(first && second);
  // Both archives hold a member named "x", so a comparison by name would find a match here; the
  // address must decide.
  EXPECT_EQ(ArchiveNextMember(first, ArchiveNextMember(second, nullptr)), nullptr);
  ArchiveClose(first, 0, &err);
  ArchiveClose(second, 0, &err);
}

TEST(ArchiveWrite, DirectoryBytesAndTrailerFollowTheLayout) {
  support::TempDir dir("archive_layout");
  std::string path = dir.Path("x.bak");
  int err = 0;
  Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_CREATE, 0, &err);
  ASSERT_NE(archive, nullptr);
  // Written straight to the stream, so that the expected bytes depend on the directory code and
  // not on the builder.
  os::StreamWrite(archive->file, "data", 4);
  ArchiveAddEntry(&archive->members, "ab", 4, 9, 0, MEMBER_STORED);
  ASSERT_TRUE(ArchiveClose(archive, 1, &err));
  // The last Int(0) is the length of the empty comment. Count 4, entry 22 and comment 4 make 30
  // bytes, so the trailer must be 34.
  std::string directory = Int(1) + Entry("ab", 4, 9, 0, MEMBER_STORED) + Int(0);
  EXPECT_EQ(support::ReadFile(path), "data" + directory + Int(int32_t(directory.size() + 4)));
}

TEST(ArchiveWrite, ClosingAnOpenedArchiveNeverWritesADirectory) {
  // The directory of this archive starts at offset 0, as a created one's
  // does; only creation allows a directory write.
  support::TempDir dir("archive_update");
  std::string path = dir.Path("x.bak");
  std::string bytes = WithTrailer("", Int(0) + Str(""));
  ASSERT_TRUE(support::WriteFile(path, bytes));
  int err = 0;
  Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_UPDATE, 0, &err);
  ASSERT_NE(archive, nullptr);
  // Changes the list in memory, so a directory written by mistake would differ from the one in the
  // file.
  ArchiveAddEntry(&archive->members, "new", 0, 0, 0, 0);
  // Asking for a directory that may not be written is no error: the close skips it and still
  // returns 1.
  EXPECT_TRUE(ArchiveClose(archive, 1, &err));
  EXPECT_EQ(support::ReadFile(path), bytes);
}

TEST(ArchiveRead, BuildingBlocksReportTheirErrors) {
  support::TempDir dir("archive_blocks");
  std::string path = dir.Path("s");
  // The second string promises ten bytes, but the file ends after five.
  ASSERT_TRUE(support::WriteFile(path, Str("hello") + Int(10) + "short"));
  os::Stream* file;
  ASSERT_EQ(os::StreamOpen(path.c_str(), "rb", &file), 0u);
  // One byte too small: "hello" needs six with its terminator. The filling shows that the failed
  // read empties the buffer.
  char small[5] = "zzzz";
  int err = 0;
  EXPECT_FALSE(ArchiveReadString(file, small, sizeof small, &err));
  EXPECT_EQ(err, ARCHIVE_EINVAL);
  EXPECT_STREQ(small, "");
  // The refused read has already consumed the length field, so the string must be read again from
  // its start.
  os::StreamSeek(file, 0);
  char buffer[16];
  EXPECT_TRUE(ArchiveReadString(file, buffer, sizeof buffer, &err));
  EXPECT_STREQ(buffer, "hello");
  EXPECT_FALSE(ArchiveReadString(file, buffer, sizeof buffer, &err));
  EXPECT_EQ(err, ARCHIVE_ESPIPE);
  int32_t value = 0;
  // The cut-off string used up the rest of the file, so this read gets no bytes at all.
  EXPECT_FALSE(ArchiveReadInt(file, &value, &err));
  EXPECT_NE(err, 0);  // a short read is never error 0
  ArchiveMemberList list;
  ArchiveAddEntry(&list, "x", 0, 0, 0, 0);
  // Refused because the list already has a member; entries from two directories must not mix.
  EXPECT_FALSE(ArchiveReadDirectory(file, &list, &err));
  EXPECT_EQ(err, ARCHIVE_EINVAL);
  EXPECT_EQ(ArchiveWriteDirectory(nullptr, &list, &err), -1);
  EXPECT_EQ(err, ARCHIVE_EINVAL);
  // Frees the members but not the list itself, which lives on the stack and can still be counted.
  ArchiveFreeMembers(&list);
  EXPECT_EQ(ArchiveMemberCount(&list), 0);
  os::StreamClose(file);
}

}  // namespace
