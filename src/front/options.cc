#include "front/options.h"

#include <cstdio>
#include <cstdlib>

#include "front/option_table.h"
#include "front/run_result.h"
#include "front/run_settings.h"
#include "platform/system_log.h"

namespace {

// Reads a number option's value: a signed decimal with leading blanks, any
// characters after the digits ignored. 1 when stored, 0 after a message.
int SetNumber(const OptionSpec& option, const char* value) {
  char* end = nullptr;
  long long number = strtoll(value, &end, 10);
  if (end == value) {
    RunResultUsageError();
    printf("Invalid value \"%s\"\n", value);
    return 0;
  }
  // strtoll saturates, so a number too large for any int is out of range too.
  if (number < option.minimum || number > option.maximum) {
    RunResultUsageError();
    printf("Value %s out of range (%d..%d)\n", value, option.minimum, option.maximum);
    return 0;
  }
  Settings.*option.number = static_cast<int>(number);
  return 1;
}

// The value of a string or number option: the rest of the argument, else the
// next argument (consumed whatever it is), else the empty text.
const char* TakeValue(int count, char** arguments, int* index) {
  const char* rest = arguments[*index] + 2;
  if (*rest != '\0') return rest;
  if (*index + 1 < count) return arguments[++*index];
  return "";
}

// A second -r would silently replace the first, and only the last bundle
// would go; a second -j would leave a script waiting on a file never
// written. Both are refused before anything happens. 1 when value may be set.
int SetOnce(const OptionSpec& option, const char* value) {
  if (option.letter != 'r' && option.letter != 'j') return 1;
  const char* before = Settings.*option.text;
  if (before == nullptr) return 1;
  RunResultUsageError();
  printf("Option -%c given twice (`%s' and `%s'); ", option.letter, before, value);
  printf(option.letter == 'r' ? "remove several patches with -R, or one run each.\n"
                              : "one run writes one result.\n");
  return 0;
}

// Refuses what the options' values can't mean; 1 when they are sound.
int CheckValues() {
  // The empty text is part of every name: -R "" (or -R "$UNSET", or a bare
  // -R at the end of the line) would remove every patch without saying so.
  if (Settings.RemovePattern && *Settings.RemovePattern == '\0') {
    RunResultUsageError();
    printf(
        "Option -R needs a pattern: an empty one would select every patch; "
        "give * for all patches.\n");
    return 0;
  }
  if (Settings.InstallerExitCodes && !os::ExitCodesHave32Bits()) {
    Settings.InstallerExitCodes = 0;  // refused: the run ends with the tool's own code
    RunResultUsageError();
    printf(
        "Option -x is not available here: an exit status has 8 bits on this system, too few "
        "for codes such as 3010; read the outcome of the -j result instead.\n");
    return 0;
  }
  return 1;
}

}  // namespace

const char* QuorvelVersionText() {
  static char text[80];
  if (!*text) {
    snprintf(text, sizeof text, "rev.%d / %s %s build %s", QUORVEL_REVISION, "Velkaran", "2.0.10",
             "201107072231");
  }
  return text;
}

void PrintBanner() {
  printf("Quorvel %s\n%s\n", QuorvelVersionText(),
         "Removes patches, and on request the base product, of Velkaran installations.");
}

void PrintUsage(const char* programName) {
  printf("\nUsage: %s <options>\nOptions:\n", programName);
  for (size_t i = 0; i < OPTION_COUNT; ++i) {
    const OptionSpec& option = OPTION_TABLE[i];
    if (!option.help) continue;
    const char* placeholder = option.value                   ? option.value
                              : option.kind == OPTION_NUMBER ? "<num>"
                              : option.kind == OPTION_STRING ? "<str>"
                                                             : "";
    printf("    -%c %-7s%s", option.letter, placeholder, option.help);
    if (option.kind == OPTION_NUMBER)
      printf(" (%d..%d)\n", option.minimum, option.maximum);
    else
      printf("\n");
  }
}

int ParseOptions(int count, char** arguments) {
  int result = 1;
  for (int i = 1; i < count; ++i) {
    const char* argument = arguments[i];
    const OptionSpec* option = argument[0] == '-' ? FindOption(argument[1]) : nullptr;
    if (!option) {
      RunResultUsageError();
      printf("Invalid parameter: %s\n", argument);
      result = 0;
      Settings.ShowHelp = 1;
      break;
    }
    if (option->kind == OPTION_FLAG) {
      Settings.*option->number = 1;
      continue;
    }
    const char* value = TakeValue(count, arguments, &i);
    if (option->kind == OPTION_STRING && !SetOnce(*option, value)) return 0;
    if (option->kind == OPTION_STRING)
      Settings.*option->text = value;
    else if (!SetNumber(*option, value))
      result = 0;
  }
  if (result && !Settings.ShowHelp && !Settings.ShowVersion && !CheckValues()) return 0;
  if (Settings.ShowHelp) Settings.ShowVersion = 1;
  if (Settings.ShowVersion) {
    result = 0;
    PrintBanner();
  }
  if (Settings.ShowHelp) {
    PrintUsage(count > 0 && arguments[0] ? arguments[0] : "");
    result = 0;
  }
  return result;
}
