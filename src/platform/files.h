#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Files and directories. Every error is a Win32 error number, on both targets
// (the posix side maps errno to the nearest one). Paths longer than
// MaxPathLength() fail with ERROR_TOO_LONG; none is ever acted on shortened.
namespace os {

struct Stream;

// Named unlike <windows.h>'s macros (ERROR_NOT_FOUND is one), so that both can
// be seen in one file.
constexpr uint32_t ERROR_NONE = 0;
constexpr uint32_t ERROR_NO_FILE = 2;        // ERROR_FILE_NOT_FOUND
constexpr uint32_t ERROR_NO_PATH = 3;        // ERROR_PATH_NOT_FOUND
constexpr uint32_t ERROR_DENIED = 5;         // ERROR_ACCESS_DENIED
constexpr uint32_t ERROR_OTHER_DEVICE = 17;  // ERROR_NOT_SAME_DEVICE: a rename across volumes
constexpr uint32_t ERROR_SHARING = 32;       // ERROR_SHARING_VIOLATION
constexpr uint32_t ERROR_UNSUPPORTED = 50;   // ERROR_NOT_SUPPORTED
constexpr uint32_t ERROR_BAD_ARGUMENT = 87;  // ERROR_INVALID_PARAMETER
constexpr uint32_t ERROR_NONEMPTY = 145;     // ERROR_DIR_NOT_EMPTY
constexpr uint32_t ERROR_EXISTS = 183;       // ERROR_ALREADY_EXISTS
constexpr uint32_t ERROR_TOO_LONG = 206;     // ERROR_FILENAME_EXCED_RANGE
// ERROR_CANT_RESOLVE_FILENAME: a link, or no regular file, where one is expected.
constexpr uint32_t ERROR_NOT_A_FILE = 1921;

// The separator this platform inserts into paths ('\\' on Windows, '/' on Linux).
char PathSeparator();

// Whether a drive letter and ':' begin a path here (Windows), so that "C:x"
// names a place of its own.
bool PathsHaveDrives();

// The longest path, in characters, that the file functions of this platform
// accept: the system's own PATH_MAX on Linux; on Windows the limit of the
// long form "\\?\..." that they reach the system through (32767).
size_t MaxPathLength();

struct FileStatus {
  bool isDirectory;
  bool isRegular;  // a plain file: not a directory, device, FIFO or socket
  uint64_t size;
  uint32_t mode;     // Linux: the permission bits; Windows: the file attributes
  int64_t modified;  // the modification time, in 100-ns units on Windows, ns on Linux
  uint32_t owner;    // Linux: the owning uid; Windows: 0 (the DACL stays as it is)
  uint32_t group;    // Linux: the owning gid; Windows: 0
};

// Fills *status for path; 0 on success, else the error.
uint32_t GetFileStatus(const char* path, FileStatus* status);

// Gives path the owner, mode (attributes) and modification time of status,
// as a saved copy must get them back; 0 or the error. An owner that this
// process may not give away (it is not root) is left as it is.
uint32_t SetFileMetadata(const char* path, const FileStatus& status);

// Deletes one file (DeleteFileA); 0 on success, else the error. A directory is
// refused with ERROR_DENIED on both targets, as DeleteFileA refuses it.
uint32_t RemoveFile(const char* path);

// Removes one empty directory; 0, ERROR_NONEMPTY while anything is in it,
// or another error. Never removes what a directory holds.
uint32_t RemoveEmptyDirectory(const char* path);

// Gives a file that this process has just created the owner and mode
// (attributes) of status and nothing else, as a file that takes the place of
// another must have them; what a new file has anyway (this process's owner,
// mode 0666 less the umask, no attributes) costs no call. 0 or the error.
// An owner that this process may not give away is left as it is.
uint32_t SetNewFileAccess(const char* path, const FileStatus& status);

// The same for the file just created and still open on stream, through the
// open file rather than its name, before the stream is closed.
uint32_t SetNewFileAccess(Stream* stream, const FileStatus& status);

// status without what would make a program run with its owner's rights
// rather than its caller's: the set-uid and set-gid bits (Windows has no
// such bits and keeps status as it is).
FileStatus WithoutOwnerRights(FileStatus status);

// Lets the owner write path again (clears Windows' read-only attribute, adds
// the owner's write bit on Linux), so that saved content can be put back
// over it; 0 or the error.
uint32_t MakeWritable(const char* path);

// Makes one directory, parents not included; 0, ERROR_EXISTS, or another error.
uint32_t MakeDirectory(const char* path);

// Renames a file or directory; fails when the target exists. 0 or the error.
uint32_t RenamePath(const char* from, const char* to);

struct DirEntry {
  std::string name;
  bool isDirectory;  // a directory, or a link to one outside the installation root
  bool isLink;       // a symbolic link or a reparse point, whatever it leads to
};

// Names root, the installation's directory, as the one beneath which no
// link or reparse point is followed from now on: every path below it is
// reached from a handle on it opened here, once, and a link found on the way
// fails the call (ERROR_NOT_A_FILE), while a link as the last component is
// acted on as itself (status, delete, rename) and never opened. Paths outside
// it are taken as before. The root itself is reached from "/" (or its drive's
// root) through no link or reparse point: ERROR_NOT_A_FILE when it is one or
// lies beyond one. An empty root ends this; "/" is refused. 0 or the error
// that opening root met. Meant for the start of a run.
uint32_t SetInstallationRoot(const char* root);

// The first link or reparse point among the components of path below the
// installation root, by its full path: 0 with *link set, else ERROR_NO_FILE.
// It names what made a call on path fail with ERROR_NOT_A_FILE.
uint32_t LinkOnPath(const char* path, std::string* link);

// Names dir, a directory outside the installation root that the run writes
// in, as one reached like the paths beneath the root from now on: dir, each
// directory above it and each entry directly in it are reached from the
// file system's root (the drive's) with no link or reparse point followed
// on the way, and a link as the last component is acted on as itself, never
// opened; one met on the way fails the call (ERROR_NOT_A_FILE). "." and ".."
// are taken by name. A directory at or beneath the root, already reached
// that way, is left as it is. 0 or the error of spelling dir.
uint32_t ConfineDirectory(const char* dir);

// Lists a directory in the system's order, without "." and ".."; 0 or the error.
uint32_t ListDirectory(const char* dir, std::vector<DirEntry>* entries);

// Deletes a file or a whole directory tree, read-only files included, without
// asking anything; links are removed, never followed, the last component of
// path included, and each directory is entered through the one above it
// (Linux: unlinkat on directory descriptors), so that a directory swapped
// for a link meanwhile leads nowhere. Stops at the first
// failure (the tree is then partly deleted) and returns its error; 0 on
// success. An empty path, "/" and a drive root are refused with
// ERROR_BAD_ARGUMENT.
uint32_t RemoveTree(const char* path);

// The process's current directory.
std::string CurrentDirectory();

// Makes path the current directory; 0 or the error.
uint32_t ChangeDirectory(const char* path);

// The system directory: GetSystemDirectoryA; on Linux the directory the
// build names (the CMake setting QUORVEL_SYSTEM_DIR, /var/lib/quorvel unless
// set), which only root may write.
std::string SystemDirectory();

// The absolute form of path against the current directory, with "." and ".."
// resolved by name (GetFullPathNameA; no links are followed); 0 or the error.
uint32_t AbsolutePath(const char* path, std::string* absolute);

}  // namespace os
