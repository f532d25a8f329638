#include "front/emptied_directories.h"

#include <algorithm>
#include <set>

#include "base/path_text.h"
#include "log/log.h"
#include "platform/files.h"

namespace {

// The directories between root (left out) and path (left out), each once.
void AddParents(const std::string& path, const std::string& root, std::set<std::string>* dirs) {
  std::string dir = path;
  for (;;) {
    size_t cut = dir.find_last_of("\\/");
    if (cut == std::string::npos || cut <= root.size()) return;
    dir.resize(cut);
    if (dir.compare(0, root.size(), root) != 0) return;
    if (!dirs->insert(dir).second) return;
  }
}

}  // namespace

void RemoveEmptiedDirectories(const std::vector<std::string>& files, const char* root) {
  if (!root || !*root) return;
  std::string base = root;
  while (base.size() > 1 && IsSeparator(base.back())) base.pop_back();
  std::set<std::string> dirs;
  for (const std::string& file : files) {
    if (file.size() > base.size() && file.compare(0, base.size(), base) == 0 &&
        IsSeparator(file[base.size()])) {
      AddParents(file, base, &dirs);
    }
  }
  std::vector<std::string> deepestFirst(dirs.begin(), dirs.end());
  std::sort(deepestFirst.begin(), deepestFirst.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& dir : deepestFirst) {
    if (os::RemoveEmptyDirectory(dir.c_str()) == 0)
      LogWrite("Removed empty directory: %s\n", dir.c_str());
  }
}
