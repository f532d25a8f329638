/*
 * Path and whole-file helpers that let the same test code run on both platforms. Separator holds
 * the compile-time choice for paths; OnWindows is derived from it, and JoinPath and LongForm
 * follow from those two. Reading, writing and existence checks pass their path through LongForm
 * before the standard library sees it.
 */
#include "support/file_io.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include "platform/win32/windows_gate.h"
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace support {

char Separator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

std::string JoinPath(const std::string& dir, const std::string& relative) {
  std::string joined = dir;
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += Separator();
  for (char c : relative) joined += c == '/' ? Separator() : c;
  return joined;
}

fs::path LongForm(const std::string& path) {
  // The prefix turns off Windows' own path normalisation, so only a path with a backslash after
  // the drive gets it: C:\a does, C:/a and relative paths stay as they are.
  bool drivePath = path.size() > 2 && path[1] == ':' && path[2] == '\\';
  return OnWindows() && drivePath ? fs::path("\\\\?\\" + path) : fs::path(path);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::path parent = LongForm(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  std::ofstream out(LongForm(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error still shows in the state returned below.
  out.close();
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(LongForm(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string ReadText(const std::string& path) {
  std::string text = ReadFile(path);
  std::erase(text, '\r');
  return text;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(LongForm(path), ec);
}

uint32_t CurrentProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<uint32_t>(getpid());
#endif
}

bool OnWindows() { return Separator() == '\\'; }

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  // Searching again one character after each hit counts overlaps: "aa" is found twice in "aaa".
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace support
