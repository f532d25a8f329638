#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// Shows the message on standard output and writes it to the log as plain text.
void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one time-stamped, tagged line to the log stream (standard error, with
// a "LOG: " prefix, while no log file is set) and flushes it.
void LogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One time-stamped log line: prefix, the local time in stampFormat, lead and
// the message; cut at limit characters (1023 at most) and ended by exactly one
// line feed (a final CR LF becomes one).
std::string LogFormatLine(size_t limit, const char* prefix, const char* stampFormat,
                          const char* lead, const char* format, va_list args);

// Makes the open file the log stream; null returns to having none.
void LogSetStream(FILE* stream);

// Pushes a one-character tag (ignored beyond 31 levels).
void LogPushTag(char tag);

// Pops the current tag (never below the initial "?").
void LogPopTag();

// Writes the separator line of 55 dashes.
void LogSeparator();
