#pragma once

#include <cstdint>
#include <string>

// Names cross the tool's interface in the active code page and reach the
// system through the wide API in the long form "\\?\C:\..." (or
// "\\?\UNC\server\share\..."), which lifts MAX_PATH: any path the file
// system can hold can be named.
namespace os {

// text converted from the active code page.
std::wstring Widen(const char* text);

// text converted to the active code page; false when a character has no
// equivalent there (acting on a look-alike name could reach another file).
bool Narrow(const wchar_t* text, std::string* narrow);

// The long form of path: made absolute against the current directory (with
// "." and ".." resolved and '/' turned into '\'), then prefixed. A path that
// already has a "\\?\" or "\\.\" prefix is taken as it is. 0, ERROR_NO_FILE
// for a null or empty path, ERROR_TOO_LONG past the system's limit, or the
// error of the conversion.
uint32_t LongPath(const char* path, std::wstring* wide);

// wide without the long form's prefix: "C:\..." or "\\server\share\...".
std::wstring WithoutLongPrefix(const std::wstring& wide);

}  // namespace os
