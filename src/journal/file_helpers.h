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

// True for either separator, '\\' or '/'.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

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

// dst = src with every tokenA replaced by replA and every tokenB by replB
// (tokenB wins where both start at one place; replacements are not searched
// again). 1 when the whole result fits dstSize, else 0 with dst empty.
int SubstituteTokens(const char* src, char* dst, size_t dstSize, const char* tokenA,
                     const char* tokenB, const char* replA, const char* replB);

// 1 when path matches pattern, token standing for a run of decimal digits
// (none in the middle, at least one at the end); bytes compare exactly.
int MatchNumbered(const char* path, const char* pattern, const char* token);

// Resolves a lock pattern with "$NUM" and "$_NUM": out = the file named by the
// pattern without its tokens when it exists (result 0), else the first
// directory beside it whose name matches (result 1), else the pattern (0).
// -1, with out = the pattern, when that directory exists but can't be listed:
// a numbered lock may be there unseen. An out that can't hold the name is
// left empty.
int ResolveLockName(const char* pattern, char* out, size_t outSize);

// 1 when path starts with a separator, or with a drive letter and ':' where
// paths have drives (elsewhere "C:x" is an ordinary relative name).
int PathIsAbsolute(const char* path);

// 1 when name, taken below a root, stays inside it: an absolute name is its
// own target; a relative one never climbs above the root through ".."
// components (either separator), while "bin/../lib/x" is fine. 0 for a
// drive-relative name ("C:x") where paths have drives: it names no target of
// its own and no place below the root either.
int NameStaysInside(const char* name);

// 1 when path is root or lies beneath it once both are made absolute with
// "." and ".." taken by name (either separator; without regard to case
// where paths have drives), as the platform reaches them; else 0, also when
// either can't be made absolute.
int PathLiesWithin(const char* path, const char* root);

// The directory that holds path (PathDirPart's), with the root of the file
// system or of a drive kept whole ("/", "C:\"); a root's own is itself, and
// a bare name's the current directory, ".".
std::string DirectoryOfPath(const std::string& path);

// 1 when name can stand as one file name on either system: not empty, not
// "." or "..", no '\\', '/' or ':', and not ending in a dot or a blank
// (Windows drops those, so two names would reach one file). 0 otherwise.
int IsPlainFileName(const char* name);

// out = rel when it is absolute or base is empty, else base, a separator when
// base lacks one, and rel with its separators turned into the platform's.
// Returns the length of out; 0 with out empty when the result doesn't fit.
size_t PathJoin(const char* base, const char* rel, char* out, size_t outSize);

// Makes every missing directory on the way to path's last component (taken
// for a file name); 1 when all exist, 0 at the first that can't be made.
int MakeDirsForPath(const char* path);

// 1 when every separator of path is the platform's, no two meet (no share
// name) and no component is "." or "..": each prefix then names a directory
// that the walk to path passes through, so where path's parent exists, so
// does every prefix.
int PathIsPlain(const char* path);

// out = path up to its last separator (empty when it has none, or only a
// leading one); returns the length. 0 with out empty when it doesn't fit.
size_t PathDirPart(const char* path, char* out, size_t outSize);
