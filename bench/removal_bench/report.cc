/*
 * Turns the raw rounds of each subject into medians and prints them as a table and as ratios.
 * Summarize reduces one subject's rounds, and both printing functions build on it. Subjects and
 * ratios refer to results by index, so results must keep the order of the subjects it was measured
 * from.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  // Sorted 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5, so one slow round hardly moves the figure.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Summary Summarize(const std::vector<Measurement>& rounds) {
  std::vector<double> seconds, cpu, peak, load, after;
  for (const Measurement& m : rounds) {
    after.push_back(m.after);
    seconds.push_back(m.usage.seconds);
    cpu.push_back(m.usage.cpu);
    peak.push_back(m.usage.peakMb);
    load.push_back(m.load);
  }
  Summary summary;
  summary.seconds = Median(seconds);
  // Without rounds there is no element to dereference, hence the zero.
  summary.least = seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end());
  summary.most = seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end());
  summary.cpu = Median(cpu);
  summary.peakMb = Median(peak);
  summary.load = Median(load);
  summary.after = Median(after);
  return summary;
}

void PrintSubjects(const std::vector<Subject>& subjects,
                   const std::vector<std::vector<Measurement>>& results) {
  printf("  %-46s %8s %17s %7s %7s %5s %7s\n", "", "median s", "(least - most)", "cpu s",
         "peak MB", "load", "after s");
  for (size_t s = 0; s < subjects.size(); ++s) {
    Summary summary = Summarize(results[s]);
    printf("  %-46s %8.2f  (%6.2f - %6.2f) %7.2f %7.1f %5.1f", subjects[s].label.c_str(),
           summary.seconds, summary.least, summary.most, summary.cpu, summary.peakMb, summary.load);
    if (subjects[s].tool) printf(" %7.2f", summary.after);
    printf("\n");
  }
}

void PrintRatios(const std::vector<Ratio>& ratios,
                 const std::vector<std::vector<Measurement>>& results) {
  for (const Ratio& ratio : ratios) {
    const std::vector<Measurement>& over = results[ratio.over];
    const std::vector<Measurement>& under = results[ratio.under];
    std::vector<double> paired;
    for (size_t r = 0; r < over.size() && r < under.size(); ++r) {
      paired.push_back(over[r].usage.seconds / under[r].usage.seconds);
    }
    // The quotient of the medians, not the median of the paired ratios: rounds of 3, 6, 4 over 2,
    // 3, 4 seconds give 4 / 3 = 1.33, with a range of 1.00 - 2.00.
    double median = Summarize(over).seconds / Summarize(under).seconds;
    printf("  %-58s %6.2f  (rounds %.2f - %.2f)", ratio.label.c_str(), median,
           *std::min_element(paired.begin(), paired.end()),
           *std::max_element(paired.begin(), paired.end()));
    // The unrounded median is compared, so 1.504 against a goal of 1.5 prints as 1.50 and still
    // counts as missed.
    if (ratio.goal > 0)
      printf("  goal <= %.2g%s", ratio.goal, median <= ratio.goal ? "" : "  MISSED");
    printf("\n");
  }
}
