/*
 * Keeps a history of runs as one JSON object per line and reads it back to tell which bundles
 * earlier runs removed. RecordRunHistory turns an entry into a line, and AppendLine, holding a
 * lock, reads the old file, adds the line, writes a new file and swaps it in. It then writes a
 * summary to the system log, whether or not the history could be written. RemovedEarlier goes the
 * other way, splitting the file at newlines and parsing each line, so the member names written by
 * LineOf and those looked up in RemovedBy must stay the same.
 */
#include "front/run_history.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/json_read.h"
#include "base/json_text.h"
#include "platform/durable.h"
#include "platform/file_lock.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "platform/trust.h"

namespace {

constexpr char HISTORY_NAME[] = "history.jsonl";

// Converts to UTF-8 before quoting. RemovedBy converts the path it looks for in the same way, so
// the two can match.
std::string Text(const std::string& text) { return os::JsonString(os::NarrowToUtf8(text)); }

// An empty string becomes the bare JSON null, so a reader can tell an absent value from a text.
std::string OrNull(const std::string& text) { return text.empty() ? "null" : Text(text); }

std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + Text(items[i]);
  return out + "]";
}

// The time now in UTC, to the second: "2027-01-04T18:30:00Z".
std::string UtcNow() {
  using namespace std::chrono;
  // Whole seconds since the epoch are split at midnight: the date comes from the day, the clock
  // time from the rest. For 18:30:00 the rest is 66600 seconds.
  auto now = floor<seconds>(system_clock::now());
  auto day = floor<days>(now);
  year_month_day date{day};
  hh_mm_ss<seconds> time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), long(time.hours().count()),
                long(time.minutes().count()), static_cast<long long>(time.seconds().count()));
  return text;
}

// The closing newline ends the record. No raw newline may stand inside it, because RemovedEarlier
// splits the file there.
std::string LineOf(const HistoryEntry& entry) {
  return "{\"time\": " + Text(UtcNow()) + ", \"account\": " + Text(os::AccountName()) +
         ", \"manifest\": " + OrNull(entry.manifest) + ", \"arguments\": " + List(entry.arguments) +
         ", \"outcome\": " + Text(entry.outcome) +
         ", \"exit_code\": " + std::to_string(entry.exitCode) +
         ", \"bundles_requested\": " + List(entry.bundlesRequested) +
         ", \"bundles_removed\": " + List(entry.bundlesRemoved) +
         ", \"restart_required\": " + (entry.restartRequired ? "true" : "false") +
         ", \"log\": " + OrNull(entry.log) + ", \"result\": " + OrNull(entry.result) + "}\n";
}

// The whole content of path into *text; 0, or the error (a missing file is
// ERROR_NO_FILE and leaves *text empty).
uint32_t ReadWhole(const std::string& path, std::string* text) {
  text->clear();
  os::StreamHandle stream;
  if (uint32_t error = os::StreamOpen(path.c_str(), "rb", &stream)) return error;
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    if (uint32_t error = os::StreamRead(stream.get(), buffer, sizeof buffer, &got)) return error;
    // A read that succeeds with no bytes is the end of the file.
    if (got == 0) return 0;
    text->append(buffer, got);
  }
}

// Writes text to path, flushed to disk and open to its owner alone.
uint32_t WriteOwnerOnly(const std::string& path, const std::string& text) {
  os::Stream* stream = nullptr;
  if (uint32_t error = os::StreamOpen(path.c_str(), "wb", &stream)) return error;
  uint32_t error = os::StreamWrite(stream, text.data(), text.size());
  if (error == 0) error = os::StreamFlush(stream, true);
  // The stream is closed even after a failed write or flush, and the first error is the one
  // returned.
  uint32_t closed = os::StreamClose(stream);
  if (error == 0) error = closed;
  return error ? error : os::RestrictToOwner(path.c_str());
}

// The lock that keeps two runs ending at once from losing one's line. It is
// held until the process ends, which follows soon after.
uint32_t LockHistory(const std::string& dir) {
  std::string lock = dir + os::PathSeparator() + "history.lock";
  for (int tries = 0;; ++tries) {
    uint32_t error = os::LockFileExclusive(lock.c_str());
    // Only a held lock is retried; any other error returns at once. With 200 pauses of 50 ms the
    // wait is about 10 seconds, then the caller gets ERROR_LOCK_HELD.
    if (error != os::ERROR_LOCK_HELD || tries == 200) return error;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Adds line to the history in the state directory dir; 0 or the error,
// with *problem naming what failed.
uint32_t AppendLine(const std::string& dir, const std::string& line, std::string* problem) {
  os::MakeOwnerOnlyDirectory(dir.c_str());
  if (uint32_t error = os::CheckDirectoryTrust(dir.c_str(), os::TrustUse::OwnFiles, problem))
    return error;
  *problem = "`" + dir + "'";
  // The lock must come before the read: two runs that read the same old text would each write it
  // back without the other's line.
  if (uint32_t error = LockHistory(dir)) return error;
  std::string target = dir + os::PathSeparator() + HISTORY_NAME;
  std::string text;
  *problem = "`" + target + "'";
  uint32_t read = ReadWhole(target, &text);
  // A missing file just means an empty history. Any other read error must stop here, or the
  // rewrite would replace the earlier lines with an incomplete text.
  if (read != 0 && read != os::ERROR_NO_FILE) return read;
  // A line cut by an earlier crash must not swallow this one.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += line;
  std::string fresh = target + ".new";
  uint32_t error = WriteOwnerOnly(fresh, text);
  // The old history stays in place until the new file is completely written, flushed and
  // restricted.
  if (error == 0) error = os::ReplaceFileDurably(fresh.c_str(), target.c_str());
  if (error != 0) os::RemoveFile(fresh.c_str());
  return error;
}

// The system log's one line about the run.
std::string SystemLogLine(const HistoryEntry& entry) {
  std::string removed;
  // Each name brings its own leading space, so two bundles a and b read "removed: a b".
  for (const std::string& bundle : entry.bundlesRemoved) removed += " " + bundle;
  return "quorvel removal " + entry.outcome + " (exit code " + std::to_string(entry.exitCode) +
         "), manifest " + (entry.manifest.empty() ? "unknown" : entry.manifest) +
         ", removed:" + (removed.empty() ? " none" : removed) +
         (entry.restartRequired ? "; a restart is needed" : "") +
         (entry.log.empty() ? "" : "; log " + entry.log);
}

// Where paths have drives, letter case is ignored; elsewhere the bytes must be equal.
bool SamePath(const std::string& a, const std::string& b) {
  if (!os::PathsHaveDrives()) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is defined only for unsigned char values and EOF, so a negative char must be cast
    // first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& each : names)
    if (each == name) return true;
  return false;
}

// The bundles that the history line text says a committed run removed from
// the manifest at absolute; none for any other line.
std::vector<std::string> RemovedBy(const std::string& text, const std::string& absolute) {
  os::JsonValue line;
  // A line that does not parse, such as one cut short by a crash, yields no names and does not
  // stop the reading of the others.
  if (!os::JsonParse(text, &line)) return {};
  const os::JsonValue* manifest = line.Member("manifest");
  const os::JsonValue* outcome = line.Member("outcome");
  const os::JsonValue* removed = line.Member("bundles_removed");
  if (!manifest || !outcome || !removed || outcome->text != "committed" ||
      removed->kind != os::JsonValue::JSON_ARRAY ||
      !SamePath(manifest->text, os::NarrowToUtf8(absolute))) {
    return {};
  }
  std::vector<std::string> names;
  for (const os::JsonValue& item : removed->items)
    if (item.kind == os::JsonValue::JSON_STRING) names.push_back(item.text);
  return names;
}

}  // namespace

std::string HistoryPath() {
  std::string dir = os::StateDirectory();
  return dir.empty() ? dir : dir + os::PathSeparator() + HISTORY_NAME;
}

void RecordRunHistory(const HistoryEntry& entry) {
  std::string dir = os::StateDirectory();
  std::string problem = "the state directory is unknown";
  // The preset problem text is what gets printed when the directory is unknown; otherwise
  // AppendLine replaces it as it goes.
  uint32_t error = dir.empty() ? os::ERROR_NO_FILE : AppendLine(dir, LineOf(entry), &problem);
  if (error != 0) {
    std::fprintf(stderr, "Cannot add this run to the history: %s (win32 error %lu: %s).\n",
                 problem.c_str(), static_cast<unsigned long>(error),
                 os::SystemErrorText(error).c_str());
  }
  // Every outcome but "committed" is logged as a failure, an interrupted run included.
  bool failed = entry.outcome != "committed";
  if (uint32_t logged = os::WriteSystemLog(failed, SystemLogLine(entry).c_str())) {
    std::fprintf(stderr, "Cannot write the system log's entry (win32 error %lu: %s).\n",
                 static_cast<unsigned long>(logged), os::SystemErrorText(logged).c_str());
  }
}

std::vector<std::string> RemovedEarlier(const std::string& absolute,
                                        const std::vector<std::string>& installed) {
  std::string text;
  std::string path = HistoryPath();
  // A missing or unreadable history gives an empty list, with no message.
  if (path.empty() || ReadWhole(path, &text) != 0) return {};
  std::vector<std::string> names;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline; it then runs to the end of the text, and the next start
    // lies past the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    for (const std::string& name : RemovedBy(text.substr(start, end - start), absolute)) {
      // If one line removed a and b, a later one b and c, and c is installed again, the result is
      // a, b.
      if (!Holds(names, name) && !Holds(installed, name)) names.push_back(name);
    }
    start = end + 1;
  }
  return names;
}
