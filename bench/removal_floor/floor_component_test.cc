/*
 * Runs RestoreComponent on real files in a temporary directory and checks what it writes and which
 * message it returns on failure. Each test makes a FloorFixture, has Lay write a component's
 * installed files and archive, then restores and compares. Installed and Restored derive their
 * bytes from the member name alone, so a test recomputes the expected content instead of keeping
 * it.
 */
#include "floor_component.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_builder.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

using support::JoinPath;
using support::ReadFile;
using support::WriteFile;

// An installation of two files per component and a backup archive of other
// bytes for each, bzip2 or stored.
struct FloorFixture {
  // Must stay above places, whose initializer calls dir.Path: members are initialized in the order
  // they are declared.
  support::TempDir dir{"floor"};
  FloorPlaces places{dir.Path("inst"), dir.Path("backup"), dir.Path("journal")};

  FloorFixture() {
    std::filesystem::create_directories(support::LongForm(places.backupDir));
    std::filesystem::create_directories(support::LongForm(places.journalDir));
  }

  std::string Installed(const std::string& name) { return "installed " + name; }

  // Bytes that hardly compress, so that a bzip2 member's stream is long.
  std::string Restored(const std::string& name) {
    std::string bytes = name;
    // The seed is only the name's length, so names of equal length share the generated bytes and
    // differ by the name in front. Unsigned overflow wraps, which keeps the sequence the same
    // everywhere.
    for (uint32_t x = uint32_t(name.size()); bytes.size() < 3000;) {
      x = x * 1103515245u + 12345u;
      // Takes bits 23 to 30, since the low bits of such a generator repeat after short periods and
      // would compress well.
      bytes += char(x >> 23);
    }
    return bytes;
  }

  // Returns the archive's bare file name, because RestoreComponent joins it to backupDir itself.
  std::string Lay(const std::string& component, uint32_t flags) {
    std::vector<ArchiveSource> members;
    for (const char* file : {"a.dat", "sub/b.dat"}) {
      std::string name = component + "/" + file;
      EXPECT_TRUE(WriteFile(JoinPath(places.installDir, name), Installed(name)));
      members.push_back({name, Restored(name), flags, 0});
    }
    std::string archive = component + "-1.bak";
    int err = 0;
    EXPECT_TRUE(ArchiveBuild(JoinPath(places.backupDir, archive).c_str(), members, "", &err));
    return archive;
  }
};

TEST(RemovalFloor, CopiesEachFileIntoTheJournalAndWritesItsRestoredContent) {
  FloorFixture f;
  os::StreamHandle records;
  ASSERT_EQ(os::StreamOpen(JoinPath(f.places.journalDir, "RECORDS.0").c_str(), "wb", &records), 0u);
  for (uint32_t flags : {0u, uint32_t(MEMBER_STORED)}) {
    std::string component = flags ? "stored" : "packed";
    std::string archive = f.Lay(component, flags);
    // RestoreComponent adds to the count it is given, so each component needs a fresh one for the
    // check against 2.
    FloorCount count;
    EXPECT_EQ(RestoreComponent(f.places, archive, records.get(), &count), "");
    EXPECT_EQ(count.files, 2);
    for (std::string name : {component + "/a.dat", component + "/sub/b.dat"}) {
      std::string installed = JoinPath(f.places.installDir, name);
      EXPECT_EQ(ReadFile(installed), f.Installed(name)) << name;
      EXPECT_EQ(ReadFile(installed + kRestoredSuffix), f.Restored(name)) << name;
      EXPECT_EQ(ReadFile(JoinPath(f.places.journalDir, name)), f.Installed(name)) << name;
    }
  }
  records.reset();
  // Both components went through one open stream, so the lines follow the order of the flags loop.
  EXPECT_EQ(ReadFile(JoinPath(f.places.journalDir, "RECORDS.0")), "packed-1.bak\nstored-1.bak\n");
}

TEST(RemovalFloor, NamesWhatFailed) {
  struct Case {
    const char* what;
    void (*spoil)(FloorFixture&, const std::string& archive);
    const char* named;
  };
  const Case cases[] = {
      {"a damaged bzip2 member",
       [](FloorFixture& f, const std::string& archive) {
         std::string path = JoinPath(f.places.backupDir, archive);
         std::string bytes = ReadFile(path);
         // XOR with a nonzero value is sure to change the byte, whatever it held.
         bytes[100] = char(bytes[100] ^ 0x55);  // inside the first member's stream
         ASSERT_TRUE(WriteFile(path, bytes));
       },
       "does not decode"},
      {"an installed file that is missing",
       [](FloorFixture& f, const std::string&) {
         std::filesystem::remove(support::LongForm(JoinPath(f.places.installDir, "c/a.dat")));
       },
       "can't open"},
      {"a missing archive",
       [](FloorFixture& f, const std::string& archive) {
         // The expected text is the longer one because an unreadable installed file also reports
         // "can't open".
         std::filesystem::remove(support::LongForm(JoinPath(f.places.backupDir, archive)));
       },
       "can't open the archive"},
  };
  for (const Case& c : cases) {
    FloorFixture f;
    // Flags 0 sends the members through the decoder; a stored member is copied without a content
    // check, so the damaged byte would go unnoticed.
    std::string archive = f.Lay("c", 0);
    c.spoil(f, archive);
    FloorCount count;
    EXPECT_NE(RestoreComponent(f.places, archive, nullptr, &count).find(c.named), std::string::npos)
        << c.what;
  }
}

}  // namespace
