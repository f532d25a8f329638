#include "floor_component.h"

#include <bzlib.h>

#include <set>
#include <string>

#include "archive/archive.h"
#include "platform/files.h"

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  return dir + os::PathSeparator() + name;
}

std::string Failed(const char* what, const std::string& path, uint32_t error) {
  return std::string(what) + " " + path + " (error " + std::to_string(error) + ")";
}

// Reads the whole of path into *bytes; empty or what failed.
std::string ReadWhole(const std::string& path, std::string* bytes) {
  os::StreamHandle file;
  if (uint32_t error = os::StreamOpen(path.c_str(), "rb", &file)) {
    return Failed("can't open", path, error);
  }
  bytes->clear();
  char buffer[1 << 16];
  size_t got = 0;
  do {
    if (uint32_t error = os::StreamRead(file.get(), buffer, sizeof buffer, &got)) {
      return Failed("can't read", path, error);
    }
    bytes->append(buffer, got);
  } while (got == sizeof buffer);
  return "";
}

// Writes size bytes of data as the whole of path, created or truncated.
std::string WriteWhole(const std::string& path, const char* data, size_t size) {
  os::Stream* file = nullptr;
  if (uint32_t error = os::StreamOpen(path.c_str(), "wb", &file)) {
    return Failed("can't create", path, error);
  }
  uint32_t error = os::StreamWrite(file, data, size);
  uint32_t closed = os::StreamClose(file);
  return error || closed ? Failed("can't write", path, error ? error : closed) : "";
}

// Makes the journal's directories above name, each once per component; the
// journal directory itself exists.
std::string MakeParents(const std::string& journalDir, const std::string& name,
                        std::set<std::string>* made) {
  for (size_t cut = name.find_first_of("/\\"); cut != std::string::npos;
       cut = name.find_first_of("/\\", cut + 1)) {
    std::string dir = Join(journalDir, name.substr(0, cut));
    if (!made->insert(dir).second) continue;
    uint32_t error = os::MakeDirectory(dir.c_str());
    if (error != os::ERROR_NONE && error != os::ERROR_EXISTS) {
      return Failed("can't make", dir, error);
    }
  }
  return "";
}

// The member's restored bytes from the archive's bytes: a stored member as it
// lies, a compressed one decoded up to the directory, which ends the data.
std::string MemberBytes(const std::string& archive, const Archive& directory,
                        const ArchiveMember& member, std::string* bytes) {
  size_t start = size_t(member.offset), end = size_t(directory.dirOffset);
  if (member.size < 0 || start > end || end > archive.size()) return "member outside the data";
  if (member.flags & MEMBER_STORED) {
    if (start + size_t(member.size) > end) return "stored member past the data";
    bytes->assign(archive, start, size_t(member.size));
    return "";
  }
  bytes->resize(size_t(member.size));
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return "can't start the decoder";
  stream.next_in = const_cast<char*>(archive.data() + start);
  stream.avail_in = unsigned(end - start);
  stream.next_out = bytes->data();
  stream.avail_out = unsigned(bytes->size());
  int result = BZ2_bzDecompress(&stream);
  BZ2_bzDecompressEnd(&stream);
  bool whole = result == BZ_STREAM_END && stream.avail_out == 0;
  return whole ? "" : "member " + member.name + " does not decode to its size";
}

// Copies the installed file into the journal, then writes the member as a
// new file beside it. Written over the installed file, it would cost what
// the tool never pays: the tool moves the original away and makes a new
// file, while a truncation frees the old blocks at once (a discard on a disk
// mounted so) and has ext4 start writing back the replaced file at its close.
std::string RestoreMember(const FloorPlaces& places, const std::string& archive,
                          const Archive& directory, const ArchiveMember& member,
                          std::set<std::string>* made, std::string* scratch) {
  std::string target = Join(places.installDir, member.name);
  std::string failure = MakeParents(places.journalDir, member.name, made);
  if (failure.empty()) failure = ReadWhole(target, scratch);
  if (failure.empty()) {
    failure = WriteWhole(Join(places.journalDir, member.name), scratch->data(), scratch->size());
  }
  if (failure.empty()) failure = MemberBytes(archive, directory, member, scratch);
  if (failure.empty()) {
    failure = WriteWhole(target + kRestoredSuffix, scratch->data(), scratch->size());
  }
  return failure;
}

// Appends the component's line to records and waits until it is durable.
std::string RecordComponent(os::Stream* records, const std::string& archiveName) {
  std::string line = archiveName + "\n";
  uint32_t error = os::StreamWrite(records, line.data(), line.size());
  if (error == 0) error = os::StreamFlush(records, true);
  return error ? Failed("can't record", archiveName, error) : "";
}

}  // namespace

std::string RestoreComponent(const FloorPlaces& places, const std::string& archiveName,
                             os::Stream* records, FloorCount* count) {
  std::string path = Join(places.backupDir, archiveName);
  int err = 0;
  Archive* directory = ArchiveOpen(path.c_str(), ARCHIVE_READ, 0, &err);
  if (directory == nullptr) return Failed("can't open the archive", path, uint32_t(err));
  // The directory's own open reads the data too: one open per archive.
  std::string archive(directory->fileSize, '\0'), failure;
  size_t got = 0;
  uint32_t error = os::StreamSeek(directory->file, 0);
  if (error == 0) error = os::StreamRead(directory->file, archive.data(), archive.size(), &got);
  if (error != 0 || got != archive.size()) failure = Failed("can't read", path, error);
  std::set<std::string> made;
  std::string scratch;
  for (ArchiveMember* member = directory->members.head; failure.empty() && member != nullptr;
       member = member->next) {
    if (member->flags & MEMBER_SKIP) continue;
    failure = RestoreMember(places, archive, *directory, *member, &made, &scratch);
    count->files += 1;
    count->bytes += member->size;
  }
  ArchiveClose(directory, 0, &err);
  if (failure.empty() && records != nullptr) failure = RecordComponent(records, archiveName);
  return failure;
}
