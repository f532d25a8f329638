// Finding the processes that hold a file open, from the system's table of
// open handles. A file opened without sharing is none of its holder's
// modules: only the holder's handle tells who keeps it.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// One open handle as ntdll's extended handle table (class 64) lays it out.
struct HandleEntry {
  void* object;
  ULONG_PTR processId;
  ULONG_PTR handleValue;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG handleAttributes;
  ULONG reserved;
};

constexpr ULONG kExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = LONG(0xC0000004);
constexpr size_t kTableHeader = 2 * sizeof(ULONG_PTR);  // the count, then a reserved word
constexpr size_t kMostTableBytes = size_t(1) << 30;     // no system has that many handles
using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

QuerySystemInformation LoadQuery() {
  FARPROC proc = GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void (*)()>(proc));
}

// Every open handle of the system; false when ntdll does not give them. The
// table grows between two calls while programs open handles, so each retry
// asks for a quarter more than the last call needed.
bool ReadHandleTable(std::vector<HandleEntry>* entries) {
  QuerySystemInformation query = LoadQuery();
  if (!query) return false;
  std::vector<ULONG_PTR> buffer(8192);
  for (;;) {
    ULONG bytes = ULONG(buffer.size() * sizeof(ULONG_PTR)), needed = 0;
    LONG status = query(kExtendedHandleInformation, buffer.data(), bytes, &needed);
    if (status == 0) break;
    if (status != kInfoLengthMismatch || bytes >= kMostTableBytes) return false;
    size_t wanted = std::max<size_t>(size_t(bytes) * 2, size_t(needed) + needed / 4);
    buffer.resize(wanted / sizeof(ULONG_PTR) + 1);
  }
  size_t room = (buffer.size() * sizeof(ULONG_PTR) - kTableHeader) / sizeof(HandleEntry);
  size_t count = std::min<size_t>(buffer[0], room);
  const auto* first = reinterpret_cast<const HandleEntry*>(buffer.data() + 2);
  entries->assign(first, first + count);
  return true;
}

// The name the system gives an open file, in the long form "\\?\C:\...";
// empty when it gives none.
std::wstring FinalName(HANDLE file) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(file, name.data(), DWORD(name.size()), 0);
    if (n == 0) return L"";
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    name.resize(n);  // too small: n is the room needed, its null included
  }
}

// File names ignore letter case.
bool SameName(const std::wstring& a, const std::wstring& b) {
  return !a.empty() &&
         CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// True when the handle of process names the file called target. Only a
// disk file's name is asked for: asking a pipe's can wait forever.
bool HandleNamesFile(HANDLE process, ULONG_PTR value, const std::wstring& target) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  OwnedHandle owned(copy);
  return GetFileType(copy) == FILE_TYPE_DISK && SameName(FinalName(copy), target);
}

// The type number the table gives file handles, read off the entry of our
// own handle; -1 when it is not in the table.
int FileTypeIndex(const std::vector<HandleEntry>& table, HANDLE own) {
  DWORD self = GetCurrentProcessId();
  for (const HandleEntry& entry : table) {
    if (entry.processId == self && entry.handleValue == reinterpret_cast<ULONG_PTR>(own)) {
      return entry.objectTypeIndex;
    }
  }
  return -1;
}

// Adds to ids each other process with a handle of the table, of type
// fileType, that names the file called target.
void CollectHolders(const std::vector<HandleEntry>& table, int fileType, const std::wstring& target,
                    std::vector<uint32_t>* ids) {
  DWORD self = GetCurrentProcessId();
  OwnedHandle process;
  ULONG_PTR opened = 0;
  bool tried = false;
  for (const HandleEntry& entry : table) {
    uint32_t pid = uint32_t(entry.processId);
    if (pid == self || entry.objectTypeIndex != fileType) continue;
    if (std::find(ids->begin(), ids->end(), pid) != ids->end()) continue;
    // The table lists a process's handles together: one opening serves them.
    if (!tried || opened != entry.processId) {
      process.Reset(OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid));
      opened = entry.processId;
      tried = true;
    }
    if (process.handle != nullptr && HandleNamesFile(process.handle, entry.handleValue, target)) {
      ids->push_back(pid);
    }
  }
}

// What one search of the handle table needs and finds, shared with the
// thread that searches.
struct Search {
  std::vector<HandleEntry> table;
  int fileType;
  std::wstring target;
  std::vector<uint32_t> ids;
};

DWORD WINAPI SearchTable(void* argument) {
  auto* search = static_cast<Search*>(argument);
  CollectHolders(search->table, search->fileType, search->target, &search->ids);
  return 0;
}

// Runs the search on a thread of its own and waits for it a few seconds at
// most: a question about another process's handle can wait on whatever
// serves that handle, and the report of a failure must never hang the run.
// A search that does not end in time is left to itself, with its data, and
// finds nobody.
bool SearchWithTimeout(std::unique_ptr<Search> search, std::vector<uint32_t>* ids) {
  HANDLE thread = CreateThread(nullptr, 0, SearchTable, search.get(), 0, nullptr);
  if (thread == nullptr) return false;
  bool ended = WaitForSingleObject(thread, 3000) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (!ended) {
    search.release();  // still the thread's
    return false;
  }
  *ids = search->ids;
  return true;
}

// False under Wine: its server walks every process's handles for this query
// and can crash doing it while processes start and end (Wine 8, SIGSEGV in
// the server), and every program of the prefix then waits for it for good.
// A missing holder line is the lesser harm.
bool HandleTableCanBeRead() {
  static const bool wine =
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  return !wine;
}

}  // namespace

namespace system {

bool ListFileHolders(const char* path, std::vector<uint32_t>* ids) {
  ids->clear();
  if (!HandleTableCanBeRead()) return false;
  std::wstring target;
  if (LongPath(path, &target) != 0) return false;
  // A handle that asks for no access meets no sharing mode: it opens a file
  // held without sharing, gives its name as the holders' handles give it,
  // and in the table the type number of files. Backup semantics let it open
  // a directory as well.
  OwnedHandle own(CreateFileW(target.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (own.handle == nullptr) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  } else if (std::wstring name = FinalName(own.handle); !name.empty()) {
    target = name;
  }
  auto search = std::make_unique<Search>(Search{{}, -1, target, {}});
  if (!ReadHandleTable(&search->table)) return false;
  // Without the type of files, every other kind of handle would be asked.
  search->fileType = FileTypeIndex(search->table, own.handle);
  if (search->fileType < 0) return false;
  return SearchWithTimeout(std::move(search), ids);
}

}  // namespace system

}  // namespace os
