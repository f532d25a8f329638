#pragma once

#include "archive/archive.h"
#include "archive/decode_ahead.h"

// The archives that ExtractArchiveAhead opened before their turn, with
// their members' decoding begun on the pool.

// The archive at archivePath as opened ahead for destDir, with its decoding
// in *decoding; else opened now (null after the message when it can't be).
Archive* OpenForExtraction(const char* archivePath, const char* destDir,
                           DecodeAheadHandle* decoding);
