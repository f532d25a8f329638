#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/files.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace support {

namespace {

std::string UniqueName(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  static std::mt19937 random{std::random_device{}()};
  return prefix + "-" + std::to_string(CurrentProcessId()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(random() % 1000000);
}

// Read-only files would stop remove_all on Windows; make everything writable.
void MakeWritable(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
}

}  // namespace

TempDir::TempDir(const std::string& prefix, const std::string& in) {
  std::error_code ec;
  fs::path base = in.empty() ? fs::temp_directory_path(ec) : fs::path(in);
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    fs::path candidate = base / UniqueName(prefix);
    if (fs::create_directory(candidate, ec)) path_ = candidate.make_preferred().string();
  }
  if (path_.empty()) ADD_FAILURE() << "cannot make a temporary directory in " << base;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // Removed through the platform layer, which knows long paths: the standard
  // library's walk on Windows lists the current directory in their place
  // under Wine, and would delete it.
  if (os::RemoveTree(path_.c_str()) != 0) {
    MakeWritable(path_);
    os::RemoveTree(path_.c_str());
  }
}

std::string TempDir::Path(const std::string& relative) const {
  return JoinPath(path_, relative);
}

}  // namespace support
