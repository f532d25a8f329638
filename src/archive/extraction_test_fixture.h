#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_builder.h"
#include "support/file_io.h"
#include "support/restart_guard.h"
#include "support/temp_dir.h"

// What the extraction tests share: an archive built from sources, and a
// destination tree of its own for each test.

// Bytes that differ from piece to piece, so that a misplaced piece shows.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    bytes[i] = char(x >> 24);
  }
  return bytes;
}

// Every test gets its own directory, and on Linux its own store of changes
// scheduled for the next restart.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    // putenv keeps the text itself: each stays alive to the end.
    static std::list<std::string> settings;
    settings.push_back("QUORVEL_SYSTEM_DIR=" + dir_.Path("system"));
    putenv(settings.back().data());
    ASSERT_TRUE(support::WriteFile(dir_.Path("dest/InstallOXR/.keep"), ""));
  }

  std::string Build(const std::vector<ArchiveSource>& members) {
    std::string path = dir_.Path("test.bak");
    int err = 0;
    EXPECT_TRUE(ArchiveBuild(path.c_str(), members, "", &err)) << err;
    return path;
  }

  Archive* Open(const std::string& path) {
    int err = 0;
    Archive* archive = ArchiveOpen(path.c_str(), ARCHIVE_READ, 0, &err);
    EXPECT_NE(archive, nullptr) << err;
    return archive;
  }

  static void Close(Archive* archive) {
    int err = 0;
    ArchiveClose(archive, 0, &err);
  }

  std::string Dest(const std::string& relative = "") const {
    return relative.empty() ? dir_.Path("dest") : dir_.Path("dest/" + relative);
  }

  std::string LockedList() const { return support::ReadText(Dest("InstallOXR/locked.log")); }

  // Restarts and scheduled state are shared by every test under Wine.
  support::RestartGuard restart_;
  support::TempDir dir_{"extraction"};
};
