#pragma once

#include "hive/hive.h"

// The hive text format: one entry per line, depth given by leading dots,
// "name=value" for a value, a name alone for a section, "#include path" to
// read another file into the line's section.

// Reads the file (standard input when path is null) into root; 0, -1 when it
// cannot be opened, else the number of the line at which reading stopped.
int HiveRead(Hive* root, const char* path);

// As HiveRead, with the file's depth-0 lines going into base (root when null).
int HiveReadInto(Hive* root, const char* path, Hive* base);

// Writes the section's tree to the file (standard output when path is null);
// 0, or -1 when the file cannot be opened or a write fails.
int HiveWrite(Hive* section, const char* path);
