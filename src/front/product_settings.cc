/*
 * Fills Settings from the manifest's product keys and repackages them for stopping the product and
 * for removing bundles. ReadProductSettings must run first, and the tree must stay alive while the
 * fields are used, since they point into it.
 */
#include "front/product_settings.h"

#include <cstdio>

#include "front/installation_trust.h"
#include "front/run_settings.h"
#include "hive/hive.h"
#include "removal/manifest_schema.h"

int ReadProductSettings(Hive* tree) {
  Settings.LongName = HiveGetString(tree, nullptr, MANIFEST_LONG_NAME);
  Settings.InstallDir = HiveGetString(tree, nullptr, MANIFEST_INSTALL_DIR);
  Settings.ServiceName = HiveGetString(tree, nullptr, MANIFEST_SERVICE_NAME);
  Settings.LockName = HiveGetString(tree, nullptr, MANIFEST_LOCK_NAME);
  Settings.Base = HiveGetString(tree, nullptr, MANIFEST_BASE);
  // InstallDir is checked first, so a manifest lacking both directories returns 3, with BackupDir
  // not yet read.
  if (!Settings.InstallDir) {
    printf("Manifest `%s' is missing an InstallDir directive.\n", Settings.ManifestPath);
    return 3;
  }
  Settings.BackupDir = HiveGetString(tree, nullptr, MANIFEST_BACKUP_DIR);
  if (!Settings.BackupDir) {
    printf("Manifest `%s' is missing a BackupDir directive.\n", Settings.ManifestPath);
    return 4;
  }
  return 0;
}

ProductNames ProductNamesOfSettings() {
  return {Settings.ServiceName, Settings.LockName, Settings.LongName};
}

// Built anew on each call, so it carries the settings' values of that moment.
RemovalSettings RemovalSettingsOfSettings() {
  return {Settings.InstallDir, Settings.BackupDir, Settings.TempDir, Settings.Force != 0,
          Settings.Preview != 0, 0, RunScriptTrust()};
}
