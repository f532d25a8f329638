#include "testing/fault_calls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/c_file.h"

namespace os {
namespace {

constexpr uint32_t ERROR_ACCESS = 5;        // ERROR_ACCESS_DENIED
constexpr uint32_t ERROR_DISK_FULL = 112;   // ERROR_DISK_FULL
constexpr uint32_t ERROR_IO_DEVICE = 1117;  // ERROR_IO_DEVICE

// Set before the calls it covers start, on any thread. Made at first use,
// so that a test program may put the wrapper in place before main runs.
struct Wrapper {
  const PlatformCalls* inner = nullptr;
  PlatformCalls faulty{};
  FaultPlan plan;
};

Wrapper& The() {
  static Wrapper wrapper;
  return wrapper;
}

const PlatformCalls& Inner() { return *The().inner; }

std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> matched{0};  // the calls that count towards the plan's at

bool Matches(const FaultPlan& plan, const char* operation, const char* path) {
  if (!plan.operation.empty() && plan.operation != operation) return false;
  return plan.path.empty() || (path && plan.path == path);
}

// Writes through the C runtime directly: the wrapper's own bookkeeping is
// never counted, and never failed.
void WriteRaw(const std::string& path, const char* mode, const std::string& text) {
  if (FILE* file = fopen(path.c_str(), mode)) {
    fputs(text.c_str(), file);
    fclose(file);
  }
}

void Trace(uint64_t number, const char* operation, const char* path) {
  static std::mutex traceLock;
  std::lock_guard<std::mutex> hold(traceLock);
  char head[64];
  snprintf(head, sizeof head, "%llu %s ", static_cast<unsigned long long>(number), operation);
  WriteRaw(The().plan.tracePath, "a", std::string(head) + (path ? path : "") + "\n");
}

// Counts one call of operation on path; 0 to go on, else the error the call
// fails with (errno set to match). Never returns at a planned crash: the
// process ends as at a power loss, with no handler, destructor or flush.
uint32_t Enter(const char* operation, const char* path) {
  const FaultPlan& plan = The().plan;
  uint64_t number = ++counted;
  if (!plan.tracePath.empty()) Trace(number, operation, path);
  if ((plan.at == 0 && plan.alsoAt == 0) || !Matches(plan, operation, path)) return 0;
  uint64_t match = ++matched;
  if (match != plan.at && match != plan.alsoAt) return 0;
  if (plan.crash) {
    WriteFaultCallCount();
    std::_Exit(FAULT_CRASH_EXIT);
  }
  errno = plan.errnoValue;
  return plan.error;
}

// Files and directories.
uint32_t GetFileStatus(const char* path, FileStatus* status) {
  if (uint32_t error = Enter("stat", path)) return error;
  return Inner().GetFileStatus(path, status);
}
uint32_t SetFileMetadata(const char* path, const FileStatus& status) {
  if (uint32_t error = Enter("chmod", path)) return error;
  return Inner().SetFileMetadata(path, status);
}
uint32_t RemoveFile(const char* path) {
  if (uint32_t error = Enter("delete", path)) return error;
  return Inner().RemoveFile(path);
}
uint32_t RemoveEmptyDirectory(const char* path) {
  if (uint32_t error = Enter("rmdir", path)) return error;
  return Inner().RemoveEmptyDirectory(path);
}
uint32_t MakeWritable(const char* path) {
  if (uint32_t error = Enter("chmod", path)) return error;
  return Inner().MakeWritable(path);
}
uint32_t MakeDirectory(const char* path) {
  if (uint32_t error = Enter("mkdir", path)) return error;
  return Inner().MakeDirectory(path);
}
uint32_t RenamePath(const char* from, const char* to) {
  if (uint32_t error = Enter("rename", from)) return error;
  return Inner().RenamePath(from, to);
}
uint32_t ListDirectory(const char* dir, std::vector<DirEntry>* entries) {
  if (uint32_t error = Enter("list", dir)) return error;
  return Inner().ListDirectory(dir, entries);
}
uint32_t RemoveTree(const char* path) {
  if (uint32_t error = Enter("rmtree", path)) return error;
  return Inner().RemoveTree(path);
}
uint32_t SetInstallationRoot(const char* root) {
  if (uint32_t error = Enter("root", root)) return error;
  return Inner().SetInstallationRoot(root);
}
uint32_t LinkOnPath(const char* path, std::string* link) {
  if (uint32_t error = Enter("links", path)) return error;
  return Inner().LinkOnPath(path, link);
}
uint32_t ConfineDirectory(const char* dir) {
  if (uint32_t error = Enter("confine", dir)) return error;
  return Inner().ConfineDirectory(dir);
}

uint32_t SetFileAccess(const char* path, const FileStatus& status) {
  if (uint32_t error = Enter("chmod", path)) return error;
  return Inner().SetFileAccess(path, status);
}
uint32_t Step(const char* operation, const char* path) {
  if (uint32_t error = Enter(operation, path)) return error;
  return Inner().Step(operation, path);
}

// Trusted directories.
uint32_t CheckDirectoryTrust(const char* path, TrustUse use, std::string* problem) {
  problem->clear();
  if (uint32_t error = Enter("trust", path)) return error;
  return Inner().CheckDirectoryTrust(path, use, problem);
}
uint32_t RestrictToOwner(const char* path) {
  if (uint32_t error = Enter("chmod", path)) return error;
  return Inner().RestrictToOwner(path);
}
uint32_t MakeOwnerOnlyDirectory(const char* path) {
  if (uint32_t error = Enter("mkdir", path)) return error;
  return Inner().MakeOwnerOnlyDirectory(path);
}

// Owners of files and directories.
uint32_t GetOwnership(const char* path, Ownership* ownership) {
  if (uint32_t error = Enter("owner", path)) return error;
  return Inner().GetOwnership(path, ownership);
}

// Durable replacement, locks, private directories.
uint32_t ReplaceFileDurably(const char* source, const char* target) {
  if (uint32_t error = Enter("replace", target)) return error;
  return Inner().ReplaceFileDurably(source, target);
}
uint32_t SyncDirectory(const char* directory) {
  if (uint32_t error = Enter("sync", directory)) return error;
  return Inner().SyncDirectory(directory);
}
// Its own name in the trace: it covers every file of the file system, where
// a "sync" of a directory covers only the directory's entries.
uint32_t SyncFileSystem(const char* path) {
  if (uint32_t error = Enter("syncfs", path)) return error;
  return Inner().SyncFileSystem(path);
}
uint32_t LockFileExclusive(const char* path) {
  if (uint32_t error = Enter("lock", path)) return error;
  return Inner().LockFileExclusive(path);
}
// A failed copy copies nothing: the caller copies the region its own way.
int64_t CopyFileRegionInSystem(Stream* from, int64_t offset, Stream* to, int64_t size) {
  if (!from || !to || offset < 0 || size <= 0) return 0;
  if (Enter("copy", PathOf(to)) != 0) return 0;
  return Inner().CopyFileRegionInSystem(from, offset, to, size);
}
uint32_t MakePrivateDirectory(const char* parent, const char* prefix, size_t maxLength,
                              std::string* made) {
  if (uint32_t error = Enter("mkdir", parent)) return error;
  return Inner().MakePrivateDirectory(parent, prefix, maxLength, made);
}

// Streams.
uint32_t StreamOpen(const char* path, const char* mode, Stream** stream) {
  *stream = nullptr;
  if (uint32_t error = Enter("open", path)) return error;
  return Inner().StreamOpen(path, mode, stream);
}
uint32_t StreamOpenLog(const char* path, Stream** stream) {
  *stream = nullptr;
  if (uint32_t error = Enter("open", path)) return error;
  return Inner().StreamOpenLog(path, stream);
}
uint32_t StreamOpenStandardInput(Stream** stream) {
  *stream = nullptr;
  if (uint32_t error = Enter("open", "(standard input)")) return error;
  return Inner().StreamOpenStandardInput(stream);
}
uint32_t StreamRead(Stream* stream, void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (uint32_t error = Enter("read", PathOf(stream))) return error;
  return Inner().StreamRead(stream, buffer, size, got);
}
uint32_t StreamWrite(Stream* stream, const void* data, size_t size) {
  if (uint32_t error = Enter("write", PathOf(stream))) return error;
  return Inner().StreamWrite(stream, data, size);
}
uint32_t StreamSeek(Stream* stream, int64_t offset) {
  if (uint32_t error = Enter("seek", PathOf(stream))) return error;
  return Inner().StreamSeek(stream, offset);
}
uint32_t StreamFlush(Stream* stream, bool durable) {
  if (uint32_t error = Enter(durable ? "sync" : "flush", PathOf(stream))) return error;
  return Inner().StreamFlush(stream, durable);
}
uint32_t StreamSetAccess(Stream* stream, const FileStatus& status, bool withTime) {
  if (uint32_t error = Enter("chmod", PathOf(stream))) return error;
  return Inner().StreamSetAccess(stream, status, withTime);
}
// The stream is closed whatever the plan says, so a failed close leaks nothing.
uint32_t StreamClose(Stream* stream) {
  if (!stream) return Inner().StreamClose(stream);
  uint32_t error = Enter("close", PathOf(stream));
  uint32_t closed = Inner().StreamClose(stream);
  return error ? error : closed;
}

// Operations at the next restart, and the registry.
uint32_t ScheduleDeleteAtReboot(const char* path) {
  if (uint32_t error = Enter("schedule", path)) return error;
  return Inner().ScheduleDeleteAtReboot(path);
}
uint32_t ScheduleRenameAtReboot(const char* from, const char* to) {
  if (uint32_t error = Enter("schedule", from)) return error;
  return Inner().ScheduleRenameAtReboot(from, to);
}
uint32_t CancelScheduledOperation(const char* from, const char* to) {
  if (uint32_t error = Enter("unschedule", from)) return error;
  return Inner().CancelScheduledOperation(from, to);
}
RegistryResult RegistryReadValue(const char* keyPath, const char* valueName, std::string* value) {
  if (uint32_t error = Enter("regread", keyPath)) return {error, REGISTRY_AT_KEY};
  return Inner().RegistryReadValue(keyPath, valueName, value);
}
RegistryResult RegistryDeleteKey(const char* keyPath, const char* subKey) {
  if (uint32_t error = Enter("regdelete", subKey)) return {error, REGISTRY_AT_KEY};
  return Inner().RegistryDeleteKey(keyPath, subKey);
}
RegistryResult RegistryReadKey(const char* keyPath, const char* subKey,
                               RegistryKeyContent* content) {
  if (uint32_t error = Enter("regreadkey", subKey)) return {error, REGISTRY_AT_KEY};
  return Inner().RegistryReadKey(keyPath, subKey, content);
}
RegistryResult RegistryWriteKey(const char* keyPath, const char* subKey,
                                const RegistryKeyContent& content) {
  if (uint32_t error = Enter("regwritekey", subKey)) return {error, REGISTRY_AT_KEY};
  return Inner().RegistryWriteKey(keyPath, subKey, content);
}

// Processes, services and the product's lock: what the preview withholds
// besides files and the registry can fail too.
bool FindProgram(const char* commandLine, const char* directory, std::string* path,
                 uint32_t* error) {
  if ((*error = Enter("findprogram", commandLine)) != 0) return false;
  return Inner().FindProgram(commandLine, directory, path, error);
}
bool RunProcess(const char* commandLine, const char* directory, bool hideWindow, uint32_t* exitCode,
                uint32_t* error) {
  if ((*error = Enter("run", commandLine)) != 0) return false;
  return Inner().RunProcess(commandLine, directory, hideWindow, exitCode, error);
}
// A child's calls would go on counting in a second process, out of the one
// order the loops number them by: the work runs here, at once, call by
// call, as a child that the crash ends with its run.
uint32_t RunDetached(const std::function<void()>& work) {
  if (uint32_t error = Enter("detach", nullptr)) return error;
  work();
  return 0;
}
bool StartProcess(const char* commandLine, const char* directory, uint32_t* pid, uint32_t* error) {
  *pid = 0;
  if ((*error = Enter("start", commandLine)) != 0) return false;
  return Inner().StartProcess(commandLine, directory, pid, error);
}
uint32_t StartServiceNoArgs(ServiceHandle service) {
  if (uint32_t error = Enter("service", "")) return error;
  return Inner().StartServiceNoArgs(service);
}
uint32_t SendServiceControl(ServiceHandle service, uint32_t control) {
  if (uint32_t error = Enter("control", "")) return error;
  return Inner().SendServiceControl(service, control);
}
uint32_t SignalNamedEvent(const NamedEvent& event) {
  if (uint32_t error = Enter("signal", "")) return error;
  return Inner().SignalNamedEvent(event);
}

// The system's record of a run.
uint32_t WriteSystemLog(bool failed, const char* text) {
  if (uint32_t error = Enter("syslog", "")) return error;
  return Inner().WriteSystemLog(failed, text);
}

void Wrap(PlatformCalls* calls) {
  calls->GetFileStatus = GetFileStatus;
  calls->SetFileMetadata = SetFileMetadata;
  calls->RemoveFile = RemoveFile;
  calls->RemoveEmptyDirectory = RemoveEmptyDirectory;
  calls->MakeWritable = MakeWritable;
  calls->MakeDirectory = MakeDirectory;
  calls->RenamePath = RenamePath;
  calls->ListDirectory = ListDirectory;
  calls->RemoveTree = RemoveTree;
  calls->SetInstallationRoot = SetInstallationRoot;
  calls->LinkOnPath = LinkOnPath;
  calls->ConfineDirectory = ConfineDirectory;
  calls->SetFileAccess = SetFileAccess;
  calls->Step = Step;
  calls->GetOwnership = GetOwnership;
  calls->CheckDirectoryTrust = CheckDirectoryTrust;
  calls->MakeOwnerOnlyDirectory = MakeOwnerOnlyDirectory;
  calls->RestrictToOwner = RestrictToOwner;
  calls->ReplaceFileDurably = ReplaceFileDurably;
  calls->SyncDirectory = SyncDirectory;
  calls->SyncFileSystem = SyncFileSystem;
  calls->LockFileExclusive = LockFileExclusive;
  calls->CopyFileRegionInSystem = CopyFileRegionInSystem;
  calls->MakePrivateDirectory = MakePrivateDirectory;
  calls->StreamOpen = StreamOpen;
  calls->StreamOpenLog = StreamOpenLog;
  calls->StreamOpenStandardInput = StreamOpenStandardInput;
  calls->StreamRead = StreamRead;
  calls->StreamWrite = StreamWrite;
  calls->StreamSeek = StreamSeek;
  calls->StreamFlush = StreamFlush;
  calls->StreamSetAccess = StreamSetAccess;
  calls->StreamClose = StreamClose;
  calls->ScheduleDeleteAtReboot = ScheduleDeleteAtReboot;
  calls->ScheduleRenameAtReboot = ScheduleRenameAtReboot;
  calls->CancelScheduledOperation = CancelScheduledOperation;
  calls->RegistryReadValue = RegistryReadValue;
  calls->RegistryDeleteKey = RegistryDeleteKey;
  calls->RegistryReadKey = RegistryReadKey;
  calls->RegistryWriteKey = RegistryWriteKey;
  calls->FindProgram = FindProgram;
  calls->RunProcess = RunProcess;
  calls->StartProcess = StartProcess;
  calls->RunDetached = RunDetached;
  calls->StartServiceNoArgs = StartServiceNoArgs;
  calls->SendServiceControl = SendServiceControl;
  calls->SignalNamedEvent = SignalNamedEvent;
  calls->WriteSystemLog = WriteSystemLog;
}

}  // namespace

bool FaultKind(const char* kind, FaultPlan* plan) {
  struct Kind {
    const char* name;
    uint32_t error;
    int errnoValue;
  };
  static const Kind kinds[] = {{"eio", ERROR_IO_DEVICE, EIO},
                               {"enospc", ERROR_DISK_FULL, ENOSPC},
                               {"eacces", ERROR_ACCESS, EACCES}};
  if (strcmp(kind, "crash") == 0) {
    plan->crash = true;
    return true;
  }
  for (const Kind& known : kinds) {
    if (strcmp(kind, known.name) != 0) continue;
    plan->error = known.error;
    plan->errnoValue = known.errnoValue;
    return true;
  }
  return false;
}

const PlatformCalls* UseFaultCalls(const FaultPlan& plan) {
  Wrapper& wrapper = The();
  wrapper.plan = plan;
  counted.store(0);
  matched.store(0);
  if (&Calls() == &wrapper.faulty) return &wrapper.faulty;
  wrapper.inner = &Calls();
  wrapper.faulty = *wrapper.inner;
  Wrap(&wrapper.faulty);
  return UseCalls(&wrapper.faulty);
}

uint64_t FaultCallCount() { return counted.load(); }

void WriteFaultCallCount() {
  const FaultPlan& plan = The().plan;
  if (plan.countPath.empty()) return;
  WriteRaw(plan.countPath, "w", std::to_string(counted.load()) + "\n");
}

ScopedFaultCalls::ScopedFaultCalls(const FaultPlan& plan) : previousPlan_(The().plan) {
  previous_ = UseFaultCalls(plan);
}

ScopedFaultCalls::~ScopedFaultCalls() {
  The().plan = previousPlan_;
  UseCalls(previous_);
}

}  // namespace os
