#include "removal/space_plan.h"

#include <map>
#include <utility>

#include "archive/extraction.h"
#include "journal/file_helpers.h"
#include "platform/disk_space.h"
#include "platform/files.h"
#include "removal/component_rollback.h"
#include "removal/manifest_schema.h"

namespace {

// Adds the bytes of files to the need of the volume that holds them (their
// directory's, or its nearest parent that exists), asked of the system once
// per directory: a removal writes thousands of files into far fewer.
class Needs {
 public:
  // A file at path, or with isDirectory the directory path itself.
  void Add(const std::string& path, uint64_t bytes, bool isDirectory = false) {
    std::string dir = isDirectory ? path : ParentOf(path);
    uint64_t volume = 0;
    if (!VolumeOfDirectory(dir, &volume)) return;
    for (VolumeNeed& need : needs_) {
      if (need.volume != volume) continue;
      need.bytes += bytes;
      return;
    }
    needs_.push_back({volume, dir, bytes});
  }

  // The volume of the file at path (or of the directory path); 0 when unknown.
  uint64_t VolumeOfPath(const std::string& path, bool isDirectory = false) {
    uint64_t volume = 0;
    VolumeOfDirectory(isDirectory ? path : ParentOf(path), &volume);
    return volume;
  }

  std::vector<VolumeNeed> Take() { return std::move(needs_); }

 private:
  bool VolumeOfDirectory(const std::string& dir, uint64_t* volume) {
    auto known = volumeOfDir_.find(dir);
    if (known == volumeOfDir_.end()) {
      if (os::VolumeOf(ExistingDirectoryOf(dir).c_str(), volume) != 0) return false;
      known = volumeOfDir_.emplace(dir, *volume).first;
    }
    *volume = known->second;
    return true;
  }

  static std::string ParentOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return ".";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
  }

  static std::string ExistingDirectoryOf(const std::string& path) {
    std::string dir = path;
    while (!dir.empty() && !IsDirectory(dir.c_str())) {
      size_t cut = dir.find_last_of("\\/");
      if (cut == std::string::npos || cut == 0) return cut == 0 ? dir.substr(0, 1) : ".";
      dir.resize(cut);
    }
    return dir.empty() ? "." : dir;
  }

  std::map<std::string, uint64_t> volumeOfDir_;
  std::vector<VolumeNeed> needs_;
};

// The components a bundle's Uses section names, with the revision of each.
std::vector<std::pair<std::string, int32_t>> UsesOf(Hive* root, const std::string& bundle) {
  std::vector<std::pair<std::string, int32_t>> used;
  Hive* patches = HiveGetSection(root, nullptr, MANIFEST_PATCHES);
  Hive* section =
      patches ? HiveGetSectionByName(root, patches, MANIFEST_BUNDLE, bundle.c_str()) : nullptr;
  Hive* uses = section ? HiveGetSection(root, section, MANIFEST_BUNDLE_USES) : nullptr;
  if (uses == nullptr) return used;
  TableIter iter;
  HiveIterBegin(&iter, uses);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    const char* component = HiveEntryName(entry);
    used.emplace_back(component, HiveGetInt(root, uses, MANIFEST_USES_DEFAULT,
                                            MANIFEST_USES_REVISION, component));
  }
  HiveIterEnd(&iter);
  return used;
}

// The journal moves what it takes on its own volume and copies the rest.
void AddJournalCopies(const std::vector<std::string>& deleted, uint64_t journalVolume,
                      const char* journalHome, Needs* needs) {
  for (const std::string& path : deleted) {
    os::FileStatus status{};
    if (os::GetFileStatus(path.c_str(), &status) != 0 || !status.isRegular) continue;
    if (needs->VolumeOfPath(path) != journalVolume) needs->Add(journalHome, status.size, true);
  }
}

}  // namespace

std::vector<VolumeNeed> PlanSpace(const RemovalSettings& settings, Hive* root,
                                  const std::vector<std::string>& bundles,
                                  const char* journalHome) {
  Needs needs;
  // The volumes of the installation and the journal are named by them.
  needs.Add(settings.installDir, 0, true);
  if (journalHome) needs.Add(journalHome, 0, true);
  uint64_t journalVolume = journalHome ? needs.VolumeOfPath(journalHome, true) : 0;
  bool journalApart = journalHome && journalVolume != needs.VolumeOfPath(settings.installDir, true);
  for (const std::string& bundle : bundles) {
    for (const auto& [component, revision] : UsesOf(root, bundle)) {
      PlannedDowngrade plan = PlanRelease(settings, root, component.c_str(), revision);
      std::vector<std::pair<std::string, uint64_t>> targets;
      if (!plan.archive.empty() &&
          ArchiveTargetSizes(plan.archive.c_str(), settings.installDir, &targets)) {
        for (const auto& [target, bytes] : targets) needs.Add(target, bytes);
      }
      if (journalApart) AddJournalCopies(plan.deletions, journalVolume, journalHome, &needs);
    }
  }
  return needs.Take();
}
