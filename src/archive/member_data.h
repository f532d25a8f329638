#pragma once

#include <cstddef>
#include <string>

#include "archive/archive.h"
#include "platform/file_stream.h"

// Moving one member's data out of an open archive, in 32768-byte pieces.

// The size of the pieces in which member data moves.
constexpr int MEMBER_PIECE = 0x8000;

// Copies a stored member's size bytes from the archive into out. 0, or 29
// when its data can't be reached, 5 when the archive ends before size bytes
// (or size is negative) or a read fails, the write's errno when a write fails.
int CopyStoredMember(Archive* archive, const ArchiveMember* member, os::Stream* out);

// Reads a stored member's size bytes from the archive into *bytes; 0, or
// the error CopyStoredMember would return for the reading (nothing is
// written anywhere).
int ReadStoredMember(Archive* archive, const ArchiveMember* member, std::string* bytes);

// Decodes a member's bzip2 stream into out, at most its recorded size of
// bytes. 0, or the seek's errno, 29 when the decoder can't start, 27 when the
// stream decodes past the recorded size, 5 when the stream is damaged or ends
// early or a read or write fails. What was decoded before a failure stays
// written.
int DecodeCompressedMember(Archive* archive, const ArchiveMember* member, os::Stream* out);

// A compressed member decoded in memory: the bytes that decoding it from the
// archive writes, and the error it then returns (0 when it succeeds).
struct DecodedMember {
  std::string bytes;
  int error = 0;
};

// What DecodeMemberInMemory returns when only the archive's own bytes can
// tell how the member ends.
constexpr int MEMBER_DECODE_AT_TURN = -1;

// Decodes a member's bzip2 stream from input, its data as read from its
// offset in pieces of MEMBER_PIECE (cut: the reading stopped at a failure or
// at the file's end), into *bytes, at most limit of them. Returns what
// DecodeCompressedMember returns, with *bytes what it writes, or
// MEMBER_DECODE_AT_TURN when the stream goes on past a whole input, yields
// more than limit bytes, or the library lacks memory.
int DecodeMemberInMemory(const std::string& input, bool cut, size_t limit, std::string* bytes);

// Writes decoded's bytes into out; its error, or 5 when a write fails.
int WriteDecodedMember(const DecodedMember& decoded, os::Stream* out);
