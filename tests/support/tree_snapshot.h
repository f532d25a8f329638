#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace support {

// Every directory and every file (with its bytes) below a root, keyed by the
// path relative to the root with '/' separators. Directories carry no bytes.
struct TreeSnapshot {
  std::map<std::string, std::optional<std::string>> entries;

  // Takes the snapshot of the tree below root (root itself is not an entry).
  static TreeSnapshot Of(const std::string& root);

  // A snapshot written out by hand: a name ending in '/' is a directory,
  // anything else a file with the given bytes.
  static TreeSnapshot Expect(
      std::initializer_list<std::pair<std::string, std::string>> files);

  bool operator==(const TreeSnapshot& other) const { return entries == other.entries; }
};

// One line per difference ("missing", "unexpected", "differs"); empty when the
// two are equal.
std::string TreeDifference(const TreeSnapshot& expected, const TreeSnapshot& actual);

// Passes when the trees are equal; the failure message lists the differences.
::testing::AssertionResult SameTree(const TreeSnapshot& expected, const TreeSnapshot& actual);

// Lists the entries, for gtest's messages.
void PrintTo(const TreeSnapshot& snapshot, std::ostream* out);

}  // namespace support
