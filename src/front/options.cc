#include "front/options.h"

#include <cstdio>
#include <cstdlib>

#include "front/option_table.h"
#include "front/run_settings.h"

namespace {

// Reads a number option's value: a signed decimal with leading blanks, any
// characters after the digits ignored. 1 when stored, 0 after a message.
int SetNumber(const OptionSpec& option, const char* value) {
  char* end = nullptr;
  long long number = strtoll(value, &end, 10);
  if (end == value) {
    printf("Invalid value \"%s\"\n", value);
    return 0;
  }
  // strtoll saturates, so a number too large for any int is out of range too.
  if (number < option.minimum || number > option.maximum) {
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

}  // namespace

void PrintBanner() {
  printf("Quorvel rev.%d / %s %s build %s\n%s\n", QUORVEL_REVISION, "Velkaran", "2.0.10",
         "201107072231",
         "Removes patches, and on request the base product, of Velkaran installations.");
}

void PrintUsage(const char* programName) {
  printf("\nUsage: %s <options>\nOptions:\n", programName);
  for (size_t i = 0; i < OPTION_COUNT; ++i) {
    const OptionSpec& option = OPTION_TABLE[i];
    if (!option.help) continue;
    const char* placeholder = option.kind == OPTION_NUMBER   ? "<num>"
                              : option.kind == OPTION_STRING ? "<str>"
                                                             : "";
    printf("    -%c %-7s%s", option.letter, placeholder, option.help);
    if (option.kind == OPTION_NUMBER) printf(" (%d..%d)\n", option.minimum, option.maximum);
    else printf("\n");
  }
}

int ParseOptions(int count, char** arguments) {
  int result = 1;
  for (int i = 1; i < count; ++i) {
    const char* argument = arguments[i];
    const OptionSpec* option = argument[0] == '-' ? FindOption(argument[1]) : nullptr;
    if (!option) {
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
    if (option->kind == OPTION_STRING) Settings.*option->text = value;
    else if (!SetNumber(*option, value)) result = 0;
  }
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
