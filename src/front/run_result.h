#pragma once

#include <string>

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

// The outcome that the result names for a run that ended with exitCode;
// interrupted for the end that an interrupt or a fault signal brought.
const char* RunOutcome(int exitCode, bool interrupted);

// What exitCode means, in a few words, for the log's last line and the result.
const char* ExitMeaning(int exitCode);

// Writes the result for exitCode and outcome to Settings.ResultPath, when -j
// named one: into a fresh private directory beside it, flushed to disk and
// renamed over it, so that a reader sees the whole old document or the
// whole new one, and no planted file or link is ever written through. With
// fromInterrupt the run's record is read only if it is free at once (the
// interrupted thread may hold it). A failure is said on standard error; the
// run's exit code stays.
void WriteRunResult(int exitCode, const char* outcome, bool fromInterrupt);
