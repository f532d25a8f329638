#include "archive/member_data.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/file_region.h"

namespace {

// The library's decoder, ended whatever way the decoding goes.
struct Decoder {
  bz_stream stream{};
  bool started = false;
  ~Decoder() {
    if (started) BZ2_bzDecompressEnd(&stream);
  }
};

// Refills the decoder's input from the archive; 0 or the error. The input
// comes through the platform's reads so that a test can fail any of them.
int Refill(Decoder* decoder, os::Stream* in, std::vector<char>* input) {
  size_t got = 0;
  if (os::StreamRead(in, input->data(), input->size(), &got) != 0) return ARCHIVE_EIO;
  // An archive that ends inside the stream must not pass for a restored file.
  if (got == 0) return ARCHIVE_EIO;
  decoder->stream.next_in = input->data();
  decoder->stream.avail_in = unsigned(got);
  return 0;
}

}  // namespace

int CopyStoredMember(Archive* archive, const ArchiveMember* member, os::Stream* out) {
  if (member->size < 0) return ARCHIVE_EIO;
  // Where the system copies between files by itself, the bytes need not pass
  // through here, nor the archive be positioned; whatever it leaves goes
  // through the pieces below.
  int64_t done = os::CopyFileRegionInSystem(archive->file, member->offset, out, member->size);
  int64_t remaining = member->size - done;
  if (remaining > 0 && !ArchiveSeekTo(archive->file, member->offset + done)) return ARCHIVE_ESPIPE;
  std::vector<char> piece(remaining > 0 ? MEMBER_PIECE : 0);
  while (remaining > 0) {
    size_t want = size_t(std::min<int64_t>(remaining, MEMBER_PIECE));
    size_t got = 0;
    if (os::StreamRead(archive->file, piece.data(), want, &got) != 0) return ARCHIVE_EIO;
    // An archive that ends inside the member must not pass for a restored file.
    if (got == 0) return ARCHIVE_EIO;
    errno = 0;
    if (os::StreamWrite(out, piece.data(), got) != 0) return ArchiveCurrentError();
    remaining -= int64_t(got);
  }
  return 0;
}

int DecodeCompressedMember(Archive* archive, const ArchiveMember* member, os::Stream* out) {
  if (!ArchiveSeekTo(archive->file, member->offset)) return ArchiveCurrentError();
  Decoder decoder;
  // small = 1: the library's low-memory decoding.
  if (BZ2_bzDecompressInit(&decoder.stream, 0, 1) != BZ_OK) return ARCHIVE_ESPIPE;
  decoder.started = true;
  std::vector<char> input(MEMBER_PIECE);
  std::vector<char> piece(MEMBER_PIECE);
  while (true) {
    decoder.stream.next_out = piece.data();
    decoder.stream.avail_out = MEMBER_PIECE;
    int status = BZ2_bzDecompress(&decoder.stream);
    if (status != BZ_OK && status != BZ_STREAM_END) return ARCHIVE_EIO;
    size_t produced = MEMBER_PIECE - decoder.stream.avail_out;
    if (produced > 0 && os::StreamWrite(out, piece.data(), produced) != 0) return ARCHIVE_EIO;
    if (status == BZ_STREAM_END) break;
    if (produced > 0) continue;
    // No output from the input it had: it needs more, which it must get.
    if (decoder.stream.avail_in != 0) return ARCHIVE_EIO;
    if (int failure = Refill(&decoder, archive->file, &input)) return failure;
  }
  return 0;
}
