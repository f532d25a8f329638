#pragma once

#include "hive/hive.h"

// The hive text format: one entry per line, depth given by leading dots,
// "name=value" for a value, a name alone for a section, "#include path" to
// read another file into the line's section.

// Sections nest at most this many levels below the root: the reader keeps
// one open section for each depth from 0 to this minus 1.
constexpr long HIVE_TEXT_DEPTHS = 127;

// Reads the file (standard input when path is null; else a regular file
// only) into root; 0, -1 when it cannot be opened, else the number of the
// line at which reading stopped: too deep, holding a NUL byte, failing inside
// a file it includes, or past the limits of one read (1,000 included files,
// 256 MB in all).
int HiveRead(Hive* root, const char* path);

// As HiveRead, with the file's depth-0 lines going into base (root when null).
int HiveReadInto(Hive* root, const char* path, Hive* base);

// Why this thread's last read stopped at a line, for messages: "line 3 of
// PATH: a NUL byte inside the line", naming the included file where the
// reading stopped inside one. Empty after a whole read or a file that could
// not be opened.
const char* HiveReadProblem();

// Writes the section's tree to the file (standard output when path is null)
// so that HiveRead takes back the same entries: plain lines, with a quoted
// value or a blank where plain text would lose a character. 0, or -1 when the
// file cannot be opened, a write fails, or an entry has no line that reads
// back as it is (an empty name, a name beginning with a blank or "#include",
// a line feed, a tree deeper than HIVE_TEXT_DEPTHS).
int HiveWrite(Hive* section, const char* path);
