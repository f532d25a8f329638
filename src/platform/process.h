#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Processes: running a command line, and looking at the processes of the system.
namespace os {

// The absolute path of the program that a command line names, started in
// directory (null: the current one): a name with a directory part counts from
// that directory; a bare name is found only in the system's own program
// directories. False with the Win32 error in *error when there is none.
bool FindProgram(const char* commandLine, const char* directory, std::string* path,
                 uint32_t* error);

// Starts a command line, split into program and arguments by the rules Windows
// programs use, never through a shell, in directory (null: the current one),
// by the program FindProgram gives, and waits for it. Returns true when it started, with its exit
// code in *exitCode; *error holds the Win32 error when it did not start.
bool RunProcess(const char* commandLine, const char* directory, bool hideWindow, uint32_t* exitCode,
                uint32_t* error);

// From now on, RunProcess starts its programs as the account that owns path
// (not followed when a link), with that file's group and no supplementary
// group of this process's: Linux. 0, or ERROR_UNSUPPORTED where a program
// can't be started as another account here (Windows), or the error.
uint32_t RunChildrenAsOwnerOf(const char* path);

// Starts a command line without waiting; true with the new process id in *pid.
bool StartProcess(const char* commandLine, const char* directory, uint32_t* pid, uint32_t* error);

// This process's id.
uint32_t CurrentProcessId();

// The ids of all processes; false when they cannot be enumerated.
bool ListProcesses(std::vector<uint32_t>* ids);

// The paths of the modules (executable and libraries) a process has loaded;
// false when the process cannot be opened.
bool ListProcessModules(uint32_t pid, std::vector<std::string>* paths);

// The path of a process's executable; false when the process cannot be opened.
bool ProcessImagePath(uint32_t pid, std::string* path);

// The ids of the processes other than this one that have the file at path
// open (a handle on Windows, a descriptor on Linux), each once; false when
// path names no file or the system's open files cannot be looked at.
bool ListFileHolders(const char* path, std::vector<uint32_t>* ids);

// True when a module path as the system reports it names path: without regard
// to letter case on Windows, whose file names ignore it; exactly on Linux,
// where names that differ in case are different files.
bool SameModulePath(const std::string& module, const char* path);

}  // namespace os
