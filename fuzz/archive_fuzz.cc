// A backup archive opened and extracted, whole and member by member: nothing
// is ever written outside the destination directory, whatever the archive
// holds. Members with absolute names are their own targets by design, so
// archives that have one are only opened.

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "archive/archive.h"
#include "archive/extraction.h"
#include "fuzz_work.h"
#include "platform/path_form.h"

namespace {

namespace fs = std::filesystem;

// The destination lies seven levels below the working directory, so that a
// member climbing up to seven levels lands where the check looks.
constexpr int kLevels = 7;

fs::path Level(int level) {
  fs::path path = fuzz::WorkDir("archive");
  for (int i = 1; i <= level; ++i) path /= std::to_string(i);
  return path;
}

void LayOut() {
  fs::create_directories(Level(kLevels) / "dest");
  // Restarts scheduled by a Linux run go to the working directory's own store.
  static std::string system = "QUORVEL_SYSTEM_DIR=" + (Level(0) / "system").string();
  putenv(system.data());
}

// What each level may hold: the next level, and at the last the archive and
// the destination.
void CheckNothingEscaped() {
  for (int level = 0; level <= kLevels; ++level) {
    std::set<std::string> names = fuzz::Listing(Level(level));
    names.erase("system");
    std::set<std::string> expected = {std::to_string(level + 1)};
    if (level == kLevels) expected = {"dest", "in.bak"};
    if (names != expected)
      fuzz::Broken("something was written outside dest at " + Level(level).string());
  }
}

bool HasAbsoluteMember(Archive* archive) {
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if (PathIsAbsolute(m->name.c_str())) return true;
  }
  return false;
}

void Extract(Archive* archive, const std::string& dest) {
  int err = 0;
  ArchiveExtractAll(archive, dest.c_str(), 1, &err, nullptr);
  int members = 0;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m && members < 16; m = m->next) {
    ArchiveExtractMember(archive, m->name.c_str(), dest.c_str(), 0, &err);
    ++members;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool laidOut = (LayOut(), true);
  (void)laidOut;
  const fs::path archivePath = Level(kLevels) / "in.bak";
  const fs::path dest = Level(kLevels) / "dest";
  fuzz::WriteBytes(archivePath, data, size);
  int err = 0;
  Archive* archive = ArchiveOpen(archivePath.string().c_str(), ARCHIVE_READ, 0, &err);
  if (!archive) return 0;
  if (!HasAbsoluteMember(archive)) Extract(archive, dest.string());
  ArchiveClose(archive, 0, &err);
  CheckNothingEscaped();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dest, error)) fs::remove_all(entry.path(), error);
  return 0;
}
