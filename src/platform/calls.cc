// The free functions of the service headers: each calls the table in use.
#include <atomic>

#include "platform/disk_space.h"
#include "platform/durable.h"
#include "platform/file_lock.h"
#include "platform/file_region.h"
#include "platform/ownership.h"
#include "platform/platform_calls.h"
#include "platform/process.h"
#include "platform/system_log.h"
#include "platform/tempdir.h"
#include "platform/terminal.h"

namespace os {
namespace {

// Set at the start of a process or a test, before other threads run; read by
// every call, from any thread.
std::atomic<const PlatformCalls*> inUse{nullptr};

}  // namespace

const PlatformCalls& Calls() {
  const PlatformCalls* table = inUse.load(std::memory_order_acquire);
  return table ? *table : SystemCalls();
}

const PlatformCalls* UseCalls(const PlatformCalls* table) {
  const PlatformCalls* previous = inUse.exchange(table, std::memory_order_acq_rel);
  return previous ? previous : &SystemCalls();
}

uint32_t GetFileStatus(const char* path, FileStatus* status) {
  return Calls().GetFileStatus(path, status);
}

uint32_t SetFileMetadata(const char* path, const FileStatus& status) {
  return Calls().SetFileMetadata(path, status);
}

uint32_t RemoveFile(const char* path) { return Calls().RemoveFile(path); }

uint32_t RenameObstacle(const char* path) { return Calls().RenameObstacle(path); }

uint32_t RemoveEmptyDirectory(const char* path) { return Calls().RemoveEmptyDirectory(path); }

uint32_t MakeWritable(const char* path) { return Calls().MakeWritable(path); }

uint32_t MakeDirectory(const char* path) { return Calls().MakeDirectory(path); }

uint32_t RenamePath(const char* from, const char* to) { return Calls().RenamePath(from, to); }

uint32_t ListDirectory(const char* dir, std::vector<DirEntry>* entries) {
  return Calls().ListDirectory(dir, entries);
}

uint32_t RemoveTree(const char* path) { return Calls().RemoveTree(path); }

uint32_t SetInstallationRoot(const char* root) { return Calls().SetInstallationRoot(root); }

uint32_t LinkOnPath(const char* path, std::string* link) { return Calls().LinkOnPath(path, link); }

uint32_t ConfineDirectory(const char* dir) { return Calls().ConfineDirectory(dir); }

std::string CurrentDirectory() { return Calls().CurrentDirectory(); }

uint32_t ChangeDirectory(const char* path) { return Calls().ChangeDirectory(path); }

std::string SystemDirectory() { return Calls().SystemDirectory(); }

uint32_t AbsolutePath(const char* path, std::string* absolute) {
  return Calls().AbsolutePath(path, absolute);
}

uint32_t CheckDirectoryTrust(const char* path, TrustUse use, std::string* problem) {
  return Calls().CheckDirectoryTrust(path, use, problem);
}

uint32_t MakeOwnerOnlyDirectory(const char* path) { return Calls().MakeOwnerOnlyDirectory(path); }

uint32_t RestrictToOwner(const char* path) { return Calls().RestrictToOwner(path); }

std::string StateDirectory() { return Calls().StateDirectory(); }

uint32_t DeleteObstacle(const char* path) { return Calls().DeleteObstacle(path); }

uint32_t ReplaceFileDurably(const char* source, const char* target) {
  return Calls().ReplaceFileDurably(source, target);
}

uint32_t SyncDirectory(const char* directory) { return Calls().SyncDirectory(directory); }

uint32_t SyncFileSystem(const char* path) { return Calls().SyncFileSystem(path); }

bool SurvivesRestart(const char* path) { return Calls().SurvivesRestart(path); }

uint32_t LockFileExclusive(const char* path) { return Calls().LockFileExclusive(path); }
std::string LockHolder(const char* path) { return Calls().LockHolder(path); }
uint32_t GetOwnership(const char* path, Ownership* ownership) {
  return Calls().GetOwnership(path, ownership);
}

int64_t CopyFileRegionInSystem(Stream* from, int64_t offset, Stream* to, int64_t size) {
  return Calls().CopyFileRegionInSystem(from, offset, to, size);
}

uint32_t MakePrivateDirectory(const char* parent, const char* prefix, size_t maxLength,
                              std::string* made) {
  return Calls().MakePrivateDirectory(parent, prefix, maxLength, made);
}

uint32_t StreamOpen(const char* path, const char* mode, Stream** stream) {
  return Calls().StreamOpen(path, mode, stream);
}

uint32_t StreamOpenLog(const char* path, Stream** stream) {
  return Calls().StreamOpenLog(path, stream);
}

uint32_t StreamOpenStandardInput(Stream** stream) {
  return Calls().StreamOpenStandardInput(stream);
}

uint32_t StreamRead(Stream* stream, void* buffer, size_t size, size_t* got) {
  return Calls().StreamRead(stream, buffer, size, got);
}

uint32_t StreamWrite(Stream* stream, const void* data, size_t size) {
  return Calls().StreamWrite(stream, data, size);
}

uint32_t StreamSeek(Stream* stream, int64_t offset) { return Calls().StreamSeek(stream, offset); }

int64_t StreamTell(Stream* stream) { return Calls().StreamTell(stream); }

uint32_t StreamFlush(Stream* stream, bool durable) { return Calls().StreamFlush(stream, durable); }
uint32_t StreamSetAccess(Stream* stream, const FileStatus& status, bool withTime) {
  return Calls().StreamSetAccess(stream, status, withTime);
}

uint32_t StreamClose(Stream* stream) { return Calls().StreamClose(stream); }

uint32_t ScheduleDeleteAtReboot(const char* path) { return Calls().ScheduleDeleteAtReboot(path); }

uint32_t ScheduleRenameAtReboot(const char* from, const char* to) {
  return Calls().ScheduleRenameAtReboot(from, to);
}

uint32_t CancelScheduledOperation(const char* from, const char* to) {
  return Calls().CancelScheduledOperation(from, to);
}

uint32_t RunPendingOperations(std::vector<PendingOperation>* done) {
  return Calls().RunPendingOperations(done);
}

RegistryResult RegistryReadValue(const char* keyPath, const char* valueName, std::string* value) {
  return Calls().RegistryReadValue(keyPath, valueName, value);
}

RegistryResult RegistryDeleteKey(const char* keyPath, const char* subKey) {
  return Calls().RegistryDeleteKey(keyPath, subKey);
}

RegistryResult RegistryReadKey(const char* keyPath, const char* subKey,
                               RegistryKeyContent* content) {
  return Calls().RegistryReadKey(keyPath, subKey, content);
}

RegistryResult RegistryWriteKey(const char* keyPath, const char* subKey,
                                const RegistryKeyContent& content) {
  return Calls().RegistryWriteKey(keyPath, subKey, content);
}

uint32_t OpenNamedEvent(const char* name, uint32_t access, bool inherit, NamedEvent* event) {
  return Calls().OpenNamedEvent(name, access, inherit, event);
}

uint32_t SignalNamedEvent(const NamedEvent& event) { return Calls().SignalNamedEvent(event); }

uint32_t CreateNamedEvent(const char* name, NamedEvent* event) {
  return Calls().CreateNamedEvent(name, event);
}

uint32_t WaitNamedEvent(const NamedEvent& event, uint32_t milliseconds, bool* signalled) {
  return Calls().WaitNamedEvent(event, milliseconds, signalled);
}

uint32_t SystemVersion() { return Calls().SystemVersion(); }

uint32_t OpenServiceManager(uint32_t access, ServiceHandle* manager) {
  return Calls().OpenServiceManager(access, manager);
}

uint32_t OpenServiceByName(ServiceHandle manager, const char* name, uint32_t access,
                           ServiceHandle* service) {
  return Calls().OpenServiceByName(manager, name, access, service);
}

uint32_t QueryServiceState(ServiceHandle service, uint32_t* state) {
  return Calls().QueryServiceState(service, state);
}

uint32_t StartServiceNoArgs(ServiceHandle service) { return Calls().StartServiceNoArgs(service); }

uint32_t SendServiceControl(ServiceHandle service, uint32_t control) {
  return Calls().SendServiceControl(service, control);
}

void CloseService(ServiceHandle handle) { Calls().CloseService(handle); }

bool FindProgram(const char* commandLine, const char* directory, std::string* path,
                 uint32_t* error) {
  return Calls().FindProgram(commandLine, directory, path, error);
}

bool RunProcess(const char* commandLine, const char* directory, bool hideWindow, uint32_t* exitCode,
                uint32_t* error) {
  return Calls().RunProcess(commandLine, directory, hideWindow, exitCode, error);
}

bool StartProcess(const char* commandLine, const char* directory, uint32_t* pid, uint32_t* error) {
  return Calls().StartProcess(commandLine, directory, pid, error);
}

uint32_t CurrentProcessId() { return Calls().CurrentProcessId(); }

uint32_t RunDetached(const std::function<void()>& work) { return Calls().RunDetached(work); }

bool ListProcesses(std::vector<uint32_t>* ids) { return Calls().ListProcesses(ids); }

bool ListProcessModules(uint32_t pid, std::vector<std::string>* paths) {
  return Calls().ListProcessModules(pid, paths);
}

bool ProcessImagePath(uint32_t pid, std::string* path) {
  return Calls().ProcessImagePath(pid, path);
}

bool ListFileHolders(const char* path, std::vector<uint32_t>* ids) {
  return Calls().ListFileHolders(path, ids);
}

uint32_t FreeDiskSpace(const char* path, uint64_t* bytes) {
  return Calls().FreeDiskSpace(path, bytes);
}

uint32_t VolumeOf(const char* path, uint64_t* volume) { return Calls().VolumeOf(path, volume); }

uint32_t CanWriteDirectory(const char* path) { return Calls().CanWriteDirectory(path); }

bool StandardErrorIsConsole() { return Calls().StandardErrorIsConsole(); }

uint32_t WriteSystemLog(bool failed, const char* text) {
  return Calls().WriteSystemLog(failed, text);
}

std::string AccountName() { return Calls().AccountName(); }

}  // namespace os
