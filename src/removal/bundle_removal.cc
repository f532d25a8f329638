#include "removal/bundle_removal.h"

#include <cstdio>
#include <string>
#include <vector>

#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "removal/component_rollback.h"
#include "removal/manifest_schema.h"

namespace {

constexpr char UNINSTALL_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Runs one pass over the bundle's components in the Uses section's order.
// The check pass stops at the first component that cannot be released; the
// commit pass at the first that fails, unless the force option is on.
int ReleaseComponents(const RemovalSettings& settings, Hive* root, Hive* uses, int pass) {
  int result = 1;
  TableIter iter;
  HiveIterBegin(&iter, uses);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    const char* component = HiveEntryName(entry);
    int32_t revision =
        HiveGetInt(root, uses, MANIFEST_USES_DEFAULT, MANIFEST_USES_REVISION, component);
    if (RollbackComponent(settings, root, component, revision, pass)) continue;
    if (pass == ROLLBACK_COMMIT) {
      LogWrite("Unexpected error committing removal of component %s revision %d.\n", component,
               revision);
    }
    if (!settings.force) {
      result = 0;
      break;
    }
  }
  HiveIterEnd(&iter);
  return result;
}

// True when every component the bundle uses has a name that can form its
// archive's file name; each one that can't is named, with its entry, first.
bool UsesPlainNames(Hive* uses, const char* bundle) {
  bool plain = true;
  TableIter iter;
  HiveIterBegin(&iter, uses);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    const char* component = HiveEntryName(entry);
    if (IsPlainFileName(component)) continue;
    LogPrint("Component name `%s' of /Patches/%s/Uses can't form a file name; refused.\n",
             component, bundle);
    plain = false;
  }
  HiveIterEnd(&iter);
  return plain;
}

// The bundles removed in memory whose success lines wait for the manifest
// to be written: a failed write-back undoes them.
std::vector<std::string>& RemovedBundles() {
  static std::vector<std::string> removed;
  return removed;
}

bool HasSubKeys(const char* key) {
  os::RegistryKeyContent content;
  return os::RegistryReadKey(UNINSTALL_KEY, key, &content).error == 0 && !content.subKeys.empty();
}

}  // namespace

int RemoveBundle(const RemovalSettings& settings, Hive* root, const char* bundle) {
  // The bundle's own name text goes with its entry; messages use a copy.
  const std::string name = bundle;
  Hive* patches = HiveGetSection(root, nullptr, MANIFEST_PATCHES);
  Hive* section = patches != nullptr
                      ? HiveGetSectionByName(root, patches, MANIFEST_BUNDLE, name.c_str())
                      : nullptr;
  Hive* uses = section != nullptr ? HiveGetSection(root, section, MANIFEST_BUNDLE_USES) : nullptr;
  if (uses == nullptr) {
    std::printf("Couldn't find patch `%s' to remove.\n", name.c_str());
    std::fflush(stdout);
    return 0;
  }
  LogStepPrint("Would uninstall `%s':\n", "Uninstalling: %s\n", name.c_str());
  int result = 0;
  if (!UsesPlainNames(uses, name.c_str())) {
    LogPrint("Failed to remove patch `%s' because its manifest entry is unsafe.\n", name.c_str());
  } else if (!ReleaseComponents(settings, root, uses, ROLLBACK_CHECK)) {
    LogPrint("Failed to remove patch `%s' because one or more components were missing backups.\n",
             name.c_str());
  } else {
    result = ReleaseComponents(settings, root, uses, ROLLBACK_COMMIT);
    const char* key = HiveGetString(root, section, MANIFEST_BUNDLE_ADD_REMOVE_KEY);
    if (result == 1 && key != nullptr) result = RemoveUninstallKey(key);
    HiveDeleteByName(root, patches, MANIFEST_BUNDLE, name.c_str());
    if (result == 1) RemovedBundles().push_back(name);
  }
  LogPrint("\n");
  return result;
}

void ReportRemovedBundles(bool committed) {
  for (const std::string& name : RemovedBundles()) {
    if (committed) {
      LogStepPrint("Would remove patch `%s'.\n", "Successfully removed patch `%s'.\n",
                   name.c_str());
    }
  }
  RemovedBundles().clear();
}

int RemoveUninstallKey(const char* key) {
  LogStepWrite("Would remove Win32 Uninstall key `%s'.\n", "Removing Win32 Uninstall key: %s\n",
               key);
  // Saved first, so that an undo lists the program as installed again.
  if (!JournalRememberKey(UNINSTALL_KEY, key)) {
    LogPrint("Failed to save Win32 Uninstall key `%s' in the journal.\n", key);
    return 0;
  }
  // The run's result does not depend on the key, but an administrator
  // looking for a program still listed as installed needs to know why.
  os::RegistryResult result = os::RegistryDeleteKey(UNINSTALL_KEY, key);
  if (result.error != 0) {
    LogWrite("Failed to remove Win32 Uninstall key `%s' due to win32 error %lu.\n", key,
             static_cast<unsigned long>(result.error));
  }
  if (result.error == 0) return 1;
  // A key that is not there is as good as removed, and one with sub-keys is
  // one the plain delete refuses by design; any other failure would leave a
  // program listed as installed that is gone.
  if (result.error == os::ERROR_NO_FILE) return 1;
  return result.error == os::ERROR_DENIED && HasSubKeys(key) ? 1 : 0;
}
