#pragma once

#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"

// Where the members of an archive land: their names joined to the
// extraction root and kept below it, or absolute names outside it, which
// are disclosed and written only where no other account can change the way.

// The member that is never written: it counts as done.
constexpr char SHELL_MEMBER[] = "SHELL";

// dir joined with name as PathJoin joins them, but never cut: empty when the
// result is longer than the platform accepts.
std::string JoinTarget(const char* dir, const char* name);

// A member whose name climbs above the extraction root is never written, not
// even skipped over: the restore it belongs to would report a file as
// restored that never was. 1 when refused, with *err 87 and a log line.
int RefuseClimbingName(const char* name, int* err);

// The target of a member written outside the extraction root (an absolute
// name elsewhere) by its absolute form, "." and ".." resolved, so that the
// disclosure, the journal and the write all spell it alike; empty for one
// inside the root or never written. One whose place can't be told counts
// as outside: it is disclosed and checked rather than let through.
std::string OutsideTarget(const ArchiveMember* m, const char* destDir);

// Where member m of an archive extracted into destDir is written: its
// outside target, else its name joined to destDir; empty when too long.
std::string MemberTarget(const ArchiveMember* m, const char* destDir);

// The outside targets of archive's members in destDir that are refused,
// each with its error number, after a line naming why.
std::map<std::string, int> RefusedOutsideTargets(Archive* archive, const char* destDir);

// The targets that extracting every member of archive into destDir writes,
// but for those refused.
std::vector<std::string> WrittenTargets(Archive* archive, const char* destDir,
                                        const std::map<std::string, int>& refused);

// The compressed members that extracting every member of archive into
// destDir writes, in their order.
std::vector<ArchiveMember*> CompressedMembers(Archive* archive, const char* destDir);

// Lists the members whose targets lie outside the extraction root, and
// counts them for ExtractionOutsideTargets.
void ReportOutsideTargets(Archive* archive, const char* destDir);
