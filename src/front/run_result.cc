/*
 * Gathers facts about the run in file-level variables and, when the run ends, turns them into a
 * single JSON text that replaces the file named by -j. RunResultStart must come first, because it
 * sets the clock and copies the arguments that later calls read; the note functions then fill in
 * the log, manifest, listing and refused options as they become known. WriteRunResult joins these
 * with Settings and the caller's RunReport, lets the small form helpers build the text from the
 * inside out, and hands it to a write-then-replace step. RunOutcome and ExitMeaning turn an exit
 * code into words and write nothing.
 */
#include "front/run_result.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/path_text.h"
#include "front/manifest_discovery.h"
#include "front/options.h"
#include "front/outside_file.h"
#include "front/run_exit.h"
#include "front/run_settings.h"
#include "log/run_report.h"
#include "platform/durable.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/platform_calls.h"
#include "platform/system_log.h"
#include "platform/tempdir.h"

namespace {

constexpr int RESULT_SCHEMA_VERSION = 1;

// Set during static initialisation too, so that the elapsed time has a starting point before
// RunResultStart sets it again.
std::chrono::steady_clock::time_point startTime = std::chrono::steady_clock::now();
std::string programName;
std::vector<std::string> arguments;
bool usageError = false;
std::string logPath;  // empty while the run writes no log
std::string manifestPath;  // empty until the run found its manifest
// What a listing showed; only a listing's result names them.
bool listed = false;
std::vector<std::string> listedPatches, listedRemovedEarlier;
// The table a preview wraps, put back for the result: null outside a preview.
const os::PlatformCalls* previewWrapped = nullptr;

// Strings in the system's narrow encoding, as JSON wants them: UTF-8.
std::string JsonString(const std::string& text) { return os::JsonString(os::NarrowToUtf8(text)); }

// An empty list gives "[]". Each item is escaped here, so callers pass plain text and not finished
// JSON.
std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
  return out + "]";
}

// Joins the members "name": value, each already in JSON form, into an object.
std::string Object(const std::vector<std::pair<const char*, std::string>>& members,
                   const char* indent) {
  // Only the names are escaped here; the values go in as they are, so a plain text passed without
  // JsonString would break the document. The indent is that of the closing brace, and members
  // stand two blanks deeper: an indent of four puts them at six.
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    out += std::string(i ? "," : "") + "\n" + indent + "  " + JsonString(members[i].first) + ": " +
           members[i].second;
  }
  return out + "\n" + indent + "}";
}

// Like List, but form must return finished JSON for an item, which is how arrays of objects are
// built.
template <typename T, typename F>
std::string Array(const std::vector<T>& items, F form) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += std::string(i ? ", " : "") + form(items[i]);
  return out + "]";
}

std::string Bool(bool value) { return value ? "true" : "false"; }

std::string ComponentForm(const ReportedComponent& c) {
  // The numbers and the results of Bool and List are JSON already and must not go through
  // JsonString, which would turn them into quoted texts.
  return Object({{"bundle", JsonString(c.bundle)},
                 {"name", JsonString(c.name)},
                 {"from_revision", std::to_string(c.fromRevision)},
                 {"to_revision", std::to_string(c.toRevision)},
                 {"dropped", Bool(c.dropped)},
                 {"files_deleted", List(c.deleted)},
                 {"files_restored", List(c.restored)},
                 {"files_added", List(c.added)},
                 {"archives", List(c.archives)}},
                "    ");
}

std::string ScriptForm(const ReportedScript& s) {
  return Object({{"component", JsonString(s.component)},
                 {"section", JsonString(s.section)},
                 {"command", JsonString(s.command)},
                 {"exit_code", std::to_string(s.exitCode)}},
                "    ");
}

std::string RestartForm(const ReportedRestartOperation& op) {
  // An empty target becomes null rather than "", so a reader can tell an operation without a
  // target from one with a path.
  return Object({{"operation", JsonString(op.operation)},
                 {"path", JsonString(op.path)},
                 {"to", op.to.empty() ? "null" : JsonString(op.to)}},
                "    ");
}

std::string UnrestoredForm(const ReportedUnrestored& file) {
  return Object({{"path", JsonString(file.path)},
                 {"component", file.component.empty() ? "null" : JsonString(file.component)},
                 {"reason", JsonString(file.reason)}},
                "    ");
}

// The order of the tests decides. A refused command line may already have set a removal option, so
// usage comes first, and help and version win over a removal given beside them. Preview counts
// only together with a removal; without one the answer is "list".
const char* CommandKind() {
  bool removal = Settings.BundleToRemove || Settings.RemovePattern || Settings.RemoveEverything;
  if (usageError) return "usage";
  if (Settings.ShowHelp) return "help";
  if (Settings.ShowVersion) return "version";
  if (removal) return Settings.Preview ? "preview" : "remove";
  return "list";
}

// The product -p named when the registry did not know it and a manifest found
// from the current directory was used instead; null otherwise.
std::string ProductNotFoundForm() {
  // The fallback line serves only as a flag here; the object itself is built from the product
  // setting and the manifest noted by RunResultNoteManifest.
  if (ManifestFallbackLine().empty()) return "null";
  return Object({{"product", JsonString(Settings.ProductName)},
                 {"manifest_used", JsonString(manifestPath)}},
                "  ");
}

std::string LogForm() { return logPath.empty() ? "null" : JsonString(logPath); }

// The value of a -j among the arguments, as the options read it; null when none.
const char* ResultPathInArguments() {
  // The first argument that begins with -j decides. Both "-jout.json" and "-j" followed by
  // "out.json" give out.json, while a "-j" at the very end gives null. The pointer leads into
  // arguments, so it holds only until that vector is changed.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.rfind("-j", 0) != 0) continue;
    if (argument.size() > 2) return argument.c_str() + 2;
    return i + 1 < arguments.size() ? arguments[i + 1].c_str() : nullptr;
  }
  return nullptr;
}

// The listing's members, for a listing's result only.
void AddListing(std::vector<std::pair<const char*, std::string>>* members) {
  if (!listed) return;
  // Two places before the end is just ahead of "log" and "elapsed_seconds", which Document puts
  // last. A member added after those two there would move the listing's members as well.
  members->insert(members->end() - 2, {{"patches", List(listedPatches)},
                                       {"removed_earlier", List(listedRemovedEarlier)}});
}

std::string Document(int exitCode, const char* outcome, bool restart, const RunReport& report) {
  double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", elapsed);
  // The members appear in the order given here. A negative exit code is shown as its low byte, so
  // -1 is written as 255, while its meaning is looked up from the code as passed; both spellings
  // share one meaning.
  std::vector<std::pair<const char*, std::string>> members = {
      {"schema_version", std::to_string(RESULT_SCHEMA_VERSION)},
      {"version", JsonString(QuorvelVersionText())},
      {"arguments", List(arguments)},
      {"command", JsonString(CommandKind())},
      {"preview", Bool(Settings.Preview != 0)},
      {"outcome", JsonString(outcome)},
      {"exit_code", std::to_string(exitCode < 0 ? exitCode & 0xFF : exitCode)},
      {"exit_meaning", JsonString(ExitMeaning(exitCode))},
      {"bundles_requested", List(report.bundlesAsked)},
      {"bundles_removed", List(report.bundlesRemoved)},
      {"bundles_not_installed", List(report.bundlesNotInstalled)},
      {"components", Array(report.components, ComponentForm)},
      {"scripts", Array(report.scripts, ScriptForm)},
      {"services_stopped", List(report.servicesStopped)},
      {"services_restarted", List(report.servicesRestarted)},
      {"restart_operations", Array(report.restartOperations, RestartForm)},
      {"restart_required", Bool(restart)},
      {"not_restored", Array(report.unrestored, UnrestoredForm)},
      {"trust_accepted", List(report.trustAccepted)},
      {"losses_accepted", List(report.lossesAccepted)},
      {"product_not_found", ProductNotFoundForm()},
      {"log", LogForm()},
      {"elapsed_seconds", seconds}};
  AddListing(&members);
  return Object(members, "") + "\n";
}

// Writes text to file, flushed to disk; 0 or the error.
uint32_t WriteFlushed(const std::string& file, const std::string& text) {
  // The stream is closed even after a failed write or flush, so it never leaks. The first error
  // wins; an error from closing is returned only when all before it went well, since a late write
  // failure may show up only there.
  os::Stream* stream = nullptr;
  if (uint32_t error = os::StreamOpen(file.c_str(), "wb", &stream)) return error;
  uint32_t error = os::StreamWrite(stream, text.data(), text.size());
  if (error == 0) error = os::StreamFlush(stream, true);
  uint32_t closed = os::StreamClose(stream);
  return error ? error : closed;
}

// Puts text at target through a fresh private directory beside it; 0 or the error.
uint32_t ReplaceWhole(const std::string& target, const std::string& text) {
  // A target without a directory part, such as "out.json", gives a length of 0 and so uses the
  // current directory. The new directory has to lie beside the target so that the final replace is
  // a rename within one place and not a copy.
  std::vector<char> dir(target.size() + 2);
  size_t length = PathDirPart(target.c_str(), dir.data(), dir.size());
  std::string parent = length ? std::string(dir.data(), length) : std::string(".");
  std::string made;
  // The 16 characters held back leave room for the separator and "result.json", 12 together, and
  // for a terminator.
  if (uint32_t error = os::MakePrivateDirectory(parent.c_str(), ".quorvel-result.",
                                                os::MaxPathLength() - 16, &made)) {
    return error;
  }
  std::string file = made + os::PathSeparator() + "result.json";
  // The file is reached through the directory just made, with no link.
  uint32_t error = os::ConfineDirectory(made.c_str());
  // Each step runs only when those before it succeeded, so the target is not touched until the new
  // text is completely on disk.
  if (error == 0) error = WriteFlushed(file, text);
  if (error == 0) error = os::ReplaceFileDurably(file.c_str(), target.c_str());
  // After a successful replace the file has left the directory, so only a failure has something to
  // delete. The results of both removals are ignored, so that the caller gets the error that
  // mattered.
  if (error != 0) os::RemoveFile(file.c_str());
  os::RemoveEmptyDirectory(made.c_str());
  return error;
}

}  // namespace

void RunResultStart(int argc, char** argv) {
  startTime = std::chrono::steady_clock::now();
  programName = argc > 0 && argv[0] ? argv[0] : "";
  // The strings are copied, so nothing here depends on argv later. With argc 3 the range is argv +
  // 1 to argv + 3; with argc 0 both ends are argv and the list is empty.
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

std::string RunCommandLineText() {
  std::string line = programName;
  for (const std::string& argument : arguments) {
    // An empty argument is quoted as well, since it would otherwise vanish from the line.
    bool quote = argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
    line += quote ? " \"" + argument + "\"" : " " + argument;
  }
  return line;
}

void RunResultNoteLog(const std::string& path) { logPath = path; }

// Only the pointer is kept, so the table must stay alive until WriteRunResult has run.
void RunResultPreviewOver(const os::PlatformCalls* wrapped) { previewWrapped = wrapped; }

void RunResultUsageError() { usageError = true; }

void RunResultNoteManifest(const char* path) {
  // When no absolute form can be had, the path is kept as given, so that the result still names
  // the manifest.
  if (os::AbsolutePath(path, &manifestPath) != os::ERROR_NONE) manifestPath = path;
}

void RunResultNoteListing(const std::vector<std::string>& patches,
                          const std::vector<std::string>& removedEarlier) {
  // Set even when both lists are empty, so that a listing which found nothing still shows them as
  // "[]" instead of leaving them out.
  listed = true;
  listedPatches = patches;
  listedRemovedEarlier = removedEarlier;
}

// Compares whole arguments: asking for "-j" does not find "-jout.json".
bool RunResultHasArgument(const char* argument) {
  for (const std::string& each : arguments)
    if (each == argument) return true;
  return false;
}

std::string RunResultManifest() { return manifestPath; }

const std::vector<std::string>& RunResultArguments() { return arguments; }

std::string RunResultLogPath() { return logPath; }

std::string RunResultPath() {
  // Before the options are read, or when reading them stopped early, the setting is still null and
  // the raw arguments are searched instead.
  const char* path = Settings.ResultPath ? Settings.ResultPath : ResultPathInArguments();
  if (!path || !*path) return std::string();
  std::string absolute;
  return os::AbsolutePath(path, &absolute) == os::ERROR_NONE ? absolute : std::string(path);
}

bool RunResultIsRemoval() {
  // CommandKind puts refused options, help and version ahead of a removal, so each of these gives
  // false even when a removal option was set.
  const char* kind = CommandKind();
  return strcmp(kind, "remove") == 0 || strcmp(kind, "preview") == 0;
}

// Expects the run's own codes. One from the installer convention, such as 1602 or 3010, has no
// case here and would be judged by the report at the end. An unfinished undo is tested before the
// interrupt, so an interrupted run that could not be undone is named by its more serious state.
const char* RunOutcome(int exitCode, bool interrupted) {
  if (usageError) return "usage_error";
  if (exitCode == RUN_EXIT_INCOMPLETE) return "undo_incomplete";
  if (interrupted || exitCode == -1 || exitCode == 255) return "interrupted";
  bool removal = Settings.BundleToRemove || Settings.RemovePattern || Settings.RemoveEverything;
  switch (exitCode) {
    case 0:
      return removal ? "committed" : "listed";
    // Refused options have returned above, so here 1 is left for help or version.
    case 1:
      return Settings.ShowHelp ? "help_shown" : "version_shown";
    case 2:
    case 3:
    case 4:
      return "manifest_error";
    case RUN_EXIT_NOT_STARTED:
      return "not_started";
    case RUN_EXIT_LOCKED:
      return "busy";
    default:
      break;
  }
  // A bundle that is not there fails the run as a failed removal does; the
  // result tells the two apart when nothing else failed.
  RunReport report = RunReportSnapshot();
  // With three bundles asked for, two removed and one missing, 2 + 1 equals 3 and the missing one
  // alone explains the failure. With one removed and one missing, 2 is less than 3, so something
  // else failed too and the run counts as rolled back.
  bool onlyMissing = !report.bundlesNotInstalled.empty() &&
                     report.bundlesRemoved.size() + report.bundlesNotInstalled.size() ==
                         report.bundlesAsked.size();
  return onlyMissing ? "not_installed" : "rolled_back";
}

// Takes both the run's own codes and those of the installer convention. They share one switch, so
// no two may have the same value. The texts are literals and need no freeing.
const char* ExitMeaning(int exitCode) {
  switch (exitCode) {
    case 0:
      return "done: listing shown, or the removal committed";
    case 1:
      return "options not accepted, or help or version shown";
    case 2:
      return "the manifest could not be read or found";
    case 3:
      return "no install directory in the manifest, or ended by a fault signal (undone)";
    case 4:
      return "no backup directory in the manifest";
    case RUN_EXIT_ROLLED_BACK:
      return "the removal failed and was rolled back";
    case RUN_EXIT_NOT_STARTED:
      return "the removal did not start; nothing changed";
    case RUN_EXIT_INCOMPLETE:
      return "rollback incomplete; the journal is kept";
    case RUN_EXIT_LOCKED:
      return "another run works on the installation; nothing changed";
    case -1:
    case 255:
      return "interrupted; everything undone";
    case 3010:
      return "the removal committed; a restart is needed to finish it";
    case 1602:
      return "interrupted; everything undone";
    case 1603:
      return "the removal failed or did not start; nothing changed";
    case 1604:
      return "rollback incomplete; the journal is kept";
    case 1605:
      return "a bundle asked for is not installed; nothing changed";
    case 1618:
      return "another run works on the installation; nothing changed";
    case 1639:
      return "options not accepted";
    default:
      return "unknown";
  }
}

// In a preview this puts the wrapped table back and leaves it in use, so later platform calls are
// no longer withheld; call it only when the run's other work is over.
void WriteRunResult(int exitCode, const char* outcome, bool restartRequired,
                    const RunReport& report) {
  // Refused options may have stopped the reading before -j: a script waiting
  // for the result must still get one.
  if (!Settings.ResultPath) Settings.ResultPath = ResultPathInArguments();
  if (!Settings.ResultPath || !*Settings.ResultPath) return;
  std::string text = Document(exitCode, outcome, restartRequired, report);
  // A preview withholds every change; its result is the one file it writes.
  if (previewWrapped) os::UseCalls(previewWrapped);
  // Asked after the table is switched back, so that in a preview the check and the write go
  // through the same calls.
  std::string refusal = OutsideFileRefusal(Settings.ResultPath);
  if (!refusal.empty()) {
    std::fprintf(stderr, "Not writing the result file `%s', since others could change it: %s.\n",
                 Settings.ResultPath, refusal.c_str());
    return;
  }
  if (uint32_t error = ReplaceWhole(Settings.ResultPath, text)) {
    std::fprintf(stderr, "Cannot write the result file `%s' (win32 error %lu: %s).\n",
                 Settings.ResultPath, static_cast<unsigned long>(error),
                 os::SystemErrorText(error).c_str());
  }
}
