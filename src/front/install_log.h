#pragma once

#include <string>

#include "platform/file_stream.h"

// Opens the install log at path for appending; true when opened, else
// false after saying why the run goes on without it (a link or no regular
// file there, or a place outside the installation that others can change).
bool OpenInstallLog(const char* path, os::Stream** log);

// Opens the run's install log (Settings.LogPath) and sends the log's lines
// there; a preview writes none. Where it can't be opened the lines stay on
// the console.
void StartInstallLog();

// True while the run's install log is open.
bool InstallLogIsOpen();

// The install log's path in absolute form, as the console's last line names it.
std::string InstallLogPathText();

// Writes the log's last line: the exit code and what it means. For an end
// that does not close the log (an interrupt ends the process).
void RemovalRunLogEnd(int exitCode);

// Closes the install log, whose lines go to the console from then on.
void CloseInstallLog();
