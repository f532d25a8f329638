#include "archive/archive_builder.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kPiece = 0x8000;

int WriteError() { return errno != 0 ? errno : ARCHIVE_EIO; }

int WriteStored(FILE* file, const char* data, size_t size) {
  errno = 0;
  return fwrite(data, 1, size, file) == size ? 0 : WriteError();
}

// Writes data as one complete bzip2 stream; 0 or the error.
int WriteCompressed(FILE* file, const char* data, size_t size) {
  int bzerror = BZ_OK;
  errno = 0;
  BZFILE* writer = BZ2_bzWriteOpen(&bzerror, file, 9, 0, 0);
  if (!writer || bzerror != BZ_OK) return ARCHIVE_EIO;
  for (size_t done = 0; done < size && bzerror == BZ_OK;) {
    size_t piece = std::min(kPiece, size - done);
    BZ2_bzWrite(&bzerror, writer, const_cast<char*>(data + done), int(piece));
    done += piece;
  }
  int failure = bzerror == BZ_OK ? 0 : bzerror == BZ_IO_ERROR ? WriteError() : ARCHIVE_EIO;
  BZ2_bzWriteClose(&bzerror, writer, failure != 0, nullptr, nullptr);
  if (failure == 0 && bzerror != BZ_OK) failure = WriteError();
  return failure;
}

}  // namespace

int ArchiveAddMember(Archive* archive, const char* name, const void* data, size_t size,
                     uint32_t flags, int32_t extra, int* err) {
  *err = 0;
  // The reader accepts names below 256 bytes and positions below 2 GiB.
  if (!archive || !name || !data || strlen(name) >= ARCHIVE_NAME_BUFFER || size > INT32_MAX) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  long offset = ftell(archive->file);
  if (offset < 0 || offset > INT32_MAX) {
    *err = offset < 0 ? WriteError() : ARCHIVE_EINVAL;
    return 0;
  }
  const char* bytes = static_cast<const char*>(data);
  *err = (flags & MEMBER_STORED) ? WriteStored(archive->file, bytes, size)
                                 : WriteCompressed(archive->file, bytes, size);
  if (*err != 0) return 0;
  ArchiveAddEntry(&archive->members, name, int32_t(size), extra, int32_t(offset), flags);
  return 1;
}

int ArchiveBuild(const char* path, const std::vector<ArchiveSource>& members,
                 const std::string& comment, int* err) {
  *err = 0;
  if (comment.size() >= ARCHIVE_NAME_BUFFER || comment.find('\0') != std::string::npos) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  Archive* archive = ArchiveOpen(path, ARCHIVE_CREATE, 0, err);
  if (!archive) return 0;
  archive->comment = comment;
  int failure = 0;
  for (const ArchiveSource& m : members) {
    if (!ArchiveAddMember(archive, m.name.c_str(), m.data.data(), m.data.size(), m.flags, m.extra,
                          err)) {
      failure = *err;
      break;
    }
  }
  int closed = ArchiveClose(archive, failure == 0, err);
  if (failure != 0) *err = failure;
  // A half-written archive would be mistaken for a damaged backup.
  if (failure != 0 || !closed) remove(path);
  return failure == 0 && closed;
}
