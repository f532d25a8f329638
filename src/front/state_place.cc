#include "front/state_place.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/path_text.h"
#include "front/run_settings.h"
#include "journal/file_helpers.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "platform/trust.h"

namespace {

// Adds why to the reasons in *problem, unless it is there already: the
// manifest's directory and TMP often share the parent that fails them.
void AddReason(const std::string& why, std::string* problem) {
  if (("; " + *problem + "; ").find("; " + why + "; ") != std::string::npos) return;
  *problem += (problem->empty() ? "" : "; ") + why;
}

// Whether dir may hold what use says; false with the reason added to
// *problem when not.
bool Trusted(const std::string& dir, os::TrustUse use, std::string* problem) {
  std::string why;
  uint32_t error = os::CheckDirectoryTrust(dir.c_str(), use, &why);
  if (error == 0) return true;
  if (why.empty()) {
    why = "`" + dir + "' could not be checked (win32 error " + std::to_string(error) + ": " +
          os::SystemErrorText(error) + ")";
  }
  AddReason(why, problem);
  return false;
}

// The absolute form of path without trailing separators; empty when it has none.
std::string AbsoluteDir(const char* path) {
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != 0) return std::string();
  while (absolute.size() > 1 && IsSeparator(absolute.back())) absolute.pop_back();
  return absolute;
}

// The manifest's own directory in the state directory, made when missing;
// empty when it can't be made or trusted (the reason added to *problem).
std::string StateKeyDirectory(const std::string& manifest, std::string* problem) {
  std::string root = os::StateDirectory();
  if (root.empty()) {
    AddReason("the state directory is unknown", problem);
    return std::string();
  }
  std::string key = root + os::PathSeparator() + StateKeyOf(manifest);
  // Made the first time; a root made by someone else is judged like any other.
  os::MakeOwnerOnlyDirectory(root.c_str());
  uint32_t made = os::MakeOwnerOnlyDirectory(key.c_str());
  bool ours = made == 0 || made == os::ERROR_EXISTS;
  if (ours && made == 0 && !IsDirectory(key.c_str())) return key;  // a preview makes nothing
  return ours && Trusted(key, os::TrustUse::OwnFiles, problem) ? key : std::string();
}

// The file name part of path.
std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string StateKeyOf(const std::string& absolute) {
  // FNV-1a over 64 bits: no secret is needed, only names that differ.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : absolute) {
    hash = (hash ^ (os::PathsHaveDrives() ? std::tolower(c) : c)) * 1099511628211ull;
  }
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

void ChooseStatePlace(const char* manifestPath, const char* tmp, StatePlace* place) {
  *place = StatePlace();
  std::string manifest = AbsoluteDir(manifestPath);
  std::vector<char> dir(manifest.size() + 2);
  PathDirPart(manifest.c_str(), dir.data(), dir.size());
  std::string manifestDir = AbsoluteDir(*dir.data() ? dir.data() : ".");
  if (manifest.empty()) return;
  // Asked for at most once, so that its reason is given once.
  bool stateAsked = false;
  std::string stateDir;
  auto state = [&]() -> const std::string& {
    if (!stateAsked) stateDir = StateKeyDirectory(manifest, &place->problem);
    stateAsked = true;
    return stateDir;
  };
  if (Trusted(manifestDir, os::TrustUse::OwnFiles, &place->problem)) {
    place->lockPath = manifest + ".lock";
    place->homeParent = manifestDir;
    place->homePrefix = FileNameOf(manifest) + ".journal.";
  } else if (!state().empty()) {
    place->lockPath = stateDir + os::PathSeparator() + "lock";
    place->homeParent = stateDir;
    place->homePrefix = "journal.";
    place->moved = true;
  }
  // TMP when it names a directory, else the current directory, as ever; the
  // state directory when that is not safe.
  bool tmpNamed = tmp != nullptr && *tmp != '\0' && IsDirectory(tmp);
  std::string temp = AbsoluteDir(tmpNamed ? tmp : ".");
  if (!temp.empty() && Trusted(temp, os::TrustUse::OwnDirectories, &place->problem)) {
    place->tempParent = temp;
  } else {
    place->tempParent = state();
    place->moved = place->moved || !place->tempParent.empty();
  }
}

const StatePlace& RunStatePlace() {
  static const StatePlace place = [] {
    StatePlace chosen;
    ChooseStatePlace(Settings.ManifestPath, getenv("TMP"), &chosen);
    return chosen;
  }();
  return place;
}
