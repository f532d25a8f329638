#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "product.h"

// Measuring the tool and the floor in one run, interleaved: each round runs
// every subject once, in order, so that a change in the machine's load falls
// on all of them alike.

// The programs of one target and how they are started.
struct Target {
  PathForm form = PathForm::kLinux;
  std::filesystem::path quorvel, floor;
  std::vector<std::string> launcher;  // put before each program: cmake/wine-run for Windows
  // Put before the tool on a console instead: Wine itself, with no pipe of
  // the launcher's between the program and the terminal.
  std::vector<std::string> consoleLauncher;
};

// One thing measured: the tool, or the floor with its options.
struct Subject {
  std::string label;
  bool tool = false;
  std::string cpus;  // a taskset -c list; empty: every core
  std::vector<std::string> floorOptions;
  std::filesystem::path quorvel;  // the tool's program when not the target's (an earlier build)
  bool console = false;  // the tool with a pseudo-terminal of 80 columns for its streams
};

// One run of a subject and the load average just before it.
struct Measurement {
  Usage usage;
  double load = 0;
  // The tool's: seconds from its end until its lock is free, while the
  // child it left deletes what the commit no longer needs.
  double after = 0;
};

// Runs each subject repeat times on a fresh copy of product each time,
// interleaved; (*results)[subject][round]. False at the first run that
// failed.
bool MeasureInterleaved(const Product& product, const Target& target,
                        const std::vector<Subject>& subjects, int repeat,
                        std::vector<std::vector<Measurement>>* results);

// quorvel removing the patch from product, its install log beside it.
std::vector<std::string> QuorvelCommand(const Product& product, const Target& target);
