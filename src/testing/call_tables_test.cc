// Every table of platform calls has every entry set, on both targets: an OS
// half that lacks a call, or a wrapper that drops one, would otherwise leave
// a null pointer that fails on one target only, at its first use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_calls.h"
#include "platform/preview_calls.h"
#include "testing/fault_calls.h"

namespace {

// One entry of a table against the same entry of the table it wraps.
struct Entry {
  const char* name;
  bool set;
  bool wrapped;  // differs from the wrapped table's entry
};

std::vector<Entry> EntriesOf(const os::PlatformCalls& table, const os::PlatformCalls& inner) {
  std::vector<Entry> entries;
#define PLATFORM_CALL(name, ...) \
  entries.push_back({#name, table.name != nullptr, table.name != inner.name});
#include "platform/calls.def"
  return entries;
}

// The names of the rows for which keep(effect, fault) holds.
std::vector<std::string> RowsWhere(bool (*keep)(const std::string& effect,
                                                const std::string& fault)) {
  std::vector<std::string> names;
#define PLATFORM_CALL(name, result, params, args, effect, fault, ...) \
  if (keep(#effect, #fault)) names.push_back(#name);
#include "platform/calls.def"
  return names;
}

std::vector<std::string> Wrapped(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries) {
    if (entry.wrapped) names.push_back(entry.name);
  }
  return names;
}

void ExpectAllSet(const std::vector<Entry>& entries, const char* table) {
  for (const Entry& entry : entries) EXPECT_TRUE(entry.set) << table << " lacks " << entry.name;
}

TEST(CallTables, TheSystemsTableHasEveryCall) {
  ExpectAllSet(EntriesOf(os::SystemCalls(), os::SystemCalls()), "the system's table");
}

TEST(CallTables, TheFaultWrapperWrapsExactlyTheFaultedCalls) {
  const os::PlatformCalls& inner = os::Calls();
  os::ScopedFaultCalls fault;
  std::vector<Entry> entries = EntriesOf(os::Calls(), inner);
  ExpectAllSet(entries, "the fault wrapper");
  EXPECT_EQ(Wrapped(entries),
            RowsWhere([](const std::string&, const std::string& fault) { return fault != "OUT"; }));
}

// A change that the loops never fail is a failure path nobody has tried.
TEST(CallTables, EveryChangeCanBeFaulted) {
  EXPECT_EQ(RowsWhere([](const std::string& effect, const std::string& fault) {
              return effect.rfind("CHANGE", 0) == 0 && fault == "OUT";
            }),
            std::vector<std::string>{});
}

TEST(CallTables, ThePreviewWrapsExactlyTheChanges) {
  const os::PlatformCalls* previous = os::UsePreviewCalls();
  std::vector<Entry> entries = EntriesOf(os::Calls(), *previous);
  os::UseCalls(previous);
  ExpectAllSet(entries, "the preview");
  EXPECT_EQ(Wrapped(entries), RowsWhere([](const std::string& effect, const std::string&) {
              return effect == "CHANGE" || effect == "CHANGE_FORESEEN";
            }));
}

}  // namespace
