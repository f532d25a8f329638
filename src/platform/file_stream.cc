#include "platform/file_stream.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/c_file.h"

namespace os {

struct Stream {
  FILE* file;             // null for a sink: a stream that takes its data nowhere
  std::string path;       // the name it was opened with
  bool borrowed = false;  // standard input: never closed here
  int64_t offset = 0;     // a sink's position, as if it had been written
  bool moved = false;     // written by the system past the C runtime's position
};

namespace {

// The error of a failed C runtime call; EIO where it set no errno.
uint32_t Failed() {
  if (errno == 0) errno = EIO;
  return LastCFileError();
}

// A stream the system wrote to learns its place before it is used again;
// 0 or the error.
uint32_t Resync(Stream* stream) {
  if (!stream->moved) return 0;
  stream->moved = false;
  return ResyncCFile(stream->file);
}

}  // namespace

uint32_t StreamOpenSink(const char* path, Stream** stream) {
  *stream = new Stream{nullptr, path};
  return 0;
}

uint32_t StreamOpen(const char* path, const char* mode, StreamHandle* handle) {
  Stream* stream;
  uint32_t error = StreamOpen(path, mode, &stream);
  handle->reset(stream);
  return error;
}

namespace system {

uint32_t StreamOpen(const char* path, const char* mode, Stream** stream) {
  *stream = nullptr;
  errno = 0;
  FILE* file = OpenCFile(path, mode);
  if (!file) return Failed();
  *stream = new Stream{file, path};
  return 0;
}

uint32_t StreamOpenLog(const char* path, Stream** stream) {
  *stream = nullptr;
  uint32_t error = 0;
  FILE* file = OpenLogCFile(path, &error);
  if (!file) return error;
  *stream = new Stream{file, path};
  return 0;
}

uint32_t StreamOpenStandardInput(Stream** stream) {
  *stream = nullptr;
  UseBinaryInput();
  *stream = new Stream{stdin, "(standard input)", true};
  return 0;
}

uint32_t StreamRead(Stream* stream, void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!stream->file) return 0;
  errno = 0;
  *got = fread(buffer, 1, size, stream->file);
  return *got < size && ferror(stream->file) ? Failed() : 0;
}

uint32_t StreamWrite(Stream* stream, const void* data, size_t size) {
  if (!stream->file) {
    stream->offset += int64_t(size);
    return 0;
  }
  errno = 0;
  if (uint32_t error = Resync(stream)) return error;
  return fwrite(data, 1, size, stream->file) == size ? 0 : Failed();
}

uint32_t StreamSeek(Stream* stream, int64_t offset) {
  errno = 0;
  if (offset < 0) {
    errno = EINVAL;
    return LastCFileError();
  }
  if (!stream->file) {
    stream->offset = offset;
    return 0;
  }
  // A position set outright needs none learned first.
  stream->moved = false;
  return fseeko64(stream->file, offset, SEEK_SET) == 0 ? 0 : Failed();
}

int64_t StreamTell(Stream* stream) {
  if (!stream->file) return stream->offset;
  return Resync(stream) == 0 ? ftello64(stream->file) : -1;
}

uint32_t StreamFlush(Stream* stream, bool durable) {
  if (!stream->file) return 0;
  errno = 0;
  if (fflush(stream->file) != 0) return Failed();
  return durable ? SyncCFile(stream->file) : 0;
}

uint32_t StreamSetAccess(Stream* stream, const FileStatus& status, bool withTime) {
  if (!stream->file) return 0;
  errno = 0;
  if (fflush(stream->file) != 0) return Failed();
  return SetCFileAccess(stream->file, status, withTime);
}

uint32_t StreamClose(Stream* stream) {
  if (!stream) return 0;
  uint32_t error = 0;
  errno = 0;
  if (stream->file && !stream->borrowed && fclose(stream->file) != 0) error = Failed();
  delete stream;
  return error;
}

}  // namespace system

}  // namespace os

namespace os {

FILE* CFileOf(Stream* stream) { return stream->file; }

const char* PathOf(Stream* stream) { return stream->path.c_str(); }

void NoteCFileMoved(Stream* stream) { stream->moved = true; }

}  // namespace os
