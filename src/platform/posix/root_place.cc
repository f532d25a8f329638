#include "platform/posix/root_place.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/posix/error_map.h"

namespace os {

struct InstallationRoot {
  std::string path;  // absolute, by name, without a trailing separator
  Descriptor fd{-1};
};

namespace {

// The root in use, read by every call on any thread without a lock. A root
// once named stays open until the process ends: a call on another thread
// may still be using one that a later run named over it.
std::atomic<const InstallationRoot*> theRoot{nullptr};
std::mutex namedLock;
std::vector<std::unique_ptr<InstallationRoot>> named;

const InstallationRoot* CurrentRoot() { return theRoot.load(std::memory_order_acquire); }

// Counts the times a directory beneath the root may have been removed or
// renamed: a directory kept open from an earlier count may no longer be the
// one its name spells.
std::atomic<uint64_t> directoryEra{0};

// The directory each thread reached last beneath the root, kept open: a
// run acts on the names of one directory in a row, and each call would
// otherwise resolve it anew.
// Every thread's entry is listed, so that a rename can tell which kept
// directories it may have moved by their names alone: the moved name itself
// is the installation owner's to swap for a directory at any time, and a
// look at it before or after the move would prove nothing the names don't.
// Made once and never destroyed: a thread may end after the statics have.
struct Reached;
std::mutex& ReachedLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<Reached*>& AllReached() {  // under ReachedLock()
  static std::vector<Reached*>* all = new std::vector<Reached*>;
  return *all;
}

struct Reached {
  Reached() {
    std::lock_guard<std::mutex> hold(ReachedLock());
    AllReached().push_back(this);
  }
  ~Reached() {
    std::lock_guard<std::mutex> hold(ReachedLock());
    std::vector<Reached*>& all = AllReached();
    all.erase(std::find(all.begin(), all.end(), this));
  }
  const InstallationRoot* root = nullptr;
  uint64_t era = 0;
  std::string dirs;  // written under ReachedLock(): other threads' renames read it
  std::shared_ptr<const Descriptor> fd;
};
thread_local Reached reached;

// Whether path is absolute already and spelled as LexicalAbsolute would
// spell it: no empty, "." or ".." component and no trailing separator.
bool AlreadyPlain(const char* path) {
  if (path[0] != '/') return false;
  for (const char* at = path; *at; ++at) {
    if (*at != '/') continue;
    const char* next = at + 1;
    if (*next == '/' || *next == '\0') return false;
    if (next[0] == '.' && (next[1] == '/' || next[1] == '\0')) return false;
    if (next[0] == '.' && next[1] == '.' && (next[2] == '/' || next[2] == '\0')) return false;
  }
  return true;
}

// The components of path after the root's own, or false when path does not
// lie strictly beneath root (its lexical form, "." and ".." taken by name).
bool Beneath(const std::string& absolute, const std::string& root, std::string* rest) {
  if (absolute.size() <= root.size() + 1 || absolute[root.size()] != '/') return false;
  if (absolute.compare(0, root.size(), root) != 0) return false;
  *rest = absolute.substr(root.size() + 1);
  return true;
}

// A link, or a name that climbs out, on the way: one error for the caller,
// which names the link itself.
uint32_t ResolutionError(int err) {
  return err == ELOOP || err == EXDEV ? ERROR_NOT_A_FILE : Win32ErrorFromErrno(err);
}

// Opens the directory dirs (components below root) one component at a time,
// refusing a link at each: the kernel's own resolution is missing here.
int WalkDirectories(int root, const std::string& dirs) {
  int current = root;
  size_t start = 0;
  while (start < dirs.size()) {
    size_t end = dirs.find('/', start);
    if (end == std::string::npos) end = dirs.size();
    std::string part = dirs.substr(start, end - start);
    int next = openat(current, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    int err = next < 0                ? errno
              : fstat(next, &st) != 0 ? errno
              : S_ISLNK(st.st_mode)   ? ELOOP
              : !S_ISDIR(st.st_mode)  ? ENOTDIR
                                      : 0;
    if (current != root) close(current);
    if (err != 0) {
      if (next >= 0) close(next);
      errno = err;
      return -1;
    }
    current = next;
    start = end + 1;
  }
  return current == root ? fcntl(root, F_DUPFD_CLOEXEC, 0) : current;
}

// Opens the directory dirs below root with no link followed; -1 with errno.
int OpenDirectories(int root, const std::string& dirs) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < 8; attempt++) {
    long fd = syscall(SYS_openat2, root, dirs.c_str(), &how, sizeof how);
    if (fd >= 0) return int(fd);
    // A rename elsewhere in the tree asks for the lookup to be made again.
    if (errno != EAGAIN) break;
  }
  if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EAGAIN) return -1;
  return WalkDirectories(root, dirs);
}

// The directories outside the root that are reached as beneath it: their
// lexical absolute forms, only ever added to.
std::mutex confinedLock;
std::vector<std::string> confined;
std::atomic<bool> anyConfined{false};

// Whether inner lies strictly beneath outer (both lexical absolute forms).
bool StrictlyBeneath(const std::string& inner, const std::string& outer) {
  if (outer == "/") return inner.size() > 1;
  return inner.size() > outer.size() + 1 && inner[outer.size()] == '/' &&
         inner.compare(0, outer.size(), outer) == 0;
}

// Whether absolute is a confined directory, one above it, or an entry
// directly in it.
bool IsConfined(const std::string& absolute) {
  if (!anyConfined.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> hold(confinedLock);
  for (const std::string& dir : confined) {
    if (absolute == dir || StrictlyBeneath(dir, absolute)) return true;
    if (StrictlyBeneath(absolute, dir) && absolute.find('/', dir.size() + 1) == std::string::npos)
      return true;
  }
  return false;
}

// "/", opened once, from which confined paths are reached; -1 when it
// can't be opened.
int TopDirectory() {
  static const Descriptor top(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return top.fd;
}

// Fills *place for absolute, a confined path: its directory reached from
// "/" with no link on the way, its name never followed.
uint32_t LocateConfined(const std::string& absolute, Place* place) {
  if (absolute == "/") return ERROR_NONE;
  int top = TopDirectory();
  if (top < 0) return Win32ErrorFromErrno(errno);
  size_t cut = absolute.find_last_of('/');
  place->beneath = true;
  place->name = absolute.substr(cut + 1);
  place->at = top;
  if (cut == 0) return ERROR_NONE;
  int fd = OpenDirectories(top, absolute.substr(1, cut - 1));
  if (fd < 0) return ResolutionError(errno);
  place->held = std::make_shared<const Descriptor>(fd);
  place->at = fd;
  return ERROR_NONE;
}

}  // namespace

uint32_t Locate(const char* path, Place* place) {
  if (!path || !*path) {
    errno = ENOENT;
    return ERROR_NO_FILE;
  }
  if (strlen(path) > MaxPathLength()) {
    errno = ENAMETOOLONG;
    return ERROR_TOO_LONG;
  }
  place->name = path;
  const InstallationRoot* root = CurrentRoot();
  std::string absolute, rest;
  bool confining = anyConfined.load(std::memory_order_acquire);
  if ((!root && !confining) || LexicalAbsolute(path, &absolute) != ERROR_NONE) return ERROR_NONE;
  if (!root || !Beneath(absolute, root->path, &rest)) {
    place->within = root && absolute == root->path;
    if (place->within || !IsConfined(absolute)) return ERROR_NONE;
    return LocateConfined(absolute, place);
  }
  place->beneath = place->within = true;
  size_t cut = rest.find_last_of('/');
  place->name = cut == std::string::npos ? rest : rest.substr(cut + 1);
  place->at = root->fd.fd;
  if (cut == std::string::npos) return ERROR_NONE;
  std::string dirs = rest.substr(0, cut);
  uint64_t era = directoryEra.load(std::memory_order_acquire);
  if (reached.root != root || reached.era != era || reached.dirs != dirs) {
    {
      // Named before it is opened, with the era read under the same lock: a
      // rename that moves it after this either finds the name and starts a
      // new era, or came before the open.
      std::lock_guard<std::mutex> hold(ReachedLock());
      reached.root = nullptr;
      reached.dirs = dirs;
      era = directoryEra.load(std::memory_order_acquire);
    }
    int fd = OpenDirectories(root->fd.fd, dirs);
    if (fd < 0) return ResolutionError(errno);
    reached.root = root;
    reached.era = era;
    reached.fd = std::make_shared<const Descriptor>(fd);
  }
  place->held = reached.fd;
  place->at = reached.fd->fd;
  return ERROR_NONE;
}

void ForgetReachedDirectories() { directoryEra.fetch_add(1, std::memory_order_acq_rel); }

void ForgetDirectoriesMovedFrom(const char* path) {
  const InstallationRoot* root = CurrentRoot();
  std::string absolute, rest;
  if (!root || LexicalAbsolute(path, &absolute) != ERROR_NONE ||
      !Beneath(absolute, root->path, &rest)) {
    return;
  }
  std::lock_guard<std::mutex> hold(ReachedLock());
  for (const Reached* kept : AllReached()) {
    const std::string& dirs = kept->dirs;
    if (dirs.compare(0, rest.size(), rest) == 0 &&
        (dirs.size() == rest.size() || dirs[rest.size()] == '/')) {
      ForgetReachedDirectories();
      return;
    }
  }
}

uint32_t SetInstallationRootHere(const char* root) {
  std::unique_ptr<InstallationRoot> made;
  if (root && *root) {
    made = std::make_unique<InstallationRoot>();
    if (uint32_t error = LexicalAbsolute(root, &made->path)) return error;
    if (made->path == "/") return ERROR_BAD_ARGUMENT;
    // Reached from "/" through no link: a root that is a link, or lies
    // beyond one, could be pointed anywhere by whoever owns that link.
    Descriptor top(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (top.fd < 0) return Win32ErrorFromErrno(errno);
    made->fd.fd = WalkDirectories(top.fd, made->path.substr(1));
    if (made->fd.fd < 0) return ResolutionError(errno);
  }
  std::lock_guard<std::mutex> hold(namedLock);
  theRoot.store(made.get(), std::memory_order_release);
  if (made) named.push_back(std::move(made));
  return ERROR_NONE;
}

uint32_t ConfineHere(const char* dir) {
  std::string absolute, rest;
  if (uint32_t error = LexicalAbsolute(dir, &absolute)) return error;
  const InstallationRoot* root = CurrentRoot();
  if (root && (absolute == root->path || Beneath(absolute, root->path, &rest))) return ERROR_NONE;
  std::lock_guard<std::mutex> hold(confinedLock);
  for (const std::string& known : confined)
    if (known == absolute) return ERROR_NONE;
  confined.push_back(absolute);
  anyConfined.store(true, std::memory_order_release);
  return ERROR_NONE;
}

bool InstallationRootOwner(uid_t* uid) {
  const InstallationRoot* root = CurrentRoot();
  struct stat st;
  if (!root || fstat(root->fd.fd, &st) != 0) return false;
  *uid = st.st_uid;
  return true;
}

uint32_t FirstLinkOnPath(const char* path, std::string* link) {
  const InstallationRoot* root = CurrentRoot();
  std::string absolute, rest;
  if (!path || LexicalAbsolute(path, &absolute) != ERROR_NONE) return ERROR_NO_FILE;
  int from = -1;  // the directory the walk begins in
  std::string walked;
  if (root && Beneath(absolute, root->path, &rest)) {
    from = root->fd.fd;
    walked = root->path;
  } else if (absolute != "/" && IsConfined(absolute)) {
    from = TopDirectory();
    rest = absolute.substr(1);
  }
  if (from < 0) return ERROR_NO_FILE;
  Descriptor current(fcntl(from, F_DUPFD_CLOEXEC, 0));
  for (size_t start = 0; start < rest.size() && current.fd >= 0;) {
    size_t end = std::min(rest.find('/', start), rest.size());
    std::string part = rest.substr(start, end - start);
    walked += "/" + part;
    struct stat st;
    if (fstatat(current.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISLNK(st.st_mode)) {
      *link = walked;
      return ERROR_NONE;
    }
    Descriptor next(
        openat(current.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::swap(current.fd, next.fd);
    start = end + 1;
  }
  return ERROR_NO_FILE;
}

uint32_t LexicalAbsolute(const char* path, std::string* absolute) {
  if (!path || !*path) return ERROR_NO_FILE;
  if (AlreadyPlain(path)) {
    *absolute = path;
    return absolute->size() > MaxPathLength() ? ERROR_TOO_LONG : ERROR_NONE;
  }
  std::string joined = path;
  if (path[0] != '/') {
    // Without a current directory (it was removed) nothing relative resolves.
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return Win32ErrorFromErrno(errno);
    joined = std::string(buffer) + "/" + path;
  }
  std::vector<std::string> parts;
  for (size_t start = 0; start <= joined.size();) {
    size_t end = std::min(joined.find('/', start), joined.size());
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  absolute->clear();
  for (const std::string& part : parts) *absolute += "/" + part;
  if (absolute->empty()) absolute->push_back('/');
  return absolute->size() > MaxPathLength() ? ERROR_TOO_LONG : ERROR_NONE;
}

}  // namespace os
