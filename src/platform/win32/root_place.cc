#include "platform/win32/root_place.h"

#include <cwctype>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

struct Root {
  std::wstring path;   // long form, folded to lower case, no trailing '\'
  std::wstring final;  // the system's final path of the root, folded likewise
};

std::mutex rootLock;
std::shared_ptr<const Root> theRoot;

std::shared_ptr<const Root> CurrentRoot() {
  std::lock_guard<std::mutex> hold(rootLock);
  return theRoot;
}

std::wstring Folded(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(towlower(c));
  return text;
}

// The final path of what handle names, folded; empty when unknown.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring buffer(512, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), 0);
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), 0);
  }
  buffer.resize(length < buffer.size() ? length : 0);
  return Folded(buffer);
}

// The directory at wide, opened by name for no more than a look at it.
HANDLE OpenDirectoryToLook(const std::wstring& wide) {
  return CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The first component from at on in wide that is a reparse point, by its
// attributes: its length of wide, or 0 when there is none.
size_t ReparsePointFrom(const std::wstring& wide, size_t at) {
  while (at < wide.size()) {
    size_t end = wide.find(L'\\', at + 1);
    if (end == std::wstring::npos) end = wide.size();
    DWORD attributes = GetFileAttributesW(wide.substr(0, end).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return end;
    at = end;
  }
  return 0;
}

// Whether inner lies strictly beneath outer (both folded long forms).
bool StrictlyBeneath(const std::wstring& inner, const std::wstring& outer) {
  return inner.size() > outer.size() + 1 && inner[outer.size()] == L'\\' &&
         inner.compare(0, outer.size(), outer) == 0;
}

// The directories outside the root checked as beneath it, folded.
std::mutex confinedLock;
std::vector<std::wstring> confined;

// Whether folded is a confined directory, one above it, or an entry
// directly in it.
bool IsConfined(const std::wstring& folded) {
  std::lock_guard<std::mutex> hold(confinedLock);
  for (const std::wstring& dir : confined) {
    if (folded == dir || StrictlyBeneath(dir, folded)) return true;
    if (StrictlyBeneath(folded, dir) && folded.find(L'\\', dir.size() + 1) == std::wstring::npos)
      return true;
  }
  return false;
}

// Where the check of a path's way begins: the root (or the drive) by the
// name it is spelled with, and the system's final path of it.
struct Way {
  std::wstring base;   // folded, no trailing '\'
  std::wstring final;  // folded, no trailing '\'; empty when it can't be told
};

// The final path of the drive that begins folded ("\\?\c:"), without its
// trailing '\'; empty when it can't be told.
std::wstring DriveFinalPath(const std::wstring& drive) {
  HANDLE handle = OpenDirectoryToLook(drive + L"\\");
  if (handle == INVALID_HANDLE_VALUE) return L"";
  std::wstring final = FinalPathOf(handle);
  CloseHandle(handle);
  while (!final.empty() && final.back() == L'\\') final.pop_back();
  return final;
}

// The way of wide when it lies beneath the root or is confined.
bool FindWay(const std::wstring& wide, Way* way) {
  std::wstring folded = Folded(wide);
  std::shared_ptr<const Root> root = CurrentRoot();
  if (root && StrictlyBeneath(folded, root->path)) {
    *way = {root->path, root->final};
    return true;
  }
  // Only drive paths ("\\?\c:\...") are confined; a share's own root
  // stays as the system reaches it.
  bool drive = folded.size() > 7 && folded.compare(0, 4, L"\\\\?\\") == 0 && folded[5] == L':';
  if (!drive || (root && folded == root->path) || !IsConfined(folded)) return false;
  way->base = folded.substr(0, 6);
  way->final = DriveFinalPath(way->base);
  return true;
}

// The length of the drive's or share's root at the start of wide, a long
// path ("\\?\C:" or "\\?\UNC\server\share").
size_t DriveRootEnd(const std::wstring& wide) {
  if (wide.compare(0, 8, L"\\\\?\\UNC\\") != 0) return 6;
  size_t server = wide.find(L'\\', 8);
  size_t share = server == std::wstring::npos ? server : wide.find(L'\\', server + 1);
  return share == std::wstring::npos ? wide.size() : share;
}

}  // namespace

uint32_t SetInstallationRootHere(const char* root) {
  std::shared_ptr<Root> made;
  if (root && *root) {
    std::wstring wide;
    if (uint32_t error = LongPath(root, &wide)) return error;
    while (!wide.empty() && wide.back() == L'\\') wide.pop_back();
    if (wide.size() <= 6) return ERROR_BAD_ARGUMENT;  // "\\?\C:" and shorter
    // Reached from the drive through no reparse point: one on the way could
    // be pointed anywhere by whoever may change it. The drive's root is
    // where the way starts (Wine shows its Z: as a reparse point).
    if (ReparsePointFrom(wide, DriveRootEnd(wide))) return ERROR_NOT_A_FILE;
    HANDLE handle = OpenDirectoryToLook(wide);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    made = std::make_shared<Root>();
    made->path = Folded(wide);
    made->final = FinalPathOf(handle);
    CloseHandle(handle);
    if (made->final.empty()) return ERROR_UNSUPPORTED;
  }
  std::lock_guard<std::mutex> hold(rootLock);
  theRoot = std::move(made);
  return ERROR_NONE;
}

uint32_t ConfineHere(const char* dir) {
  std::wstring wide;
  if (uint32_t error = LongPath(dir, &wide)) return error;
  while (!wide.empty() && wide.back() == L'\\') wide.pop_back();
  std::wstring folded = Folded(wide);
  std::shared_ptr<const Root> root = CurrentRoot();
  if (root && (folded == root->path || StrictlyBeneath(folded, root->path))) return ERROR_NONE;
  std::lock_guard<std::mutex> hold(confinedLock);
  for (const std::wstring& known : confined)
    if (known == folded) return ERROR_NONE;
  confined.push_back(folded);
  return ERROR_NONE;
}

uint32_t CheckWayBeneathRoot(const std::wstring& wide, bool* beneath) {
  Way way;
  *beneath = false;
  if (!FindWay(wide, &way)) return ERROR_NONE;
  *beneath = true;
  std::wstring folded = Folded(wide);
  size_t cut = folded.find_last_of(L'\\');
  if (cut <= way.base.size()) return ERROR_NONE;  // directly in the root or the drive
  std::wstring parent = wide.substr(0, cut);
  HANDLE handle = OpenDirectoryToLook(parent);
  // A directory that can't be opened holds no way out: the call itself
  // meets what is missing there and says so in its own words.
  if (handle == INVALID_HANDLE_VALUE) return ERROR_NONE;
  std::wstring reached = FinalPathOf(handle);
  CloseHandle(handle);
  // Where the system can't name the handle's path (Wine, past MAX_PATH),
  // each directory on the way is looked at instead.
  if (reached.empty() || way.final.empty())
    return ReparsePointFrom(parent, way.base.size()) ? ERROR_NOT_A_FILE : ERROR_NONE;
  std::wstring expected = way.final + folded.substr(way.base.size(), cut - way.base.size());
  return reached == expected ? ERROR_NONE : ERROR_NOT_A_FILE;
}

uint32_t CheckFinalPath(const std::wstring& wide) {
  Way way;
  if (!FindWay(wide, &way) || way.final.empty()) return ERROR_NONE;
  HANDLE handle = OpenDirectoryToLook(wide);
  if (handle == INVALID_HANDLE_VALUE) return ERROR_NONE;
  std::wstring reached = FinalPathOf(handle);
  CloseHandle(handle);
  if (reached.empty()) return ERROR_NONE;
  std::wstring expected = way.final + Folded(wide).substr(way.base.size());
  return reached == expected ? ERROR_NONE : ERROR_NOT_A_FILE;
}

uint32_t FirstLinkOnPath(const char* path, std::string* link) {
  std::wstring wide;
  Way way;
  if (!path || LongPath(path, &wide) != ERROR_NONE || !FindWay(wide, &way)) return ERROR_NO_FILE;
  size_t end = ReparsePointFrom(wide, way.base.size());
  if (end == 0) return ERROR_NO_FILE;
  return Narrow(WithoutLongPrefix(wide.substr(0, end)).c_str(), link) ? ERROR_NONE : ERROR_NO_FILE;
}

}  // namespace os
