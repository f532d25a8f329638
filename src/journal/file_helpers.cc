#include "journal/file_helpers.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/path_form.h"

namespace {

// The last separator of path that MakeDirsForPath makes a directory before
// (not a leading one, nor one after a drive's ':'); npos when there is none.
size_t LastInnerSeparator(const std::string& path) {
  for (size_t i = path.size(); i-- > 1;) {
    if (IsSeparator(path[i]) && path[i - 1] != ':') return i;
  }
  return std::string::npos;
}

// Large pieces: a copy of big files costs what the disk costs, not what the
// calls cost.
constexpr size_t COPY_PIECE = 1 << 20;

}  // namespace

int PathExists(const char* path) {
  os::FileStatus status;
  return path && os::GetFileStatus(path, &status) == os::ERROR_NONE ? 1 : 0;
}

int PathIsMissing(const char* path) {
  if (!path) return 0;
  os::FileStatus status;
  uint32_t error = os::GetFileStatus(path, &status);
  return error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH ? 1 : 0;
}

int IsRegularFile(const char* path) {
  os::FileStatus status;
  return path && os::GetFileStatus(path, &status) == os::ERROR_NONE && status.isRegular ? 1 : 0;
}

int IsLink(const char* path) {
  os::Ownership owner{};
  return path && os::GetOwnership(path, &owner) == os::ERROR_NONE && owner.isLink ? 1 : 0;
}

int FileExists(const char* path) {
  if (!path || !*path || strlen(path) > os::MaxPathLength() || !IsRegularFile(path)) return 0;
  os::StreamHandle file;
  return os::StreamOpen(path, "rb", &file) == 0 ? 1 : 0;
}

int IsDirectory(const char* path) {
  if (!path) return 0;
  os::FileStatus status;
  return os::GetFileStatus(path, &status) == os::ERROR_NONE && status.isDirectory ? 1 : 0;
}

int FileCopy(const char* from, const char* to, const os::FileStatus* metadata) {
  // The open below is what FileExists would try: only the status test is
  // left to do first.
  if (!from || !*from || strlen(from) > os::MaxPathLength() || !IsRegularFile(from)) return 0;
  if (!to || strlen(to) > os::MaxPathLength()) return 0;
  os::StreamHandle source;
  if (os::StreamOpen(from, "rb", &source) != 0) return 0;
  os::Stream* target;
  if (os::StreamOpen(to, "wb", &target) != 0) return 0;
  // Not zero-filled: a copy of many small files should not pay for it.
  std::unique_ptr<char[]> piece(new char[COPY_PIECE]);
  int result = 1;
  size_t got = 0;
  // A read error must not pass for the end of the file: the copy would be
  // short and look complete.
  do {
    if (os::StreamRead(source.get(), piece.get(), COPY_PIECE, &got) != 0 ||
        (got > 0 && os::StreamWrite(target, piece.get(), got) != 0)) {
      result = 0;
      break;
    }
  } while (got == COPY_PIECE);
  // Given through the open copy: its name may stand for another by now.
  if (result && metadata && os::StreamSetAccess(target, *metadata, true) != 0) result = 0;
  if (os::StreamClose(target) != 0) result = 0;
  return result;
}

int WriteWholeFile(const char* path, const std::string& text, bool durable) {
  os::Stream* file;
  if (!path || os::StreamOpen(path, "wb", &file) != 0) return 0;
  bool written = os::StreamWrite(file, text.data(), text.size()) == 0 &&
                 (!durable || os::StreamFlush(file, true) == 0);
  return os::StreamClose(file) == 0 && written ? 1 : 0;
}

int ReadWholeFile(const char* path, std::string* text) {
  text->clear();
  os::StreamHandle file;
  if (!path || os::StreamOpen(path, "rb", &file) != 0) return 0;
  char piece[16384];
  size_t got = 0;
  do {
    if (os::StreamRead(file.get(), piece, sizeof piece, &got) != 0) return 0;
    text->append(piece, got);
  } while (got == sizeof piece);
  return 1;
}

int FileDelete(const char* path) { return path && os::RemoveFile(path) == os::ERROR_NONE ? 1 : 0; }

int TreeDelete(const char* path) { return path && os::RemoveTree(path) == os::ERROR_NONE ? 1 : 0; }

int ResolveLockName(const char* pattern, char* out, size_t outSize) {
  if (outSize == 0) return 0;
  out[0] = '\0';
  if (!pattern) return 0;
  const size_t limit = os::MaxPathLength() + 1;
  std::vector<char> plain(limit), numbered(limit), dir(limit);
  if (!SubstituteTokens(pattern, plain.data(), limit, "$NUM", "$_NUM", "", "") ||
      !SubstituteTokens(pattern, numbered.data(), limit, "$NUM", "$_NUM", "$NUM", "_$NUM")) {
    return 0;
  }
  PathDirPart(pattern, dir.data(), limit);
  if (FileExists(plain.data())) {
    CopyPathText(plain.data(), out, outSize);
    return 0;
  }
  // No directory part: the root is listed, where nothing can match.
  const std::string listed = *dir.data() ? dir.data() : std::string(1, os::PathSeparator());
  std::vector<os::DirEntry> entries;
  uint32_t error = os::ListDirectory(listed.c_str(), &entries);
  // A directory that is not there holds no numbered lock; one that can't be
  // read may, so its listing is not taken as empty.
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH)
    entries.clear();
  else if (error != os::ERROR_NONE) {
    CopyPathText(pattern, out, outSize);
    return -1;
  }
  for (const os::DirEntry& entry : entries) {
    std::string full = std::string(dir.data()) + os::PathSeparator() + entry.name;
    if (entry.isDirectory && MatchNumbered(full.c_str(), numbered.data(), "$NUM")) {
      return CopyPathText(full, out, outSize) ? 1 : 0;
    }
  }
  CopyPathText(pattern, out, outSize);
  return 0;
}

int MakeDirsForPath(const char* path) {
  if (!path || strlen(path) > os::MaxPathLength()) return 0;
  std::string prefix = path;
  // Where the parent can be made or is there, every directory above it is
  // there too: one call instead of one for each level.
  size_t last = LastInnerSeparator(prefix);
  if (last != std::string::npos && PathIsPlain(path)) {
    uint32_t error = os::MakeDirectory(prefix.substr(0, last).c_str());
    if (error == os::ERROR_NONE || error == os::ERROR_EXISTS) return 1;
  }
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!IsSeparator(prefix[i]) || i == 0 || prefix[i - 1] == ':') continue;
    prefix[i] = '\0';
    uint32_t error = os::MakeDirectory(prefix.c_str());
    if (error != os::ERROR_NONE && error != os::ERROR_EXISTS) return 0;
    prefix[i] = os::PathSeparator();
  }
  return 1;
}

