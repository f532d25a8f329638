#include "hive/hive_resolve.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A name is keyed by its bytes without the NUL. The empty name has none, and
// the table reads a zero-length key as a NUL-terminated string (the one byte
// NUL), so its key must be "" rather than a place inside a path buffer.
const char* KeyOf(const char* name, uint32_t length) { return length ? name : ""; }

HiveEntry* FindEntry(Hive* section, const char* name, uint32_t length) {
  TableNode* node = TableFind(section->table, KeyOf(name, length), length);
  return node ? static_cast<HiveEntry*>(node->value) : nullptr;
}

// The entry of name in current, added in create mode; null when missing.
HiveEntry* StepTo(Hive* current, const char* name, uint32_t length, int flags) {
  if (flags & HIVE_CREATE) return HiveFindOrAddEntry(current, name, length);
  return FindEntry(current, name, length);
}

// Steps from *current into the section named by a middle segment of a path.
bool EnterSection(Hive** current, const char* name, uint32_t length, int flags) {
  HiveEntry* entry = StepTo(*current, name, length, flags);
  if (!entry) return false;
  if (entry->kind == HIVE_UNSET) {
    if (!HiveCreate(&entry->section)) {
      HiveRemoveEntry(entry, *current);
      return false;
    }
    entry->kind = HIVE_SECTION;
  }
  if (entry->kind != HIVE_SECTION) return false;
  *current = &entry->section;
  return true;
}

}  // namespace

HiveEntry* HiveResolve(Hive* root, Hive* section, const char* format, int flags,
                       va_list args, Hive** holder) {
  // Most paths fit the small buffer; a longer expansion is made whole in one
  // of its own size rather than cut, so no operation acts on a cut path.
  char small[256];
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(small, sizeof small, format, args);
  char* text = small;
  if (length >= static_cast<int>(sizeof small)) {
    text = static_cast<char*>(malloc(size_t(length) + 1));
    if (text) vsnprintf(text, size_t(length) + 1, format, again);
  }
  va_end(again);
  if (length < 0 || !text) return nullptr;
  HiveEntry* entry = HiveResolveText(root, section, text, uint32_t(length), flags, holder);
  if (text != small) free(text);
  return entry;
}

HiveEntry* HiveResolveText(Hive* root, Hive* section, const char* text, uint32_t length,
                           int flags, Hive** holder) {
  Hive* current = section ? section : root;
  uint32_t start = 0;
  if (!(flags & HIVE_WHOLE_NAME)) {
    if (length > 0 && text[0] == '/') {
      current = root;
      start = 1;
    }
    for (uint32_t i = start; i < length; ++i) {
      if (text[i] == '\\') {
        if (i + 1 < length) ++i;
      } else if (text[i] == '/') {
        if (!current || !EnterSection(&current, text + start, i - start, flags)) return nullptr;
        start = i + 1;
      }
    }
  }
  if (!current) return nullptr;
  if (holder) *holder = current;
  return StepTo(current, text + start, length - start, flags);
}

HiveEntry* HiveFindOrAddEntry(Hive* section, const char* name, uint32_t length) {
  if (HiveEntry* found = FindEntry(section, name, length)) return found;
  return HiveAddEntry(section, name, length, nullptr);
}

HiveEntry* HiveAddEntry(Hive* section, const char* name, uint32_t length, const char* text) {
  // The record, its name and the value's first text share one block: an entry
  // costs one allocation, and the name the table keys by never moves.
  size_t textLength = text ? strlen(text) : 0;
  if (textLength > UINT32_MAX - 2) return nullptr;
  size_t size = sizeof(HiveEntry) + length + 1 + (text ? textLength + 1 : 0);
  HiveEntry* record = static_cast<HiveEntry*>(malloc(size));
  if (!record) return nullptr;
  char* nameAt = reinterpret_cast<char*>(record + 1);
  memcpy(nameAt, name, length);
  nameAt[length] = '\0';
  TextLend(&record->name, nameAt, length);
  record->kind = HIVE_UNSET;
  if (text) {
    char* textAt = nameAt + length + 1;
    memcpy(textAt, text, textLength + 1);
    TextLend(&record->value, textAt, static_cast<uint32_t>(textLength));
    record->kind = HIVE_VALUE;
  }
  if (!TableInsert(section->table, KeyOf(nameAt, length), length, record, sizeof *record)) {
    free(record);
    return nullptr;
  }
  return record;
}

void HiveFreeEntry(HiveEntry* entry) {
  if (entry->kind == HIVE_SECTION) HiveFree(&entry->section);
  if (entry->kind == HIVE_VALUE) TextFree(&entry->value);
  TextFree(&entry->name);
  free(entry);
}

void HiveRemoveEntry(HiveEntry* entry, Hive* holder) {
  uint32_t length = entry->name.length;
  TableNode* node = TableFind(holder->table, KeyOf(TextGet(&entry->name), length), length);
  if (!node || node->value != entry) return;
  TableRemove(holder->table, node);
  HiveFreeEntry(entry);
}

int HiveSetEntryText(HiveEntry* entry, Hive* holder, const char* text) {
  bool made = entry->kind == HIVE_UNSET;
  if (made) {
    // An empty text with no storage yet: TextSet below reserves the exact
    // size, so reserving the 16 bytes of an initial text would be wasted.
    StringBufferInit(&entry->value, 1);
    entry->value.length = 0;
    entry->kind = HIVE_VALUE;
  }
  if (entry->kind != HIVE_VALUE) return HIVE_OTHER_KIND;
  if (TextSet(&entry->value, text)) return HIVE_STORED;
  if (made) HiveRemoveEntry(entry, holder);
  return HIVE_NO_MEMORY;
}

int HiveStoreText(Hive* section, const char* name, uint32_t length, const char* text) {
  HiveEntry* entry = FindEntry(section, name, length);
  if (!entry) return HiveAddEntry(section, name, length, text) ? HIVE_STORED : HIVE_NO_MEMORY;
  return HiveSetEntryText(entry, section, text);
}

int HiveOpenSection(Hive* section, const char* name, uint32_t length, Hive** out) {
  *out = nullptr;
  HiveEntry* entry = HiveFindOrAddEntry(section, name, length);
  if (!entry) return HIVE_NO_MEMORY;
  if (entry->kind == HIVE_UNSET) {
    if (!HiveCreate(&entry->section)) {
      HiveRemoveEntry(entry, section);
      return HIVE_NO_MEMORY;
    }
    entry->kind = HIVE_SECTION;
  }
  if (entry->kind != HIVE_SECTION) return HIVE_OTHER_KIND;
  *out = &entry->section;
  return HIVE_STORED;
}
