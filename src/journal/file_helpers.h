#pragma once

#include <cstddef>
#include <string>

#include "platform/files.h"

// Path and file functions shared by the journal, the extraction, the rollback
// and the front end. Both '\' and '/' separate on input; every separator they
// insert is the platform's. Results are 1 for success or a true answer, 0 for
// failure or a false one; none logs. A path that would not fit its output, or
// that is longer than the platform accepts, is never acted on shortened: the
// function fails (and leaves its output empty) instead.

// What is at a path, from one status query each. Only FileExists opens
// anything, and only a plain file: a FIFO, a device or a socket in the
// installation must never make the run wait on an open.

// 1 when something is at path, whatever it is and whether or not it can be
// opened (a file that a share mode keeps shut is there too); 0 otherwise and
// for null.
int PathExists(const char* path);

// 1 only when the system says that nothing is at path (neither the file nor
// its directory exists); 0 when something is there, and also when the
// answer is unknown (no permission, a name too long), so that a caller never
// takes an unreadable file for a missing one.
int PathIsMissing(const char* path);

// 1 when path is a plain file: not a directory, device, FIFO or socket.
int IsRegularFile(const char* path);

// 1 when path itself is a symbolic link or a reparse point, whatever it
// leads to (or whether it leads anywhere).
int IsLink(const char* path);

// 1 when path is a plain file that can be opened for reading; 0 for null,
// missing, unreadable, a directory or a special file (which is not opened).
int FileExists(const char* path);

// 1 when path exists and is a directory; 0 otherwise and for null.
int IsDirectory(const char* path);

// Copies the bytes of from to to (created or truncated); 1 when all were
// copied, 0 when from is not a plain file, either can't be opened, or a read,
// a write or the final close fails (a partial destination is left in place;
// callers decide). With metadata, the copy gets its owner, mode and time
// through the open copy before it is closed, never by name.
int FileCopy(const char* from, const char* to, const os::FileStatus* metadata = nullptr);

// Writes text as the whole content of path (created or truncated); with
// durable, waits until it is on stable storage. 1, or 0 when any of it fails.
int WriteWholeFile(const char* path, const std::string& text, bool durable);

// Reads the whole file at path into *text; 1, or 0 when it can't be read to
// its end.
int ReadWholeFile(const char* path, std::string* text);

// Deletes one file; 1 on success, 0 on failure (a directory is refused).
int FileDelete(const char* path);

// Deletes a file or a directory with everything in it, silently; 1 on
// success. An empty path, "/" and drive roots are refused.
int TreeDelete(const char* path);

// Resolves a lock pattern with "$NUM" and "$_NUM": out = the file named by the
// pattern without its tokens when it exists (result 0), else the first
// directory beside it whose name matches (result 1), else the pattern (0).
// -1, with out = the pattern, when that directory exists but can't be listed:
// a numbered lock may be there unseen. An out that can't hold the name is
// left empty.
int ResolveLockName(const char* pattern, char* out, size_t outSize);

// Makes every missing directory on the way to path's last component (taken
// for a file name); 1 when all exist, 0 at the first that can't be made.
int MakeDirsForPath(const char* path);

