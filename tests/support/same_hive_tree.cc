#include "support/same_hive_tree.h"

#include <cstddef>
#include <string>

namespace support {

bool SameTree(Hive* root, Hive* a, Hive* b) {
  size_t count = 0;
  bool same = true;
  TableIter iter;
  HiveIterBegin(&iter, a);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    ++count;
    std::string name(HiveEntryName(entry), entry->name.length);
    if (entry->kind == HIVE_VALUE) {
      const char* other = HiveGetStringByName(root, b, "%s", name.c_str());
      same = same && other && std::string(other) == HiveEntryValue(entry);
    } else {
      Hive* other = HiveGetSectionByName(root, b, "%s", name.c_str());
      same = same && other && SameTree(root, &entry->section, other);
    }
  }
  HiveIterEnd(&iter);
  // Every entry of a was found in b: b is the same when it has no more.
  HiveIterBegin(&iter, b);
  while (HiveIterNext(&iter)) --count;
  HiveIterEnd(&iter);
  return same && count == 0;
}

}  // namespace support
