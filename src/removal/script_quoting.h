#pragma once

#include <string>
#include <utility>
#include <vector>

// Putting a directory into a script's command line so that it stays the one
// argument it was written as, whatever it holds: blanks, quotes, a shell's
// metacharacters. The line is split by the rules Windows programs apply (on
// both systems), and a command interpreter started with /c or /k parses the
// rest of it once more by its own rules.

// A token of a command line and the text that stands for it.
using ScriptToken = std::pair<std::string, std::string>;

// Replaces every occurrence of the tokens in command, left to right, with
// its text quoted so that the word holding it splits as one argument (the
// program's name included, and, after cmd's /c or /k, as cmd reads it).
// True with the line in *line; false with *problem saying why a text can't
// be passed there as one argument (a quote in a program's name, a `%' or
// `!' that cmd would expand).
bool QuoteTokens(const std::string& command, const std::vector<ScriptToken>& tokens,
                 std::string* line, std::string* problem);

// Where the program's name ends in command: after its closing quote when it
// starts with one, else at the first blank.
size_t ProgramNameEnd(const std::string& command);
