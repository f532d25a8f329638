#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"

// Building backup archives, for the archive builder tool and for tests. The
// program itself only reads archives.

// Writes size bytes of data at the created archive's current position as one
// member, unchanged when flags has MEMBER_STORED, else as a bzip2 stream, and
// adds its entry (size: the original length). 1, or 0 with *err.
int ArchiveAddMember(Archive* archive, const char* name, const void* data, size_t size,
                     uint32_t flags, int32_t extra, int* err);

// One member to build.
struct ArchiveSource {
  std::string name;
  std::string data;
  uint32_t flags;  // MEMBER_STORED, MEMBER_SKIP, any other bits
  int32_t extra;
  int64_t recordedSize = -1;  // the size its entry records; -1: the data's length
};

// Creates the archive at path with these members and comment; 1, or 0 with
// *err and no file left at path once it was created.
int ArchiveBuild(const char* path, const std::vector<ArchiveSource>& members,
                 const std::string& comment, int* err);
