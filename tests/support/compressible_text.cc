/*
 * Builds repeatable filler text: a linear congruential generator, started from the seed, picks
 * words until the size is reached.
 */
#include "support/compressible_text.h"

#include <cstdint>

namespace support {

std::string CompressibleText(size_t size, unsigned seed) {
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  std::string text;
  uint32_t x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat with short periods, so the word is chosen from the
    // upper half.
    text += words[(x >> 16) % 6];
  }
  text.resize(size);
  return text;
}

}  // namespace support
