/*
 * Enters the program and returns its result as exit code.
 */
#include "front/entry.h"

int main(int argc, char** argv) { return QuorvelMain(argc, argv); }
