#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace support {

// The separator this platform uses in paths ('\\' on Windows, '/' elsewhere).
char Separator();

// dir joined with relative by the platform's separator; every '/' in
// relative becomes that separator too.
std::string JoinPath(const std::string& dir, const std::string& relative);

// path as the file functions of the standard library must be given it: on
// Windows an absolute path in the long form "\\?\C:\...", so that paths
// past MAX_PATH work; elsewhere unchanged.
std::filesystem::path LongForm(const std::string& path);

// Writes bytes to path exactly as given (binary), making missing parent
// directories; false when it cannot.
bool WriteFile(const std::string& path, const std::string& bytes);

// The whole file, byte for byte; empty when it cannot be read (see FileExists).
std::string ReadFile(const std::string& path);

// The whole file with every CR removed: text written in text mode reads alike
// on both targets.
std::string ReadText(const std::string& path);

// True when path names an existing file or directory.
bool FileExists(const std::string& path);

// This process's id.
uint32_t CurrentProcessId();

// True in the Windows build (the separator is '\\').
bool OnWindows();

// How many times piece occurs in text, overlapping ones included.
int Count(const std::string& text, const std::string& piece);

}  // namespace support
