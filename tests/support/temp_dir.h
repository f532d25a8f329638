#pragma once

#include <string>

namespace support {

// A fresh, uniquely named directory under the system's temporary directory,
// removed with everything in it when the object goes away. Safe for tests that
// ctest runs in parallel: the name holds the process id and a random part.
class TempDir {
 public:
  // Makes the directory in base (empty: the system's temporary directory);
  // the name starts with prefix. Fails the test (fatal in the constructor's
  // caller's eyes: path() is then empty) when it cannot.
  explicit TempDir(const std::string& prefix = "quorvel", const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path in the platform's form, without a trailing
  // separator.
  const std::string& path() const { return path_; }

  // path() joined with a relative path; '/' in relative becomes the
  // platform's separator.
  std::string Path(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace support
