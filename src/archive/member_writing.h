#pragma once

#include <string>

#include "archive/archive.h"
#include "archive/member_data.h"

// Writing one member to its target: recorded in the journal first, then
// written here, around a program that holds it, or handed to the writers
// behind; a file that replaces one the run deleted keeps that file's owner,
// mode and attributes.

// Whether only administrators can change the archive at path: the file
// itself, and the directory it lies in with every directory on its way. A
// directory that passed can be changed by administrators alone, so its
// verdict holds for the rest of the process, and each further archive in it
// costs one look at the file.
bool ArchiveTrusted(const char* path);

// Extracts member to target, the member's own path, a compressed member from
// the bytes decoded ahead when there are any; a held target is listed in the
// locked-file list of root. 1, or 0 with *err. Call it outside any journal
// change. A directory at target is in the way, never a place to extract
// into: joining the name to it again would write the file somewhere no
// manifest names. vacated: the run left target empty, so it needs no look.
int ExtractMemberTo(Archive* archive, const ArchiveMember* member, const std::string& target,
                    const char* root, int overwrite, int* err, DecodedMember* decoded = nullptr,
                    bool vacated = false);
