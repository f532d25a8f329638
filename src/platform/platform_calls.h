#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/reboot.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_log.h"
#include "platform/trust.h"

// Every call through which the program reaches the operating system's files,
// directories, streams, processes, services, registry, events, locks and
// restart-time operations, as one table. The free functions of the service
// headers (files.h, registry.h, ...) call the table in use; the OS half fills
// the system's table, and a wrapper is a table whose entries do something
// else before or instead of calling the table it wraps: the preview records
// changes instead of making them, and test programs link one that fails or
// crashes a chosen call. Each entry has the contract of the free function of
// the same name.
namespace os {

struct PlatformCalls {
  // files.h
  uint32_t (*GetFileStatus)(const char* path, FileStatus* status);
  uint32_t (*SetFileMetadata)(const char* path, const FileStatus& status);
  uint32_t (*RemoveFile)(const char* path);
  uint32_t (*RemoveEmptyDirectory)(const char* path);
  uint32_t (*MakeWritable)(const char* path);
  uint32_t (*MakeDirectory)(const char* path);
  uint32_t (*RenamePath)(const char* from, const char* to);
  uint32_t (*ListDirectory)(const char* dir, std::vector<DirEntry>* entries);
  uint32_t (*RemoveTree)(const char* path);
  std::string (*CurrentDirectory)();
  uint32_t (*ChangeDirectory)(const char* path);
  std::string (*SystemDirectory)();
  uint32_t (*AbsolutePath)(const char* path, std::string* absolute);
  // What deleting the file at path would meet, found without deleting it: 0
  // when RemoveFile would delete it now, else the error it would return.
  uint32_t (*DeleteObstacle)(const char* path);
  // What renaming the file at path would meet, found without renaming it: 0
  // when RenamePath would move it now (a running program's file too), else
  // the error it would return.
  uint32_t (*RenameObstacle)(const char* path);
  // Gives path the owner and mode (attributes) of status, as SetNewFileAccess
  // does once it has found that the file lacks them.
  uint32_t (*SetFileAccess)(const char* path, const FileStatus& status);
  // A step inside another call of the system's table (a directory that a
  // tree delete lists): 0 to go on, else the error the step fails with. The
  // system always goes on; a test's wrapper may fail the step.
  uint32_t (*Step)(const char* operation, const char* path);
  uint32_t (*SetInstallationRoot)(const char* root);
  uint32_t (*LinkOnPath)(const char* path, std::string* link);
  uint32_t (*ConfineDirectory)(const char* dir);

  // ownership.h
  uint32_t (*GetOwnership)(const char* path, Ownership* ownership);

  // trust.h
  uint32_t (*CheckDirectoryTrust)(const char* path, TrustUse use, std::string* problem);
  uint32_t (*MakeOwnerOnlyDirectory)(const char* path);
  uint32_t (*RestrictToOwner)(const char* path);
  std::string (*StateDirectory)();

  // durable.h, file_lock.h, file_region.h, tempdir.h
  uint32_t (*ReplaceFileDurably)(const char* source, const char* target);
  uint32_t (*SyncDirectory)(const char* directory);
  uint32_t (*SyncFileSystem)(const char* path);
  bool (*SurvivesRestart)(const char* path);
  uint32_t (*LockFileExclusive)(const char* path);
  std::string (*LockHolder)(const char* path);
  int64_t (*CopyFileRegionInSystem)(Stream* from, int64_t offset, Stream* to, int64_t size);
  uint32_t (*MakePrivateDirectory)(const char* parent, const char* prefix, size_t maxLength,
                                   std::string* made);

  // file_stream.h
  uint32_t (*StreamOpen)(const char* path, const char* mode, Stream** stream);
  uint32_t (*StreamOpenLog)(const char* path, Stream** stream);
  uint32_t (*StreamOpenStandardInput)(Stream** stream);
  uint32_t (*StreamRead)(Stream* stream, void* buffer, size_t size, size_t* got);
  uint32_t (*StreamWrite)(Stream* stream, const void* data, size_t size);
  uint32_t (*StreamSeek)(Stream* stream, int64_t offset);
  int64_t (*StreamTell)(Stream* stream);
  uint32_t (*StreamFlush)(Stream* stream, bool durable);
  uint32_t (*StreamSetAccess)(Stream* stream, const FileStatus& status, bool withTime);
  uint32_t (*StreamClose)(Stream* stream);

  // reboot.h
  uint32_t (*ScheduleDeleteAtReboot)(const char* path);
  uint32_t (*ScheduleRenameAtReboot)(const char* from, const char* to);
  uint32_t (*CancelScheduledOperation)(const char* from, const char* to);
  uint32_t (*RunPendingOperations)(std::vector<PendingOperation>* done);

  // registry.h
  RegistryResult (*RegistryReadValue)(const char* keyPath, const char* valueName,
                                      std::string* value);
  RegistryResult (*RegistryDeleteKey)(const char* keyPath, const char* subKey);
  RegistryResult (*RegistryReadKey)(const char* keyPath, const char* subKey,
                                    RegistryKeyContent* content);
  RegistryResult (*RegistryWriteKey)(const char* keyPath, const char* subKey,
                                     const RegistryKeyContent& content);

  // events.h
  uint32_t (*OpenNamedEvent)(const char* name, uint32_t access, bool inherit, NamedEvent* event);
  uint32_t (*SignalNamedEvent)(const NamedEvent& event);
  uint32_t (*CreateNamedEvent)(const char* name, NamedEvent* event);
  uint32_t (*WaitNamedEvent)(const NamedEvent& event, uint32_t milliseconds, bool* signalled);

  // services.h
  uint32_t (*SystemVersion)();
  uint32_t (*OpenServiceManager)(uint32_t access, ServiceHandle* manager);
  uint32_t (*OpenServiceByName)(ServiceHandle manager, const char* name, uint32_t access,
                                ServiceHandle* service);
  uint32_t (*QueryServiceState)(ServiceHandle service, uint32_t* state);
  uint32_t (*StartServiceNoArgs)(ServiceHandle service);
  uint32_t (*SendServiceControl)(ServiceHandle service, uint32_t control);
  void (*CloseService)(ServiceHandle handle);

  // process.h
  bool (*FindProgram)(const char* commandLine, const char* directory, std::string* path,
                      uint32_t* error);
  bool (*RunProcess)(const char* commandLine, const char* directory, bool hideWindow,
                     uint32_t* exitCode, uint32_t* error);
  bool (*StartProcess)(const char* commandLine, const char* directory, uint32_t* pid,
                       uint32_t* error);
  uint32_t (*CurrentProcessId)();
  bool (*ListProcesses)(std::vector<uint32_t>* ids);
  bool (*ListProcessModules)(uint32_t pid, std::vector<std::string>* paths);
  bool (*ProcessImagePath)(uint32_t pid, std::string* path);
  bool (*ListFileHolders)(const char* path, std::vector<uint32_t>* ids);

  // detached.h
  uint32_t (*RunDetached)(const std::function<void()>& work);

  // disk_space.h, terminal.h
  uint32_t (*FreeDiskSpace)(const char* path, uint64_t* bytes);
  uint32_t (*VolumeOf)(const char* path, uint64_t* volume);
  uint32_t (*CanWriteDirectory)(const char* path);
  bool (*StandardErrorIsConsole)();

  // system_log.h
  uint32_t (*WriteSystemLog)(bool failed, const char* text);
  std::string (*AccountName)();
};

// The table every call goes through now: the system's until a wrapper is put
// in its place.
const PlatformCalls& Calls();

// The table of this target's OS half, which acts on the system itself.
const PlatformCalls& SystemCalls();

// Makes table the one every call goes through (null: the system's again) and
// returns the one it replaces. Meant for the start of a process or a test,
// before other threads call the table; the table must outlive its use.
const PlatformCalls* UseCalls(const PlatformCalls* table);

// What deleting the file at path would meet, found without deleting it (the
// table's DeleteObstacle).
uint32_t DeleteObstacle(const char* path);

// What renaming the file at path would meet (the table's RenameObstacle).
uint32_t RenameObstacle(const char* path);

}  // namespace os
