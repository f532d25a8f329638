#pragma once

#include <cstddef>
#include <string>

namespace support {

// size characters of words that bzip2 compresses well, the same for the same
// seed: a 900 kB bzip2 block holds a few megabytes of it, so a long text
// spans several blocks.
std::string CompressibleText(size_t size, unsigned seed);

}  // namespace support
