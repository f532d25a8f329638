#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/file_stream.h"

// Shows the message on standard output and writes it to the log as plain text.
void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One step of a removal. A run shows format's message as LogPrint does; a
// preview, whose changes are withheld, shows plan's form of the same step on
// the console instead. plan takes the same arguments as format.
void LogStepPrint(const char* plan, const char* format, ...)
    __attribute__((format(printf, 1, 3), format(printf, 2, 3)));

// As LogStepPrint, for a step that a run writes to the log alone, as LogWrite.
void LogStepWrite(const char* plan, const char* format, ...)
    __attribute__((format(printf, 1, 3), format(printf, 2, 3)));

// Writes one time-stamped, tagged line to the log stream (standard error, with
// a "LOG: " prefix, while no log file is set) and flushes it, unless a
// LogBatch holds it back. Nothing in a preview: it writes no log.
void LogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While one lives, the lines that this thread writes with LogWrite and
// LogStepWrite stay in the log's buffer and go to the system together: when
// the last batch ends, with the next line the console shows too (LogPrint),
// with a line of another thread, or when the buffer fills. A component's
// file-by-file lines then cost a write or two rather than one each; a kill
// meanwhile loses only those lines, and the journal holds what they said.
class LogBatch {
 public:
  LogBatch();
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;
};

// One time-stamped log line: prefix, the local time in stampFormat, lead and
// the message; cut at limit characters (1023 at most) and ended by exactly one
// line feed (a final CR LF becomes one).
std::string LogFormatLine(size_t limit, const char* prefix, const char* stampFormat,
                          const char* lead, const char* format, va_list args);

// Makes the open stream the log stream; null returns to having none. The
// caller keeps it and closes it after setting another.
void LogSetStream(os::Stream* stream);

// Whether the run is a preview: its steps show their plan on the console,
// and nothing is written to the log.
void LogSetPreview(bool preview);

// When standard output is a console, gives it a buffer of its own, written
// out at most ten times a second by LogPrint, before the status line is
// drawn and at the end. Call first, before anything is written.
void LogBufferConsole();

// Pushes a one-character tag (ignored beyond 31 levels).
void LogPushTag(char tag);

// Pops the current tag (never below the initial "?").
void LogPopTag();

// Writes the separator line of 55 dashes.
void LogSeparator();
