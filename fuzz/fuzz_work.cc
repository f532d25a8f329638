/*
 * Gives fuzz targets a scratch directory, small file helpers and one way to stop. WorkDir enters
 * the directory it makes, so relative paths land there afterwards. Failed setup and failed writes
 * end in Broken, while ReadBytes and Listing answer trouble with an empty result.
 */
#include "fuzz_work.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/process.h"

namespace fuzz {

// Only the first call's target goes into the name; later calls return the same directory whatever
// they pass.
const std::filesystem::path& WorkDir(const char* target) {
  static std::filesystem::path dir;
  if (!dir.empty()) return dir;
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) Broken("no temporary directory");
  // The process id keeps parallel workers apart; a leftover of an earlier
  // process of that id is removed first.
  dir =
      base / (std::string("quorvel-fuzz-") + target + "-" + std::to_string(os::CurrentProcessId()));
  std::filesystem::remove_all(dir, error);
  // create_directories also returns false for a directory that already exists, so a leftover that
  // could not be removed ends the run here.
  if (!std::filesystem::create_directories(dir, error)) Broken("cannot make " + dir.string());
  // Registered after dir was constructed, so it runs before dir is destroyed. It steps out first
  // because Windows does not remove a process's current directory.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::current_path(dir.parent_path(), ignored);
    std::filesystem::remove_all(dir, ignored);
  });
  std::filesystem::current_path(dir, error);
  if (error) Broken("cannot enter " + dir.string());
  return dir;
}

void WriteBytes(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so the check below also sees a write that fails only then.
  out.close();
  if (!out) Broken("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.insert(entry.path().filename().string());
  return names;
}

void Broken(const std::string& property) {
  fprintf(stderr, "property broken: %s\n", property.c_str());
  fflush(stderr);
  // abort skips atexit handlers, so the working directory stays behind after a broken property.
  abort();
}

}  // namespace fuzz
