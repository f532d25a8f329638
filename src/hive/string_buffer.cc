#include "hive/string_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Storage that a buffer holds without owning it has capacity 0.
bool Owns(const StringBuffer* buffer) { return buffer->capacity != 0; }

// Gives a buffer of lent storage bytes of its own, holding what fits of the
// length plus 1 elements it held.
int OwnStorage(StringBuffer* buffer, size_t count, size_t bytes) {
  void* data = malloc(bytes);
  if (!data) return 0;
  size_t held = (size_t{buffer->length} + 1) * buffer->elementSize;
  memcpy(data, buffer->data, held < bytes ? held : bytes);
  buffer->data = data;
  buffer->capacity = static_cast<uint32_t>(count);
  return 1;
}

}  // namespace

void StringBufferInit(StringBuffer* buffer, uint32_t elementSize) {
  buffer->elementSize = elementSize;
  buffer->capacity = 0;
  buffer->data = nullptr;
}

int StringBufferReserve(StringBuffer* buffer, size_t count) {
  if (count > UINT32_MAX || (buffer->elementSize && count > SIZE_MAX / buffer->elementSize))
    return 0;
  size_t bytes = count * buffer->elementSize;
  if (bytes == 0) {
    // realloc of 0 bytes may or may not free; say exactly what happens.
    if (Owns(buffer)) free(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
    return 1;
  }
  if (!Owns(buffer) && buffer->data) return OwnStorage(buffer, count, bytes);
  void* data = realloc(buffer->data, bytes);
  if (!data) return 0;
  buffer->data = data;
  buffer->capacity = static_cast<uint32_t>(count);
  return 1;
}

void* StringBufferAt(StringBuffer* buffer, uint32_t index) {
  return static_cast<unsigned char*>(buffer->data) + size_t{index} * buffer->elementSize;
}

void StringBufferRelease(StringBuffer* buffer) {
  if (Owns(buffer)) free(buffer->data);
  buffer->data = nullptr;
  buffer->capacity = 0;
  buffer->elementSize = 0;
}

int TextInit(StringBuffer* buffer) {
  StringBufferInit(buffer, 1);
  buffer->length = 0;
  if (!StringBufferReserve(buffer, 16)) return 0;
  static_cast<char*>(buffer->data)[0] = '\0';
  return 1;
}

int TextSet(StringBuffer* buffer, const char* text) {
  size_t length = strlen(text);
  if (length > UINT32_MAX - 2) return 0;
  const char* data = static_cast<const char*>(buffer->data);
  if (data && text >= data && text < data + buffer->capacity) {
    // The text lives in this buffer, which a reallocation could move away
    // from under it: copy into fresh storage first.
    char* fresh = static_cast<char*>(malloc(length + 2));
    if (!fresh) return 0;
    memcpy(fresh, text, length + 1);
    free(buffer->data);
    buffer->data = fresh;
    buffer->capacity = static_cast<uint32_t>(length + 2);
  } else {
    if (buffer->elementSize == 0) buffer->elementSize = 1;
    if (!StringBufferReserve(buffer, length + 2)) return 0;
    memcpy(buffer->data, text, length + 1);
  }
  buffer->length = static_cast<uint32_t>(length);
  return 1;
}

void TextLend(StringBuffer* buffer, char* text, uint32_t length) {
  buffer->elementSize = 1;
  buffer->capacity = 0;
  buffer->data = text;
  buffer->length = length;
}

const char* TextGet(const StringBuffer* buffer) {
  return buffer->data ? static_cast<const char*>(buffer->data) : "";
}

void TextFree(StringBuffer* buffer) {
  StringBufferRelease(buffer);
  buffer->length = 0;
}
