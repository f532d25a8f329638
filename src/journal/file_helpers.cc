#include "journal/file_helpers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/ownership.h"

namespace {

// Copies text into out when it fits with its terminator; else leaves out
// empty. Returns whether it fitted.
bool CopyOut(const std::string& text, char* out, size_t outSize) {
  if (outSize == 0) return false;
  if (text.size() >= outSize) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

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

int SubstituteTokens(const char* src, char* dst, size_t dstSize, const char* tokenA,
                     const char* tokenB, const char* replA, const char* replB) {
  std::string text = src ? src : "";
  const size_t lengthA = strlen(tokenA), lengthB = strlen(tokenB);
  size_t from = 0;
  while (true) {
    size_t a = lengthA ? text.find(tokenA, from) : std::string::npos;
    size_t b = lengthB ? text.find(tokenB, from) : std::string::npos;
    if (a == std::string::npos && b == std::string::npos) break;
    bool takeB = b <= a;
    size_t at = takeB ? b : a;
    const char* replacement = takeB ? replB : replA;
    text.replace(at, takeB ? lengthB : lengthA, replacement);
    from = at + strlen(replacement);
  }
  return CopyOut(text, dst, dstSize) ? 1 : 0;
}

int MatchNumbered(const char* path, const char* pattern, const char* token) {
  const size_t pathLength = strlen(path), patternLength = strlen(pattern);
  const size_t tokenLength = strlen(token);
  size_t i = 0, j = 0;
  while (i < pathLength && j < patternLength) {
    if (path[i] == pattern[j]) {
      ++i;
      ++j;
    } else if (tokenLength && strncmp(pattern + j, token, tokenLength) == 0) {
      j += tokenLength;
      while (i < pathLength && path[i] >= '0' && path[i] <= '9') ++i;
    } else {
      return 0;
    }
  }
  return i == pathLength && j == patternLength ? 1 : 0;
}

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
    CopyOut(plain.data(), out, outSize);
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
    CopyOut(pattern, out, outSize);
    return -1;
  }
  for (const os::DirEntry& entry : entries) {
    std::string full = std::string(dir.data()) + os::PathSeparator() + entry.name;
    if (entry.isDirectory && MatchNumbered(full.c_str(), numbered.data(), "$NUM")) {
      return CopyOut(full, out, outSize) ? 1 : 0;
    }
  }
  CopyOut(pattern, out, outSize);
  return 0;
}

int PathIsAbsolute(const char* path) {
  if (IsSeparator(path[0])) return 1;
  if (!path[0] || path[1] != ':') return 0;
  return os::PathsHaveDrives() || IsSeparator(path[2]) ? 1 : 0;
}

namespace {

// Windows drops the dots and blanks that end a name, so ".. " and "..." climb
// there as ".." does; they are taken as climbing on every platform.
bool ClimbsUp(const char* component, size_t length) {
  if (length < 2 || component[0] != '.' || component[1] != '.') return false;
  for (size_t i = 2; i < length; ++i) {
    if (component[i] != '.' && component[i] != ' ') return false;
  }
  return true;
}

}  // namespace

int NameStaysInside(const char* name) {
  if (name[0] && name[1] == ':' && !IsSeparator(name[2]) && os::PathsHaveDrives()) return 0;
  if (PathIsAbsolute(name)) return 1;
  long depth = 0;
  for (const char* start = name;;) {
    const char* end = start;
    while (*end && !IsSeparator(*end)) ++end;
    size_t length = static_cast<size_t>(end - start);
    if (ClimbsUp(start, length)) {
      if (--depth < 0) return 0;
    } else if (length > 0 && !(length == 1 && *start == '.')) {
      ++depth;
    }
    if (!*end) return 1;
    start = end + 1;
  }
}

int PathLiesWithin(const char* path, const char* root) {
  std::string target, base;
  if (!path || !root || os::AbsolutePath(path, &target) != 0 || os::AbsolutePath(root, &base) != 0)
    return 0;
  while (base.size() > 1 && IsSeparator(base.back())) base.pop_back();
  while (target.size() > 1 && IsSeparator(target.back())) target.pop_back();
  if (target.size() < base.size()) return 0;
  if (target.size() > base.size() && !IsSeparator(target[base.size()]) && !IsSeparator(base.back()))
    return 0;
  bool fold = os::PathsHaveDrives();
  for (size_t i = 0; i < base.size(); ++i) {
    char a = target[i], b = base[i];
    if (fold) {
      a = char(tolower(static_cast<unsigned char>(a)));
      b = char(tolower(static_cast<unsigned char>(b)));
    }
    if (a != b && !(IsSeparator(a) && IsSeparator(b))) return 0;
  }
  return 1;
}

std::string DirectoryOfPath(const std::string& path) {
  std::vector<char> out(path.size() + 2);
  size_t length = PathDirPart(path.c_str(), out.data(), out.size());
  std::string dir(out.data(), length);
  bool drive = length == 2 && dir[1] == ':';
  if ((length == 0 || drive) && path.size() > length && IsSeparator(path[length]))
    return path.substr(0, length + 1);
  return length == 0 ? std::string(".") : dir;
}

int IsPlainFileName(const char* name) {
  size_t length = strlen(name);
  if (length == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  if (strpbrk(name, "\\/:") != nullptr) return 0;
  char last = name[length - 1];
  return last != '.' && last != ' ' && last != '\t';
}

size_t PathJoin(const char* base, const char* rel, char* out, size_t outSize) {
  std::string joined;
  if (!PathIsAbsolute(rel) && *base) {
    joined = base;
    if (!IsSeparator(joined.back())) joined += os::PathSeparator();
  }
  for (const char* c = rel; *c; ++c) joined += IsSeparator(*c) ? os::PathSeparator() : *c;
  return CopyOut(joined, out, outSize) ? joined.size() : 0;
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

int PathIsPlain(const char* path) {
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    if (path[i] && !IsSeparator(path[i])) continue;
    size_t length = i - start;
    if ((length == 1 || length == 2) && strncmp(path + start, "..", length) == 0) return 0;
    if (!path[i]) return 1;
    if (path[i] != os::PathSeparator() || (i > 0 && IsSeparator(path[i - 1]))) return 0;
    start = i + 1;
  }
}

size_t PathDirPart(const char* path, char* out, size_t outSize) {
  size_t end = 0;
  for (size_t i = 0; path[i]; ++i) {
    if (IsSeparator(path[i])) end = i;
  }
  return CopyOut(std::string(path, end), out, outSize) ? end : 0;
}
