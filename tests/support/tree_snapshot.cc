#include "support/tree_snapshot.h"

#include <sstream>
#include <system_error>

#include "platform/files.h"
#include "support/file_io.h"

namespace support {

namespace {

// A short, printable excerpt of some bytes, for difference lines.
std::string Excerpt(const std::string& bytes) {
  std::ostringstream out;
  out << bytes.size() << " bytes \"";
  for (size_t i = 0; i < bytes.size() && i < 48; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') out << "\\n";
    else if (c == '\r') out << "\\r";
    else if (c == '"' || c == '\\') out << '\\' << c;
    else if (c < 32 || c > 126) out << "\\x" << std::hex << int(c) << std::dec;
    else out << c;
  }
  out << (bytes.size() > 48 ? "\"..." : "\"");
  return out.str();
}

std::string Describe(const std::optional<std::string>& entry) {
  return entry ? "file, " + Excerpt(*entry) : std::string("directory");
}

// The run lock beside a manifest outlives every run by design, empty once
// the run is settled; it is no part of the installation.
bool IsSettledRunLock(const std::string& name, const std::string& path) {
  if (name.size() <= 10 || name.compare(name.size() - 10, 10, ".hive.lock") != 0) return false;
  os::FileStatus status;
  return os::GetFileStatus(path.c_str(), &status) == 0 && status.isRegular && status.size == 0;
}

// Adds what is below dir (named by prefix) to *snapshot. Listed through the
// platform layer: the standard library's directory listing on Windows knows
// no long paths (under Wine it lists the current directory instead).
bool Walk(const std::string& dir, const std::string& prefix, TreeSnapshot* snapshot) {
  std::vector<os::DirEntry> entries;
  if (os::ListDirectory(dir.c_str(), &entries) != 0) return false;
  for (const os::DirEntry& entry : entries) {
    std::string path = JoinPath(dir, entry.name), name = prefix + entry.name;
    if (!entry.isDirectory) {
      if (!IsSettledRunLock(entry.name, path)) snapshot->entries[name] = ReadFile(path);
    } else {
      snapshot->entries[name] = std::nullopt;
      if (!Walk(path, name + "/", snapshot)) return false;
    }
  }
  return true;
}

}  // namespace

TreeSnapshot TreeSnapshot::Of(const std::string& root) {
  TreeSnapshot snapshot;
  if (!Walk(root, "", &snapshot)) ADD_FAILURE() << "cannot walk " << root;
  return snapshot;
}

TreeSnapshot TreeSnapshot::Expect(
    std::initializer_list<std::pair<std::string, std::string>> files) {
  TreeSnapshot snapshot;
  for (const auto& [name, bytes] : files) {
    bool isDir = !name.empty() && name.back() == '/';
    std::string path = isDir ? name.substr(0, name.size() - 1) : name;
    // Parents of every listed entry exist too, as in a real tree.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      snapshot.entries.emplace(path.substr(0, slash), std::nullopt);
    }
    if (isDir) snapshot.entries[path] = std::nullopt;
    else snapshot.entries[path] = bytes;
  }
  return snapshot;
}

std::string TreeDifference(const TreeSnapshot& expected, const TreeSnapshot& actual) {
  std::ostringstream out;
  for (const auto& [name, entry] : expected.entries) {
    auto found = actual.entries.find(name);
    if (found == actual.entries.end()) {
      out << "missing:    " << name << " (" << Describe(entry) << ")\n";
    } else if (found->second != entry) {
      out << "differs:    " << name << ": expected " << Describe(entry) << ", actual "
          << Describe(found->second) << "\n";
    }
  }
  for (const auto& [name, entry] : actual.entries) {
    if (!expected.entries.count(name))
      out << "unexpected: " << name << " (" << Describe(entry) << ")\n";
  }
  return out.str();
}

::testing::AssertionResult SameTree(const TreeSnapshot& expected, const TreeSnapshot& actual) {
  std::string difference = TreeDifference(expected, actual);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the trees differ:\n" << difference;
}

void PrintTo(const TreeSnapshot& snapshot, std::ostream* out) {
  *out << "{";
  for (const auto& [name, entry] : snapshot.entries)
    *out << "\n  " << name << ": " << Describe(entry);
  *out << "\n}";
}

}  // namespace support
