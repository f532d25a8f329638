/*
 * Records everything a run may change in an installation, so that a test can compare the state
 * before and after. Of walks the directory tree and adds the chosen registry values and the
 * pending restart-time operations, which come from the registry on Windows and from files in the
 * system directory elsewhere. StateDifference turns two such states into a readable report, and
 * WrittenFiles lists what was written between them. SetEntryMode and SetEntryTime prepare files
 * with known modes and times before the first state is taken.
 */
#include "support/installation_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "support/file_io.h"

#ifdef _WIN32
#include "platform/registry.h"
#include "platform/win32/windows_gate.h"
#else
#include "hive/hive.h"
#include "hive/hive_text.h"
#endif

namespace fs = std::filesystem;

namespace support {

namespace {

#ifdef _WIN32
// Other attributes are left out because Windows changes some by itself, such as the archive bit,
// which it sets when a file is written.
constexpr DWORD kComparedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The value 0xFFFFFFFF marks attributes that could not be read; the mask keeps it apart from any
// real result.
uint32_t ModeOf(const fs::path& path) {
  DWORD attributes = GetFileAttributesA(path.string().c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? 0xFFFFFFFF : attributes & kComparedAttributes;
}

// A missing key gives "absent" for the whole text, while a missing value in an existing key gives
// a line such as "Name missing". The set keeps the names sorted, so equal contents give equal
// text.
std::string KeyValues(const std::string& keyPath, const std::set<std::string>& names,
                      const std::string&) {
  std::string text;
  for (const std::string& name : names) {
    std::string value;
    os::RegistryResult read = os::RegistryReadValue(keyPath.c_str(), name.c_str(), &value);
    if (read.error != 0 && read.stage == os::REGISTRY_AT_KEY) return "absent";
    text += name + (read.error == 0 ? "=" + value : " missing") + "\n";
  }
  return text;
}

std::string PendingOperations(const std::string&) {
  std::string value;
  os::RegistryReadValue("SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                        "PendingFileRenameOperations", &value);
  return value;
}
#else
uint32_t ModeOf(const fs::path& path) {
  std::error_code ec;
  // For a symbolic link this describes the link itself, not its target.
  fs::file_status status = fs::symlink_status(path, ec);
  return ec ? 0xFFFFFFFF : static_cast<uint32_t>(status.permissions());
}

// The key read from the registry file itself, the way the Linux build keeps it.
std::string KeyValues(const std::string& keyPath, const std::set<std::string>& names,
                      const std::string& systemDir) {
  Hive root;
  HiveCreate(&root);
  std::string section = "/HKEY_LOCAL_MACHINE/" + keyPath;
  // A registry path becomes a hive path: SOFTWARE\Sample turns into
  // /HKEY_LOCAL_MACHINE/SOFTWARE/Sample.
  for (char& c : section) c = c == '\\' ? '/' : c;
  // This stays as it is both when the registry file cannot be read and when it has no such
  // section.
  std::string text = "absent";
  Hive* key = nullptr;
  if (HiveRead(&root, JoinPath(systemDir, "registry.hive").c_str()) == 0)
    key = HiveGetSection(&root, nullptr, "%s", section.c_str());
  if (key != nullptr) {
    text.clear();
    for (const std::string& name : names) {
      const char* value = HiveGetString(&root, key, "%s", name.c_str());
      text += name + (value != nullptr ? "=" + std::string(value) : " missing") + "\n";
    }
  }
  // The values were copied into text above, so nothing returned points into the hive once it is
  // freed.
  HiveFree(&root);
  return text;
}

std::string PendingOperations(const std::string& systemDir) {
  // ReadFile returns an empty string for a missing file, so no file and no pending operations look
  // the same.
  return ReadFile(JoinPath(systemDir, "pending-operations"));
}
#endif

// Up to limit bytes of text on one printable line.
std::string Printable(const std::string& text, size_t limit) {
  // The limit counts bytes of the input, not characters printed: a byte of value 1 comes out as
  // the three characters \x1.
  std::ostringstream out;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') out << "\\n";
    else if (c == '\r') out << "\\r";
    else if (c < 32 || c > 126) out << "\\x" << std::hex << int(c) << std::dec;
    else out << c;
  }
  if (text.size() > limit) out << "...";
  return out.str();
}

std::string Describe(const EntryState& entry) {
  if (entry.directory) return "directory, mode " + std::to_string(entry.mode);
  std::ostringstream out;
  out << "file of " << entry.bytes.size() << " bytes \"" << Printable(entry.bytes, 24)
      << "\", mode " << std::oct << entry.mode << std::dec << ", time " << entry.mtime;
  return out.str();
}

// What differs between two entries ("bytes, mode"); empty when nothing.
std::string DifferingFields(const EntryState& a, const EntryState& b, bool compareTime) {
  std::string fields;
  auto add = [&](bool differs, const char* field) {
    if (differs) fields += (fields.empty() ? "" : ", ") + std::string(field);
  };
  add(a.directory != b.directory, "kind");
  add(a.bytes != b.bytes, "bytes");
  add(a.mode != b.mode, "mode");
  // A directory's time is left out because it changes whenever an entry in it is made or removed,
  // even if the tree ends up as it was.
  add(!a.directory && compareTime && a.mtime != b.mtime, "time");
  return fields;
}

}  // namespace

InstallationState InstallationState::Of(const std::string& root, const std::string& keyPath,
                                        const std::set<std::string>& valueNames,
                                        const std::string& systemDir) {
  InstallationState state;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    EntryState entry;
    entry.directory = it->is_directory(ec);
    entry.mode = ModeOf(it->path());
    if (!entry.directory) {
      entry.bytes = ReadFile(it->path().string());
      // The raw tick count of the file clock; its unit differs between platforms, so it serves
      // only for comparing states taken on the same one.
      entry.mtime = fs::last_write_time(it->path(), ec).time_since_epoch().count();
    }
    // Names are relative to root and use '/', so states of different roots can be compared and
    // tests can write "bin/agent.exe" on both platforms.
    state.entries[it->path().lexically_relative(root).generic_string()] = entry;
  }
  // A root that cannot be opened or a failed step ends the walk early. The test is failed here,
  // because a partial state could otherwise match another partial one unnoticed.
  if (ec) ADD_FAILURE() << "cannot walk " << root << ": " << ec.message();
  state.uninstallKey = KeyValues(keyPath, valueNames, systemDir);
  state.pending = PendingOperations(systemDir);
  return state;
}

// Judges by name and time alone: a file rewritten with its old time is not reported, nor is one
// that was deleted. A new directory is included.
std::set<std::string> WrittenFiles(const InstallationState& before, const InstallationState& after) {
  std::set<std::string> written;
  for (const auto& [name, entry] : after.entries) {
    auto old = before.entries.find(name);
    if (old == before.entries.end() || old->second.mtime != entry.mtime) written.insert(name);
  }
  return written;
}

// Returns an empty string when the states agree. A name in ignoreTimes is still compared by kind,
// bytes and mode; only its time is passed over.
std::string StateDifference(const InstallationState& expected, const InstallationState& actual,
                            const std::set<std::string>& ignoreTimes) {
  std::ostringstream out;
  for (const auto& [name, entry] : expected.entries) {
    auto found = actual.entries.find(name);
    if (found == actual.entries.end()) {
      out << "missing:    " << name << " (" << Describe(entry) << ")\n";
    } else if (std::string fields = DifferingFields(entry, found->second, !ignoreTimes.count(name));
               !fields.empty()) {
      out << "differs (" << fields << "): " << name << ": expected " << Describe(entry)
          << "; actual " << Describe(found->second) << "\n";
    }
  }
  // The first loop sees only expected names, so entries that exist in actual alone need this
  // second pass.
  for (const auto& [name, entry] : actual.entries) {
    if (!expected.entries.count(name))
      out << "unexpected: " << name << " (" << Describe(entry) << ")\n";
  }
  // The full texts are compared; the limits of 80 and 120 only shorten the message, so two long
  // values may print alike and still differ.
  if (expected.uninstallKey != actual.uninstallKey)
    out << "uninstall key: expected [" << Printable(expected.uninstallKey, 80) << "]; actual ["
        << Printable(actual.uninstallKey, 80) << "]\n";
  if (expected.pending != actual.pending)
    out << "restart-time operations: expected [" << Printable(expected.pending, 120)
        << "]; actual [" << Printable(actual.pending, 120) << "]\n";
  return out.str();
}

bool SetEntryMode(const std::string& path, uint32_t mode) {
#ifdef _WIN32
  // FILE_ATTRIBUTE_NORMAL is how Windows is told that no other attribute is set, so a mode of 0,
  // as ModeOf reports for a plain file, can be given here.
  return SetFileAttributesA(path.c_str(), mode == 0 ? FILE_ATTRIBUTE_NORMAL : mode) != 0;
#else
  std::error_code ec;
  // Replaces all permission bits rather than adding to them.
  fs::permissions(path, static_cast<fs::perms>(mode), ec);
  return !ec;
#endif
}

// The base lies 400 days back, so a file written during a run gets a clearly later time and
// WrittenFiles can tell it from a fixture. Whole seconds let file systems with coarse time stamps
// keep the value unchanged.
bool SetEntryTime(const std::string& path, int seconds) {
  // A fixed point of this process's life: every fixture of one test binary
  // gets the same times.
  static const fs::file_time_type base =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
      std::chrono::hours(24 * 400);
  std::error_code ec;
  fs::last_write_time(path, base + std::chrono::seconds(seconds), ec);
  return !ec;
}

}  // namespace support
