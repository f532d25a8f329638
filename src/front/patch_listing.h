#pragma once

struct Hive;

// Prints, one per line, the name of every installed bundle under /Patches
// that contains filter (null: every one), in the hive's order, leaving out
// the base bundle.
void ListPatches(Hive* tree, const char* filter);
