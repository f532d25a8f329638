#pragma once

// Reads every argument after the program's name (arguments[0]) into Settings,
// printing the messages, the banner and the usage to standard output.
// 1 to go on; 0 when the run must stop (help, version, or a bad argument).
int ParseOptions(int count, char** arguments);

// The version as the banner and the run's result give it.
const char* QuorvelVersionText();

// Prints the version banner.
void PrintBanner();

// Prints the usage of the visible options; programName as the command line
// gave it.
void PrintUsage(const char* programName);
