#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"

// Writing the members of a backup archive into the installation tree. Every
// target is recorded in the journal before it is written; a target that a
// running program holds is moved aside or written under another name, the
// replacement completed at the next restart and noted in the locked-file
// list <root>InstallOXR/locked.log.

// Called for a member that could not be written: its name, the target path,
// and the error number, which the callback may change.
using ExtractFailureCallback = void (*)(const char* member, const char* target, int* error);

// Called as each ExtractArchive begins, before it opens the archive. The
// shipped program sets none; the test build sets the countdown of its hidden
// options, which acts out a crash at the extraction they name.
using ExtractionStartHook = void (*)();

// Sets the hook that each ExtractArchive calls first; null for none.
void ExtractionOnStart(ExtractionStartHook hook);

// Extracts every member of the archive at archivePath below destDir, with a
// second pass that names the holders when the first ends in error 11 (a
// target in use that could neither be moved aside nor bypassed). Logs
// what failed. 1 when every member was written.
int ExtractArchive(const char* archivePath, const char* destDir);

// How many archives may be open ahead at once. A component's own work takes
// about as long as the decoding of one archive of its size spread over the
// pool, so decoding only the next one left the restoring thread decoding
// half of the members itself; the decode budget still bounds the bytes.
constexpr size_t EXTRACTION_OPENED_AHEAD = 8;

// Opens the archive at archivePath, which a later ExtractArchive into destDir
// is to extract, and begins decoding its members on the pool meanwhile, so
// that the workers have work while the run does other things first. Keeps
// EXTRACTION_OPENED_AHEAD such archives; an older one is closed unused.
// Silent: an archive that can't be opened now is reported at its turn.
void ExtractArchiveAhead(const char* archivePath, const char* destDir);

// Closes every archive opened ahead that no ExtractArchive took.
void ExtractionDropAhead();

// How many members of the archives ExtractArchive has named so far in this
// process have a target outside their extraction root (absolute names): the
// preview lists each one, and its last line counts them.
int ExtractionOutsideTargets();

// The targets that extracting the archive at archivePath into destDir would
// write (absolute names outside it too), each with its member's recorded
// size, read from the archive's directory alone; false when it can't be read.
bool ArchiveTargetSizes(const char* archivePath, const char* destDir,
                        std::vector<std::pair<std::string, uint64_t>>* targets);

// Extracts every member without MEMBER_SKIP below destDir, each from its own
// data; onFailure (may be null) is called for each that fails. 1 when all
// were written; 0 when any failed (*err: the last failure's error number, or
// 11 when a target that a program holds could not be written at all), or
// for a null archive or destDir (*err untouched).
int ArchiveExtractAll(Archive* archive, const char* destDir, int overwrite, int* err,
                      ExtractFailureCallback onFailure);

// Extracts the member called name ("*": every member, below target) to
// target: null means the member's name, an existing directory gets the name
// joined to it. "SHELL" is never written and counts as done. 1, or 0 with
// *err (0 when the archive has no such member).
int ArchiveExtractMember(Archive* archive, const char* name, const char* target, int overwrite,
                         int* err);
