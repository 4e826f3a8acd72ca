/*
 * Keeps registry keys as sections of an INI file. OpenKey and DeleteKey refresh the in-memory
 * document unless changes are pending; reads come from that document. A modification goes through
 * Change, which applies it in memory and queues it. Flush, called by CloseKey and the destructor,
 * takes a file lock, rereads the file, replays the queue on it and stores the result, so other
 * programs' saves survive.
 */
#include "platform/os/Registry.h"

#include "platform/classlib/NameCrossing.h"
#include "platform/os/Clock.h"
#include "platform/os/Environment.h"
#include "platform/os/FileUpdate.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// With a retry each 10 ms, this allows about 200 attempts.
constexpr int64_t kLockWaitMSec = 2000;
constexpr uint32_t kLockRetryMSec = 10;

[[noreturn]] void RaiseRegistryError(const std::string& What, int32_t Code) {
  throw ERegistryException(What + ": " + SysErrorMessage(Code));
}

[[noreturn]] void RaiseInvalidType(const std::string& Name) {
  throw ERegistryException(Format("Invalid data type for '%s'", {Name}));
}

// True when Path is Key or lies below it.
bool IsKeyOrBelow(const std::string& Path, const std::string& Key) {
  // Below means that a backslash follows the key's text. For Key "A\B", "a\b\C" has one at index 3
  // and matches, while "A\BC" has a C there and does not.
  if (Path.size() == Key.size()) return SameFileName(Path, Key);
  return Path.size() > Key.size() && Path[Key.size()] == '\\' &&
         SameFileName(std::string_view(Path).substr(0, Key.size()), Key);
}

// Creates Dir and the folders above it that are missing.
void ForceFolder(const std::string& Dir) {
  if (Dir.empty() || SysDirectoryExists(Dir)) return;
  std::string parent, name;
  SplitFilePath(Dir.back() == '/' ? Dir.substr(0, Dir.size() - 1) : Dir, parent, name);
  // Works upwards until a folder exists: "/a/b/" asks for "/a" first, whose own parent "/" becomes
  // the empty string and ends the recursion.
  if (!parent.empty() && parent != Dir) ForceFolder(parent.substr(0, parent.size() - 1));
  // Another process may create the folder after the check above; that counts as success.
  if (!SysCreateDirectory(Dir) && SysGetLastError() != ERROR_ALREADY_EXISTS)
    RaiseRegistryError("Cannot create the folder " + Dir, SysGetLastError());
}

// False when the file exists and cannot be read.
bool ReadDocument(const std::string& File, TIniDocument& Document) {
  std::string text;
  // A missing file is no failure: text stays empty and the document loads without keys.
  if (SysFileExists(File) && !SysReadRegularFile(File, text)) return false;
  Document.LoadFromText(text);
  return true;
}

bool IsDecimal(const std::string& Text) {
  // An empty text and a lone "-" both end here, with no digit left to test.
  size_t i = !Text.empty() && Text[0] == '-' ? 1 : 0;
  if (i == Text.size()) return false;
  for (; i < Text.size(); ++i)
    if (Text[i] < '0' || Text[i] > '9') return false;
  return true;
}

}  // namespace

TRegistry::~TRegistry() {
  try {
    Flush();
  } catch (...) {
    // A destructor raises nothing; CloseKey reports the failure.
  }
}

std::string TRegistry::FileName() {
  std::string base = SysGetEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') base = SysGetEnvironmentVariable("HOME") + "/.config";
  // The file layer takes single-byte names.
  return NameFromPlatform(base) + "/Corvane/registry.ini";
}

std::string TRegistry::FullPath(const std::string& Key) const {
  std::string path;
  // With "A\B" open, "C" gives "A\B\C", "\Other" gives "Other" and an empty Key gives "A\B"
  // itself. "\" gives the empty path, the root. Trailing backslashes go, since the path is
  // compared with section names.
  if (!Key.empty() && Key[0] == '\\')
    path = Key.substr(1);
  else if (FKeyOpen && !FCurrentPath.empty())
    path = Key.empty() ? FCurrentPath : FCurrentPath + "\\" + Key;
  else
    path = Key;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

bool TRegistry::KeyExists(const std::string& Path) const {
  if (Path.empty()) return true;
  // A key needs no section of its own: "A" exists as soon as there is a section "A\B".
  for (const std::string& section : FDocument.SectionNames())
    if (IsKeyOrBelow(section, Path)) return true;
  return false;
}

void TRegistry::Refresh() {
  // Pending changes stay visible: read the file again only without them.
  if (!FChanges.empty()) return;
  // Read into a separate document, so that an unreadable file leaves the current one as it was.
  TIniDocument fresh;
  if (ReadDocument(FileName(), fresh)) FDocument = std::move(fresh);
}

// Runs twice for a saved change: on the document in memory, then in Flush on the freshly read
// file. It must therefore depend on the change alone, not on the open key.
void TRegistry::Apply(TIniDocument& Document, const TChange& Change) const {
  switch (Change.Kind) {
    case TChange::TKind::AddKey: Document.AddSection(Change.Key); break;
    case TChange::TKind::SetValue: Document.WriteValue(Change.Key, Change.Name, Change.Value); break;
    case TChange::TKind::DeleteKey:
      for (const std::string& section : Document.SectionNames())
        if (IsKeyOrBelow(section, Change.Key)) Document.EraseSection(section);
      break;
  }
}

void TRegistry::Change(TChange Change) {
  // Applied first, because the next line moves the change away.
  Apply(FDocument, Change);
  FChanges.push_back(std::move(Change));
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  // Resolved against the key still open. If the new key is missing and may not be created, that
  // key stays open. Queued changes hold full paths, so they stay valid when the current key
  // changes.
  const std::string path = FullPath(Key);
  Refresh();
  if (!KeyExists(path)) {
    if (!CanCreate) return false;
    Change({TChange::TKind::AddKey, path, {}, {}});
  }
  FCurrentPath = path;
  FKeyOpen = true;
  return true;
}

void TRegistry::CloseKey() {
  // The key is closed before Flush, so it is closed even when the write raises.
  FKeyOpen = false;
  FCurrentPath.clear();
  Flush();
}

void TRegistry::Flush() {
  if (FChanges.empty()) return;
  // Taken out of the member first: if a step below raises, the changes are dropped and the
  // destructor does not try them again.
  const std::vector<TChange> changes = std::move(FChanges);
  FChanges.clear();
  const std::string file = FileName();
  std::string dir, name;
  SplitFilePath(file, dir, name);
  ForceFolder(dir);

  // The lock has a file of its own because a save replaces the registry file; a lock on that would
  // stay with the replaced file.
  TFileHandleOwner lock(SysOpenFile(file + ".lock", TFileAccess::ReadWrite, TFileShare::DenyNone,
                                    TFileDisposition::OpenAlways));
  if (!lock.IsValid()) RaiseRegistryError("Cannot open " + file + ".lock", SysGetLastError());
  const int64_t deadline = TimeSource().TickCount() + kLockWaitMSec;
  // The lock is tried before the clock is looked at, so there is at least one attempt. Only a lock
  // held elsewhere is worth waiting for; other errors raise at once.
  while (!SysLockRange(lock.Get(), 0, 1, true)) {
    const int32_t error = SysGetLastError();
    if (error != ERROR_LOCK_VIOLATION || TimeSource().TickCount() >= deadline)
      RaiseRegistryError("Cannot lock " + file, error);
    TimeSource().Sleep(kLockRetryMSec);
  }
  // The lock goes with the handle.
  TIniDocument document;
  // Read under the lock, so it holds what others saved since OpenKey. An unreadable file must
  // raise here, or it would be replaced by our changes alone.
  if (!ReadDocument(file, document)) RaiseRegistryError("Cannot read " + file, SysGetLastError());
  for (const TChange& change : changes) Apply(document, change);
  // The history and the settings are written back at every start and
  // close, mostly unchanged: those saves cost no write.
  if (!SysUpdateFileContents(file, document.SaveToText()))
    RaiseRegistryError("Cannot write " + file, SysGetLastError());
  // Reached only after a successful save. After a failure the queue is empty, so the next OpenKey
  // reads the file again.
  FDocument = std::move(document);
}

int32_t TRegistry::ReadInteger(const std::string& Name) {
  std::string text;
  int32_t value;
  // IsDecimal refuses forms such as "$10" or " 5" before the conversion; "2147483648" passes it
  // and fails in TryStrToInt for its range.
  if (!FKeyOpen || !FDocument.ReadValue(FCurrentPath, Name, text) || !IsDecimal(text) || !TryStrToInt(text, value))
    RaiseInvalidType(Name);
  return value;
}

std::string TRegistry::ReadString(const std::string& Name) {
  std::string text;
  if (FKeyOpen) FDocument.ReadValue(FCurrentPath, Name, text);
  return text;
}

std::vector<std::string> TRegistry::GetValueNames() {
  return FKeyOpen ? FDocument.ValueNames(FCurrentPath) : std::vector<std::string>();
}

bool TRegistry::HasSubKeys() const {
  if (!FKeyOpen) return false;
  for (const std::string& section : FDocument.SectionNames())
    if (section.size() > FCurrentPath.size() && IsKeyOrBelow(section, FCurrentPath)) return true;
  return false;
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) { WriteString(Name, IntToStr(Value)); }

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  if (!FKeyOpen) throw ERegistryException(Format("Failed to set data for '%s'", {Name}));
  Change({TChange::TKind::SetValue, FCurrentPath, Name, Value});
}

bool TRegistry::DeleteKey(const std::string& Key) {
  const std::string path = FullPath(Key);
  Refresh();
  // The root has an empty path and cannot be deleted.
  if (path.empty() || !KeyExists(path)) return false;
  Change({TChange::TKind::DeleteKey, path, {}, {}});
  return true;
}
