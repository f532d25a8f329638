#pragma once

#include <string>

namespace os {

// True when the process's standard error is a console (a terminal), not a
// file or a pipe: only there may a status line overwrite itself.
bool StandardErrorIsConsole();

// True when the process's standard output is a console.
bool StandardOutputIsConsole();

// Writes text to standard error in one write, its newlines as the C
// library's text mode writes them; false when not all of it was written. A
// console takes each write slowly, and the C library may hand it the text of
// an unbuffered stream one character at a time (Wine's does).
bool WriteStandardError(const std::string& text);

// The columns of the console that standard error shows on; 80 when that
// can't be told.
int ConsoleColumns();

// The dot that separates the parts of a status line: a middle dot where the
// console takes UTF-8 (Linux), else a plain hyphen (a Windows console shows
// its own code page).
const char* StatusSeparator();

}  // namespace os
