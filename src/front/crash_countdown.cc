#include "front/crash_countdown.h"

#include <csignal>
#include <cstdio>

#include "archive/extraction.h"
#include "front/run_settings.h"

namespace {

// Counts an extraction down; raises the signal, after a line naming it and
// the extraction's number, when the countdown reaches zero.
void CountDown(int* countdown, const char* kind, int extraction, int signal) {
  if (*countdown == 0 || --*countdown != 0) return;
  printf("Crash with %s %d\n", kind, extraction);
  fflush(stdout);
  raise(signal);
}

void CountDownToCrash() {
  static int extractions = 0;
  extractions++;
  CountDown(&Settings.SegvCountdown, "segv", extractions, SIGSEGV);
  CountDown(&Settings.Div0Countdown, "div0", extractions, SIGFPE);
}

}  // namespace

void InstallCrashCountdown() { ExtractionOnStart(CountDownToCrash); }
