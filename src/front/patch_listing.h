#pragma once

#include <string>
#include <vector>

struct Hive;

// Prints, one per line, the name of every installed bundle under /Patches
// that contains filter (null: every one), in the hive's order, leaving out
// the base bundle; returns the names printed.
std::vector<std::string> ListPatches(Hive* tree, const char* filter);

// The names of every bundle under /Patches, the base bundle included.
std::vector<std::string> InstalledBundles(Hive* tree);
