#include "front/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front/crash_countdown.h"
#include "front/installation_root.h"
#include "front/installation_trust.h"
#include "front/manifest_discovery.h"
#include "front/options.h"
#include "front/outside_file.h"
#include "front/patch_listing.h"
#include "front/product_settings.h"
#include "front/removal_run.h"
#include "front/run_end.h"
#include "front/run_history.h"
#include "front/run_lock.h"
#include "front/run_recovery.h"
#include "front/run_result.h"
#include "front/run_settings.h"
#include "hive/hive.h"
#include "hive/hive_text.h"
#include "log/log.h"
#include "platform/preview_calls.h"
#include "platform/trust.h"
#include "removal/manifest_schema.h"

namespace {

// Frees what a run that ends here holds: the tree and an owned manifest path.
int EndRun(Hive* tree, int exitCode) {
  FreeManifest(tree);
  return exitCode;
}

// Reads the manifest named with -m, then discovers one; 0 when the tree holds
// a manifest, else the exit code after the message.
int LoadManifest(Hive* tree) {
  if (Settings.ManifestPath && !ReadManifest(tree, Settings.ManifestPath)) {
    printf("Failed to load manifest file `%s'.\n", Settings.ManifestPath);
    if (*HiveReadProblem()) printf("It stopped at %s.\n", HiveReadProblem());
    return 2;
  }
  FindManifest(tree);
  if (!Settings.ManifestPath) {
    printf("Failed to detect manifest location. Please specify with the -m option.\n");
    return 2;
  }
  return 0;
}

// The install log's path: the -g path, else the manifest's, else the default.
const char* LogPathOf(Hive* tree) {
  if (Settings.LogPath) return Settings.LogPath;
  const char* fromManifest = HiveGetString(tree, nullptr, MANIFEST_INSTALL_LOG);
  return fromManifest ? fromManifest : MANIFEST_DEFAULT_INSTALL_LOG;
}

// A preview needs a removal to show; alone it would end silently.
bool PreviewHasWork() {
  if (!Settings.Preview || Settings.BundleToRemove || Settings.RemovePattern ||
      Settings.RemoveEverything) {
    return true;
  }
  printf("-n shows what a removal would do: give it -r, -R or -e as well.\n");
  RunResultUsageError();
  return false;
}

// Without options the tool lists the patches; -j and -x only say how the run
// reports, so a command line of nothing else is still a listing.
bool BareCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (strcmp(argument, "-x") == 0) continue;
    if (strncmp(argument, "-j", 2) != 0) return false;
    if (argument[2] == '\0') ++i;
  }
  return true;
}

// Lists the patches, and notes them with what earlier runs removed from
// this manifest for the result.
void ShowListing(Hive* tree, const char* filter) {
  std::vector<std::string> patches = ListPatches(tree, filter);
  RunResultNoteListing(patches, RemovedEarlier(RunResultManifest(), InstalledBundles(tree)));
}

// The run proper; the process's exit code.
int RunCommand(int argc, char** argv) {
  if (!ParseOptions(argc, argv) || !PreviewHasWork()) return 1;
  // A preview runs the whole removal with its changes withheld, and tells its
  // log and its steps so.
  if (Settings.Preview) {
    RunResultPreviewOver(os::UsePreviewCalls());
    LogSetPreview(true);
  }
  if (Settings.SegvCountdown || Settings.Div0Countdown) {
    printf("Test crashing: SEGV=%d DIV0=%d\n", Settings.SegvCountdown, Settings.Div0Countdown);
    InstallCrashCountdown();
  }
  Hive tree;
  if (!HiveCreate(&tree)) {
    printf("Out of memory.\n");
    return 2;
  }
  if (int failed = LoadManifest(&tree)) return EndRun(&tree, failed);
  RunResultNoteManifest(Settings.ManifestPath);
  bool removal = Settings.BundleToRemove || Settings.RemovePattern || Settings.RemoveEverything;
  // A listing's standard output is the names that scripts read, one a line.
  if (!ManifestFallbackLine().empty())
    fprintf(removal ? stdout : stderr, "%s", ManifestFallbackLine().c_str());
  if (int failed = ConfineToInstallation(&tree)) return EndRun(&tree, failed);
  NoteInstallationForOutsideFiles(HiveGetString(&tree, nullptr, MANIFEST_INSTALL_DIR));
  // A listing runs nothing and changes nothing: it may look at any tree.
  if (int untrusted = removal ? CheckInstallationTrust(&tree) : 0) return EndRun(&tree, untrusted);
  bool held = false;
  if (int locked = TakeRunLock(removal, &held)) return EndRun(&tree, locked);
  // Only the holder of the lock may finish another run's undo. A copy of the
  // log's path: the recovery reads the manifest anew, and the tree's texts go.
  const std::string logPath = LogPathOf(&tree);
  if (int unfinished = held ? RecoverInterruptedRun(&tree, logPath.c_str(), removal) : 0) {
    return EndRun(&tree, unfinished);
  }
  Settings.LogPath = LogPathOf(&tree);
  if (removal) RemovalRunStart();
  if (int missing = ReadProductSettings(&tree)) {
    if (removal) RemovalRunAbandon(missing);
    return EndRun(&tree, missing);
  }
  if (Settings.ListFilter || BareCommand(argc, argv)) ShowListing(&tree, Settings.ListFilter);
  if (removal) return RemovalRunWork(&tree);
  return EndRun(&tree, 0);
}

}  // namespace

int QuorvelMain(int argc, char** argv) {
  // Nothing the tool creates may be writable by group or others, whatever
  // umask the caller left it: a world-writable manifest would let anyone
  // add a script that the next removal runs with the administrator's rights.
  os::LimitCreatedModes();
  LogBufferConsole();
  RunResultStart(argc, argv);
  return FinishRun(RunCommand(argc, argv), false, false);
}
