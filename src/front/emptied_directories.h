#pragma once

#include <string>
#include <vector>

// Removes, deepest first, every directory below root that holds one of
// files (at any depth) and is empty now, once a removal of everything has
// committed: the product's components made them, and nothing is left of
// the product to use them. root itself stays, and so does every directory
// that is not empty or can't be removed.
void RemoveEmptiedDirectories(const std::vector<std::string>& files, const char* root);
