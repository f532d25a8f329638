#include "front/preflight.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "front/patch_listing.h"
#include "front/product_settings.h"
#include "front/run_exit.h"
#include "front/run_settings.h"
#include "journal/file_helpers.h"
#include "log/log.h"
#include "platform/disk_space.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "removal/space_plan.h"

namespace {

// Room kept free beyond what the plan counts: the journal's records and
// lists, the log and the manifest's new copy, and file system overhead.
constexpr uint64_t MARGIN_BYTES = 1 << 20;
constexpr uint64_t MARGIN_PERCENT = 5;
// What a start needs at the least: the journal's first records and the lock
// record naming it.
constexpr uint64_t START_BYTES = 64 << 10;

unsigned long long Bytes(uint64_t bytes) { return static_cast<unsigned long long>(bytes); }

void SayNoRoom(const std::string& place, uint64_t needed, uint64_t free, const char* what) {
  LogPrint(
      "Not enough space on the volume of `%s': the removal needs %llu bytes there%s, %llu bytes "
      "are free; nothing was changed.\n",
      place.c_str(), Bytes(needed), what, Bytes(free));
}

// The bundles the options select, in the order the removal takes them.
std::vector<std::string> SelectedBundles(Hive* tree) {
  std::vector<std::string> selected;
  auto add = [&](const std::string& name) {
    for (const std::string& each : selected)
      if (each == name) return;
    selected.push_back(name);
  };
  for (const std::string& name : InstalledBundles(tree)) {
    bool base = Settings.Base && name == Settings.Base;
    if (Settings.RemoveEverything || (Settings.BundleToRemove && name == Settings.BundleToRemove)) {
      if (!base) add(name);
    } else if (Settings.RemovePattern && !base &&
               (strcmp(Settings.RemovePattern, "*") == 0 ||
                name.find(Settings.RemovePattern) != std::string::npos)) {
      add(name);
    }
  }
  if (Settings.RemoveEverything && Settings.Base) add(Settings.Base);
  return selected;
}

// 0 when dir can be written; else the error, after the line naming it.
uint32_t CheckWritable(const std::string& dir, const char* what) {
  uint32_t error = os::CanWriteDirectory(dir.c_str());
  if (error == 0) return 0;
  LogPrint("The %s `%s' can't be written (win32 error %lu: %s); nothing was changed.\n", what,
           dir.c_str(), static_cast<unsigned long>(error), os::SystemErrorText(error).c_str());
  return error;
}

// The directory that holds the manifest.
std::string ManifestDirectory() {
  std::vector<char> dir(strlen(Settings.ManifestPath) + 2);
  PathDirPart(Settings.ManifestPath, dir.data(), dir.size());
  return *dir.data() ? std::string(dir.data()) : std::string(".");
}

}  // namespace

int CheckPreflight(Hive* tree, const char* journalHome) {
  if (CheckWritable(ManifestDirectory(), "directory of the manifest") ||
      (IsDirectory(Settings.BackupDir) && CheckWritable(Settings.BackupDir, "backup directory"))) {
    return RUN_EXIT_NOT_STARTED;
  }
  std::vector<VolumeNeed> needs =
      PlanSpace(RemovalSettingsOfSettings(), tree, SelectedBundles(tree), journalHome);
  for (const VolumeNeed& need : needs) {
    uint64_t needed = need.bytes + need.bytes / 100 * MARGIN_PERCENT + MARGIN_BYTES;
    uint64_t free = 0;
    if (os::FreeDiskSpace(need.place.c_str(), &free) != 0 || free >= needed) continue;
    SayNoRoom(need.place, needed, free, " (with a margin)");
    return RUN_EXIT_NOT_STARTED;
  }
  return 0;
}

bool ReportFullAtStart(const char* dir) {
  uint64_t free = 0;
  if (os::FreeDiskSpace(dir, &free) != 0 || free >= START_BYTES) return false;
  SayNoRoom(dir, START_BYTES, free, " to start");
  return true;
}
