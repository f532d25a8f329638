#include "removal/component_scripts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "journal/file_helpers.h"
#include "log/log.h"
#include "log/run_report.h"
#include "platform/process.h"
#include "platform/system_log.h"
#include "removal/manifest_schema.h"

namespace {

constexpr char INSTALLDIR_TOKEN[] = "$INSTALLDIR";
constexpr char TEMPDIR_TOKEN[] = "$TEMPDIR";

// The command after a leading marker and the one separator that follows it;
// null when the command does not start with the marker.
const char* AfterMarker(const char* command, const char* marker) {
  size_t length = std::strlen(marker);
  if (std::strncmp(command, marker, length) != 0) return nullptr;
  command += length;
  return *command != '\0' ? command + 1 : command;
}

// The entry whose name is the smallest one after previous (any name when
// previous is null); null when none is left.
HiveEntry* NextScript(Hive* section, const char* previous) {
  HiveEntry* best = nullptr;
  TableIter iter;
  HiveIterBegin(&iter, section);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    const char* name = HiveEntryName(entry);
    if (!ScriptNameAfter(name, previous)) continue;
    if (best == nullptr || ScriptNameAfter(HiveEntryName(best), name)) best = entry;
  }
  HiveIterEnd(&iter);
  return best;
}

// The command with both tokens replaced, whole: the buffer is sized for the
// longest result the tokens can give. Without a temporary directory the
// "$TEMPDIR" token stays as it is rather than turning into an empty path.
bool ExpandTokens(const char* command, const char* installDir, const char* runTempDir,
                  std::string* out) {
  const char* tempDir = runTempDir != nullptr ? runTempDir : TEMPDIR_TOKEN;
  size_t longest = std::max(std::strlen(tempDir), std::strlen(installDir));
  size_t length = std::strlen(command);
  std::vector<char> buffer(length + (length / (sizeof TEMPDIR_TOKEN - 1) + 1) * longest + 1);
  if (!SubstituteTokens(command, buffer.data(), buffer.size(), TEMPDIR_TOKEN, INSTALLDIR_TOKEN,
                        tempDir, installDir)) {
    return false;
  }
  out->assign(buffer.data());
  return true;
}

// Says which program the command will start, by its absolute path, so that
// the administrator sees what runs elevated; false when a bare name is in none
// of the system's program directories (the command then counts as failed).
bool NameProgram(const char* command, const char* directory) {
  std::string program;
  uint32_t error = 0;
  if (!os::FindProgram(command, directory, &program, &error)) {
    LogStepWrite(
        "Would find no program for it in the system's program directories (win32 error %lu: "
        "%s).\n",
        "No program for it in the system's program directories (win32 error %lu: %s).\n",
        static_cast<unsigned long>(error), os::SystemErrorText(error).c_str());
    return false;
  }
  LogStepWrite("Would start program `%s'.\n", "Starting program %s.\n", program.c_str());
  return true;
}

// Runs one script entry; its exit code, or 1 when it could not run. The
// command line run is put in *ran.
int RunScript(HiveEntry* entry, const char* installDir, const char* defaultDir, const char* tempDir,
              std::string* ran) {
  const char* command = HiveEntryValue(entry);
  if (command == nullptr) {
    LogWrite("Script entry %s holds no command line.\n", HiveEntryName(entry));
    return 1;
  }
  const char* directory = defaultDir;
  if (const char* rest = AfterMarker(command, INSTALLDIR_TOKEN)) {
    directory = installDir;
    command = rest;
  }
  if (const char* rest = AfterMarker(command, TEMPDIR_TOKEN)) {
    directory = tempDir;
    command = rest;
  }
  std::string expanded;
  if (!ExpandTokens(command, installDir, tempDir, &expanded)) return 1;
  *ran = expanded;
  LogStepWrite("Would run `%s' in directory %s.\n", "Executing script %s in directory %s.\n",
               expanded.c_str(), directory != nullptr ? directory : "cwd");
  if (!NameProgram(expanded.c_str(), directory)) return 1;
  return RunCommandLine(expanded.c_str(), directory, 1);
}

}  // namespace

int ScriptNameAfter(const char* a, const char* b) {
  if (a == nullptr) return 0;
  if (b == nullptr) return 1;
  size_t la = std::strlen(a), lb = std::strlen(b);
  if (la != lb) return la > lb ? 1 : 0;
  for (size_t i = 0; i < la; ++i) {
    signed char ca = static_cast<signed char>(a[i]);
    signed char cb = static_cast<signed char>(b[i]);
    if (ca != cb) return ca > cb ? 1 : 0;
  }
  return 0;
}

int RunComponentScripts(Hive* root, const char* component, const char* installDir,
                        const char* defaultDir, const char* tempDir, const char* sectionName) {
  Hive* section = HiveGetSection(root, nullptr, MANIFEST_COMPONENT_SCRIPTS, component, sectionName);
  if (section == nullptr) return 1;
  LogStepWrite("Would run the %s scripts of %s from %s:\n", "Executing %s scripts for %s from %s\n",
               sectionName, component, installDir);
  int result = 1;
  const char* previous = nullptr;
  while (HiveEntry* entry = NextScript(section, previous)) {
    std::string ran;
    int code = RunScript(entry, installDir, defaultDir, tempDir, &ran);
    ReportScript(component, sectionName, ran.c_str(), code);
    if (code != 0) {
      LogPrint("Execution failed (%d)\n", code);
      result = 0;
    }
    previous = HiveEntryName(entry);
  }
  return result;
}

int RunCommandLine(const char* command, const char* directory, int hideWindow) {
  uint32_t exitCode = 0;
  uint32_t error = 0;
  if (!os::RunProcess(command, directory, hideWindow != 0, &exitCode, &error)) return 1;
  return static_cast<int>(exitCode);
}
