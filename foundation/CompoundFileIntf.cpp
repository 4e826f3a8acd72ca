/*
 * Turns paths and numeric handles into calls on one open container, which several objects of the
 * process may share. Open finds or creates the container and takes a client number in it; file
 * operations then check state and handle, work under that client's bracket and leave their error
 * code in FLastError. A handle is an index into FHandles plus 32. Close goes through files, client
 * number, list entry and container in that order. The process-wide list decides which object
 * deletes a shared container.
 */
#include "foundation/CompoundFileIntf.h"

#include <functional>
#include <memory>
#include <mutex>

#include "foundation/Memory.h"
#include "foundation/VirtualFile.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// The containers this process shares between its file system objects.
// Each entry counts its users; the last one to leave closes the container.
// The list's lock is never held while waiting for a container's critical
// section, so a thread inside a bracket may open another file.
struct TSharedContainer {
  // Owned jointly by the counted users; the object whose Close brings Users to 0 deletes it.
  TcvCompoundFileImpl* Container;
  std::string Key;
  // Counts file system objects, not handles; the object that opens the container enters it with 1.
  int32_t Users;
};

// Lock guards both the vector and the Users counts inside it.
struct TOpenCompoundFiles {
  std::mutex Lock;
  std::vector<TSharedContainer> Items;
};

// The list is allocated once and never deleted, so an object destroyed during static destruction
// can still call Close and find it.
TOpenCompoundFiles& OpenCompoundFiles() {
  static TOpenCompoundFiles* list = new TOpenCompoundFiles;
  return *list;
}

std::string ContainerKey(const std::string& FileName) { return SysExpandFileName(FileName); }

}  // namespace

// Counts containers, not their users; one opened with ShareContainers off is never listed and so
// not counted.
int32_t OpenCompoundFileCount() {
  std::lock_guard<std::mutex> guard(OpenCompoundFiles().Lock);
  return int32_t(OpenCompoundFiles().Items.size());
}

TcvCompoundFileIntf::~TcvCompoundFileIntf() {
  try {
    Close();
  } catch (...) {  // a destructor lets nothing escape
  }
}

// A file shorter than 4 bytes gives false: the length test comes first, so magic is not looked at
// unless it was filled.
bool TcvCompoundFileIntf::IsCompoundFile(const std::string& Name) {
  TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  if (!file.IsValid()) return true;
  uint8_t magic[4];
  return SysReadAt(file.Get(), magic, 4, 0) == 4 && TcvMemory::ReadInt32(magic, 0) == CompoundFileMagic;
}

// Works on a temporary container that is gone when the statement ends; FContainer stays as it was,
// so Open must still follow.
void TcvCompoundFileIntf::NewCompoundFile() {
  FLastError = 0;
  TcvCompoundFileImpl(FFileName).CreateContainer();
}

// Open overwrites the value of SetPageSize with the container's own, and that value is still
// reported after Close.
int32_t TcvCompoundFileIntf::GetPageSize() { return FContainer ? FContainer->PageSize() : FPageSize; }

int32_t TcvCompoundFileIntf::GetLastError() {
  const int32_t code = FLastError;
  FLastError = 0;
  return code;
}

// The flags are set before Open, which runs under them. When Open raises, the unique_ptr deletes
// the half-opened container and the caller's FContainer is still null.
std::unique_ptr<TcvCompoundFileImpl> TcvCompoundFileIntf::OpenContainer(int32_t& Client) {
  auto container = std::make_unique<TcvCompoundFileImpl>(FFileName);
  container->SetReadOnly(FReadOnly);
  container->SetExclusive(FExclusive);
  Client = container->AddClient();
  container->Open();
  return container;
}

// A second call while open only clears the last error. When opening fails, the object is left
// closed and may be opened again.
void TcvCompoundFileIntf::Open() {
  FLastError = 0;
  if (FContainer) return;
  const std::string key = ContainerKey(FFileName);
  TOpenCompoundFiles& shared = OpenCompoundFiles();
  if (FShareContainers) {
    std::unique_lock<std::mutex> guard(shared.Lock);
    for (TSharedContainer& item : shared.Items)
      if (SameFileName(item.Key, key)) {
        // Counted while the list is locked, so that a Close in another thread cannot delete the
        // container between this search and AddClient.
        ++item.Users;
        FContainer = item.Container;
        break;
      }
    if (FContainer) {
      guard.unlock();
      // Set before AddClient, because Close in the handler below gives the user count back only
      // when FShared is true. FClient is still 0 there, so Close skips RemoveClient.
      FShared = true;
      try {
        FClient = FContainer->AddClient();
      } catch (...) {  // undoes what it must whatever failed, and passes the failure on
        Close();
        throw;
      }
      FPageSize = FContainer->PageSize();
      return;
    }
    // Opened under the list's lock, so that two threads do not open two
    // containers of one file.
    int32_t client = 0;
    std::unique_ptr<TcvCompoundFileImpl> container = OpenContainer(client);
    // The entry is added while the unique_ptr still owns the container; if push_back raises, the
    // container is deleted and not leaked.
    shared.Items.push_back({container.get(), key, 1});
    FContainer = container.release();
    FClient = client;
    FShared = true;
  } else {
    int32_t client = 0;
    // Not entered in the list: with FShared false, Close takes this object for the last user and
    // deletes the container.
    FContainer = OpenContainer(client).release();
    FClient = client;
    FShared = false;
  }
  FPageSize = FContainer->PageSize();
}

// Carries on through each step after a failure, so the object ends up closed even when this
// raises. Without a container it returns at once, which makes a repeated call harmless.
void TcvCompoundFileIntf::Close() {
  FLastError = 0;
  if (!FContainer) return;
  std::exception_ptr failure;
  auto keep = [&failure] {
    if (!failure) failure = std::current_exception();
  };
  {
    // The section is left before RemoveClient and before the list's lock is taken. It must also be
    // free before the container that hands it out is deleted.
    std::lock_guard<TcvCriticalSection> guard(FContainer->Section());
    for (size_t i = FHandles.size(); i-- > 0;) {
      TcvVirtualFile* file = FHandles[i];
      if (!file) continue;
      // Cleared before ReleaseFile, so a failure cannot lead to a second release. The slot itself
      // stays: after handles 32 to 34, Close and a new Open, the next handle is 35.
      FHandles[i] = nullptr;
      try {
        FContainer->ReleaseFile(file);
      } catch (...) {  // closes the rest whatever failed; the first failure is passed on after
        keep();
      }
    }
  }
  int32_t openBrackets = 0;
  // FClient is 0 when Open failed in AddClient; there is no client to remove then.
  if (FClient > 0) {
    try {
      openBrackets = FContainer->RemoveClient(FClient);
    } catch (...) {  // closes the rest whatever failed; the first failure is passed on after
      keep();
    }
  }
  bool last = true;
  if (FShared) {
    TOpenCompoundFiles& shared = OpenCompoundFiles();
    std::lock_guard<std::mutex> guard(shared.Lock);
    for (size_t i = 0; i < shared.Items.size(); ++i)
      if (shared.Items[i].Container == FContainer) {
        // The count drops first and is then compared: with two users the first Close gets 1 and
        // false, the second 0 and true.
        last = --shared.Items[i].Users == 0;
        // Erased under the lock, so an Open in another thread can no longer pick up a container
        // that is about to be closed.
        if (last) shared.Items.erase(shared.Items.begin() + std::ptrdiff_t(i));
        break;
      }
  }
  // Deletes the container on leaving the function, also when an exception is passed on; it holds
  // null while others still use the container.
  std::unique_ptr<TcvCompoundFileImpl> owned(last ? FContainer : nullptr);
  // The members are reset before the container is closed, so a failure there still leaves this
  // object closed.
  FContainer = nullptr;
  FClient = 0;
  FShared = false;
  if (owned) {
    try {
      owned->Close();
    } catch (...) {  // closes the rest whatever failed; the first failure is passed on after
      keep();
    }
  }
  // An earlier failure takes precedence over the message about brackets left open.
  if (failure) std::rethrow_exception(failure);
  if (openBrackets > 0) throw EInOutError("Closing compound file with active lock.", 0);
}

void TcvCompoundFileIntf::CheckOpen(bool ForWrite) {
  if (!FContainer) throw EInOutError(Format("Compound file \"%s\" not open.", {FFileName}), 0);
  // Both flags count: a shared container keeps the mode of the object that opened it, which may
  // differ from this object's.
  if (ForWrite && (FReadOnly || FContainer->ReadOnly()))
    throw EInOutError(Format("Compound file \"%s\" not open for writing.", {FFileName}), 0);
}

bool TcvCompoundFileIntf::IsValidHandle(int32_t Handle) {
  // Computed in 64 bits, so a very negative handle does not overflow. Handle 32 gives index 0, 31
  // gives -1 and is refused.
  const int64_t index = int64_t(Handle) - FirstHandle;
  if (index >= 0 && index < int64_t(FHandles.size()) && FHandles[size_t(index)]) return true;
  FLastError = ERROR_INVALID_HANDLE;
  return false;
}

// A result of -32 stores 32 and gives false; 0 and positive results, such as the 1 of a search,
// store 0 and give true.
bool TcvCompoundFileIntf::Succeeded(int32_t Result) {
  FLastError = Result < 0 ? -Result : 0;
  return Result >= 0;
}

int32_t TcvCompoundFileIntf::AddFile(TcvVirtualFile* File) {
  // Slots are only ever added, so this limit keeps index plus 32 within int32_t.
  if (FHandles.size() >= size_t(INT32_MAX - FirstHandle)) {
    FLastError = ERROR_TOO_MANY_OPEN_FILES;
    return -1;
  }
  File->AddUse();
  FHandles.push_back(File);
  return int32_t(FHandles.size() - 1) + FirstHandle;
}

int32_t TcvCompoundFileIntf::CreateFile(const std::string& Name) {
  FLastError = 0;
  CheckOpen(true);
  const std::string path = ToCompoundPath(Name);
  // One bracket spans the creation, the lookup and the use added by AddFile, so another process
  // cannot remove the file in between.
  TcvCompoundBracket bracket(*FContainer, FClient, true);
  if (!bracket.Begun()) return Succeeded(-ERROR_SHARING_VIOLATION), -1;
  if (!Succeeded(FContainer->CreateFile(path, FClient))) return -1;
  TcvVirtualFile* file = FContainer->GetFile(path);
  if (!file) return Succeeded(-ERROR_FILE_NOT_FOUND), -1;
  return AddFile(file);
}

int32_t TcvCompoundFileIntf::OpenFile(const std::string& Name, uint8_t) {
  FLastError = 0;
  CheckOpen(false);
  TcvCompoundBracket bracket(*FContainer, FClient, false);
  if (!bracket.Begun()) return Succeeded(-ERROR_SHARING_VIOLATION), -1;
  TcvVirtualFile* file = FContainer->GetFile(ToCompoundPath(Name));
  if (!file || file->IsDirectory()) return Succeeded(-ERROR_FILE_NOT_FOUND), -1;
  return AddFile(file);
}

// The checks run before the bracket, so a bad argument never waits for the file lock. The bracket
// lasts until Move has returned; Move is not called when a check fails.
int32_t TcvCompoundFileIntf::Transfer(int32_t Handle, int64_t Position, int32_t Count, bool Write,
                                      const std::function<int32_t(TcvVirtualFile&)>& Move) {
  FLastError = 0;
  CheckOpen(Write);
  if (!IsValidHandle(Handle)) return -1;
  if (Count < 0) return Succeeded(-ERROR_INVALID_PARAMETER), -1;
  if (Position < 0) return Succeeded(-ERROR_NEGATIVE_SEEK), 0;
  TcvCompoundBracket bracket(*FContainer, FClient, Write);
  if (!bracket.Begun()) return Succeeded(-ERROR_SHARING_VIOLATION), -1;
  return Move(*FileOf(Handle));
}

int32_t TcvCompoundFileIntf::ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) {
  return Transfer(Handle, Position, Count, false,
                  [&](TcvVirtualFile& File) { return File.Read(Buffer, Count, Position); });
}

int32_t TcvCompoundFileIntf::WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) {
  return Transfer(Handle, Position, Count, true, [&](TcvVirtualFile& File) {
    const int32_t written = File.Write(Buffer, Count, Position);
    // Files have no holes: a write starts at most at the end.
    if (written < Count) FLastError = ERROR_INVALID_PARAMETER;
    return written;
  });
}

int64_t TcvCompoundFileIntf::GetSize(int32_t Handle) {
  FLastError = 0;
  CheckOpen(false);
  if (!IsValidHandle(Handle)) return -1;
  TcvCompoundBracket bracket(*FContainer, FClient, false);
  if (!bracket.Begun()) return Succeeded(-ERROR_SHARING_VIOLATION), -1;
  return FileOf(Handle)->GetSize();
}

// Has no result, so GetLastError is the only sign that a bad handle, a negative size or a lock
// stopped it.
void TcvCompoundFileIntf::Truncate(int32_t Handle, int64_t Size) {
  FLastError = 0;
  CheckOpen(true);
  if (!IsValidHandle(Handle)) return;
  if (Size < 0) {
    FLastError = ERROR_NEGATIVE_SEEK;
    return;
  }
  TcvCompoundBracket bracket(*FContainer, FClient, true);
  if (!bracket.Begun()) {
    FLastError = ERROR_SHARING_VIOLATION;
    return;
  }
  TcvVirtualFile* file = FileOf(Handle);
  if (file->GetSize() != Size) file->SetSize(Size);
}

// Failures answer true, so a loop that reads until the end stops instead of spinning.
bool TcvCompoundFileIntf::IsEof(int32_t Handle, int64_t Position) {
  FLastError = 0;
  CheckOpen(false);
  if (!IsValidHandle(Handle)) return true;
  TcvCompoundBracket bracket(*FContainer, FClient, false);
  if (!bracket.Begun()) return Succeeded(-ERROR_SHARING_VIOLATION), true;
  return FileOf(Handle)->IsEof(Position);
}

void TcvCompoundFileIntf::CloseFile(int32_t Handle) {
  FLastError = 0;
  CheckOpen(false);
  if (!IsValidHandle(Handle)) return;
  // Takes the section but no bracket, so closing a handle does not wait for another process's
  // lock.
  std::lock_guard<TcvCriticalSection> guard(FContainer->Section());
  TcvVirtualFile* file = FileOf(Handle);
  FHandles[size_t(Handle - FirstHandle)] = nullptr;
  FContainer->ReleaseFile(file);
}

bool TcvCompoundFileIntf::FlushFile(int32_t Handle) {
  FLastError = 0;
  CheckOpen(false);
  if (!IsValidHandle(Handle)) return false;
  // Held across both the state test and the commit, so the lock state cannot change between them.
  std::lock_guard<TcvCriticalSection> guard(FContainer->Section());
  // Changed pages exist only while this process holds the write lock.
  if (FContainer->LockState() != CompoundWriteLocked) return true;
  try {
    FContainer->FlushAll();
  } catch (const EInOutError&) {
    FLastError = ERROR_IO_DEVICE;
    return false;
  } catch (const EcvCompoundFileError&) {
    FLastError = ERROR_IO_DEVICE;
    return false;
  }
  return true;
}

// The bracket belongs to the client; the handle is only checked. One that is still open at Close
// makes Close raise.
int32_t TcvCompoundFileIntf::Lock(int32_t Handle, bool Write, int64_t, int64_t) {
  CheckOpen(Write);
  if (!IsValidHandle(Handle)) return -1;
  return (Write ? FContainer->BeginWrite(FClient) : FContainer->BeginRead(FClient)) ? 1 : 0;
}

int32_t TcvCompoundFileIntf::Unlock(int32_t Handle, bool Write, int64_t, int64_t) {
  CheckOpen(false);
  // The handle must still be valid, so Unlock has to come before CloseFile; otherwise the bracket
  // stays open.
  if (!IsValidHandle(Handle)) return 0;
  if (Write)
    FContainer->EndWrite(FClient);
  else
    FContainer->EndRead(FClient);
  return 0;
}

bool TcvCompoundFileIntf::CreateDir(const std::string& Name) {
  FLastError = 0;
  CheckOpen(true);
  // No bracket is begun here: the container gets the client number and brackets the change itself,
  // as with the other calls that take a path and FClient.
  return Succeeded(FContainer->CreateDir(ToCompoundPath(Name), FClient));
}

bool TcvCompoundFileIntf::RemoveDir(const std::string& Name) {
  FLastError = 0;
  CheckOpen(true);
  return Succeeded(FContainer->RemoveDir(ToCompoundPath(Name), FClient));
}

bool TcvCompoundFileIntf::FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec) {
  FLastError = 0;
  CheckOpen(false);
  const int32_t result = FContainer->FindFirst(ToCompoundPath(Pattern), Attr, Rec, FClient);
  // 1 is a match, 0 no match and a negative value an error, so false with last error 0 means that
  // nothing was found.
  return Succeeded(result) && result == 1;
}

bool TcvCompoundFileIntf::FindNext(TcvFindFileRec& Rec) {
  FLastError = 0;
  CheckOpen(false);
  const int32_t result = FContainer->FindNext(Rec, FClient);
  return Succeeded(result) && result == 1;
}

// A search holds nothing in the container, so resetting the record is enough, and this works on a
// closed file system too.
void TcvCompoundFileIntf::FindClose(TcvFindFileRec& Rec) {
  FLastError = 0;
  Rec.Directory = nullptr;
  Rec.EntryIndex = -1;
}

bool TcvCompoundFileIntf::DeleteFile(const std::string& Name) {
  FLastError = 0;
  CheckOpen(true);
  return Succeeded(FContainer->DeleteFile(ToCompoundPath(Name), FClient));
}

bool TcvCompoundFileIntf::RenameFile(const std::string& OldName, const std::string& NewName) {
  FLastError = 0;
  CheckOpen(true);
  return Succeeded(FContainer->RenameFile(ToCompoundPath(OldName), ToCompoundPath(NewName), FClient));
}

// Handles text only and needs no open container. "t.dat" becomes "\t.dat", while "data/t.dat"
// becomes "data\t.dat" without a leading separator.
std::string TcvCompoundFileIntf::ExpandFileName(const std::string& Name) {
  FLastError = 0;
  const std::string path = ToCompoundPath(Name);
  return path.find('\\') != std::string::npos ? path : "\\" + path;
}
