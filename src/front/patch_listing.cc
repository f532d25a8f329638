/*
 * Walks the manifest's patch section once and prints each name that passes the checks on kind,
 * filter and base.
 */
#include "front/patch_listing.h"

#include <cstdio>
#include <cstring>

#include "front/run_settings.h"
#include "hive/hive.h"
#include "removal/manifest_schema.h"

void ListPatches(Hive* tree, const char* filter) {
  Hive* patches = HiveGetSection(tree, nullptr, MANIFEST_PATCHES);
  if (!patches) return;
  TableIter iter;
  HiveIterBegin(&iter, patches);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    // A plain value in this section is not a bundle.
    if (entry->kind != HIVE_SECTION) continue;
    const char* name = HiveEntryName(entry);
    if (filter && !strstr(name, filter)) continue;
    // Without a base set, no name is left out.
    if (Settings.Base && strcmp(name, Settings.Base) == 0) continue;
    printf("%s\n", name);
  }
  HiveIterEnd(&iter);
}
