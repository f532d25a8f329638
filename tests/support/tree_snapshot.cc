#include "support/tree_snapshot.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "support/file_io.h"

namespace fs = std::filesystem;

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

bool IsSettledRunLock(const fs::path& path) {
  std::error_code ec;
  const std::string name = path.filename().string();
  return name.size() > 10 && name.compare(name.size() - 10, 10, ".hive.lock") == 0 &&
         fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0;
}

}  // namespace

TreeSnapshot TreeSnapshot::Of(const std::string& root) {
  TreeSnapshot snapshot;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().lexically_relative(root).generic_string();
    // The run lock beside a manifest outlives every run by design, empty
    // once the run is settled; it is no part of the installation.
    if (IsSettledRunLock(it->path())) continue;
    if (it->is_directory(ec)) snapshot.entries[name] = std::nullopt;
    else snapshot.entries[name] = ReadFile(it->path().string());
  }
  if (ec) ADD_FAILURE() << "cannot walk " << root << ": " << ec.message();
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
