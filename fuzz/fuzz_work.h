#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

// What the fuzz targets share: a private working directory, files written
// whole, and the way a broken property ends the run. The targets are built
// with libFuzzer for fuzzing and with replay_main.cc to replay the seed
// corpus as an ordinary test; either way one input is one call of
// LLVMFuzzerTestOneInput.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// A fresh directory of this process under the system's temporary directory,
// made at the first call and the current directory from then on.
const std::filesystem::path& WorkDir(const char* target);

// Writes bytes to path, created or emptied; ends the process when it can't.
void WriteBytes(const std::filesystem::path& path, const void* data, size_t size);

// The file's bytes; empty when it can't be read.
std::string ReadBytes(const std::filesystem::path& path);

// The names directly inside dir.
std::set<std::string> Listing(const std::filesystem::path& dir);

// Ends the process with the broken property's description: libFuzzer keeps
// the input as a crash, and the replay test fails.
[[noreturn]] void Broken(const std::string& property);

}  // namespace fuzz
