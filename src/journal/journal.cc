#include "journal/journal.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "journal/file_helpers.h"
#include "journal/journal_gate.h"
#include "platform/file_stream.h"
#include "platform/files.h"

namespace {

// Where there are no drive letters (Linux), the backup tree of the root "/"
// is the one-character entry "_": /rest is saved as <dir>/_/rest.
constexpr char ROOT_ENTRY = '_';

struct Journal {
  std::string dir;  // empty while inactive
  std::string logPath;
  std::string newFilesPath;
  std::string newDirsPath;
  // What the run created, as listed: a later change of those is no change of
  // the installation, and saving it would have an undo bring it back.
  std::set<std::string> newFiles;
  std::vector<std::string> newDirs;
  // The backup copy being written at this moment, or null. Published only
  // once its text is complete, so an undo on any thread may read it.
  std::atomic<const char*> partialPath{nullptr};
  std::string partialText;
};

Journal journal;

std::string Separator() { return std::string(1, os::PathSeparator()); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The place of an absolute path's backup: <dir>\X\rest for X:\rest, and
// <dir>/_/rest for /rest where there are no drives. False for a path with no
// root an undo could copy back onto (a network share).
bool BackupPathFor(const std::string& path, std::string* backup) {
  std::string rest;
  char entry;
  if (path.size() >= 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      IsSeparator(path[2])) {
    entry = path[0];
    rest = path.substr(2);
  } else if (os::PathSeparator() == '/' && path.size() >= 2 && path[0] == '/' && path[1] != '/') {
    entry = ROOT_ENTRY;
    rest = path;
  } else {
    return false;
  }
  *backup = journal.dir + Separator() + entry + rest;
  return backup->size() <= os::MaxPathLength();
}

// The root that the backup tree of a one-character entry goes back onto
// ("X:" or the empty prefix of "/"); false for entries that are no tree.
bool RestoreRootFor(char entry, std::string* root) {
  if (os::PathSeparator() == '/') {
    root->clear();
    return entry == ROOT_ENTRY;
  }
  *root = std::string(1, entry) + ":";
  return isalpha(static_cast<unsigned char>(entry)) != 0;
}

// The directories above path's last component, outermost first, without the
// root ("/a/b/f" gives "/a" and "/a/b"; "C:\a\f" gives "C:\a").
std::vector<std::string> ParentDirs(const std::string& path) {
  std::vector<std::string> dirs;
  for (size_t i = 1; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && path[i - 1] != ':' && !IsSeparator(path[i - 1])) {
      dirs.push_back(path.substr(0, i));
    }
  }
  return dirs;
}

bool Exists(const std::string& path) {
  os::FileStatus status;
  return os::GetFileStatus(path.c_str(), &status) == os::ERROR_NONE;
}

// True only when the system says that nothing is there: any other failure
// (no permission, a name too long) leaves the answer unknown.
bool IsMissing(const std::string& path) {
  os::FileStatus status;
  uint32_t error = os::GetFileStatus(path.c_str(), &status);
  return error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH;
}

bool IsReadable(const std::string& path) {
  os::StreamHandle file;
  return os::StreamOpen(path.c_str(), "rb", &file) == 0;
}

// Lists every missing directory above path in NEWDIRS, outermost first; makes
// them too when asked. False at the first that can't be listed or made.
bool RecordMissingDirs(const std::string& path, bool make) {
  std::vector<std::string> dirs = ParentDirs(path);
  // A parent that is there has every directory above it there too.
  if (!dirs.empty() && PathIsPlain(path.c_str()) && Exists(dirs.back())) return true;
  for (const std::string& dir : dirs) {
    if (!IsMissing(dir)) continue;
    JournalLog("Journal: Adding implied directory: %s\n", dir.c_str());
    if (!JournalAddNewDir(dir.c_str())) return false;
    if (!make) continue;
    uint32_t error = os::MakeDirectory(dir.c_str());
    if (error != os::ERROR_NONE && error != os::ERROR_EXISTS) return false;
  }
  return true;
}

// Appends one line to a list file; false when it can't be written.
bool AppendLine(const std::string& listPath, const char* line) {
  os::Stream* file;
  if (os::StreamOpen(listPath.c_str(), "a", &file) != 0) return false;
  std::string text = *line ? std::string(line) + "\n" : std::string();
  bool written = os::StreamWrite(file, text.data(), text.size()) == 0;
  return os::StreamClose(file) == 0 && written;
}

// Calls action with every line of a list, whole whatever its length, without
// its line end (LF or CR LF).
template <typename Action>
void ForEachLine(const std::string& listPath, Action action) {
  os::StreamHandle file;
  if (os::StreamOpen(listPath.c_str(), "r", &file) != 0) return;
  std::string text, line;
  char piece[4096];
  size_t got = 0;
  do {
    if (os::StreamRead(file.get(), piece, sizeof piece, &got) != 0) return;
    text.append(piece, got);
  } while (got == sizeof piece);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) action(line);
    start = end + 1;
  }
}

// An empty path, "/" or a drive root: never deleted, whatever a list says.
bool IsRootOrEmpty(const std::string& path) {
  std::string absolute;
  if (path.empty() || os::AbsolutePath(path.c_str(), &absolute) != os::ERROR_NONE) return true;
  size_t start = absolute.size() >= 2 && absolute[1] == ':' ? 2 : 0;
  return absolute.find_first_not_of("\\/", start) == std::string::npos;
}

void DeleteListed(const std::string& listPath, int (*remove)(const char*)) {
  ForEachLine(listPath, [remove](const std::string& path) {
    if (IsRootOrEmpty(path)) {
      JournalLog("Journal: Refusing to delete %s", path.c_str());
      return;
    }
    remove(path.c_str());
  });
  FileDelete(listPath.c_str());
}

void RestoreBackups() {
  std::vector<os::DirEntry> entries;
  if (os::ListDirectory(journal.dir.c_str(), &entries) != os::ERROR_NONE) return;
  for (const os::DirEntry& entry : entries) {
    std::string root;
    if (entry.name.size() != 1 || !entry.isDirectory || !RestoreRootFor(entry.name[0], &root)) {
      continue;
    }
    std::string tree = journal.dir + Separator() + entry.name;
    if (!TreeCopy(tree.c_str(), root.c_str())) {
      JournalLog("Journal: Some files of %s could not be copied back", tree.c_str());
    }
  }
}

void Undo() {
  if (const char* partial = journal.partialPath.load()) {
    JournalLog("Removing partial file %s", partial);
    FileDelete(partial);
  }
  DeleteListed(journal.newFilesPath, FileDelete);
  DeleteListed(journal.newDirsPath, TreeDelete);
  RestoreBackups();
}

const char* ModeName(int mode) {
  switch (mode) {
    case UNDO: return "UNDO";
    case UNDO_DEBUG: return "UNDO_DEBUG";
    case COMMIT: return "COMMIT";
    default: return "Unknown";
  }
}

// True for a file that the journal listed as new, or that lies in a
// directory it listed as new.
bool IsCreatedByTheRun(const std::string& path) {
  if (journal.newFiles.count(path)) return true;
  for (const std::string& dir : journal.newDirs) {
    if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
        IsSeparator(path[dir.size()])) {
      return true;
    }
  }
  return false;
}

// Saves an existing, readable file once. A copy that fails part-way is
// removed at once, so no undo can copy it back over the file.
int SaveExisting(const std::string& path) {
  JournalLog("Journal: Remembering updated file %s\n", path.c_str());
  std::string backup;
  if (!BackupPathFor(path, &backup)) {
    JournalLog("Journal: No place to save %s\n", path.c_str());
    return 0;
  }
  if (FileExists(backup.c_str()) || IsCreatedByTheRun(path)) {
    JournalLog("Journal: Already recorded: %s\n", path.c_str());
    return 1;
  }
  if (!MakeDirsForPath(backup.c_str())) return 0;
  journal.partialText = backup;
  journal.partialPath.store(journal.partialText.c_str());
  int copied = FileCopy(path.c_str(), backup.c_str());
  if (!copied) {
    JournalLog("Journal: Backup of %s failed; removing partial file %s\n", path.c_str(),
               backup.c_str());
    FileDelete(backup.c_str());
  }
  journal.partialPath.store(nullptr);
  return copied;
}

}  // namespace

int JournalStart(const char* baseDir) {
  JournalChange change;
  if (!baseDir || !journal.dir.empty()) return 0;
  std::string dir;
  if (os::AbsolutePath((std::string(baseDir) + Separator() + "journal").c_str(), &dir) != 0 ||
      dir.size() + strlen("/NEWFILES") > os::MaxPathLength() ||
      os::MakeDirectory(dir.c_str()) != os::ERROR_NONE) {
    return 0;
  }
  journal.dir = dir;
  journal.logPath = dir + Separator() + "LOG";
  journal.newFilesPath = dir + Separator() + "NEWFILES";
  journal.newDirsPath = dir + Separator() + "NEWDIRS";
  for (const std::string* path : {&journal.logPath, &journal.newFilesPath, &journal.newDirsPath}) {
    os::StreamHandle file;
    os::StreamOpen(path->c_str(), "w", &file);
  }
  JournalLog("Journal started in '%s'", journal.dir.c_str());
  return 1;
}

int JournalRemember(const char* path) {
  JournalChange change;
  if (journal.dir.empty()) return 1;
  if (!path) return 0;
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) {
    JournalLog("Journal: Can't make %s absolute\n", path);
    return 0;
  }
  // One status query answers both whether a file is there to save and
  // whether nothing is there at all.
  os::FileStatus status;
  uint32_t error = os::GetFileStatus(absolute.c_str(), &status);
  if (error == os::ERROR_NONE && !status.isDirectory && IsReadable(absolute)) {
    return SaveExisting(absolute);
  }
  if (error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) {
    // Something is there that can't be read: listing it as new would have an
    // undo delete it.
    JournalLog("Journal: Can't read existing file %s\n", absolute.c_str());
    return 0;
  }
  if (!RecordMissingDirs(absolute, false)) return 0;
  JournalLog("Journal: Adding new file %s\n", absolute.c_str());
  JournalAddNewFile(absolute.c_str());
  return 1;
}

int JournalMakeDirsForPath(const char* path) {
  if (!path) return 0;
  JournalChange change;
  if (journal.dir.empty()) return MakeDirsForPath(path);
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) return 0;
  return RecordMissingDirs(absolute, true) ? 1 : 0;
}

void JournalFinalize(int mode) {
  JournalChange change;
  if (journal.dir.empty()) return;
  JournalLog("Finalizing journal [%s]: %s", ModeName(mode), journal.dir.c_str());
  if (mode != COMMIT) Undo();
  if (mode != UNDO_DEBUG) {
    FileDelete(journal.logPath.c_str());
    TreeDelete(journal.dir.c_str());
  }
  journal.dir.clear();
  journal.newFiles.clear();
  journal.newDirs.clear();
}

void JournalLog(const char* format, ...) {
  char line[1024];
  size_t used = 0;
  os::StreamHandle file;
  if (journal.dir.empty() || os::StreamOpen(journal.logPath.c_str(), "a", &file) != 0) {
    used = snprintf(line, sizeof line, "LOG: ");
  }
  time_t now = time(nullptr);
  if (now != static_cast<time_t>(-1)) {
    if (const tm* local = localtime(&now)) {
      used += strftime(line + used, sizeof line - used, "%Y/%m/%d %X: ", local);
    }
  }
  va_list args;
  va_start(args, format);
  vsnprintf(line + used, sizeof line - used, format, args);
  va_end(args);
  used = strlen(line);
  if (used >= 2 && line[used - 2] == '\r' && line[used - 1] == '\n') {
    line[--used - 1] = '\n';
    line[used] = '\0';
  } else if (used > 0 && line[used - 1] != '\n') {
    if (used == sizeof line - 1) --used;
    line[used++] = '\n';
    line[used] = '\0';
  }
  if (file) {
    os::StreamWrite(file.get(), line, strlen(line));
  } else {
    fputs(line, stderr);
  }
}

void JournalAddNewFile(const char* path) {
  if (journal.dir.empty() || !path) return;
  AppendLine(journal.newFilesPath, path);
  journal.newFiles.insert(path);
}

int JournalAddNewDir(const char* directory) {
  if (journal.dir.empty() || !directory || Exists(directory)) return 1;
  if (!AppendLine(journal.newDirsPath, directory)) return 0;
  journal.newDirs.push_back(directory);
  return 1;
}
