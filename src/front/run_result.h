#pragma once

#include <string>
#include <vector>

struct RunReport;

// The machine-readable result of a run: one JSON document (its schema is
// schemas/quorvel-result.schema.json) written when the run ends, however it
// ends, to the path given with -j.

// Notes the start of the run and its command line, for the elapsed time and
// the arguments the result gives.
void RunResultStart(int argc, char** argv);

// The command line as it was given, the program's name first, an argument
// with blanks or quotes in quotes, for the log's first line.
std::string RunCommandLineText();

namespace os {
struct PlatformCalls;
}

// Notes the table that the preview wraps: the result, once the run is
// over, is written through it.
void RunResultPreviewOver(const os::PlatformCalls* wrapped);

// Notes the install log this run writes, in absolute form.
void RunResultNoteLog(const std::string& path);

// Notes that the options were refused (not help or version shown).
void RunResultUsageError();

// Notes the manifest that the run found, in absolute form.
void RunResultNoteManifest(const char* path);

// Notes what a listing showed: the patches in its order, and the bundles
// that earlier committed runs removed from this manifest.
void RunResultNoteListing(const std::vector<std::string>& patches,
                          const std::vector<std::string>& removedEarlier);

// True when argument is one of the command line's arguments as it stands.
bool RunResultHasArgument(const char* argument);

// The manifest in absolute form; empty when the run found none.
std::string RunResultManifest();

// The command line after the program's name.
const std::vector<std::string>& RunResultArguments();

// The install log this run wrote, absolute; empty when it wrote none.
std::string RunResultLogPath();

// The -j path in absolute form; empty without -j.
std::string RunResultPath();

// True when the command line asked for a removal or its preview and was
// accepted.
bool RunResultIsRemoval();

// The outcome that the result names for a run that ended with exitCode;
// interrupted for the end that an interrupt or a fault signal brought.
const char* RunOutcome(int exitCode, bool interrupted);

// What exitCode means, in a few words, for the log's last line and the result.
const char* ExitMeaning(int exitCode);

// Writes the result of report for exitCode (the code the process returns),
// outcome and restartRequired to Settings.ResultPath, when -j named one: into
// a fresh private directory beside it, flushed to disk and renamed over it,
// so that a reader sees the whole old document or the whole new one, and no
// planted file or link is ever written through. A failure is said on
// standard error; the run's exit code stays.
void WriteRunResult(int exitCode, const char* outcome, bool restartRequired,
                    const RunReport& report);
