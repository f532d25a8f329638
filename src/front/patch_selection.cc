#include "front/patch_selection.h"

#include <cstdlib>
#include <cstring>

#include "front/product_settings.h"
#include "front/run_settings.h"
#include "log/log.h"
#include "removal/bundle_removal.h"
#include "removal/manifest_schema.h"

namespace {

// The selected names one after another, each ending in NUL, the list closed
// by an empty name. It grows as names are added, so a product with many long
// patch names is handled whole; only a failed allocation stops it. The count
// is kept as well, so that a bundle whose name is empty does not end the list.
struct SelectionList {
  char* text = nullptr;
  size_t used = 0;  // bytes of the names and their NULs
  size_t room = 0;
  size_t count = 0;

  ~SelectionList() { std::free(text); }

  // Appends name; false when the memory for it cannot be had.
  bool Append(const char* name) {
    size_t length = std::strlen(name);
    // The name, its NUL and the closing NUL must fit.
    if (used + length + 2 > room) {
      size_t wanted = room * 2 > used + length + 2 ? room * 2 : used + length + 2048;
      char* grown = static_cast<char*>(std::realloc(text, wanted));
      if (grown == nullptr) return false;
      text = grown;
      room = wanted;
    }
    std::memcpy(text + used, name, length + 1);
    used += length + 1;
    text[used] = '\0';
    ++count;
    return true;
  }
};

bool Selected(const char* name, const char* pattern) {
  if (Settings.Base != nullptr && std::strcmp(name, Settings.Base) == 0) return false;
  return std::strcmp(pattern, "*") == 0 || std::strstr(name, pattern) != nullptr;
}

// Collects the selected patch sections in the section's order; false when
// the list ran out of memory.
bool CollectPatches(Hive* patches, const char* pattern, SelectionList* list) {
  bool complete = true;
  TableIter iter;
  HiveIterBegin(&iter, patches);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    if (entry->kind != HIVE_SECTION || !Selected(HiveEntryName(entry), pattern)) continue;
    if (!list->Append(HiveEntryName(entry))) {
      complete = false;
      break;
    }
  }
  HiveIterEnd(&iter);
  return complete;
}

}  // namespace

int SelectAndRemove(Hive* tree, const char* pattern) {
  Hive* patches = HiveGetSection(tree, nullptr, MANIFEST_PATCHES);
  if (patches == nullptr) return 1;
  SelectionList list;
  if (!CollectPatches(patches, pattern != nullptr ? pattern : "", &list)) {
    LogWrite("Out of memory\n");
    return 0;
  }
  // The names are copies: removing a bundle frees the manifest's own text.
  const char* name = list.text;
  for (size_t i = 0; i < list.count; ++i, name += std::strlen(name) + 1) {
    if (!RemoveBundle(RemovalSettingsOfSettings(), tree, name)) return 0;
  }
  return 1;
}
