/*
 * Ties each option letter to the Settings field it fills, so that parsing and the usage text share
 * one list. ParseOptions finds a row with FindOption and writes through its member pointer, while
 * PrintUsage walks the rows in order and skips those without help text.
 */
#include "front/option_table.h"

// The kind must agree with the pointer that is set: ParseOptions follows number or text by kind
// alone, without a null check. Only OPTION_NUMBER rows have their range checked, both ends
// included, so `!' takes 1000 and refuses 1001.
const OptionSpec OPTION_TABLE[] = {
    {'e', OPTION_FLAG, 0, 0, "Remove everything (all patches then base product)",
     &RunSettings::RemoveEverything, nullptr},
    {'f', OPTION_FLAG, 0, 0, "Forcefully removes the patch (ignores missing backup files)",
     &RunSettings::Force, nullptr},
    {'g', OPTION_STRING, 0, 0, "Override uninstall log location", nullptr, &RunSettings::LogPath},
    {'h', OPTION_FLAG, 0, 0, "Show this command line help", &RunSettings::ShowHelp, nullptr},
    {'l', OPTION_STRING, 0, 0, "List patches installed whose names match <str>", nullptr,
     &RunSettings::ListFilter},
    {'m', OPTION_STRING, 0, 0, "Manifest path (only required if autodetection fails)", nullptr,
     &RunSettings::ManifestPath},
    {'p', OPTION_STRING, 0, 0, "Product name (used to discover the manifest path)", nullptr,
     &RunSettings::ProductName},
    {'r', OPTION_STRING, 0, 0, "Remove a bundle (patch or base)", nullptr,
     &RunSettings::BundleToRemove},
    {'R', OPTION_STRING, 0, 0, "Remove patches matching a substring (or * for all patches)",
     nullptr, &RunSettings::RemovePattern},
    {'v', OPTION_FLAG, 0, 0, "Display version information", &RunSettings::ShowVersion, nullptr},
    {'n', OPTION_FLAG, 0, 0, "Show what a removal would do; change nothing", &RunSettings::Preview,
     nullptr},
    {'j', OPTION_STRING, 0, 0, "Write the run's result as JSON to <file>", nullptr,
     &RunSettings::ResultPath, "<file>"},
    {'x', OPTION_FLAG, 0, 0, "Exit with installer codes (3010: committed, restart needed)",
     &RunSettings::InstallerExitCodes, nullptr},
    {'u', OPTION_FLAG, 0, 0, "Remove although other accounts can change the installation",
     &RunSettings::TakeRisk, nullptr},
    {'a', OPTION_FLAG, 0, 0, "Accept what an unfinished undo cannot put back; settle it",
     &RunSettings::AcceptLoss, nullptr},
    // Test hooks: make the extraction fault after so many members.
    {'!', OPTION_NUMBER, 0, 1000, nullptr, &RunSettings::SegvCountdown, nullptr},
    {'/', OPTION_NUMBER, 0, 1000, nullptr, &RunSettings::Div0Countdown, nullptr},
    {'T', OPTION_FLAG, 0, 0, nullptr, &RunSettings::DebugKeep, nullptr},
};

const size_t OPTION_COUNT = sizeof OPTION_TABLE / sizeof OPTION_TABLE[0];

const OptionSpec* FindOption(int letter) {
  // A lone dash arrives here as letter 0, the end of its text, and must match no row. Case counts:
  // `r' and `R' are different options.
  for (const OptionSpec& option : OPTION_TABLE)
    if (letter != '\0' && option.letter == letter) return &option;
  return nullptr;
}
