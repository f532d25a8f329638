#include "log/run_report.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace {

std::mutex reportLock;
RunReport report;
// The component that file reports go to; -1 between components.
long current = -1;
std::string currentBundle;
// The current component's deleted and written paths, for lookups that stay
// quick in a component of many thousand files.
std::unordered_set<std::string> deletedNow, writtenNow;
bool keepNames = true;

// The caller must hold reportLock. The pointer leads into the vector, so it is good only until the
// next component is added.
ReportedComponent* Current() {
  return current < 0 ? nullptr : &report.components[static_cast<size_t>(current)];
}

bool Holds(const std::vector<std::string>& list, const std::string& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

void AddOnce(std::vector<std::string>* list, const std::string& item) {
  if (!Holds(*list, item)) list->push_back(item);
}

}  // namespace

void ReportKeepFileNames(bool keep) {
  std::lock_guard<std::mutex> hold(reportLock);
  keepNames = keep;
}

RunReport RunReportSnapshot() {
  std::lock_guard<std::mutex> hold(reportLock);
  return report;
}

// Gives up after 50 tries with 10 ms pauses, about half a second, so the caller does not hang on a
// lock that stays held; out is then an empty report.
bool RunReportTrySnapshot(RunReport* out) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (reportLock.try_lock()) {
      *out = report;
      reportLock.unlock();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *out = RunReport();
  return false;
}

void ReportBundleAsked(const char* bundle) {
  std::lock_guard<std::mutex> hold(reportLock);
  AddOnce(&report.bundlesAsked, bundle);
  currentBundle = bundle;
}

void ReportBundleNotInstalled(const char* bundle) {
  std::lock_guard<std::mutex> hold(reportLock);
  AddOnce(&report.bundlesNotInstalled, bundle);
}

void ReportTrustAccepted(const std::string& problem) {
  std::lock_guard<std::mutex> hold(reportLock);
  AddOnce(&report.trustAccepted, problem.c_str());
}

void ReportLossAccepted(const std::string& path) {
  std::lock_guard<std::mutex> hold(reportLock);
  AddOnce(&report.lossesAccepted, path.c_str());
}

void ReportBundleRemoved(const char* bundle) {
  std::lock_guard<std::mutex> hold(reportLock);
  AddOnce(&report.bundlesRemoved, bundle);
}

void ReportComponentBegin(const char* component, int from, int to) {
  std::lock_guard<std::mutex> hold(reportLock);
  ReportedComponent entry;
  entry.bundle = currentBundle;
  entry.name = component ? component : "";
  entry.fromRevision = from;
  entry.toRevision = to;
  report.components.push_back(entry);
  // An index stays valid when the vector grows and moves its elements; a pointer would not.
  current = static_cast<long>(report.components.size()) - 1;
  deletedNow.clear();
  writtenNow.clear();
}

void ReportFileDeleted(const std::string& path, uint64_t bytes) {
  std::lock_guard<std::mutex> hold(reportLock);
  ReportedComponent* component = Current();
  if (!component || !deletedNow.insert(path).second) return;
  component->deleted.push_back(path);
  component->deletedCount++;
  component->deletedBytes += bytes;
}

void ReportFileWritten(const std::string& path, bool wasThere) {
  std::lock_guard<std::mutex> hold(reportLock);
  ReportedComponent* component = Current();
  if (!component || !writtenNow.insert(path).second) return;
  if (wasThere || deletedNow.count(path)) {
    component->restored.push_back(path);
    component->restoredCount++;
  } else {
    component->added.push_back(path);
    component->addedCount++;
  }
}

void ReportArchiveUsed(const std::string& path, uint64_t bytes) {
  std::lock_guard<std::mutex> hold(reportLock);
  ReportedComponent* component = Current();
  if (!component || Holds(component->archives, path)) return;
  component->archives.push_back(path);
  component->archiveBytes += bytes;
}

void ReportComponentDropped() {
  std::lock_guard<std::mutex> hold(reportLock);
  if (ReportedComponent* component = Current()) component->dropped = true;
}

int ReportComponentEnd(bool failed) {
  std::lock_guard<std::mutex> hold(reportLock);
  ReportedComponent* component = Current();
  current = -1;
  if (!component) return 0;
  int count = 0;
  for (const std::string& path : component->deleted) {
    if ((!failed && !component->dropped) || writtenNow.count(path)) continue;
    const char* reason = component->dropped ? "no backup" : "restore failed";
    report.unrestored.push_back({path, component->name, reason});
    ++count;
  }
  if (!keepNames) {
    std::vector<std::string>().swap(component->deleted);
    std::vector<std::string>().swap(component->restored);
    std::vector<std::string>().swap(component->added);
  }
  return count;
}

void ReportScript(const char* component, const char* section, const char* command, int exitCode) {
  std::lock_guard<std::mutex> hold(reportLock);
  report.scripts.push_back(
      {component ? component : "", section ? section : "", command ? command : "", exitCode});
}

void ReportServiceStopped(const char* service) {
  std::lock_guard<std::mutex> hold(reportLock);
  AddOnce(&report.servicesStopped, service ? service : "");
}

void ReportServiceRestarted(const char* service) {
  std::lock_guard<std::mutex> hold(reportLock);
  AddOnce(&report.servicesRestarted, service ? service : "");
}

void ReportRestartOperation(const std::string& path, const char* to) {
  std::lock_guard<std::mutex> hold(reportLock);
  // A null or empty to stands for a deletion at the restart.
  bool rename = to && *to;
  report.restartOperations.push_back({rename ? "rename" : "delete", path, rename ? to : ""});
}

// Belongs to no component, and does not look for duplicates: a path reported twice counts twice in
// ReportUnrestoredCount.
void ReportUndoUnrestored(const std::string& path) {
  std::lock_guard<std::mutex> hold(reportLock);
  report.unrestored.push_back({path, "", "undo failed"});
}

size_t ReportUnrestoredCount() {
  std::lock_guard<std::mutex> hold(reportLock);
  return report.unrestored.size();
}
