#pragma once

#include <string>

#include "platform/file_stream.h"

// The least physical work that removing a patch does to one component: each
// file its backup archive restores is copied once into the journal (the
// backup the journal keeps of what it replaces), then each member is decoded
// with libbz2 or, stored, taken as it is, and written as a new file beside
// the installed one, under its name with kRestoredSuffix added.

// What the name of a restored file has added.
constexpr const char* kRestoredSuffix = ".restored";

// Where the floor reads and writes: the installation, the backup archives and
// the journal that takes the copies.
struct FloorPlaces {
  std::string installDir;
  std::string backupDir;
  std::string journalDir;
};

// What one component's work came to.
struct FloorCount {
  long files = 0;
  long long bytes = 0;  // restored bytes
};

// Restores the component whose archive is archiveName in places.backupDir;
// with records, appends one line for it there and flushes that durably, as a
// journal does once per component. Empty on success, else what failed.
std::string RestoreComponent(const FloorPlaces& places, const std::string& archiveName,
                             os::Stream* records, FloorCount* count);
