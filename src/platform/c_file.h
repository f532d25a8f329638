#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/files.h"

// What each target adds to the shared buffered-file code: how a name is
// opened, how a file is made durable, and how the last failure is numbered.
namespace os {

// fopen on the target's terms (long names through the wide API on Windows).
FILE* OpenCFile(const char* path, const char* mode);

// Opens path for appending text lines, never through a link (a symbolic
// link, a reparse point) and only when it is a regular file of one name (no
// hard link to another file); a missing file is made with read-write access
// for its owner and read access for its group (0640). Null with *error,
// ERROR_NOT_A_FILE for a link or anything but such a file.
FILE* OpenLogCFile(const char* path, uint32_t* error);

// Gives the file open as file the owner and mode (attributes) of status, and
// with withTime its modification time, through the open file itself, never
// by name: a name swapped meanwhile for a link to another file leaves that
// file alone. Buffered data is written first. 0 or the error.
uint32_t SetCFileAccess(FILE* file, const FileStatus& status, bool withTime);

// Waits until everything written to file is on stable storage; 0 or the error.
uint32_t SyncCFile(FILE* file);

// Tells the C runtime where file now stands, after the system wrote to it
// past the position the runtime keeps; 0 or the error.
uint32_t ResyncCFile(FILE* file);

// Standard input from now on hands over its bytes untranslated.
void UseBinaryInput();

// The Win32 number of the C runtime's last failure (errno).
uint32_t LastCFileError();

}  // namespace os

namespace os {

struct Stream;

// The C runtime's file behind a stream, for the platform's own use.
FILE* CFileOf(Stream* stream);

// The path a stream was opened with.
const char* PathOf(Stream* stream);

// Notes that the system wrote to the file behind stream past the C runtime's
// position: the stream finds its place again before it next writes or tells
// it, and a stream that is only closed never needs to.
void NoteCFileMoved(Stream* stream);

}  // namespace os
