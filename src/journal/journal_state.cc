#include "journal/journal_state.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "log/log.h"
#include "platform/file_stream.h"
#include "platform/files.h"

JournalState TheJournal;

std::string JournalJoin(const std::string& dir, const char* name) {
  return dir + os::PathSeparator() + name;
}

std::string JournalKeyOf(const std::string& path) {
  if (os::PathSeparator() == '/') return path;
  std::string key = path;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return key;
}

char JournalKnownKind(const std::string& key) {
  auto known = TheJournal.known.find(key);
  return known == TheJournal.known.end() ? 0 : known->second.kind;
}

std::vector<std::string> JournalParentDirs(const std::string& path) {
  std::vector<std::string> dirs;
  for (size_t i = 1; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && path[i - 1] != ':' && !IsSeparator(path[i - 1])) {
      dirs.push_back(path.substr(0, i));
    }
  }
  return dirs;
}

bool JournalAppend(const std::vector<JournalRecord>& records) {
  if (TheJournal.broken || !TheJournal.records) return false;
  std::string lines;
  for (const JournalRecord& record : records) lines += JournalRecordLine(record);
  if (os::StreamWrite(TheJournal.records, lines.data(), lines.size()) != 0 ||
      os::StreamFlush(TheJournal.records, true) != 0) {
    TheJournal.broken = true;
    JournalLog("Journal: Can't write to %s; recording stops", TheJournal.recordsPath.c_str());
    return false;
  }
  if (TheJournal.log) os::StreamFlush(TheJournal.log, false);
  TheJournal.recorded += records.size();
  for (const JournalRecord& record : records) {
    if (record.kind == RECORD_SAVED || record.kind == RECORD_MOVED ||
        record.kind == RECORD_NEW_FILE || record.kind == RECORD_NEW_DIR) {
      TheJournal.known[JournalKeyOf(record.path)].kind = record.kind;
    }
  }
  return true;
}

bool JournalSyncFile(const std::string& path) {
  os::StreamHandle file;
  return os::StreamOpen(path.c_str(), "r+b", &file) == 0 && os::StreamFlush(file.get(), true) == 0;
}

bool JournalDiscardDir(const std::string& dir, const std::string& runDir, bool keepLog,
                       bool withParents) {
  os::RemoveFile(JournalJoin(dir, RECORDS_NAME).c_str());
  if (keepLog) return true;
  size_t name = dir.find_last_of("\\/");
  if (name == std::string::npos || dir.compare(name + 1, std::string::npos, "journal") != 0) {
    return false;
  }
  os::RemoveFile(JournalJoin(dir, LOG_NAME).c_str());
  uint32_t error = os::RemoveTree(dir.c_str());
  if (error != os::ERROR_NONE && error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) {
    return false;
  }
  if (!withParents) return true;
  os::RemoveEmptyDirectory(dir.substr(0, name).c_str());
  // What a run that died left in its own temporary directory (its
  // extractions, its scripts' files) is no one's: the directory goes whole.
  if (runDir.empty()) return true;
  error = os::RemoveTree(runDir.c_str());
  return error == os::ERROR_NONE || error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH;
}

void JournalLog(const char* format, ...) {
  // Logged between a failed call and its caller's look at errno: a full
  // disk must still be told as one.
  int failure = errno;
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  // 1023 characters with the line feed, as the journal's LOG has always held.
  std::string line = LogFormatLine(1022, "", "%Y/%m/%d %X: ", "", format, args);
  // Without the journal's LOG (before it starts, after it ends, or when it
  // can't be written) the line goes to the install log, which has the run's
  // whole story; standard error only has it when that log could not be opened.
  if (TheJournal.log == nullptr ||
      os::StreamWrite(TheJournal.log, line.data(), line.size()) != 0) {
    char text[1023];
    vsnprintf(text, sizeof text, format, again);
    LogWrite("%s", text);
  }
  va_end(again);
  va_end(args);
  errno = failure;
}
