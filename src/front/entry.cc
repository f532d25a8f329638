#include "front/entry.h"

#include <cstdio>
#include <cstdlib>

#include "front/manifest_discovery.h"
#include "front/options.h"
#include "front/patch_listing.h"
#include "front/product_settings.h"
#include "front/removal_run.h"
#include "front/run_settings.h"
#include "hive/hive.h"
#include "removal/manifest_schema.h"

namespace {

// Frees what a run that ends here holds: the tree and an owned manifest path.
int EndRun(Hive* tree, int exitCode) {
  HiveFree(tree);
  if (Settings.ManifestPathOwned) free(const_cast<char*>(Settings.ManifestPath));
  Settings.ManifestPath = nullptr;
  Settings.ManifestPathOwned = 0;
  return exitCode;
}

// Reads the manifest named with -m, then discovers one; 0 when the tree holds
// a manifest, else the exit code after the message.
int LoadManifest(Hive* tree) {
  if (Settings.ManifestPath && !ReadManifest(tree, Settings.ManifestPath)) {
    printf("Failed to load manifest file `%s'.\n", Settings.ManifestPath);
    return 2;
  }
  FindManifest(tree);
  if (!Settings.ManifestPath) {
    printf("Failed to detect manifest location. Please specify with the -m option.\n");
    return 2;
  }
  return 0;
}

}  // namespace

int QuorvelMain(int argc, char** argv) {
  if (!ParseOptions(argc, argv)) return 1;
  if (Settings.SegvCountdown || Settings.Div0Countdown)
    printf("Test crashing: SEGV=%d DIV0=%d\n", Settings.SegvCountdown, Settings.Div0Countdown);
  Hive tree;
  if (!HiveCreate(&tree)) {
    printf("Out of memory.\n");
    return 2;
  }
  if (int failed = LoadManifest(&tree)) return EndRun(&tree, failed);
  if (!Settings.LogPath) Settings.LogPath = HiveGetString(&tree, nullptr, MANIFEST_INSTALL_LOG);
  if (!Settings.LogPath) Settings.LogPath = MANIFEST_DEFAULT_INSTALL_LOG;
  bool removal = Settings.BundleToRemove || Settings.RemovePattern || Settings.RemoveEverything;
  if (removal) RemovalRunStart();
  if (int missing = ReadProductSettings(&tree)) {
    if (removal) RemovalRunAbandon();
    return EndRun(&tree, missing);
  }
  if (Settings.ListFilter) ListPatches(&tree, Settings.ListFilter);
  else if (argc <= 1) ListPatches(&tree, nullptr);
  if (removal) return RemovalRunWork(&tree);
  return EndRun(&tree, 0);
}
