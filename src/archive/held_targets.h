#pragma once

#include <cstdint>
#include <string>

#include "platform/file_stream.h"

// Writing a member's target that a running program holds: the target is
// moved aside and written anew, or, when it can't be moved, written beside
// itself to take its place at the next restart; either way noted in the
// locked-file list of the extraction root.

// The error number of a platform call that failed with the Win32 error
// failure: errno where the call set it (clear errno before the call), else
// the errno nearest to failure.
int ErrnoOfCall(uint32_t failure);

// Opens target, which a program holds, for writing around the holder under
// up to ten aside names (the target's name with one to ten "X" added),
// listing what is left for the restart in root's locked-file list. Returns
// the output file, or null with *err: ARCHIVE_EAGAIN when no aside name could
// be used, so that the holders are named.
os::Stream* OpenAroundHolder(const std::string& target, const char* root, int* err);
