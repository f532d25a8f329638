/*
 * Turns the platform's verdict on InstallDir into go on or stop, with one exit code for both
 * refusals and a console message that names the directory.
 */
#include "front/installation_root.h"

#include <cstdio>

#include "front/run_exit.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "removal/manifest_schema.h"

int ConfineToInstallation(Hive* tree) {
  const char* root = HiveGetString(tree, nullptr, MANIFEST_INSTALL_DIR);
  if (!root || !*root) return 0;
  uint32_t error = os::SetInstallationRoot(root);
  if (error == os::ERROR_NONE || error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return 0;
  // Handled apart from the other errors because the directory may well exist, and the general
  // message would not say that a link is the reason.
  if (error == os::ERROR_NOT_A_FILE) {
    printf("The installation directory `%s' is a link or lies beyond one, which is not followed; "
           "nothing was changed.\n",
           root);
    return RUN_EXIT_NOT_STARTED;
  }
  printf(
      "Cannot open the installation directory `%s' (win32 error %lu: %s); nothing was "
      "changed.\n",
      root, static_cast<unsigned long>(error), os::SystemErrorText(error).c_str());
  return RUN_EXIT_NOT_STARTED;
}
