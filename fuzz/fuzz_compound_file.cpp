// Fuzz target: the compound file (".kdbd", a whole database in one file).
// The container is opened read-only and walked: every directory searched,
// every file opened and read.  Then it is opened for writing, and a file is
// made, written, grown, cut, renamed and deleted and a folder made and
// removed, before it is closed (which commits).
//
// Input: the container file.
#include <algorithm>
#include <vector>

#include "foundation/CompoundFileIntf.h"
#include "fuzz/FuzzSupport.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"

using namespace kdbfuzz;

namespace {

// Bounds the walk of a container whose directories hold themselves.
constexpr int32_t WalkDepth = 12;
constexpr int32_t WalkEntries = 2000;
constexpr int64_t ReadLimit = 1 << 20;

void ReadFile(TcvCompoundFileIntf& Fs, const std::string& Path) {
  const int32_t handle = Fs.OpenFile(Path, 0);
  if (handle < 0) return;
  const int64_t size = std::min<int64_t>(Fs.GetSize(handle), ReadLimit);
  std::vector<uint8_t> buffer(CompoundPageSize + 100);
  for (int64_t at = 0; at < size;) {
    const int32_t read = Fs.ReadAt(handle, buffer.data(), at, int32_t(buffer.size()));
    if (read <= 0) break;
    at += read;
  }
  Fs.IsEof(handle, size);
  Fs.CloseFile(handle);
}

void Walk(TcvCompoundFileIntf& Fs, const std::string& Dir, int32_t Depth, int32_t& Entries) {
  if (Depth > WalkDepth) return;
  TcvFindFileRec rec;
  for (bool found = Fs.FindFirst(Dir + "\\*", faDirectory, rec); found && Entries < WalkEntries;
       found = Fs.FindNext(rec)) {
    ++Entries;
    const std::string path = Dir + "\\" + rec.Name;
    if (rec.Attr & faDirectory)
      Walk(Fs, path, Depth + 1, Entries);
    else
      ReadFile(Fs, path);
  }
  Fs.FindClose(rec);
}

void Change(TcvCompoundFileIntf& Fs) {
  Fs.CreateDir("\\fuzz");
  const int32_t handle = Fs.CreateFile("\\fuzz\\new");
  if (handle >= 0) {
    const std::string bytes(CompoundPageSize + 300, 'k');
    Fs.WriteAt(handle, bytes.data(), 0, int32_t(bytes.size()));
    Fs.Truncate(handle, 3 * CompoundPageSize);
    Fs.Truncate(handle, 10);
    Fs.FlushFile(handle);
    Fs.CloseFile(handle);
  }
  Fs.RenameFile("\\fuzz\\new", "\\fuzz\\old");
  Fs.DeleteFile("\\fuzz\\old");
  Fs.RemoveDir("\\fuzz");
}

// One pass over the container; what Open and Close raise for a damaged or
// unusable file is the expected answer.
void Pass(const std::string& Path, bool ReadOnly) {
  try {
    TcvCompoundFileIntf fs;
    fs.SetFileName(Path);
    fs.SetShareContainers(false);
    fs.SetReadOnly(ReadOnly);
    fs.Open();
    int32_t entries = 0;
    Walk(fs, "", 0, entries);
    if (!ReadOnly) Change(fs);
    fs.Close();
  } catch (const EInOutError&) {
  } catch (const EcvCompoundFileError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string path = FreshDir("work") + "/c.kdbd";
  WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(Data), Size));
  Pass(path, true);
  Pass(path, false);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  const std::string path = FreshDir("make") + "/c.kdbd";
  {
    TcvCompoundFileIntf fs;
    fs.SetFileName(path);
    fs.SetShareContainers(false);
    fs.NewCompoundFile();
    fs.Open();
    fs.Close();
  }
  WriteSeed(Dir, "empty", ReadWholeFile(path));
  {
    TcvCompoundFileIntf fs;
    fs.SetFileName(path);
    fs.SetShareContainers(false);
    fs.Open();
    fs.CreateDir("\\data");
    fs.CreateDir("\\data\\sub");
    const struct {
      const char* Name;
      size_t Size;
    } files[] = {{"\\a.txt", 0}, {"\\data\\t.dat", 100}, {"\\data\\sub\\big", CompoundPageSize + 50},
                 {"\\gone", 3000}};
    for (const auto& f : files) {
      const int32_t handle = fs.CreateFile(f.Name);
      const std::string bytes(f.Size, char('a' + f.Size % 26));
      if (!bytes.empty()) fs.WriteAt(handle, bytes.data(), 0, int32_t(bytes.size()));
      fs.CloseFile(handle);
    }
    fs.DeleteFile("\\gone");
    fs.Close();
  }
  WriteSeed(Dir, "folders-and-files", ReadWholeFile(path));
}
