#include "platform/reboot.h"

#include "platform/files.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

// The system keeps what it will do at the next restart in one REG_MULTI_SZ
// value: pairs of NT paths, "\??\C:\from" and "\??\C:\to", the second
// empty for a delete.
namespace os {
namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

struct KeyCloser {
  HKEY key = nullptr;
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

// The pending pairs, flattened: from, to, from, to, ...
using Pairs = std::vector<std::wstring>;

// The value's data as a wide text; retried when it grew in between.
uint32_t ReadValue(HKEY key, std::wstring* data) {
  for (;;) {
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, kPendingValue, nullptr, nullptr, nullptr, &size);
    // No value at all means nothing is scheduled, which callers see as ERROR_NOT_SCHEDULED and not
    // as a missing file.
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_NOT_SCHEDULED;
    if (status != ERROR_SUCCESS) return uint32_t(status);
    // The size is in bytes. The extra character covers an odd byte count and keeps the buffer from
    // being empty; the resize below cuts it off again, so 22 bytes get 12 characters and end as
    // 11.
    data->assign(size / sizeof(wchar_t) + 1, L'\0');
    status = RegQueryValueExW(key, kPendingValue, nullptr, nullptr,
                              reinterpret_cast<BYTE*>(data->data()), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return uint32_t(status);
    data->resize(size / sizeof(wchar_t));
    return ERROR_NONE;
  }
}

uint32_t ReadPairs(HKEY key, Pairs* pairs) {
  std::wstring data;
  if (uint32_t error = ReadValue(key, &data)) return error;
  // A source is never empty: an empty one is the list's end.
  for (size_t at = 0; at < data.size() && data[at] != L'\0';) {
    size_t fromEnd = data.find(L'\0', at);
    if (fromEnd == std::wstring::npos) break;
    size_t toEnd = data.find(L'\0', fromEnd + 1);
    // Data that stops without its last NUL still yields a pair; at then lands past the end and the
    // loop stops.
    if (toEnd == std::wstring::npos) toEnd = data.size();
    pairs->push_back(data.substr(at, fromEnd - at));
    pairs->push_back(data.substr(fromEnd + 1, toEnd - fromEnd - 1));
    at = toEnd + 1;
  }
  return ERROR_NONE;
}

uint32_t WritePairs(HKEY key, const Pairs& pairs) {
  // With no pairs left the value itself goes, so a later read reports ERROR_NOT_SCHEDULED.
  if (pairs.empty()) return uint32_t(RegDeleteValueW(key, kPendingValue));
  std::wstring data;
  for (const std::wstring& path : pairs) data += path + L'\0';
  // Each path has brought its own NUL; this one more ends the list.
  data += L'\0';
  return uint32_t(RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ,
                                 reinterpret_cast<const BYTE*>(data.data()),
                                 DWORD(data.size() * sizeof(wchar_t))));
}

// path as the system records it: "\??\" and the full path.
uint32_t RecordedForm(const char* path, std::wstring* recorded) {
  recorded->clear();
  if (!path || !*path) return ERROR_NONE;
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  *recorded = L"\\??\\" + wide.substr(4);
  return ERROR_NONE;
}

// Compares without regard to case. CompareStringOrdinal returns nonzero for unequal texts too, so
// only CSTR_EQUAL counts.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

namespace system {

uint32_t ScheduleDeleteAtReboot(const char* path) {
  if (!path || !*path) return ERROR_NO_FILE;
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  return MoveFileExW(wide.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_NONE
                                                                          : GetLastError();
}

uint32_t ScheduleRenameAtReboot(const char* from, const char* to) {
  // An empty target must not get through: to MoveFileExW a missing target means a delete.
  if (!from || !*from || !to || !*to) return ERROR_NO_FILE;
  std::wstring source, target;
  if (uint32_t error = LongPath(from, &source)) return error;
  if (uint32_t error = LongPath(to, &target)) return error;
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_NONE
                                                                                 : GetLastError();
}

// A null or empty to names a scheduled delete, as RecordedForm leaves target empty and that
// matches the empty second half of such a pair.
uint32_t CancelScheduledOperation(const char* from, const char* to) {
  if (!from || !*from) return ERROR_NO_FILE;
  std::wstring source, target;
  if (uint32_t error = RecordedForm(from, &source)) return error;
  if (uint32_t error = RecordedForm(to, &target)) return error;
  KeyCloser session;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, &session.key);
  if (status != ERROR_SUCCESS) return uint32_t(status);
  Pairs pairs;
  if (uint32_t error = ReadPairs(session.key, &pairs)) return error;
  // Searches from the end, so the latest of several equal operations is taken back and one call
  // removes one pair. Here i is the index just past a pair: with 4 entries it tries 2 and 3, then
  // 0 and 1.
  for (size_t i = pairs.size(); i >= 2; i -= 2) {
    if (!SamePath(pairs[i - 2], source) || !SamePath(pairs[i - 1], target)) continue;
    pairs.erase(pairs.begin() + long(i - 2), pairs.begin() + long(i));
    return WritePairs(session.key, pairs);
  }
  return ERROR_NOT_SCHEDULED;
}

// The system carries out the recorded operations itself while restarting, so there is nothing to
// run from here.
uint32_t RunPendingOperations(std::vector<PendingOperation>* done) {
  done->clear();
  return ERROR_NOT_SUPPORTED;
}

}  // namespace system

}  // namespace os
