#include "front/run_settings.h"

// Zero-initialised as a static: every flag and number 0, every text absent.
RunSettings Settings;
