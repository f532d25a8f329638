#include "removal/component_scripts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "log/log.h"
#include "log/run_report.h"
#include "platform/process.h"
#include "platform/system_log.h"
#include "platform/trust.h"
#include "removal/manifest_schema.h"
#include "removal/script_quoting.h"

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

// The command with both tokens replaced, each kept one argument. Without a
// temporary directory the "$TEMPDIR" token stays as it is rather than
// turning into an empty path. False after a log line when a directory
// can't be passed as one argument there.
bool ExpandTokens(const char* command, const char* installDir, const char* tempDir,
                  std::string* out) {
  std::vector<ScriptToken> tokens;
  if (tempDir != nullptr) tokens.push_back({TEMPDIR_TOKEN, tempDir});
  tokens.push_back({INSTALLDIR_TOKEN, installDir});
  std::string problem;
  if (QuoteTokens(command, tokens, out, &problem)) return true;
  LogPrint("Script `%s' can't be given its directories as single arguments (%s); not run.\n",
           command, problem.c_str());
  return false;
}

// Finds the program the command will start and says which, by its absolute
// path, so that the administrator sees what runs elevated; false when a bare
// name is in none of the system's program directories (the command then
// counts as failed).
bool NameProgram(const char* command, const char* directory, std::string* program) {
  uint32_t error = 0;
  if (!os::FindProgram(command, directory, program, &error)) {
    LogStepWrite(
        "Would find no program for it in the system's program directories (win32 error %lu: "
        "%s).\n",
        "No program for it in the system's program directories (win32 error %lu: %s).\n",
        static_cast<unsigned long>(error), os::SystemErrorText(error).c_str());
    return false;
  }
  LogStepWrite("Would start program `%s'.\n", "Starting program %s.\n", program->c_str());
  return true;
}

// Whether program may run with the administrator's rights: only
// administrators can change it and the directories on its way, or the risk
// was taken. Says why not.
bool ProgramTrusted(const std::string& program, const ScriptTrust& trust) {
  std::string problem;
  uint32_t error = os::CheckDirectoryTrust(program.c_str(), os::TrustUse::Program, &problem);
  if (error == 0 || trust.riskTaken) return true;
  if (problem.empty()) problem = "`" + program + "' can't be looked at";
  LogPrint("Not running program `%s', since others can change it: %s.\n", program.c_str(),
           problem.c_str());
  return false;
}

// The command started by program's absolute path, for a child that stands
// elsewhere than the directory its name counts from; false when the path
// can't be a program's name (it holds a quote).
bool ByAbsoluteProgram(const std::string& program, std::string* command) {
  if (program.find('"') != std::string::npos) return false;
  *command = "\"" + program + "\"" + command->substr(ProgramNameEnd(*command));
  return true;
}

// Runs one script entry; its exit code, or 1 when it could not run. The
// command line run is put in *ran.
int RunScript(HiveEntry* entry, const char* installDir, const char* defaultDir, const char* tempDir,
              const ScriptTrust& trust, std::string* ran) {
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
  std::string program;
  if (!NameProgram(expanded.c_str(), directory, &program)) return 1;
  if (!ProgramTrusted(program, trust)) return 1;
  // An interpreter loads modules from its working directory: one that
  // others can change is no place for it, and the private temporary
  // directory stands in.
  bool inInstallDir = directory != nullptr && std::strcmp(directory, installDir) == 0;
  if (inInstallDir && !trust.installDirTrusted && tempDir != nullptr &&
      ByAbsoluteProgram(program, &expanded)) {
    LogStepWrite("Would run it in %s instead, since others can change %s.\n",
                 "Running it in %s instead, since others can change %s.\n", tempDir, installDir);
    directory = tempDir;
  }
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
                        const char* defaultDir, const char* tempDir, const char* sectionName,
                        const ScriptTrust& trust) {
  Hive* section = HiveGetSection(root, nullptr, MANIFEST_COMPONENT_SCRIPTS, component, sectionName);
  if (section == nullptr) return 1;
  LogStepWrite("Would run the %s scripts of %s from %s:\n", "Executing %s scripts for %s from %s\n",
               sectionName, component, installDir);
  int result = 1;
  const char* previous = nullptr;
  while (HiveEntry* entry = NextScript(section, previous)) {
    std::string ran;
    int code = RunScript(entry, installDir, defaultDir, tempDir, trust, &ran);
    ReportScript(component, sectionName, ran.c_str(), code);
    if (code != 0) {
      LogPrint("Execution failed (%d)\n", code);
      result = 0;
    }
    previous = HiveEntryName(entry);
  }
  return result;
}

namespace {

// The program of one script command run from installDir, when it can be told
// now.
void AddProgramOf(const char* command, const char* installDir, std::vector<std::string>* programs) {
  if (const char* rest = AfterMarker(command, INSTALLDIR_TOKEN)) command = rest;
  if (AfterMarker(command, TEMPDIR_TOKEN)) return;
  std::string expanded, problem, program;
  uint32_t error = 0;
  if (!QuoteTokens(command, {{INSTALLDIR_TOKEN, installDir}}, &expanded, &problem)) return;
  if (os::FindProgram(expanded.c_str(), installDir, &program, &error)) programs->push_back(program);
}

}  // namespace

std::vector<std::string> ScriptPrograms(Hive* root, const char* installDir) {
  std::vector<std::string> programs;
  Hive* components = HiveGetSection(root, nullptr, MANIFEST_COMPONENTS);
  if (components == nullptr) return programs;
  TableIter iter;
  HiveIterBegin(&iter, components);
  while (HiveEntry* component = HiveIterNext(&iter)) {
    for (const char* name : {MANIFEST_PRE_UNINSTALL, MANIFEST_UNINSTALL, MANIFEST_POST_UNINSTALL}) {
      Hive* section = HiveGetSection(root, nullptr, MANIFEST_COMPONENT_SCRIPTS,
                                     HiveEntryName(component), name);
      if (section == nullptr) continue;
      TableIter scripts;
      HiveIterBegin(&scripts, section);
      while (HiveEntry* script = HiveIterNext(&scripts)) {
        if (const char* command = HiveEntryValue(script)) AddProgramOf(command, installDir, &programs);
      }
      HiveIterEnd(&scripts);
    }
  }
  HiveIterEnd(&iter);
  return programs;
}

int RunCommandLine(const char* command, const char* directory, int hideWindow) {
  uint32_t exitCode = 0;
  uint32_t error = 0;
  if (!os::RunProcess(command, directory, hideWindow != 0, &exitCode, &error)) return 1;
  return static_cast<int>(exitCode);
}
