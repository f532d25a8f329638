#include "platform/system_log.h"

#include <cstring>

#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// text in the code page given, as UTF-16; false when it can't be converted.
bool Widen(UINT codePage, const std::string& text, std::wstring* wide) {
  if (text.empty()) return true;
  int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), wide->data(), length) == length;
}

}  // namespace

namespace system {

uint32_t WriteSystemLog(bool failed, const char* text) {
  std::wstring wide;
  if (!Widen(CP_ACP, text, &wide)) wide.assign(text, text + strlen(text));
  HANDLE source = RegisterEventSourceW(nullptr, L"Quorvel");
  if (source == nullptr) return GetLastError();
  const wchar_t* strings[] = {wide.c_str()};
  BOOL written = ReportEventW(source, failed ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0,
                              failed ? 1 : 0, nullptr, 1, 0, strings, nullptr);
  uint32_t error = written ? 0 : GetLastError();
  DeregisterEventSource(source);
  return error;
}

std::string AccountName() {
  wchar_t name[257];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetUserNameW(name, &size)) return "unknown";
  int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return "unknown";
  std::string out(static_cast<size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace system

bool ExitCodesHave32Bits() { return true; }

std::string SystemErrorText(uint32_t error) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text, nullptr);
  std::string out(text, length);
  while (!out.empty() &&
         (out.back() == '\r' || out.back() == '\n' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

std::string NarrowToUtf8(const std::string& text) {
  std::wstring wide;
  if (!Widen(CP_ACP, text, &wide)) return text;
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  if (length <= 0) return text;
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

}  // namespace os
