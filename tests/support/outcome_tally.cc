/*
 * Sorts the runs of a fault loop into counted outcomes and groups the bad ones into classes. Add
 * takes one run at a time and counts it; for a bad one it also builds a class name from the
 * verdict, the operation, the area of the path and the kinds of damage. The baseline's damage keys
 * are worked out once, in the constructor, and left out of each run's shape. Report only formats
 * what Add has gathered, so it can be called at any point.
 */
#include "support/outcome_tally.h"

#include <set>
#include <sstream>
namespace support {

namespace {

// path's part after "<root>/dir/", or null when it is not below that.
const char* Below(const std::string& path, const char* dir) {
  std::string head = "<root>/" + std::string(dir) + "/";
  // The path must be longer than the head: "<root>/product/" itself gives null. The check also
  // keeps path[i] below in range.
  if (path.size() <= head.size()) return nullptr;
  for (size_t i = 0; i < head.size(); ++i) {
    char c = path[i] == '\\' ? '/' : path[i];
    if (c != head[i]) return nullptr;
  }
  // The result points into path's own buffer, so it holds only while that string lives unchanged.
  return path.c_str() + head.size();
}

std::string LastSegment(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each difference line as its kind and entry ("missing: inst/a",
// "differs (mode): inst/b", "uninstall key"), without the details that vary
// from run to run.
std::set<std::string> DamageKeys(const std::string& difference) {
  std::set<std::string> keys;
  std::istringstream lines(difference);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    std::string kind = line.substr(0, colon);
    bool entryLine = kind == "missing" || kind == "unexpected" || kind.rfind("differs", 0) == 0;
    // A line with no colon, or of another kind, has no entry to name: the text before its colon,
    // or the whole line, becomes the key.
    if (colon == std::string::npos || !entryLine) {
      keys.insert(kind);
      continue;
    }
    size_t start = line.find_first_not_of(' ', colon + 1);
    // The entry ends at the next space or colon, which cuts off the details: "differs (mode):
    // inst/b: 1 2" becomes "differs (mode): inst/b".
    size_t end = line.find_first_of(" :", start);
    keys.insert(kind + ": " + line.substr(start, end - start));
  }
  return keys;
}

// The kinds of damage beyond the baseline's ("missing; differs (mode)").
std::string Shape(const std::string& difference, const std::set<std::string>& baseline) {
  std::set<std::string> kinds;
  // The baseline is matched by kind and entry together, so "missing: inst/a" in it does not hide
  // "missing: inst/b". Only then is the entry dropped, and the set merges equal kinds.
  for (const std::string& key : DamageKeys(difference))
    if (!baseline.count(key)) kinds.insert(key.substr(0, key.find(':')));
  std::string shape;
  for (const std::string& kind : kinds) shape += (shape.empty() ? "" : "; ") + kind;
  if (shape.empty()) return baseline.empty() ? "-" : "only the fault-free run's own damage";
  return shape;
}

std::string FirstLines(const std::string& text, int count) {
  std::istringstream lines(text);
  std::string line, out;
  for (int i = 0; i < count && std::getline(lines, line); ++i) out += "      " + line + "\n";
  // One read past the limit tells whether anything was cut off.
  if (std::getline(lines, line)) out += "      ...\n";
  return out;
}

// Which part of the journal a path inside it names.
std::string JournalArea(const std::string& name, const std::string& path) {
  if (name == "journal" || name.rfind(".manifest.hive.journal.", 0) == 0) return "journal directory";
  // For a path below tmp the caller passes only the rest, so a root that has "journal" in its name
  // cannot mislead this test.
  if (path.find("journal") == std::string::npos) return "temporary directory";
  static const std::set<std::string> lists = {"LOG", "RECORDS", "NEWFILES", "NEWDIRS"};
  if (lists.count(name) || name.rfind("KEY", 0) == 0) return "journal " + name;
  return "journal backup";
}

}  // namespace

OutcomeTally::OutcomeTally(const std::string& baseline) : baseline_(DamageKeys(baseline)) {}

std::string OutcomeTally::Area(const FaultCase& run) const {
  if (run.operation.rfind("reg", 0) == 0) return "registry";
  const std::string& path = run.path;
  std::string name = LastSegment(path);
  // The order matters: journal and lock names also begin with ".manifest.hive", so the manifest
  // test has to come after both.
  if (path.find(".manifest.hive.journal.") != std::string::npos) return JournalArea(name, path);
  if (name == ".manifest.hive.lock") return "lock record";
  if (name.rfind(".manifest.hive", 0) == 0) return "manifest";
  if (Below(path, "product"))
    return path.find(".bak") != std::string::npos ? "backup archive" : "installation file";
  if (const char* rest = Below(path, "tmp")) return JournalArea(name, rest);
  if (name == "registry.hive" || name == "pending-operations") return name;
  return path.empty() ? "no path" : "other file";
}

void OutcomeTally::Add(const std::string& kind, int exitCode, const std::string& verdict,
                       const FaultCase& run, const std::string& note) {
  // This text is the map key, so runs that differ in exit code or note are counted apart, as in
  // "ok  exit 0" and "BAD exit 1".
  std::string outcome = (verdict.empty() ? "ok  " : "BAD ") + std::string("exit ") +
                        std::to_string(exitCode) + note;
  ++counts_[kind][outcome];
  if (verdict.empty()) return;
  ++bad_;
  std::string name = verdict + " | " + run.operation + " of " + Area(run) + " | " +
                     Shape(run.difference, baseline_);
  // Only the first run of a class is stored; for later ones emplace leaves the entry alone. The
  // count starts at 0 because the next line adds this run in both cases.
  auto [it, added] = classes_.emplace(name, std::make_pair(0, run));
  ++it->second.first;
  std::string first = run.difference.substr(0, run.difference.find('\n'));
  badRuns_ += "  N=" + std::to_string(run.number) + " " + run.kind + " exit " +
              std::to_string(exitCode) + ": " + run.operation + " " + run.path + " | " + verdict +
              " | " + first.substr(0, 160) + "\n";
}

std::string OutcomeTally::Report() const {
  std::ostringstream out;
  out << "outcomes per error kind:\n";
  for (const auto& [kind, outcomes] : counts_) {
    out << "  " << kind << ":";
    for (const auto& [outcome, runs] : outcomes) out << "  [" << outcome << "] " << runs;
    out << "\n";
  }
  out << classes_.size() << " classes of bad outcome (" << bad_ << " runs):\n";
  for (const auto& [name, entry] : classes_) {
    const FaultCase& run = entry.second;
    out << "  " << entry.first << "x  " << name << "\n"
        << "    e.g. N=" << run.number << " " << run.kind << ": " << run.operation << " "
        << run.path << "\n"
        << FirstLines(run.difference, 8);
  }
  out << "every bad run (N, kind, exit, call, verdict, first difference):\n" << badRuns_;
  return out.str();
}

}  // namespace support
