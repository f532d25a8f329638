#pragma once

#include <cstdint>

#include "hive/entry_table.h"
#include "hive/string_buffer.h"

// A tree of named sections whose leaves are text values. Operations name
// their entry by a printf-style path: "/A/B" from the root, "A/B" from a
// given section (the root when null); a backslash keeps the next character
// from cutting. The ByName forms take the expansion as one whole name.

enum { HIVE_UNSET = 0, HIVE_SECTION = 1, HIVE_VALUE = 2 };
enum { HIVE_CREATE = 1, HIVE_WHOLE_NAME = 2 };

// A section's handle; stays the same for the section's whole life.
struct Hive {
  EntryPool* table;
};

// One named member of a section: a sub-section or a text value.
struct HiveEntry {
  StringBuffer name;
  int32_t kind;
  union {
    Hive section;        // HIVE_SECTION
    StringBuffer value;  // HIVE_VALUE
  };
};

// Makes an empty section in *out and returns out (null when out of memory).
Hive* HiveCreate(Hive* out);

// Frees the section and everything below it.
void HiveFree(Hive* section);

// The section at the path, or null; the format "/" alone yields root.
Hive* HiveGetSection(Hive* root, Hive* section, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The section of this whole name in section, or null.
Hive* HiveGetSectionByName(Hive* root, Hive* section, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The value's text at the path, owned by the tree, or null.
const char* HiveGetString(Hive* root, Hive* section, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The value's text of this whole name in section, or null.
const char* HiveGetStringByName(Hive* root, Hive* section, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The integer that the value at the path begins with ("%d"), else fallback.
int32_t HiveGetInt(Hive* root, Hive* section, int32_t fallback, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Stores number as decimal text at the path, making missing sections and the
// value; changes nothing when the path crosses a value or ends at a section.
void HiveSetInt(Hive* root, Hive* section, int32_t number, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Sets the value of the literal name in section to a copy of text, making it
// if missing; changes nothing when the name holds a section.
void HiveSetString(Hive* root, Hive* section, const char* text, const char* name);

// The sub-section of the literal name in section, made if missing; null when
// the name holds a value.
Hive* HiveAddSection(Hive* root, Hive* section, const char* name);

// Deletes the entry at the path with everything below it, if there is one.
void HiveDelete(Hive* root, Hive* section, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Deletes the entry of this whole name in section, if there is one.
void HiveDeleteByName(Hive* root, Hive* section, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Starts an iteration over the section's entries; the section must not gain
// or lose entries until HiveIterEnd.
void HiveIterBegin(TableIter* iter, Hive* section);

// The next entry in the section's order, or null when all were visited.
HiveEntry* HiveIterNext(TableIter* iter);

// Closes an iteration.
void HiveIterEnd(TableIter* iter);

// The entry's name.
const char* HiveEntryName(HiveEntry* entry);

// The entry's text if it is a value, else null.
const char* HiveEntryValue(HiveEntry* entry);
