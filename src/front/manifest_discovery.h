#pragma once

#include <string>

struct Hive;

// Reads the manifest at path into tree. 1 when the whole file was read; on a
// failed read 0, and tree is emptied again, so that nothing of a broken file
// is ever merged with a later one or written back.
int ReadManifest(Hive* tree, const char* path);

// Unless -m named the manifest already: finds it through the product registry
// file (-p), then as one of the relative candidates, reads it into tree and
// sets Settings.ManifestPath (owned when it came from the registry). Leaves
// ManifestPath absent when nothing was read.
void FindManifest(Hive* tree);

// The line that says FindManifest fell back from a product that -p named and
// the registry does not know to a manifest found from the current directory
// ("Product `X' is not registered; using the manifest `...' found from the
// current directory."), with its line end; empty when it did not.
std::string ManifestFallbackLine();

// Frees the manifest tree and an owned ManifestPath at the end of a run;
// ManifestPath is absent afterwards.
void FreeManifest(Hive* tree);
