#include "archive/member_data.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/file_region.h"

namespace {

int CurrentError() { return errno != 0 ? errno : ARCHIVE_EIO; }

bool SeekTo(FILE* file, int64_t offset) {
  errno = 0;
  return offset >= 0 && fseek(file, long(offset), SEEK_SET) == 0;
}

}  // namespace

int CopyStoredMember(Archive* archive, const ArchiveMember* member, FILE* out) {
  if (!SeekTo(archive->file, member->offset)) return ARCHIVE_ESPIPE;
  if (member->size < 0) return ARCHIVE_EIO;
  // Where the system copies between files by itself, the bytes need not pass
  // through here; whatever it leaves goes through the pieces below.
  int64_t done = os::CopyFileRegionInSystem(archive->file, member->offset, out, member->size);
  if (done > 0 && !SeekTo(archive->file, member->offset + done)) return ARCHIVE_ESPIPE;
  std::vector<char> piece(MEMBER_PIECE);
  int64_t remaining = member->size - done;
  while (remaining > 0) {
    size_t want = size_t(std::min<int64_t>(remaining, MEMBER_PIECE));
    size_t got = fread(piece.data(), 1, want, archive->file);
    // An archive that ends inside the member must not pass for a restored file.
    if (got == 0) return ARCHIVE_EIO;
    errno = 0;
    if (fwrite(piece.data(), 1, got, out) != got) return CurrentError();
    remaining -= int64_t(got);
  }
  return 0;
}

int DecodeCompressedMember(Archive* archive, const ArchiveMember* member, FILE* out) {
  if (!SeekTo(archive->file, member->offset)) return CurrentError();
  int bzerror = BZ_OK;
  // small = 1: the library's low-memory decoding.
  BZFILE* reader = BZ2_bzReadOpen(&bzerror, archive->file, 0, 1, nullptr, 0);
  if (!reader || bzerror != BZ_OK) {
    if (reader) BZ2_bzReadClose(&bzerror, reader);
    return ARCHIVE_ESPIPE;
  }
  std::vector<char> piece(MEMBER_PIECE);
  int failure = 0;
  int n = 0;
  do {
    n = BZ2_bzRead(&bzerror, reader, piece.data(), MEMBER_PIECE);
    if (bzerror != BZ_OK && bzerror != BZ_STREAM_END) {
      failure = ARCHIVE_EIO;
    } else if (n > 0 && fwrite(piece.data(), 1, size_t(n), out) != size_t(n)) {
      failure = ARCHIVE_EIO;
    }
  } while (n > 0 && bzerror == BZ_OK && failure == 0);
  if (failure == 0 && bzerror != BZ_STREAM_END) failure = ARCHIVE_EIO;
  int closeError = BZ_OK;
  BZ2_bzReadClose(&closeError, reader);
  return failure;
}
