#pragma once

#include <string>
#include <vector>

#include "interleaved_runs.h"

// What the rounds of one subject come to, and the ratios between subjects.

// The middle of values (the mean of the two middle ones for an even count).
double Median(std::vector<double> values);

// One subject's rounds: medians, and the least and most wall time.
struct Summary {
  double seconds = 0, least = 0, most = 0, cpu = 0, peakMb = 0, load = 0, after = 0;
};

Summary Summarize(const std::vector<Measurement>& rounds);

// Prints the header of the subjects' table, then one row per subject.
void PrintSubjects(const std::vector<Subject>& subjects,
                   const std::vector<std::vector<Measurement>>& results);

// A ratio of two subjects' wall times and the most it should be (0: none).
struct Ratio {
  std::string label;
  size_t over, under;  // subject indexes
  double goal;
};

// Prints each ratio: that of the medians, then the range of the rounds' own
// ratios (each round's runs were next to each other).
void PrintRatios(const std::vector<Ratio>& ratios,
                 const std::vector<std::vector<Measurement>>& results);
