#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The generated product that the benchmark removes a patch from: revision 2
// of every component installed, and a backup archive of revision 1 for each.
// Each component has 20 files of 10 KB under the same names in both
// revisions; every other archive holds bzip2 members, the rest stored ones.

constexpr int kFilesPerComponent = 20;
constexpr size_t kFileSize = 10 * 1024;

// How the programs that read the manifest name paths: Linux paths, or the
// same paths under Wine: on its drive C: below the prefix's drive_c, else on
// its drive for the Linux root (Z:\...).
enum class PathForm { kLinux, kWine };

// Where the prefix's drive C: lies; from now on the copies of the kWine form
// are made in its users\root\Temp. Below Z:\ (a link to the Linux root) and
// in /tmp (which every account can write) the tool would not take the
// installation for the administrators' own.
void SetWineDriveC(const std::filesystem::path& driveC);

// A generated product: the installation and the backups below root.
struct Product {
  std::filesystem::path root, inst, backup;
  int components = 0;
  uint64_t archiveBytes = 0;
};

// path as form names it.
std::string FormPath(const std::filesystem::path& path, PathForm form);

// Generates a product of components in a fresh directory below /tmp, which
// the caller removes; false (nothing left) when it fails.
bool GenerateProduct(int components, Product* product);

// A fresh copy of original in a new directory below /tmp, or Wine's temporary
// directory for the kWine form once SetWineDriveC was called (the removal
// consumes the archives it restores, so they are copied too), its manifest
// naming the copy as form names paths; flushed to the disk, so that no
// write-back of it falls into a measurement. The run's TMP (tmp) and the
// floor's journal go beside it.
bool CopyProduct(const Product& original, PathForm form, Product* copy);
