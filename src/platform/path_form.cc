/*
 * Answers questions about path text: whether it is absolute, stays or lies below a root, or is
 * plain, and joins two paths. The checks work on the characters alone, except that PathLiesWithin
 * first has os::AbsolutePath resolve both paths. PathIsAbsolute also steers NameStaysInside and
 * PathJoin.
 */
#include "platform/path_form.h"

#include <cctype>
#include <cstring>
#include <string>

#include "base/path_text.h"
#include "platform/files.h"

int PathIsAbsolute(const char* path) {
  if (IsSeparator(path[0])) return 1;
  if (!path[0] || path[1] != ':') return 0;
  // "C:\x" counts as absolute on every platform; only "C:x" depends on whether paths have drives.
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
  // Must come before the next test, which takes "C:x" for absolute where paths have drives.
  if (name[0] && name[1] == ':' && !IsSeparator(name[2]) && os::PathsHaveDrives()) return 0;
  if (PathIsAbsolute(name)) return 1;
  long depth = 0;
  for (const char* start = name;;) {
    const char* end = start;
    while (*end && !IsSeparator(*end)) ++end;
    size_t length = static_cast<size_t>(end - start);
    if (ClimbsUp(start, length)) {
      // "bin/../../x" takes depth to 1, 0 and -1, so it fails even though later components might
      // descend again.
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
  // Keeps "/p/instx" out of "/p/inst": the character after the root must be a separator, unless
  // the root is "/" and ends in one itself.
  if (target.size() > base.size() && !IsSeparator(target[base.size()]) && !IsSeparator(base.back()))
    return 0;
  bool fold = os::PathsHaveDrives();
  for (size_t i = 0; i < base.size(); ++i) {
    char a = target[i], b = base[i];
    if (fold) {
      // tolower is undefined for negative values, which a plain char may hold.
      a = char(tolower(static_cast<unsigned char>(a)));
      b = char(tolower(static_cast<unsigned char>(b)));
    }
    if (a != b && !(IsSeparator(a) && IsSeparator(b))) return 0;
  }
  return 1;
}

size_t PathJoin(const char* base, const char* rel, char* out, size_t outSize) {
  std::string joined;
  if (!PathIsAbsolute(rel) && *base) {
    joined = base;
    if (!IsSeparator(joined.back())) joined += os::PathSeparator();
  }
  for (const char* c = rel; *c; ++c) joined += IsSeparator(*c) ? os::PathSeparator() : *c;
  return CopyPathText(joined, out, outSize) ? joined.size() : 0;
}

int PathIsPlain(const char* path) {
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    if (path[i] && !IsSeparator(path[i])) continue;
    size_t length = i - start;
    // Comparing only length characters lets ".." match both "." and "..".
    if ((length == 1 || length == 2) && strncmp(path + start, "..", length) == 0) return 0;
    if (!path[i]) return 1;
    if (path[i] != os::PathSeparator() || (i > 0 && IsSeparator(path[i - 1]))) return 0;
    start = i + 1;
  }
}
