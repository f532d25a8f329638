#pragma once

#include <cstdint>
#include <string>

// What the system itself keeps about the tool's runs, and the account and
// texts that such a record names.
namespace os {

// Adds one entry about a finished run where the system keeps such records:
// the Application event log on Windows (source "Quorvel"; an error entry
// when failed, else an information entry), syslog on Linux (the journal).
// 0 or the error; the caller goes on either way.
uint32_t WriteSystemLog(bool failed, const char* text);

// The name of the account this process runs as; "uid N" when it has none.
std::string AccountName();

// True where a process's exit code keeps all 32 bits (Windows); false where
// its parent sees only the low 8 (Linux).
bool ExitCodesHave32Bits();

// The system's own text for the Win32 error number error, without a final
// period or line end: FormatMessage's on Windows ("Access is denied"),
// strerror's for the nearest errno on Linux ("Permission denied").
std::string SystemErrorText(uint32_t error);

// text, in the system's narrow encoding (the ANSI code page on Windows, the
// bytes as they are on Linux), as UTF-8; bytes that can't be converted pass
// through as they are.
std::string NarrowToUtf8(const std::string& text);

}  // namespace os
