#pragma once

#include <cstddef>

// Path text by this platform's rules: where paths have drives, and the
// separator it inserts. Both '\\' and '/' separate on input. Results are 1 for
// a true answer, 0 for a false one; a result that would not fit its output is
// never cut: the function fails and leaves its output empty instead.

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

// out = rel when it is absolute or base is empty, else base, a separator when
// base lacks one, and rel with its separators turned into the platform's.
// Returns the length of out; 0 with out empty when the result doesn't fit.
size_t PathJoin(const char* base, const char* rel, char* out, size_t outSize);

// 1 when every separator of path is the platform's, no two meet (no share
// name) and no component is "." or "..": each prefix then names a directory
// that the walk to path passes through, so where path's parent exists, so
// does every prefix.
int PathIsPlain(const char* path);
