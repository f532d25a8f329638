#pragma once

#include "archive/archive.h"
#include "platform/file_stream.h"

// Moving one member's data out of an open archive, in 32768-byte pieces.

// The size of the pieces in which member data moves.
constexpr int MEMBER_PIECE = 0x8000;

// Copies a stored member's size bytes from the archive into out. 0, or 29
// when its data can't be reached, 5 when the archive ends before size bytes
// (or size is negative) or a read fails, the write's errno when a write fails.
int CopyStoredMember(Archive* archive, const ArchiveMember* member, os::Stream* out);

// Decodes a member's bzip2 stream into out. 0, or the seek's errno, 29 when
// the decoder can't start, 5 when the stream is damaged or ends early or a
// read or write fails. What was decoded before a failure stays written.
int DecodeCompressedMember(Archive* archive, const ArchiveMember* member, os::Stream* out);
