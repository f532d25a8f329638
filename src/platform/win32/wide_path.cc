/*
 * Converts names between the active code page and UTF-16 and builds the prefixed long form of a
 * path. LongPath widens its argument, keeps one that is already prefixed, and otherwise has
 * FullPath make it absolute before choosing a prefix by the shape of the result. WithoutLongPrefix
 * turns that form back. No state is kept between calls.
 */
#include "platform/win32/wide_path.h"

#include "platform/files.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

constexpr size_t kLongPathLimit = 32767;  // characters of a "\\?\" path

bool HasPrefix(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

// The full path of relative against the current directory; 0 or the error.
uint32_t FullPath(const std::wstring& relative, std::wstring* full) {
  DWORD size = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  // A call that fits returns the length without the terminator, one that does not returns the size
  // needed with it, so only length < size means success.
  for (;;) {
    if (size == 0) return GetLastError();
    full->assign(size, L'\0');
    DWORD length = GetFullPathNameW(relative.c_str(), size, full->data(), nullptr);
    if (length == 0) return GetLastError();
    // The current directory may have changed between the two calls.
    if (length < size) {
      full->resize(length);
      return ERROR_NONE;
    }
    size = length;
  }
}

}  // namespace

std::wstring Widen(const char* text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(size_t(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  // The -1 makes size count the terminator: "ab" gives 3 and is cut back to 2.
  wide.resize(size_t(size) - 1);
  return wide;
}

bool Narrow(const wchar_t* text, std::string* narrow) {
  BOOL lossy = FALSE;
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return false;
  narrow->assign(size_t(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow->data(), size, nullptr, nullptr);
  narrow->resize(size_t(size) - 1);
  return true;
}

uint32_t LongPath(const char* path, std::wstring* wide) {
  if (!path || !*path) return ERROR_NO_FILE;
  std::wstring given = Widen(path);
  // An empty result would name the current directory.
  if (given.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  if (HasPrefix(given, L"\\\\?\\") || HasPrefix(given, L"\\\\.\\")) {
    *wide = given;
  } else {
    std::wstring full;
    if (uint32_t error = FullPath(given, &full)) return error;
    // Tested before the plain "\\" case, because "\\.\NUL" would match that too and become a UNC
    // path.
    if (HasPrefix(full, L"\\\\.\\")) {
      *wide = full;  // a device ("NUL" becomes "\\.\NUL")
    } else {
      *wide = HasPrefix(full, L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
    }
  }
  return wide->size() < kLongPathLimit ? ERROR_NONE : ERROR_TOO_LONG;
}

std::wstring WithoutLongPrefix(const std::wstring& wide) {
  // The longer prefix goes first, since "\\?\" matches it as well.
  if (HasPrefix(wide, L"\\\\?\\UNC\\")) return L"\\\\" + wide.substr(8);
  if (HasPrefix(wide, L"\\\\?\\")) return wide.substr(4);
  return wide;
}

}  // namespace os
