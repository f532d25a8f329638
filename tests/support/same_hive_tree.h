#pragma once

#include "hive/hive.h"

// Shared by the hive tests and the hive fuzz target, which links no test
// framework: plain code over the hive's own interface.
namespace support {

// True when sections a and b hold the same entries, names and values, at
// every depth, whatever their order; root is the tree b belongs to.
bool SameTree(Hive* root, Hive* a, Hive* b);

}  // namespace support
