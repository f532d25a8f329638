#pragma once

// Runs the program with its command line (the program's name first) and
// returns the process's exit code.
int QuorvelMain(int argc, char** argv);
