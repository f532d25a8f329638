/*
 * Gathers bundle names from the manifest's patches section in the hive's order, as copies that
 * don't depend on the tree; one entry point prints and returns the matches without the base
 * bundle, the other returns every name.
 */
#include "front/patch_listing.h"

#include <cstdio>
#include <cstring>

#include "front/run_settings.h"
#include "hive/hive.h"
#include "removal/manifest_schema.h"

namespace {

// The names of the bundles under /Patches that contain filter (null: all).
std::vector<std::string> BundlesMatching(Hive* tree, const char* filter) {
  std::vector<std::string> names;
  Hive* patches = HiveGetSection(tree, nullptr, MANIFEST_PATCHES);
  if (!patches) return names;
  TableIter iter;
  HiveIterBegin(&iter, patches);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    // A plain value in the section, such as `FIX_VALUE=1', is no bundle.
    if (entry->kind != HIVE_SECTION) continue;
    const char* name = HiveEntryName(entry);
    if (!filter || strstr(name, filter)) names.push_back(name);
  }
  HiveIterEnd(&iter);
  return names;
}

}  // namespace

std::vector<std::string> ListPatches(Hive* tree, const char* filter) {
  std::vector<std::string> listed;
  for (const std::string& name : BundlesMatching(tree, filter)) {
    // Without a registered base, Settings.Base is null and nothing is left out.
    if (Settings.Base && name == Settings.Base) continue;
    printf("%s\n", name.c_str());
    listed.push_back(name);
  }
  return listed;
}

std::vector<std::string> InstalledBundles(Hive* tree) { return BundlesMatching(tree, nullptr); }
