#include "archive/member_data.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/c_errno.h"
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
int Refill(bz_stream* stream, os::Stream* in, std::vector<char>* input) {
  size_t got = 0;
  if (os::StreamRead(in, input->data(), input->size(), &got) != 0) return ARCHIVE_EIO;
  // An archive that ends inside the stream must not pass for a restored file.
  if (got == 0) return ARCHIVE_EIO;
  stream->next_in = input->data();
  stream->avail_in = unsigned(got);
  return 0;
}

// What the decoding returns when the library lacks memory: to start, and
// for a block.
struct ShortOfMemory {
  int toStart;
  int forBlock;
};

// Decodes one bzip2 stream: refill(bz_stream*) supplies the input piece by
// piece, write(data, size) takes each piece of output that the library gave
// without error; each returns 0 or the failure, which ends the decoding.
// Both ways of decoding a member share this loop, so that a member decoded
// in memory ends exactly where its decoding from the archive would.
template <typename Refill, typename Write>
int DecodeStream(Refill refill, Write write, ShortOfMemory shortOfMemory) {
  Decoder decoder;
  // small = 0: the library's fast decoding. Its low-memory mode takes 2.5
  // bytes per block byte instead of 4 (2.3 MB against 3.6 MB for the
  // largest block) but decodes at about half the speed, and decoding is most
  // of a removal's work; the tables are only touched as far as a block
  // fills them, so a small member costs little either way.
  if (BZ2_bzDecompressInit(&decoder.stream, 0, 0) != BZ_OK) return shortOfMemory.toStart;
  decoder.started = true;
  std::vector<char> piece(MEMBER_PIECE);
  while (true) {
    decoder.stream.next_out = piece.data();
    decoder.stream.avail_out = MEMBER_PIECE;
    int status = BZ2_bzDecompress(&decoder.stream);
    if (status == BZ_MEM_ERROR) return shortOfMemory.forBlock;
    if (status != BZ_OK && status != BZ_STREAM_END) return ARCHIVE_EIO;
    size_t produced = MEMBER_PIECE - decoder.stream.avail_out;
    if (produced > 0) {
      if (int failure = write(piece.data(), produced)) return failure;
    }
    if (status == BZ_STREAM_END) break;
    if (produced > 0) continue;
    // No output from the input it had: it needs more, which it must get.
    if (decoder.stream.avail_in != 0) return ARCHIVE_EIO;
    if (int failure = refill(&decoder.stream)) return failure;
  }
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
    if (uint32_t failed = os::StreamWrite(out, piece.data(), got)) return os::NearestErrno(failed);
    remaining -= int64_t(got);
  }
  return 0;
}

int ReadStoredMember(Archive* archive, const ArchiveMember* member, std::string* bytes) {
  bytes->clear();
  if (member->size < 0) return ARCHIVE_EIO;
  if (!ArchiveSeekTo(archive->file, member->offset)) return ARCHIVE_ESPIPE;
  bytes->resize(size_t(member->size));
  size_t have = 0;
  while (have < bytes->size()) {
    size_t want = std::min<size_t>(bytes->size() - have, MEMBER_PIECE);
    size_t got = 0;
    if (os::StreamRead(archive->file, &(*bytes)[have], want, &got) != 0) return ARCHIVE_EIO;
    // An archive that ends inside the member must not pass for a restored file.
    if (got == 0) return ARCHIVE_EIO;
    have += got;
  }
  return 0;
}

int DecodeCompressedMember(Archive* archive, const ArchiveMember* member, os::Stream* out) {
  // A negative size is damage, as for a stored member: no stream fits it, and
  // calling it "decodes past its recorded size" would blame the stream.
  if (member->size < 0) return ARCHIVE_EIO;
  if (!ArchiveSeekTo(archive->file, member->offset)) return ArchiveCurrentError();
  std::vector<char> input(MEMBER_PIECE);
  // A stream that would decode to more than the archive claims is refused
  // as soon as it does: a few hundred bytes of input can decode to gigabytes.
  int64_t room = std::max<int64_t>(member->size, 0);
  return DecodeStream([&](bz_stream* stream) { return Refill(stream, archive->file, &input); },
                      [&](const char* data, size_t size) {
                        if (int64_t(size) > room) return ARCHIVE_EFBIG;
                        room -= int64_t(size);
                        return os::NearestErrno(os::StreamWrite(out, data, size));
                      },
                      ShortOfMemory{ARCHIVE_ESPIPE, ARCHIVE_EIO});
}

int DecodeMemberInMemory(const std::string& input, bool cut, size_t limit, std::string* bytes) {
  size_t used = 0;
  return DecodeStream(
      [&](bz_stream* stream) {
        // Input that a failed read or the file's end cut short ends the
        // decoding as that read ends it from the archive. A stream that goes
        // on past input read whole goes on into the archive's next bytes:
        // only they can tell how it ends.
        if (used == input.size()) return cut ? ARCHIVE_EIO : MEMBER_DECODE_AT_TURN;
        size_t size = std::min<size_t>(input.size() - used, MEMBER_PIECE);
        stream->next_in = const_cast<char*>(input.data() + used);
        stream->avail_in = unsigned(size);
        used += size;
        return 0;
      },
      [&](const char* data, size_t size) {
        if (size > limit - bytes->size()) return MEMBER_DECODE_AT_TURN;
        bytes->append(data, size);
        return 0;
      },
      // Memory that the other decoders hold may be free at the member's turn.
      ShortOfMemory{MEMBER_DECODE_AT_TURN, MEMBER_DECODE_AT_TURN});
}

int WriteDecodedMember(const DecodedMember& decoded, os::Stream* out) {
  for (size_t at = 0; at < decoded.bytes.size(); at += MEMBER_PIECE) {
    size_t size = std::min<size_t>(decoded.bytes.size() - at, MEMBER_PIECE);
    // A full disk is told as one, not as a failed read.
    if (uint32_t failed = os::StreamWrite(out, decoded.bytes.data() + at, size))
      return os::NearestErrno(failed);
  }
  return decoded.error;
}
