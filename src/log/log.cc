// Asks every C library for the reentrant localtime_r: the interrupt handler
// may log on another thread while the main flow logs too.
#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif

#include "log/log.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log/progress.h"
#include "platform/file_stream.h"
#include "platform/terminal.h"

namespace {

// A log line, prefix included, holds at most this many characters before its
// newline; so does the console text of one LogPrint.
constexpr size_t LOG_LINE_LIMIT = 1023;
constexpr int LOG_TAG_SLOTS = 32;

// Process-wide and unlocked: the stream and the mode are set only at the
// start and the end of a run, and every line is built in the caller's own
// storage.
os::Stream* logStream = nullptr;
bool preview = false;
// Standard output is a console, buffered by LogBufferConsole.
bool consoleOut = false;
// When it was last written out, in steady clock ticks; an interrupt's
// rollback may print beside the main flow.
std::atomic<int64_t> lastFlushed{0};

// A console takes each write slowly (Wine's took longer to show the lines
// of a removal than the removal took): its lines go out together, at most
// ten times a second, and whenever the status line is drawn. Anything else
// is flushed at once, so that a file or a pipe holds every line at a fault.
void FlushStandardOutput() {
  using namespace std::chrono;
  int64_t now = steady_clock::now().time_since_epoch().count();
  int64_t interval = duration_cast<steady_clock::duration>(milliseconds(100)).count();
  if (consoleOut && now - lastFlushed.load() < interval) return;
  fflush(stdout);
  lastFlushed.store(now);
}
char logTags[LOG_TAG_SLOTS] = {'?'};
int logDepth = 0;

// A line under construction: the text and how much of the limit it uses.
struct LogLine {
  char text[LOG_LINE_LIMIT + 2];  // the limit, a newline and the NUL
  size_t used = 0;
  size_t limit = LOG_LINE_LIMIT;  // the characters it may hold before its newline
};

// Appends formatted text while room remains, cutting at the limit.
void AppendV(LogLine* line, const char* format, va_list args) {
  size_t room = line->limit - line->used;
  int n = vsnprintf(line->text + line->used, room + 1, format, args);
  if (n > 0) line->used += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
  line->text[line->used] = '\0';
}

void Append(LogLine* line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(LogLine* line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendV(line, format, args);
  va_end(args);
}

void AppendTimeStamp(LogLine* line, const char* stampFormat) {
  time_t now = time(nullptr);
  struct tm local;
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) return;
  char stamp[64];
  if (strftime(stamp, sizeof stamp, stampFormat, &local) > 0) Append(line, "%s", stamp);
}

// Every line ends in exactly one newline; a CR LF pair becomes a newline.
void EndLine(LogLine* line) {
  if (line->used == 0 || line->text[line->used - 1] != '\n') line->text[line->used++] = '\n';
  if (line->used >= 2 && line->text[line->used - 2] == '\r') {
    line->text[line->used - 2] = '\n';
    --line->used;
  }
  line->text[line->used] = '\0';
}

// The LogBatch scopes open on this thread. Per thread: a line that another
// thread writes meanwhile (the interrupt handler's) is handed on at once,
// and takes the held lines with it.
thread_local int batches = 0;

// Writes one log line of format and args to the log stream, else to
// standard error, and hands it to the system unless mayHold and a LogBatch
// of this thread holds it back. A failed write loses the line, never the run.
void WriteV(bool mayHold, const char* format, va_list args) {
  if (preview) return;
  os::Stream* stream = logStream;
  char lead[8];
  snprintf(lead, sizeof lead, "[%c] ", logTags[logDepth]);
  std::string line = LogFormatLine(LOG_LINE_LIMIT, stream ? "" : "LOG: ", "%Y/%m/%d %H:%M:%S ",
                                   lead, format, args);
  if (!stream) {
    os::WriteStandardError(line);
  } else if (os::StreamWrite(stream, line.data(), line.size()) == 0 &&
             !(mayHold && batches > 0)) {
    os::StreamFlush(stream, false);
  }
}

void WriteNow(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteNow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(false, format, args);
  va_end(args);
}

// Shows format and args on standard output at once; with toLog, as a log
// line as well.
void PrintV(bool toLog, const char* format, va_list args) {
  char text[LOG_LINE_LIMIT + 1];
  vsnprintf(text, sizeof text, format, args);
  ProgressClear();
  fputs(text, stdout);
  // The console must be up to date when a fault or an interrupt ends the run
  // (their ends flush every stream).
  FlushStandardOutput();
  // Blank lines before a message space the console; in the log they would
  // push the message onto a line of its own without its time stamp.
  const char* body = text;
  while (body[0] == '\n' && body[1] != '\0') ++body;
  // What the console shows, the log has too: with the lines held before it.
  if (toLog) WriteNow("%s", body);
}

}  // namespace

void LogBufferConsole() {
  consoleOut = os::StandardOutputIsConsole();
  if (consoleOut) setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

void LogPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(true, format, args);
  va_end(args);
}

void LogStepPrint(const char* plan, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(!preview, preview ? plan : format, args);
  va_end(args);
}

void LogStepWrite(const char* plan, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (preview) {
    PrintV(false, plan, args);
  } else {
    WriteV(true, format, args);
  }
  va_end(args);
}

std::string LogFormatLine(size_t limit, const char* prefix, const char* stampFormat,
                          const char* lead, const char* format, va_list args) {
  LogLine line;
  line.text[0] = '\0';
  line.limit = limit < LOG_LINE_LIMIT ? limit : LOG_LINE_LIMIT;
  Append(&line, "%s", prefix);
  AppendTimeStamp(&line, stampFormat);
  Append(&line, "%s", lead);
  AppendV(&line, format, args);
  EndLine(&line);
  return std::string(line.text, line.used);
}

void LogWrite(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(true, format, args);
  va_end(args);
}

LogBatch::LogBatch() { ++batches; }

LogBatch::~LogBatch() {
  if (--batches == 0 && logStream != nullptr) os::StreamFlush(logStream, false);
}

void LogSetStream(os::Stream* stream) { logStream = stream; }

void LogSetPreview(bool previewing) { preview = previewing; }

void LogPushTag(char tag) {
  if (logDepth < LOG_TAG_SLOTS - 1) logTags[++logDepth] = tag;
}

void LogPopTag() {
  if (logDepth > 0) --logDepth;
}

void LogSeparator() { LogWrite("%s", "-------------------------------------------------------"); }
