/*
 * Builds an installed tree, its backup archives and the manifest that ties them together, then
 * clones them for separate runs. GenerateProduct makes the original, drawing file contents from
 * one pseudo-random sequence that runs through the components in order. CopyProduct clones that
 * tree and writes the manifest anew, because the paths in it belong to one copy. FormPath spells
 * those paths for Linux or Wine from the shared wineDriveC, which has to be set before a Wine copy
 * is made for the copy to lie on drive C:.
 */
#include "product.h"

#include <bzlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_builder.h"
#include "child.h"

namespace fs = std::filesystem;

namespace {

// Incompressible bytes, as installed binaries mostly are.
std::string RandomBytes(uint64_t* state, size_t size) {
  std::string bytes(size, '\0');
  // A 64-bit xorshift: each step yields eight bytes, low byte first, and the caller's state
  // carries on into the next call. The state must not start at zero, which the shifts and xors
  // would leave at zero.
  for (size_t i = 0; i < size; i += 8) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = char(*state >> (8 * k));
  }
  return bytes;
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed after a short write too, and an error that
  // shows only when buffered bytes go out still counts.
  return fclose(file) == 0 && ok;
}

std::string ComponentName(int c) { return "c" + std::to_string(c); }

// The files a component's revisions list, under the same names in both.
std::string ComponentFiles(const std::string& name) {
  std::string files;
  for (int f = 0; f < kFilesPerComponent; ++f) {
    files += "....." + std::to_string(f) + "=" + name + "/f" + std::to_string(f) + ".dat\n";
  }
  return files;
}

// The manifest names the copy's installation, so each copy has its own.
bool WriteManifest(const Product& product, PathForm form) {
  std::string manifest = "Product\n.InstallDir=" + FormPath(product.inst, form) +
                         "\n.BackupDir=" + FormPath(product.backup, form) +
                         "\n.Base=BASE\nPatches\n.BASE\n..Uses\n";
  // Leading dots give an entry's depth, so a section must be complete before the next begins: the
  // loop fills three strings side by side, joined at the end.
  std::string patch = ".PATCH\n..Uses\n", parts = "Components\n";
  for (int c = 0; c < product.components; ++c) {
    std::string name = ComponentName(c), files = ComponentFiles(name);
    manifest += "..." + name + "=1\n";
    patch += "..." + name + "=2\n";
    parts += "." + name + "\n..CurrentRevision=2\n..Revisions\n...1\n....Files\n" + files +
             "...2\n....Files\n" + files;
  }
  return WriteBytes(product.inst / ".manifest.hive", manifest + patch + parts);
}

// Lays out one component: its installed files and its backup archive.
bool GenerateComponent(Product* product, int c, uint64_t* state) {
  std::string name = ComponentName(c);
  fs::create_directories(product->inst / name);
  std::vector<ArchiveSource> members;
  uint32_t flags = c % 2 == 0 ? 0u : uint32_t(MEMBER_STORED);
  for (int f = 0; f < kFilesPerComponent; ++f) {
    std::string rel = name + "/f" + std::to_string(f) + ".dat";
    if (!WriteBytes(product->inst / rel, RandomBytes(state, kFileSize))) return false;
    members.push_back({rel, RandomBytes(state, kFileSize), flags, 0});
  }
  fs::path archive = product->backup / (name + "-1.bak");
  int err = 0;
  if (!ArchiveBuild(archive.c_str(), members, "", &err)) return false;
  product->archiveBytes += fs::file_size(archive);
  return true;
}

fs::path wineDriveC;

bool MakeTempDir(const fs::path& in, const char* prefix, fs::path* dir) {
  std::string pattern = (in / prefix).string() + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  *dir = pattern;
  return true;
}

}  // namespace

void SetWineDriveC(const fs::path& driveC) { wineDriveC = driveC; }

std::string FormPath(const fs::path& path, PathForm form) {
  if (form == PathForm::kLinux) return path.string();
  fs::path below = wineDriveC.empty() ? fs::path() : path.lexically_relative(wineDriveC);
  bool onC = !below.empty() && *below.begin() != "..";
  std::string wine = onC ? "C:/" + below.string() : "Z:" + path.string();
  for (char& c : wine) c = c == '/' ? '\\' : c;
  return wine;
}

bool GenerateProduct(int components, Product* product) {
  fs::path root;
  if (!MakeTempDir("/tmp", "removal_bench", &root)) return false;
  *product = {root, root / "inst", root / "backup", components, 0};
  fs::create_directories(product->inst / "InstallOXR");
  fs::create_directories(product->backup);
  // A fixed start gives the files the same contents in every run with the same number of
  // components.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  bool ok = true;
  for (int c = 0; ok && c < components; ++c) {
    ok = !Interrupted() && GenerateComponent(product, c, &state);
  }
  if (ok && WriteManifest(*product, PathForm::kLinux)) return true;
  fprintf(stderr, "cannot generate the product in %s\n", root.c_str());
  fs::remove_all(root);
  *product = Product{};
  return false;
}

bool CopyProduct(const Product& original, PathForm form, Product* copy) {
  fs::path root;
  bool onC = form == PathForm::kWine && !wineDriveC.empty();
  fs::path in = onC ? wineDriveC / "users" / "root" / "Temp" : fs::path("/tmp");
  if (!MakeTempDir(in, "removal_bench_run", &root)) return false;
  *copy = {root, root / "inst", root / "backup", original.components, original.archiveBytes};
  fs::create_directories(root / "tmp");
  std::string command = "cp -a '" + original.inst.string() + "' '" + original.backup.string() +
                        "' '" + root.string() + "'";
  // The manifest comes after cp, which brings the original's along and would overwrite it.
  bool ok = std::system(command.c_str()) == 0 && WriteManifest(*copy, form);
  sync();
  if (!ok) fprintf(stderr, "cannot copy the product into %s\n", root.c_str());
  return ok;
}
