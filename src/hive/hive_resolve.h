#pragma once

#include <cstdarg>
#include <cstdint>

#include "hive/hive.h"

// The walk from a path to an entry, and the adding and removing of entries,
// under the public hive operations.

// Expands format with args, whole at any length, and walks to the entry it
// names (flags HIVE_CREATE, HIVE_WHOLE_NAME); stores the section that holds
// or would hold it in *holder when given. The entry, or null when it is
// missing or the walk would pass through a value.
HiveEntry* HiveResolve(Hive* root, Hive* section, const char* format, int flags,
                       va_list args, Hive** holder);

// As HiveResolve on text already expanded (length bytes, no NUL needed).
HiveEntry* HiveResolveText(Hive* root, Hive* section, const char* text, uint32_t length,
                           int flags, Hive** holder);

// The entry of the literal name (length bytes) in section, added as
// HIVE_UNSET when missing; null when it cannot be added.
HiveEntry* HiveFindOrAddEntry(Hive* section, const char* name, uint32_t length);

// Adds the entry of the literal name (length bytes), which section must not
// hold yet: a value holding a copy of text, or HIVE_UNSET when text is null.
// Null when it cannot be added.
HiveEntry* HiveAddEntry(Hive* section, const char* name, uint32_t length, const char* text);

// Frees the entry's contents, name and record; its table must no longer hold it.
void HiveFreeEntry(HiveEntry* entry);

// Takes the entry out of holder and frees it.
void HiveRemoveEntry(HiveEntry* entry, Hive* holder);

// Results of the store operations below.
enum { HIVE_STORED = 1, HIVE_OTHER_KIND = 0, HIVE_NO_MEMORY = -1 };

// Makes entry (held by holder) a value holding a copy of text. HIVE_STORED,
// HIVE_OTHER_KIND (entry is a section) or HIVE_NO_MEMORY; an entry made just
// now that cannot get its text is removed again.
int HiveSetEntryText(HiveEntry* entry, Hive* holder, const char* text);

// Sets the value of the literal name in section to a copy of text, making it
// when missing. HIVE_STORED, HIVE_OTHER_KIND (a section holds the name) or
// HIVE_NO_MEMORY; an entry that could not be made is not left behind.
int HiveStoreText(Hive* section, const char* name, uint32_t length, const char* text);

// Opens the sub-section of the literal name in section, making it when
// missing, into *out. HIVE_STORED, HIVE_OTHER_KIND (a value holds the name)
// or HIVE_NO_MEMORY; *out is null unless HIVE_STORED.
int HiveOpenSection(Hive* section, const char* name, uint32_t length, Hive** out);
