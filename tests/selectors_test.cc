// What selects the bundles and the manifest of a removal: an empty pattern
// never goes wide, and a product that is not registered is named when the
// manifest of the current directory is used instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"

namespace {

using support::Describe;
using support::Installation;
using support::RunResult;

// -R "", -R "$UNSET" and a bare -R at the end all give the empty text, which
// every name contains: refused before anything happens, previews too.
TEST(Selectors, AnEmptyPatternIsRefusedBeforeAnythingHappens) {
  const std::vector<std::string> cases[] = {
      {"-R", ""},
      {"-r", "FIX_7", "-R"},
      {"-R", "", "-n"},
      {"-e", "-R", ""},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Installation inst("selectors");
    support::LaySample(&inst);
    std::string result = support::JoinPath(inst.root(), "result.json");
    support::TreeSnapshot before = inst.Snapshot();
    std::vector<std::string> all = {"-j", result};
    all.insert(all.end(), args.begin(), args.end());
    RunResult run = inst.Run(all);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.out.find("Option -R needs a pattern"), std::string::npos) << run.out;
    EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
    EXPECT_FALSE(support::FileExists(inst.logPath()));
    EXPECT_NE(support::ReadText(result).find("\"outcome\": \"usage_error\""), std::string::npos);
  }
}

// -p names a product the registry does not know: the manifest of the current
// directory is still used, and the console, the log and the result say so.
TEST(Selectors, AnUnregisteredProductIsNamedWhenTheFallbackIsUsed) {
  Installation inst("selectors-product");
  support::LaySample(&inst);
  std::string result = support::JoinPath(inst.root(), "result.json");
  RunResult run = inst.Run({"-p", "NoSuch", "-r", "FIX_7", "-j", result});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  std::string manifest;
  ASSERT_EQ(os::AbsolutePath(inst.manifestPath().c_str(), &manifest), 0u);
  const std::string line = "Product `NoSuch' is not registered; using the manifest `" + manifest +
                           "' found from the current directory.\n";
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  EXPECT_NE(inst.Log().find(line), std::string::npos) << inst.Log();
  std::string document = support::ReadText(result);
  EXPECT_NE(document.find("\"product\": \"NoSuch\""), std::string::npos) << document;
  EXPECT_NE(document.find("\"manifest_used\": "), std::string::npos) << document;
  // Without -p nothing is said.
  support::LaySample(&inst);
  RunResult plain = inst.Run({"-r", "FIX_7", "-j", result});
  EXPECT_EQ(plain.out.find("is not registered"), std::string::npos) << plain.out;
  EXPECT_NE(support::ReadText(result).find("\"product_not_found\": null"), std::string::npos);
}

}  // namespace
