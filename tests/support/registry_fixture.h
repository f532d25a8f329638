#pragma once

#include <string>

namespace support {

// A uniquely named registry key of one test, below HKEY_LOCAL_MACHINE: in
// Wine's real registry on Windows, in the registry file of a system directory
// on Linux. The test fills it in (Reg on Windows, the registry file on Linux);
// on Windows it is deleted with everything below it at the end, unless it is
// gone already.
class RegistryTestKey {
 public:
  // The key parent\<prefix><process id>-<count>; on Linux its registry file
  // is registry.hive in systemDir.
  RegistryTestKey(const std::string& parent, const std::string& prefix,
                  const std::string& systemDir);
  ~RegistryTestKey();
  RegistryTestKey(const RegistryTestKey&) = delete;
  RegistryTestKey& operator=(const RegistryTestKey&) = delete;

  // The key's own segment, unique to this process and object.
  const std::string& name() const { return name_; }
  // The key's path below HKEY_LOCAL_MACHINE.
  std::string Path() const { return parent_ + "\\" + name_; }
  // The registry file on Linux.
  const std::string& file() const { return file_; }

  // The registry file's bytes on Linux; empty on Windows.
  std::string FileBytes() const;

  // Runs "reg args" (Windows), failing the test unless it starts and exits 0.
  static void Reg(const std::string& args);

 private:
  static inline int counter_ = 0;
  std::string parent_;
  std::string name_;
  std::string file_;
};

}  // namespace support
