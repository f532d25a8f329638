#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/files.h"

// Buffered files, opened, read, written and closed through the table of
// platform calls (platform/platform_calls.h). Results
// are Win32 error numbers, 0 for success; on a failure errno holds the C
// runtime's number as well, which the archive messages print.
namespace os {

// An open file; closed by StreamClose, or by its owner's destructor.
struct Stream;

// Opens path with fopen's mode letters ("r", "w", "a", "rb", "wb", "ab",
// "r+b"; without "b" lines end in CR LF on Windows); fills *stream, or leaves
// it null and returns the error.
uint32_t StreamOpen(const char* path, const char* mode, Stream** stream);

// A stream over the process's standard input, read as it comes (no line-end
// translation); closing it leaves standard input open.
uint32_t StreamOpenStandardInput(Stream** stream);

// The bytes that a line feed written in text mode becomes in the file: "\r\n"
// on Windows, "\n" elsewhere.
const char* TextLineEnd();

// Reads up to size bytes; *got receives how many. Fewer than size at the end
// of the file is no error; a read error is one, whatever was read before it.
uint32_t StreamRead(Stream* stream, void* buffer, size_t size, size_t* got);

// Writes all size bytes, or fails.
uint32_t StreamWrite(Stream* stream, const void* data, size_t size);

// Moves to offset from the start.
uint32_t StreamSeek(Stream* stream, int64_t offset);

// The current offset from the start, or -1.
int64_t StreamTell(Stream* stream);

// Hands buffered data to the system; with durable, also waits until it is on
// stable storage (fsync, FlushFileBuffers).
uint32_t StreamFlush(Stream* stream, bool durable);

// Closes the stream; the error a final write-out met, else 0. Always frees it.
uint32_t StreamClose(Stream* stream);

// Gives the file open on stream the owner and mode (Windows: attributes) of
// status, and with withTime its modification time, through the open file,
// never by name; data written so far is flushed first. 0 or the error.
uint32_t StreamSetAccess(Stream* stream, const FileStatus& status, bool withTime);

// Opens path as a stream for appending text lines, for a log that lies where
// others may write: never through a link (a symbolic link, a reparse point)
// and only when it is a regular file, made 0640 when missing. 0 or the
// error, ERROR_NOT_A_FILE for a link or no regular file.
uint32_t StreamOpenLog(const char* path, Stream** stream);

// A stream that takes what is written to it nowhere and reads as empty, named
// path; it counts its position as if it wrote. Always succeeds.
uint32_t StreamOpenSink(const char* path, Stream** stream);

// Owns a stream and closes it.
struct StreamCloser {
  void operator()(Stream* stream) const { StreamClose(stream); }
};
using StreamHandle = std::unique_ptr<Stream, StreamCloser>;

// Opens path into *handle; 0 or the error.
uint32_t StreamOpen(const char* path, const char* mode, StreamHandle* handle);

}  // namespace os
