#include "front/manifest_discovery.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "front/run_settings.h"
#include "hive/hive.h"
#include "hive/hive_text.h"
#include "platform/files.h"
#include "removal/manifest_schema.h"

namespace {

// Registry paths longer than this are not looked up: a cut path would name
// some other file.
constexpr size_t REGISTRY_PATH_LIMIT = 255;

// The product registry file's path in the system directory, or empty when it
// would be too long.
std::string RegistryPath() {
  std::string path = os::SystemDirectory();
  if (path.empty()) return "";
  if (path.back() != '\\' && path.back() != '/') path += os::PathSeparator();
  path += PRODUCT_REGISTRY_FILE;
  return path.size() <= REGISTRY_PATH_LIMIT ? path : "";
}

// Reads the manifest that the registry file maps ProductName to; 1 when it
// was read, with ManifestPath set to an owned copy of its path.
int FindRegisteredManifest(Hive* tree) {
  std::string registryPath = RegistryPath();
  if (registryPath.empty()) return 0;
  Hive registry;
  if (!HiveCreate(&registry)) return 0;
  int found = 0;
  if (HiveRead(&registry, registryPath.c_str()) == 0) {
    const char* path =
        HiveGetStringByName(&registry, nullptr, PRODUCT_REGISTRY_MANIFEST, Settings.ProductName);
    char* copy = path ? strdup(path) : nullptr;
    if (copy && ReadManifest(tree, copy)) {
      Settings.ManifestPath = copy;
      Settings.ManifestPathOwned = 1;
      found = 1;
    } else {
      free(copy);
    }
  }
  HiveFree(&registry);
  return found;
}

// The three places, relative to the current directory, where an installation
// keeps its manifest, with this platform's separator; they live as long as
// the process.
const std::string* RelativeCandidates() {
  static const std::string sep(1, os::PathSeparator());
  static const std::string candidates[] = {
      MANIFEST_FILE_NAME,
      ".." + sep + MANIFEST_FILE_NAME,
      ".." + sep + "patches" + sep + MANIFEST_FILE_NAME,
  };
  return candidates;
}

// The line of a fallback from -p, once FindManifest made one.
std::string fallbackLine;

// Says that the product -p named was not found and which manifest is used
// instead: the administrator must not learn only afterwards that a patch
// went from another product.
void NoteFallback(const char* relative) {
  std::string absolute;
  if (os::AbsolutePath(relative, &absolute) != os::ERROR_NONE) absolute = relative;
  fallbackLine = std::string("Product `") + Settings.ProductName +
                 "' is not registered; using the manifest `" + absolute +
                 "' found from the current directory.\n";
}

}  // namespace

std::string ManifestFallbackLine() { return fallbackLine; }

int ReadManifest(Hive* tree, const char* path) {
  if (HiveRead(tree, path) == 0) return 1;
  HiveFree(tree);
  HiveCreate(tree);
  return 0;
}

void FindManifest(Hive* tree) {
  // A manifest named with -m is the one the run reads and writes back; the
  // registry must not replace it, nor merge another product's keys into it.
  if (Settings.ManifestPath) return;
  if (Settings.ProductName && FindRegisteredManifest(tree)) return;
  const std::string* candidates = RelativeCandidates();
  for (int i = 0; i < 3; ++i) {
    if (ReadManifest(tree, candidates[i].c_str())) {
      Settings.ManifestPath = candidates[i].c_str();
      if (Settings.ProductName) NoteFallback(candidates[i].c_str());
      return;
    }
  }
}

void FreeManifest(Hive* tree) {
  HiveFree(tree);
  if (Settings.ManifestPathOwned) free(const_cast<char*>(Settings.ManifestPath));
  Settings.ManifestPath = nullptr;
  Settings.ManifestPathOwned = 0;
}
