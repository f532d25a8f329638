#include "archive/archive_builder.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

int WriteError() { return errno != 0 ? errno : ARCHIVE_EIO; }

int WriteStored(os::Stream* file, const char* data, size_t size) {
  errno = 0;
  return os::StreamWrite(file, data, size) == 0 ? 0 : WriteError();
}

// Writes data as one complete bzip2 stream; 0 or the error. The stream is
// made in memory so that its bytes go out through the platform's writes.
int WriteCompressed(os::Stream* file, const char* data, size_t size) {
  // The library's bound for the worst case: 1% more and 600 bytes.
  std::vector<char> out(size + size / 100 + 601);
  unsigned int length = unsigned(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data), unsigned(size), 9, 0,
                               0) != BZ_OK) {
    return ARCHIVE_EIO;
  }
  return WriteStored(file, out.data(), length);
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
  int64_t offset = os::StreamTell(archive->file);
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
    if (m.recordedSize >= 0) archive->members.tail->size = int32_t(m.recordedSize);
  }
  int closed = ArchiveClose(archive, failure == 0, err);
  if (failure != 0) *err = failure;
  // A half-written archive would be mistaken for a damaged backup.
  if (failure != 0 || !closed) os::RemoveFile(path);
  return failure == 0 && closed;
}
