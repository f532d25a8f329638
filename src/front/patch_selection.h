#pragma once

#include "hive/hive.h"

// Removes every patch whose name contains pattern (case-sensitive), or every
// patch when pattern is "*" or empty; the base bundle is never selected. The
// names are collected first, then removed one by one in the manifest's order,
// stopping at the first failure. 1 when every selected patch was removed (also
// when none was), 0 when one failed or the list could not be made.
int SelectAndRemove(Hive* tree, const char* pattern);
