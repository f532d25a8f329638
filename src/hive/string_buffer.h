#pragma once

#include <cstddef>
#include <cstdint>

// A growable array of fixed-size elements; as text (element size 1) it always
// holds a NUL-terminated string whose length counts its characters. A text
// may lie in storage that it does not own (capacity 0, data set): the hive
// keeps an entry's first texts in the entry's own block. Such storage is never
// resized or freed through the buffer; growing or setting the text gives it
// storage of its own.
struct StringBuffer {
  uint32_t elementSize;
  uint32_t capacity;  // elements of owned storage; 0 when none is owned
  void* data;         // general-purpose allocator, lent storage, or null
  uint32_t length;    // elements in use, a text's NUL not counted
};

// Sets the element size; capacity 0 and no storage. The length is left alone.
void StringBufferInit(StringBuffer* buffer, uint32_t elementSize);

// Resizes the storage to exactly count elements (lent storage: copies its
// length plus 1 elements, or fewer, into storage of its own); 1, or 0
// (storage unchanged) when memory runs out or the size does not fit.
int StringBufferReserve(StringBuffer* buffer, size_t count);

// Address of element index.
void* StringBufferAt(StringBuffer* buffer, uint32_t index);

// Frees owned storage, forgets lent storage; data, capacity and element size
// become 0.
void StringBufferRelease(StringBuffer* buffer);

// Makes an empty text with 16 bytes reserved; 1, or 0 (no storage, empty
// text) when memory runs out.
int TextInit(StringBuffer* buffer);

// Copies text into the buffer, reserving exactly its length plus 2 bytes; 1,
// or 0 with the old text kept when memory runs out.
int TextSet(StringBuffer* buffer, const char* text);

// Makes buffer the text of the length characters at text, which a NUL
// follows, in storage that the buffer does not own and that outlives it.
void TextLend(StringBuffer* buffer, char* text, uint32_t length);

// The text's first character; "" for a buffer without storage.
const char* TextGet(const StringBuffer* buffer);

// Releases (or forgets) the storage and sets the length to 0.
void TextFree(StringBuffer* buffer);
