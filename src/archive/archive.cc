/*
 * Reads and writes the backup container, whose directory lies behind the member data and is found
 * from the end of the file. Opening takes the last four bytes as the distance back to the
 * directory, loads the entries into a linked list and then reads the comment that follows them.
 * Closing a created archive writes entries, comment and trailer in that same order. The functions
 * share the stream's one position, so the order of the calls is the layout of the file.
 */
#include "archive/archive.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/file_stream.h"
#include "platform/files.h"

namespace {


uint32_t DecodeInt(const unsigned char* bytes) {
  // Each byte is widened before its shift, as a promoted int would push a top byte of 0x80 or more
  // into the sign bit. Bytes 2C 01 00 00 give 0x2C + 0x100 = 300 on any host.
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}


// Reads exactly size bytes; false (errno set) when fewer came.
bool ReadExactly(os::Stream* file, void* buffer, size_t size) {
  size_t got = 0;
  // A read that meets the end of the file may set no errno, and one left from earlier must not
  // pass for its cause.
  errno = 0;
  return os::StreamRead(file, buffer, size, &got) == 0 && got == size;
}

// Writes all size bytes; false (errno set) when that fails.
bool WriteAll(os::Stream* file, const void* data, size_t size) {
  errno = 0;
  return os::StreamWrite(file, data, size) == 0;
}

// Reads the trailer and the directory it points at into archive; 0 or the error.
int ReadTrailerAndDirectory(Archive* archive) {
  int err = 0;
  // Signed 64-bit arithmetic: a file of 3 bytes gives position -1, which the seek refuses, where
  // an unsigned difference would wrap to a huge one.
  if (!ArchiveSeekTo(archive->file, int64_t(archive->fileSize) - 4)) return ARCHIVE_ESPIPE;
  int32_t trailer = 0;
  if (!ArchiveReadInt(archive->file, &trailer, &err)) return err;
  // The directory starts before the trailer field; the unsigned comparison
  // also rejects a trailer larger than the file or negative.
  uint32_t dirOffset = archive->fileSize - uint32_t(trailer);
  // In a file of 20 bytes, trailer 12 gives 8, which is below 16 and passes. Trailer 4 gives 16,
  // trailer -8 gives 28 and trailer 24 wraps to 4294967292, so these fail.
  if (!(dirOffset < archive->fileSize - 4)) return ARCHIVE_EIO;
  archive->dirOffset = int32_t(dirOffset);
  if (!ArchiveSeekTo(archive->file, dirOffset)) return ARCHIVE_EIO;
  // The directory's own error is replaced by ARCHIVE_EIO. On success the stream stands right
  // behind the last entry, where ArchiveOpen goes on to read the comment.
  if (!ArchiveReadDirectory(archive->file, &archive->members, &err)) return ARCHIVE_EIO;
  return 0;
}

void FreeArchive(Archive* archive) {
  if (archive->file) os::StreamClose(archive->file);
  ArchiveFreeMembers(&archive->members);
  delete archive;
}

// Writes the directory, the comment and the trailer at the current position.
void WriteDirectoryAndTrailer(Archive* archive, int* err) {
  int directoryBytes = ArchiveWriteDirectory(archive->file, &archive->members, err);
  if (directoryBytes < 0) return;
  int commentBytes = ArchiveWriteString(archive->file, archive->comment.c_str(), err);
  if (commentBytes == 0) return;
  // The last 4 counts the trailer itself: no entries and an empty comment give 4 + 4 + 4 = 12.
  ArchiveWriteInt(archive->file, directoryBytes + commentBytes + 4, err);
}

}  // namespace

int ArchiveCurrentError() { return errno != 0 ? errno : ARCHIVE_EIO; }

bool ArchiveSeekTo(os::Stream* file, int64_t offset) {
  errno = 0;
  return os::StreamSeek(file, offset) == 0;
}

Archive* ArchiveOpen(const char* path, int flags, uint32_t sizeHint, int* err) {
  *err = 0;
  if (!path) {
    *err = ARCHIVE_EINVAL;
    return nullptr;
  }
  // ARCHIVE_CREATE wins over ARCHIVE_UPDATE, and its mode empties an existing file. ARCHIVE_READ
  // is not tested: read-only is what remains without the other two.
  const char* mode = (flags & ARCHIVE_CREATE) ? "w+b" : (flags & ARCHIVE_UPDATE) ? "r+b" : "rb";
  os::Stream* file;
  if (os::StreamOpen(path, mode, &file) != 0) {
    *err = ArchiveCurrentError();
    return nullptr;
  }
  Archive* archive = new Archive{file, 0, {}, 0, {}, (flags & ARCHIVE_CREATE) != 0};
  if (archive->created) return archive;

  // Positions are signed 32-bit numbers: a larger file is not an archive.
  uint64_t size = sizeHint != 0 ? sizeHint : ArchiveFileSize(path);
  // A failed size query arrives here as 0 too, and then ends at the trailer's seek to -4.
  archive->fileSize = size > INT32_MAX ? 0 : uint32_t(size);
  int failure = size > INT32_MAX ? ARCHIVE_EIO : ReadTrailerAndDirectory(archive);
  if (failure != 0) {
    FreeArchive(archive);
    *err = failure;
    return nullptr;
  }
  // A comment that can't be read leaves the archive without one; the open
  // still succeeds and *err tells why.
  char comment[ARCHIVE_NAME_BUFFER];
  if (ArchiveReadString(file, comment, sizeof comment, err)) archive->comment = comment;
  return archive;
}

int ArchiveClose(Archive* archive, int writeDirectory, int* err) {
  *err = 0;
  if (!archive) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  // No seek comes first, so the stream must stand behind the last member's data when a created
  // archive is closed.
  if (writeDirectory && archive->created) WriteDirectoryAndTrailer(archive, err);
  os::Stream* file = archive->file;
  // Taken out of the archive so that FreeArchive does not close the stream a second time.
  archive->file = nullptr;
  errno = 0;
  // Buffered data reaches the disk at the close: a created archive whose
  // close fails is not complete.
  if (os::StreamClose(file) != 0 && archive->created && *err == 0) *err = ArchiveCurrentError();
  // The archive is freed after a failed close as well, so the caller must not use the pointer
  // again in either case.
  FreeArchive(archive);
  return *err == 0 ? 1 : 0;
}

ArchiveMember* ArchiveFindMember(Archive* archive, const char* name) {
  if (!archive) return nullptr;
  if (!name) return archive->members.head;
  for (ArchiveMember* m = archive->members.head; m; m = m->next) {
    if (m->name == name) return m;
  }
  return nullptr;
}

ArchiveMember* ArchiveNextMember(Archive* archive, ArchiveMember* member) {
  if (!archive) return nullptr;
  if (!member) return archive->members.head;
  // Looks for member by address from the head instead of following its next pointer; that is how a
  // member of another archive ends in null. The price is a walk from the start for each step.
  for (ArchiveMember* m = archive->members.head; m; m = m->next) {
    if (m == member) return m->next;
  }
  return nullptr;
}

uint64_t ArchiveFileSize(const char* path) {
  if (!path) return 0;
  os::FileStatus status{};
  if (os::GetFileStatus(path, &status) != 0) return 0;
  return status.size;
}

int ArchiveReadInt(os::Stream* file, int32_t* value, int* err) {
  *err = 0;
  if (!file || !value) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  unsigned char bytes[4];
  // On failure *value keeps what it held before.
  if (!ReadExactly(file, bytes, 4)) {
    *err = ArchiveCurrentError();
    return 0;
  }
  *value = int32_t(DecodeInt(bytes));
  return 1;
}

int ArchiveReadString(os::Stream* file, char* buffer, int bufferSize, int* err) {
  *err = 0;
  if (!file || !buffer || bufferSize <= 0) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  buffer[0] = '\0';
  int32_t length = 0;
  if (!ArchiveReadInt(file, &length, err)) return 0;
  // The terminator needs a byte of its own: a buffer of 256 takes 255 characters. After a refusal
  // the stream stands behind the length, not back at its start.
  if (length < 0 || length >= bufferSize) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  if (!ReadExactly(file, buffer, size_t(length))) {
    buffer[0] = '\0';
    *err = ARCHIVE_ESPIPE;
    return 0;
  }
  // A zero byte inside the text does not disturb the stream's position, but callers that take the
  // buffer as a C string see just the part before it.
  buffer[length] = '\0';
  return 1;
}

int ArchiveReadEntry(os::Stream* file, ArchiveMemberList* list, int* err) {
  *err = 0;
  if (!file || !list) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  char name[ARCHIVE_NAME_BUFFER];
  int32_t size, extra, offset, flags;
  if (!ArchiveReadString(file, name, sizeof name, err) || !ArchiveReadInt(file, &size, err) ||
      !ArchiveReadInt(file, &extra, err) || !ArchiveReadInt(file, &offset, err) ||
      !ArchiveReadInt(file, &flags, err)) {
    return 0;
  }
  // Reached when the whole entry was read, so the list gets no partial members. The numbers go in
  // as read, negative ones included.
  ArchiveAddEntry(list, name, size, extra, offset, uint32_t(flags));
  return 1;
}

int ArchiveReadDirectory(os::Stream* file, ArchiveMemberList* list, int* err) {
  *err = 0;
  if (!file || !list || list->head) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  int32_t count = 0;
  if (!ArchiveReadInt(file, &count, err)) return 0;
  // Nothing is reserved from the count, so a huge one costs no memory beyond the entries that can
  // really be read.
  int32_t read = 0;
  while (read < count && ArchiveReadEntry(file, list, err)) read++;
  // A count of -3 reads no entries and succeeds like 0. On failure the entries read so far stay in
  // list for the caller to free.
  return read == count || count <= 0 ? 1 : 0;
}

int ArchiveWriteInt(os::Stream* file, int32_t value, int* err) {
  *err = 0;
  if (!file) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  uint32_t bits = uint32_t(value);
  unsigned char bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                            uint8_t(bits >> 24)};
  if (!WriteAll(file, bytes, 4)) {
    *err = ArchiveCurrentError();
    return 0;
  }
  return 1;
}

int ArchiveWriteString(os::Stream* file, const char* text, int* err) {
  *err = 0;
  if (!file || !text) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  size_t length = strlen(text);
  // Keeps the returned 4 + length within an int. As that sum is at least 4, a result of 0 can only
  // mean failure.
  if (length > INT32_MAX - 4) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  if (!ArchiveWriteInt(file, int32_t(length), err)) return 0;
  if (!WriteAll(file, text, length)) {
    *err = ArchiveCurrentError();
    return 0;
  }
  return int(4 + length);
}

int ArchiveWriteDirectory(os::Stream* file, const ArchiveMemberList* list, int* err) {
  *err = 0;
  if (!file || !list) {
    *err = ARCHIVE_EINVAL;
    return -1;
  }
  if (!ArchiveWriteInt(file, ArchiveMemberCount(list), err)) return -1;
  int written = 4;
  for (const ArchiveMember* m = list->head; m; m = m->next) {
    int nameBytes = ArchiveWriteString(file, m->name.c_str(), err);
    if (nameBytes == 0 || !ArchiveWriteInt(file, m->size, err) ||
        !ArchiveWriteInt(file, m->extra, err) || !ArchiveWriteInt(file, m->offset, err) ||
        !ArchiveWriteInt(file, int32_t(m->flags), err)) {
      return -1;
    }
    // The 16 bytes are size, extra, offset and flags. An entry named "ab" takes 4 + 2 + 16 = 22,
    // so a directory with it alone takes 26.
    written += nameBytes + 16;
  }
  return written;
}

int ArchiveMemberCount(const ArchiveMemberList* list) {
  int count = 0;
  for (const ArchiveMember* m = list ? list->head : nullptr; m; m = m->next) count++;
  return count;
}

ArchiveMember* ArchiveAddEntry(ArchiveMemberList* list, const char* name, int32_t size,
                               int32_t extra, int32_t offset, uint32_t flags) {
  ArchiveMember* member = new ArchiveMember{name ? name : "", size, extra, offset, flags, nullptr};
  // Head and tail are either both null or both set. Appending at the tail keeps the members in
  // directory order without a walk.
  if (list->tail) {
    list->tail->next = member;
  } else {
    list->head = member;
  }
  list->tail = member;
  return member;
}

void ArchiveFreeMembers(ArchiveMemberList* list) {
  ArchiveMember* m = list->head;
  while (m) {
    ArchiveMember* next = m->next;
    delete m;
    m = next;
  }
  // Clearing both lets the list be filled again and makes a second call do nothing.
  list->head = list->tail = nullptr;
}
