/*
 * Carries out the public operations on the tree of sections and values. Those that take a format
 * pass it to HiveResolve, which expands it and walks to an entry. The entry's kind is checked
 * before its content is used, because a section and a value share storage. Setting and deleting
 * also need the holder, the section that contains the entry, so that the entry can be taken out of
 * its table.
 */
#include "hive/hive.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hive/hive_resolve.h"

namespace {

// The result points into the entry's own record, so it is good only until that entry is removed.
Hive* SectionOf(HiveEntry* entry) {
  return entry && entry->kind == HIVE_SECTION ? &entry->section : nullptr;
}

const char* TextOf(HiveEntry* entry) {
  return entry && entry->kind == HIVE_VALUE ? TextGet(&entry->value) : nullptr;
}

// Reads an integer as scanf's "%d" does (leading white space, a sign, then
// digits up to the first other character); values beyond 32 bits saturate.
bool ParseInt(const char* text, int32_t* number) {
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!isdigit(static_cast<unsigned char>(*text))) return false;
  int64_t value = 0;
  for (; isdigit(static_cast<unsigned char>(*text)); ++text) {
    // Once value passes 2^32 further digits are skipped, so it cannot overflow 64 bits:
    // "99999999999" stops at 9999999999 and then saturates to 2147483647.
    if (value <= INT64_C(1) << 32) value = value * 10 + (*text - '0');
  }
  // Negated before the clamp, so that -2147483648 is reached exactly.
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *number = static_cast<int32_t>(value);
  return true;
}

void DeleteVa(Hive* root, Hive* section, int flags, const char* format, va_list args) {
  Hive* holder = nullptr;
  HiveEntry* entry = HiveResolve(root, section, format, flags, args, &holder);
  if (entry) HiveRemoveEntry(entry, holder);
}

}  // namespace

Hive* HiveCreate(Hive* out) {
  // Records live in blocks of their own beside their texts (see
  // HiveAddEntry), so a node keeps a pointer, and the slots a pool has
  // beyond its entries cost no room for records.
  out->table = TableCreatePool(0, 0, 0);
  return out->table ? out : nullptr;
}

void HiveFree(Hive* section) {
  TableIter iter;
  TableIterBegin(&iter, section->table);
  // Records go before the table, which holds only pointers to them. HiveFreeEntry calls HiveFree
  // again for a sub-section, so the recursion is as deep as the tree. Keys of visited nodes point
  // into freed records, so no lookup may run on this table before TableFree.
  while (TableNode* node = TableIterNext(&iter)) {
    HiveFreeEntry(static_cast<HiveEntry*>(node->value));
  }
  TableFree(section->table);
  section->table = nullptr;
}

Hive* HiveGetSection(Hive* root, Hive* section, const char* format, ...) {
  // The format is tested, not its expansion: "%s" with "/" goes on to HiveResolve and looks for an
  // empty name in root.
  if (strcmp(format, "/") == 0) return root;
  va_list args;
  va_start(args, format);
  HiveEntry* entry = HiveResolve(root, section, format, 0, args, nullptr);
  va_end(args);
  return SectionOf(entry);
}

// Slashes do not cut here, so "a/b" is one name. The path "a\/b" does not reach it, because path
// lookup leaves the backslash in the name.
Hive* HiveGetSectionByName(Hive* root, Hive* section, const char* format, ...) {
  va_list args;
  va_start(args, format);
  HiveEntry* entry = HiveResolve(root, section, format, HIVE_WHOLE_NAME, args, nullptr);
  va_end(args);
  return SectionOf(entry);
}

const char* HiveGetString(Hive* root, Hive* section, const char* format, ...) {
  va_list args;
  va_start(args, format);
  HiveEntry* entry = HiveResolve(root, section, format, 0, args, nullptr);
  va_end(args);
  return TextOf(entry);
}

const char* HiveGetStringByName(Hive* root, Hive* section, const char* format, ...) {
  va_list args;
  va_start(args, format);
  HiveEntry* entry = HiveResolve(root, section, format, HIVE_WHOLE_NAME, args, nullptr);
  va_end(args);
  return TextOf(entry);
}

int32_t HiveGetInt(Hive* root, Hive* section, int32_t fallback, const char* format, ...) {
  va_list args;
  va_start(args, format);
  HiveEntry* entry = HiveResolve(root, section, format, 0, args, nullptr);
  va_end(args);
  const char* text = TextOf(entry);
  int32_t number = 0;
  return text && ParseInt(text, &number) ? number : fallback;
}

void HiveSetInt(Hive* root, Hive* section, int32_t number, const char* format, ...) {
  Hive* holder = nullptr;
  va_list args;
  va_start(args, format);
  HiveEntry* entry = HiveResolve(root, section, format, HIVE_CREATE, args, &holder);
  va_end(args);
  if (!entry) return;
  // Fits the longest case, "-2147483648": 11 characters and the NUL.
  char text[12];
  snprintf(text, sizeof text, "%d", static_cast<int>(number));
  // The holder lets HiveSetEntryText take a just-made entry out again when there is no memory for
  // its text.
  HiveSetEntryText(entry, holder, text);
}

void HiveSetString(Hive* root, Hive* section, const char* text, const char* name) {
  Hive* holder = section ? section : root;
  if (!holder || !text || !name) return;
  HiveStoreText(holder, name, static_cast<uint32_t>(strlen(name)), text);
}

Hive* HiveAddSection(Hive* root, Hive* section, const char* name) {
  Hive* holder = section ? section : root;
  Hive* added = nullptr;
  if (holder && name) HiveOpenSection(holder, name, static_cast<uint32_t>(strlen(name)), &added);
  return added;
}

// The path "/" leads to the entry with the empty name in root, not to root itself, which is no
// entry and cannot be deleted here.
void HiveDelete(Hive* root, Hive* section, const char* format, ...) {
  va_list args;
  va_start(args, format);
  DeleteVa(root, section, 0, format, args);
  va_end(args);
}

void HiveDeleteByName(Hive* root, Hive* section, const char* format, ...) {
  va_list args;
  va_start(args, format);
  DeleteVa(root, section, HIVE_WHOLE_NAME, format, args);
  va_end(args);
}

void HiveIterBegin(TableIter* iter, Hive* section) { TableIterBegin(iter, section->table); }

HiveEntry* HiveIterNext(TableIter* iter) {
  TableNode* node = TableIterNext(iter);
  // The node's value is the record that HiveAddEntry stored, so the pointer outlasts the
  // iteration, until the entry is removed.
  return node ? static_cast<HiveEntry*>(node->value) : nullptr;
}

void HiveIterEnd(TableIter*) {}

const char* HiveEntryName(HiveEntry* entry) { return TextGet(&entry->name); }

const char* HiveEntryValue(HiveEntry* entry) { return TextOf(entry); }
