#pragma once

#include <cstdint>

// Naming the processes that hold a file that could not be written.

// The extraction's failure callback: names the processes that have path
// loaded or open and asks for them to be closed, then reports the failure.
// When the holder is this program's own executable, the executable is moved
// aside to "<path>.<revision>.tmp" instead and *error becomes 11, without a
// message.
void ReportFileInUse(const char* member, const char* path, int* error);

// Names, on the console and in the log, each process that has path loaded
// or open, with its executable and process id, after a step on path failed;
// nothing when none is found. The number named.
int NameFileHolders(const char* path);

// 1 when at least one process has path loaded, or another process has it
// open, else 0. Stores up to capacity ids (those with path loaded first) and
// the number of holders in *count; 0 with *count untouched when the
// processes cannot be enumerated.
int FindProcessesUsingFile(const char* path, uint32_t* ids, int capacity, int* count);

// 1 when the process has a module loaded whose path names path (on Windows
// without regard to letter case, on Linux exactly); 0 otherwise or when the
// process cannot be opened.
int ProcessHasModule(uint32_t id, const char* path);

// Writes the process's executable path (without a "\??\" prefix), cut to
// size - 1 characters, to buffer and returns its length; 0 with buffer
// unchanged when the process cannot be opened.
int ProcessImageName(uint32_t id, char* buffer, int size);
