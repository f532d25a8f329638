#pragma once

#include <cstdint>
#include <string>

#include "platform/file_stream.h"

// The backup archive container: member data first, then a directory of
// entries, a comment and a trailer giving the directory's distance from the
// end. All integers are 32-bit little-endian; strings are a 32-bit length and
// that many bytes. There is no magic number: only a consistent trailer and
// directory make a file an archive.

// Open flags.
constexpr int ARCHIVE_CREATE = 1;  // create or truncate, read and write
constexpr int ARCHIVE_READ = 2;    // read-only (no bit of its own)
constexpr int ARCHIVE_UPDATE = 4;  // existing file, read and write

// Member flags.
constexpr uint32_t MEMBER_SKIP = 0x80000000u;    // left out of whole-archive extraction
constexpr uint32_t MEMBER_STORED = 0x40000000u;  // data stored unchanged, else bzip2

// The error numbers the archive operations report. These are the standard
// errno numbers, spelled out because some runtimes number their names otherwise.
constexpr int ARCHIVE_EIO = 5;
constexpr int ARCHIVE_EAGAIN = 11;
constexpr int ARCHIVE_EEXIST = 17;
constexpr int ARCHIVE_EFBIG = 27;  // a compressed member decodes past its recorded size
constexpr int ARCHIVE_EINVAL = 22;
constexpr int ARCHIVE_ESPIPE = 29;

// The error of a failed read, write or seek: the runtime's errno, or EIO
// when it set none (a read that met the end of the file), so that a failure
// is never reported as error 0.
int ArchiveCurrentError();

// Positions file at offset from its start; false (errno set) when that fails.
bool ArchiveSeekTo(os::Stream* file, int64_t offset);

// Names and comments are shorter than this.
constexpr int ARCHIVE_NAME_BUFFER = 256;

// One entry of an archive's directory.
struct ArchiveMember {
  std::string name;
  int32_t size;    // data bytes of a stored member
  int32_t extra;   // carried, not interpreted
  int32_t offset;  // absolute file position of the data
  uint32_t flags;
  ArchiveMember* next;
};

// Members in directory order; owns them.
struct ArchiveMemberList {
  ArchiveMember* head = nullptr;
  ArchiveMember* tail = nullptr;
};

// An open archive. Owns its file, members and comment.
struct Archive {
  os::Stream* file;
  int32_t dirOffset;  // 0 for a created archive
  ArchiveMemberList members;
  uint32_t fileSize;
  std::string comment;  // empty when there is none
  bool created;         // made with ARCHIVE_CREATE: closing may write the directory
};

// Opens an archive and reads its directory; sizeHint 0 takes the size from the
// file system. Null on failure with *err set; *err may be non-zero on success
// when only the comment could not be read.
Archive* ArchiveOpen(const char* path, int flags, uint32_t sizeHint, int* err);

// Writes the directory, comment and trailer first when writeDirectory is set
// and the archive was created; then closes and frees everything. 1 when *err
// ends 0.
int ArchiveClose(Archive* archive, int writeDirectory, int* err);

// The first member named exactly name (case-sensitive); the first member for a
// null name; null when there is none.
ArchiveMember* ArchiveFindMember(Archive* archive, const char* name);

// The member after member (the first for null); null at the end or when member
// is not in this archive.
ArchiveMember* ArchiveNextMember(Archive* archive, ArchiveMember* member);

// The file's size from the file system; 0 for a null path or a failed query.
uint64_t ArchiveFileSize(const char* path);

// Reads one 32-bit integer; 1 or 0.
int ArchiveReadInt(os::Stream* file, int32_t* value, int* err);

// Reads a string into buffer, NUL-terminated; 1 or 0 (22 when it does not fit
// or its length is negative, 29 when the file ends inside it).
int ArchiveReadString(os::Stream* file, char* buffer, int bufferSize, int* err);

// Reads one directory entry and appends it to list; 1 or 0.
int ArchiveReadEntry(os::Stream* file, ArchiveMemberList* list, int* err);

// Reads a count and that many entries into an empty list; 1 when all were read.
int ArchiveReadDirectory(os::Stream* file, ArchiveMemberList* list, int* err);

// Writes one 32-bit integer; 1 or 0.
int ArchiveWriteInt(os::Stream* file, int32_t value, int* err);

// Writes a string; 4 + its length, or 0.
int ArchiveWriteString(os::Stream* file, const char* text, int* err);

// Writes the count and every entry; the bytes written, or -1.
int ArchiveWriteDirectory(os::Stream* file, const ArchiveMemberList* list, int* err);

// The number of members in list.
int ArchiveMemberCount(const ArchiveMemberList* list);

// Appends a member with its own copy of name; returns it.
ArchiveMember* ArchiveAddEntry(ArchiveMemberList* list, const char* name, int32_t size,
                               int32_t extra, int32_t offset, uint32_t flags);

// Frees every member of list and leaves it empty.
void ArchiveFreeMembers(ArchiveMemberList* list);
