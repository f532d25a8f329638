#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace support {

// One file or directory as a run may leave it.
struct EntryState {
  bool directory = false;
  std::string bytes;   // a file's content
  uint32_t mode = 0;   // Linux: the permission bits; Windows: read-only, hidden, system
  int64_t mtime = 0;   // a file's modification time, in the file system's own ticks

  bool operator==(const EntryState& other) const = default;
};

// Everything a removal may change, in full: every entry below a directory,
// and the system state it touches, the product's uninstall key (its values)
// and the operations scheduled for the next restart.
struct InstallationState {
  std::map<std::string, EntryState> entries;  // by '/' separated relative path
  std::string uninstallKey;                   // the key's values, or "absent"
  std::string pending;                        // the restart-time operations, raw

  // Takes the state of the tree below root, of the key keyPath below
  // HKEY_LOCAL_MACHINE (its values valueNames, one per line in the result)
  // and of the restart-time operations of the system directory systemDir.
  static InstallationState Of(const std::string& root, const std::string& keyPath,
                              const std::set<std::string>& valueNames,
                              const std::string& systemDir);
};

// The files whose modification time differs between before and after: those
// a run wrote, whose new times no second run can repeat.
std::set<std::string> WrittenFiles(const InstallationState& before, const InstallationState& after);

// One line per difference, empty when equal. Directory times are never
// compared (every change inside a directory moves them); file times are
// compared except for the files named in ignoreTimes.
std::string StateDifference(const InstallationState& expected, const InstallationState& actual,
                            const std::set<std::string>& ignoreTimes = {});

// Sets a file's mode (Linux: permission bits) or attributes (Windows), as
// EntryState::mode reads them back; false when it cannot.
bool SetEntryMode(const std::string& path, uint32_t mode);

// Sets a file's modification time to seconds after a moment fixed for this
// process, so that fixtures laid out at different moments compare equal.
bool SetEntryTime(const std::string& path, int seconds);

}  // namespace support
