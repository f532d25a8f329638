#pragma once

#include <cstdio>

#include "archive/archive.h"

// Moving one member's data out of an open archive, in 32768-byte pieces.

// The size of the pieces in which member data moves.
constexpr int MEMBER_PIECE = 0x8000;

// Copies a stored member's size bytes from the archive into out. 0, or 29
// when its data can't be reached, 5 when the archive ends before size bytes
// (or size is negative), the write's errno when a write falls short.
int CopyStoredMember(Archive* archive, const ArchiveMember* member, FILE* out);

// Decodes a member's bzip2 stream into out. 0, or the seek's errno, 29 when
// the decoder can't start, 5 when the stream is damaged or ends early or a
// write falls short. What was decoded before a failure stays written.
int DecodeCompressedMember(Archive* archive, const ArchiveMember* member, FILE* out);
