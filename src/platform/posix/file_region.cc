// Copying a region of one file into another inside the kernel: the bytes
// never reach this process's memory, which saves two copies of every byte.
#include "platform/file_region.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/c_file.h"

namespace os {

namespace system {

int64_t CopyFileRegionInSystem(Stream* fromStream, int64_t offset, Stream* toStream, int64_t size) {
  if (!fromStream || !toStream || offset < 0 || size <= 0) return 0;
  FILE* from = CFileOf(fromStream);
  FILE* to = CFileOf(toStream);
  if (!from || !to) return 0;  // a sink: the caller's own copy writes it nowhere
  if (fflush(to) != 0) return 0;
  int in = fileno(from), out = fileno(to);
  off_t inOffset = off_t(offset);
  int64_t copied = 0;
  while (copied < size) {
    size_t chunk = size_t(std::min<int64_t>(size - copied, int64_t(1) << 30));
    ssize_t n = copy_file_range(in, &inOffset, out, nullptr, chunk, 0);
    if (n <= 0) break;  // the end of from, or a copy the kernel can't make
    copied += n;
  }
  // The stream learns where its file now stands only when it is used again:
  // a restored member's stream is only closed.
  if (copied > 0) NoteCFileMoved(toStream);
  return copied;
}

}  // namespace system

}  // namespace os
