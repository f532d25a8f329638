#pragma once

#include <cstddef>
#include <string>

// Path text that needs nothing of the platform: both '\\' and '/' separate
// on input, and nothing is inserted. Results are 1 for success or a true
// answer, 0 otherwise; a result that would not fit its output is never cut:
// the function fails and leaves its output empty instead.

// True for either separator, '\\' or '/'.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Copies text into out when it fits with its terminator; else leaves out
// empty (when it has room for that). Returns whether it fitted.
bool CopyPathText(const std::string& text, char* out, size_t outSize);

// dst = src with every tokenA replaced by replA and every tokenB by replB
// (tokenB wins where both start at one place; replacements are not searched
// again). 1 when the whole result fits dstSize, else 0 with dst empty.
int SubstituteTokens(const char* src, char* dst, size_t dstSize, const char* tokenA,
                     const char* tokenB, const char* replA, const char* replB);

// 1 when path matches pattern, token standing for a run of decimal digits
// (none in the middle, at least one at the end); bytes compare exactly.
int MatchNumbered(const char* path, const char* pattern, const char* token);

// 1 when name can stand as one file name on either system: not empty, not
// "." or "..", no '\\', '/' or ':', and not ending in a dot or a blank
// (Windows drops those, so two names would reach one file). 0 otherwise.
int IsPlainFileName(const char* name);

// out = path up to its last separator (empty when it has none, or only a
// leading one); returns the length. 0 with out empty when it doesn't fit.
size_t PathDirPart(const char* path, char* out, size_t outSize);

// The directory that holds path (PathDirPart's), with the root of the file
// system or of a drive kept whole ("/", "C:\"); a root's own is itself, and
// a bare name's the current directory, ".".
std::string DirectoryOfPath(const std::string& path);
