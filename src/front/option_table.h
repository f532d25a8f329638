#pragma once

#include <cstddef>

#include "front/run_settings.h"

enum { OPTION_FLAG = 0, OPTION_NUMBER = 1, OPTION_STRING = 2 };

// One row of the option table: the letter after the dash, what kind of value
// it takes, the accepted range of a number, the usage text (null: hidden),
// the field of RunSettings it sets (number for flags and numbers, text for
// strings; the other is null), and the usage's name for its value when it is
// not the kind's own.
struct OptionSpec {
  int letter;
  int kind;
  int minimum;
  int maximum;
  const char* help;
  int RunSettings::*number;
  const char* RunSettings::*text;
  const char* value = nullptr;
};

// The options, in the order the usage shows them.
extern const OptionSpec OPTION_TABLE[];
extern const size_t OPTION_COUNT;

// The row of a letter, or null when no option has it.
const OptionSpec* FindOption(int letter);
