#include "base/path_text.h"

#include <cstring>
#include <string>
#include <vector>

bool CopyPathText(const std::string& text, char* out, size_t outSize) {
  if (outSize == 0) return false;
  if (text.size() >= outSize) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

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
  return CopyPathText(text, dst, dstSize) ? 1 : 0;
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

int IsPlainFileName(const char* name) {
  size_t length = strlen(name);
  if (length == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  if (strpbrk(name, "\\/:") != nullptr) return 0;
  char last = name[length - 1];
  return last != '.' && last != ' ' && last != '\t';
}

size_t PathDirPart(const char* path, char* out, size_t outSize) {
  size_t end = 0;
  for (size_t i = 0; path[i]; ++i) {
    if (IsSeparator(path[i])) end = i;
  }
  return CopyPathText(std::string(path, end), out, outSize) ? end : 0;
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
