#pragma once

#include <cstddef>
#include <cstdint>

// A growable array of fixed-size elements; as text (element size 1) it always
// holds a NUL-terminated string whose length counts its characters.
struct StringBuffer {
  uint32_t elementSize;
  uint32_t capacity;  // elements the storage holds
  void* data;         // general-purpose allocator, or null
  uint32_t length;    // elements in use, a text's NUL not counted
};

// Sets the element size; capacity 0 and no storage. The length is left alone.
void StringBufferInit(StringBuffer* buffer, uint32_t elementSize);

// Resizes the storage to exactly count elements; 1, or 0 (storage unchanged)
// when memory runs out or the size does not fit.
int StringBufferReserve(StringBuffer* buffer, size_t count);

// Address of element index.
void* StringBufferAt(StringBuffer* buffer, uint32_t index);

// Frees the storage; data, capacity and element size become 0.
void StringBufferRelease(StringBuffer* buffer);

// Makes an empty text with 16 bytes reserved; 1, or 0 (no storage, empty
// text) when memory runs out.
int TextInit(StringBuffer* buffer);

// Copies text into the buffer, reserving exactly its length plus 2 bytes; 1,
// or 0 with the old text kept when memory runs out.
int TextSet(StringBuffer* buffer, const char* text);

// The text's first character; "" for a buffer without storage.
const char* TextGet(const StringBuffer* buffer);

// Releases the storage and sets the length to 0.
void TextFree(StringBuffer* buffer);
