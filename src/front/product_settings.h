#pragma once

struct Hive;

// Reads the product settings of the manifest into Settings (a missing key, or
// one that names a section, leaves its field absent). 0 when the manifest has
// an install and a backup directory; otherwise prints which one it lacks and
// returns the exit code for it, 3 or 4.
int ReadProductSettings(Hive* tree);
