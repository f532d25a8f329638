/*
 * Keeps the single extraction state that callers share by reference.
 */
#include "archive/extraction_state.h"

ExtractionState& SharedExtraction() {
  // Built on the first call, even from another static's initializer.
  static ExtractionState state;
  return state;
}
