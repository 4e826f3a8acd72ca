/*
 * Records the changes a program makes to its files and then builds the disk contents that a power
 * loss could leave behind. The recorder performs each operation for real and appends it to a
 * TDiskLog once it has succeeded. The model replays such a log over a base image, keeping synced
 * data and names apart from pending ones, and passes possible states to a check. Paths are matched
 * as plain strings, so base image, log and folder names need the same spelling. A walk uses up the
 * model's state, so each walk needs a fresh model.
 */
#include "foundation/tests/support/PowerLoss.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Two grains of loss: a write may lose any of its page-sized pieces, and a torn piece is cut at a
// multiple of the sector size.
constexpr int64_t kDiskPage = 4096;
constexpr int64_t kSector = 512;

// A write beyond the end fills the gap with zeros. An empty one returns first and so doesn't grow
// the file.
void Overwrite(std::vector<uint8_t>& File, int64_t Offset, const uint8_t* Bytes, int64_t Count) {
  if (Count <= 0) return;
  if (int64_t(File.size()) < Offset + Count) File.resize(size_t(Offset + Count), 0);
  std::copy(Bytes, Bytes + Count, File.begin() + Offset);
}

// The pieces of a write that reach the disk one by one: [start, end) in
// the write's bytes, split at page boundaries of the file.
std::vector<std::pair<int64_t, int64_t>> PiecesOf(const TDiskOp& Op) {
  std::vector<std::pair<int64_t, int64_t>> pieces;
  const int64_t count = int64_t(Op.Data.size());
  // Cut at page boundaries of the file, not of the buffer: 5000 bytes at offset 4000 give [0, 96),
  // [96, 4192) and [4192, 5000).
  for (int64_t done = 0; done < count;) {
    const int64_t position = Op.Offset + done;
    const int64_t n = std::min(kDiskPage - position % kDiskPage, count - done);
    pieces.emplace_back(done, done + n);
    done += n;
  }
  return pieces;
}

const char* KindName(TDiskOp::TKind Kind) {
  switch (Kind) {
    case TDiskOp::Create: return "create";
    case TDiskOp::Write: return "write";
    case TDiskOp::Truncate: return "truncate";
    case TDiskOp::Sync: return "sync";
    case TDiskOp::Unlink: return "unlink";
    case TDiskOp::Rename: return "rename";
    case TDiskOp::DirSync: return "dirsync";
  }
  return "?";
}

}  // namespace

// Gives "a" for "a/b", "/" for "/x" and "." for a bare name. The recorder logs directory syncs
// under this result and the model compares it with them, so both have to use this function.
std::string DiskFolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
}

// Log -----------------------------------------------------------------------

void TDiskLog::Add(TDiskOp Op) {
  std::lock_guard<std::mutex> guard(FLock);
  FOps.push_back(std::move(Op));
}

size_t TDiskLog::Size() {
  std::lock_guard<std::mutex> guard(FLock);
  return FOps.size();
}

std::vector<TDiskOp> TDiskLog::Ops() {
  // The copy is made under the lock, so the caller can go through it while other threads add to
  // the log.
  std::lock_guard<std::mutex> guard(FLock);
  return FOps;
}

// Recorder ------------------------------------------------------------------

std::string TRecordingContainerFiles::NameOf(TFileHandle Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FNames.find(Handle);
  return it == FNames.end() ? std::string() : it->second;
}

// Counts a change and tells the test's callback. Syncs don't come here, as they alter neither
// content nor names.
void TRecordingContainerFiles::Changed() {
  int32_t change;
  {
    std::lock_guard<std::mutex> guard(FLock);
    change = ++FChanges;
  }
  // Called after the lock is released: FLock is not recursive, so a callback that used this
  // recorder would otherwise block on it.
  if (AfterChange) AfterChange(change);
}

TFileHandle TRecordingContainerFiles::Open(const std::string& Name, TFileAccess Access, TFileShare Share,
                                           TFileDisposition Disposition) {
  // Has to be asked before the real open, which may create the file and hide whether it is new.
  const bool existed = SysFileExists(Name);
  const TFileHandle handle = TcvContainerFiles::Open(Name, Access, Share, Disposition);
  if (handle == InvalidFileHandle) return handle;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FNames[handle] = Name;
  }
  // Only a real effect is logged: a new file is a Create, an existing one that gets emptied is a
  // Truncate to 0, and opening an existing file with its content kept logs nothing.
  const bool creates = Disposition != TFileDisposition::OpenExisting && Disposition != TFileDisposition::TruncateExisting;
  const bool empties = Disposition == TFileDisposition::CreateAlways || Disposition == TFileDisposition::TruncateExisting;
  if (!existed && creates) {
    FLog.Add({TDiskOp::Create, Name});
    Changed();
  } else if (existed && empties) {
    FLog.Add({TDiskOp::Truncate, Name, 0});
    Changed();
  }
  return handle;
}

bool TRecordingContainerFiles::Close(TFileHandle Handle) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Forgotten before the real close, because the system may give the same handle to another
    // thread's Open straight afterwards, and erasing then would drop the new file's name.
    FNames.erase(Handle);
  }
  return TcvContainerFiles::Close(Handle);
}

int32_t TRecordingContainerFiles::WriteAt(TFileHandle Handle, const void* Buffer, int32_t Count, int64_t Position) {
  const int32_t written = TcvContainerFiles::WriteAt(Handle, Buffer, Count, Position);
  if (written > 0) {
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    // Logs the bytes that were really written: if 100 of 300 went out, the operation holds 100.
    // They are copied, since the caller may reuse its buffer.
    FLog.Add({TDiskOp::Write, NameOf(Handle), Position, std::vector<uint8_t>(bytes, bytes + written)});
    Changed();
  }
  return written;
}

bool TRecordingContainerFiles::SetEndOfFile(TFileHandle Handle, int64_t Size) {
  if (!TcvContainerFiles::SetEndOfFile(Handle, Size)) return false;
  FLog.Add({TDiskOp::Truncate, NameOf(Handle), Size});
  Changed();
  return true;
}

bool TRecordingContainerFiles::Flush(TFileHandle Handle) {
  if (!TcvContainerFiles::Flush(Handle)) return false;
  FLog.Add({TDiskOp::Sync, NameOf(Handle)});
  return true;
}

bool TRecordingContainerFiles::FlushDirOf(const std::string& Name) {
  if (!TcvContainerFiles::FlushDirOf(Name)) return false;
  // The operation names the folder, not the file, because a directory sync settles the pending
  // names of the whole folder.
  FLog.Add({TDiskOp::DirSync, DiskFolderOf(Name)});
  return true;
}

bool TRecordingContainerFiles::Delete(const std::string& Name) {
  if (!TcvContainerFiles::Delete(Name)) return false;
  FLog.Add({TDiskOp::Unlink, Name});
  Changed();
  return true;
}

// Images --------------------------------------------------------------------

TDiskImage ReadDiskImage(const std::string& Folder) {
  TDiskImage image;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    image[entry.path().string()] =
        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return image;
}

void WriteDiskImage(const std::string& Folder, const TDiskImage& Image) {
  // Old files go first, or a file that is absent from the image would survive from the state
  // written before.
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    if (entry.is_regular_file()) std::filesystem::remove(entry.path());
  for (const auto& [name, bytes] : Image) {
    // An image may cover several folders; call once for each to write them all.
    if (DiskFolderOf(name) != Folder) continue;
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
  }
}

namespace {

// Moves files directly in From and leaves other names alone: with From "/a" and To "/b", "/a/x"
// becomes "/b/x" and "/a/c/x" stays.
std::string MovedName(const std::string& Name, const std::string& From, const std::string& To) {
  return DiskFolderOf(Name) == From ? To + Name.substr(From.size()) : Name;
}

}  // namespace

std::vector<TDiskOp> MovedOps(std::vector<TDiskOp> Ops, const std::string& From, const std::string& To) {
  for (TDiskOp& op : Ops) {
    // A DirSync carries the folder itself as its name, so it is compared whole; MovedName would
    // look at the parent folder instead.
    op.Name = op.Kind == TDiskOp::DirSync ? (op.Name == From ? To : op.Name) : MovedName(op.Name, From, To);
    if (!op.NewName.empty()) op.NewName = MovedName(op.NewName, From, To);
  }
  return Ops;
}

TDiskImage MovedImage(const TDiskImage& Image, const std::string& From, const std::string& To) {
  TDiskImage moved;
  for (const auto& [name, bytes] : Image) moved[MovedName(name, From, To)] = bytes;
  return moved;
}

// Environment variables override the caller's defaults, and an empty one counts as unset. A
// non-zero KDB_CRASH_FULL or KDB_CRASH_STRIDE turns the spread off, so points are then taken by
// stride.
TCrashBudget CrashBudget(int32_t StatesPerPoint, size_t Stride, uint64_t Seed) {
  auto setting = [](const char* Name, uint64_t Default) {
    const char* text = std::getenv(Name);
    return text && *text ? std::strtoull(text, nullptr, 10) : Default;
  };
  const bool full = setting("KDB_CRASH_FULL", 0) != 0 || setting("KDB_CRASH_STRIDE", 0) != 0;
  return {int32_t(setting("KDB_CRASH_STATES", uint64_t(StatesPerPoint))), size_t(setting("KDB_CRASH_STRIDE", Stride)),
          setting("KDB_CRASH_SEED", Seed), !full};
}

namespace {

// Between the points a spread picks for what they are, a plain sample.
constexpr size_t SpreadEvery = 16;

}  // namespace

// Picks the crash points worth checking in a long log, where point p means that the first p
// operations have run. It takes both ends, a regular sample, and the first and last point for each
// pair of kind and file. With 40 operations the ends and the sample alone are 0, 16, 32 and 40.
std::vector<size_t> SpreadPoints(const std::vector<TDiskOp>& Ops, const std::vector<size_t>& Marks) {
  // (kind, file) -> the first and the last point after such an operation.
  std::map<std::pair<int, std::string>, std::pair<size_t, size_t>> perFile;
  for (size_t point = 1; point <= Ops.size(); ++point) {
    auto [it, added] = perFile.try_emplace({int(Ops[point - 1].Kind), Ops[point - 1].Name}, point, point);
    if (!added) it->second.second = point;
  }
  std::set<size_t> points = {0, Ops.size()};
  for (size_t point = SpreadEvery; point < Ops.size(); point += SpreadEvery) points.insert(point);
  for (const auto& [key, range] : perFile) points.insert({range.first, range.second});
  // A phase's first point and the last before the next phase.
  for (size_t mark : Marks) {
    // A mark is the number of operations logged when a phase began: mark 10 adds point 10, the end
    // of the old phase, and 11, after the new phase's first operation.
    if (mark < Ops.size()) points.insert(mark + 1);
    if (mark > 0 && mark <= Ops.size()) points.insert(mark);
  }
  // The set yields the points sorted and without duplicates, which the binary search in
  // ForEachState relies on.
  return {points.begin(), points.end()};
}

// Model ---------------------------------------------------------------------

// What survives: per pending unit (a name operation, a truncate, a piece of
// a write) kept or lost, and at most one piece torn after TornBytes.
struct TPowerLossModel::TChoice {
  std::string Description;
  std::map<std::pair<size_t, size_t>, bool> Kept;  // (op, piece)
  // SIZE_MAX is no operation's index, so by default no piece is torn.
  std::pair<size_t, size_t> Torn{SIZE_MAX, 0};
  int64_t TornBytes = 0;
  // Units not listed count as kept, so an empty map keeps everything and a choice lists just its
  // losses.
  bool Keeps(size_t Op, size_t Piece) const {
    auto it = Kept.find({Op, Piece});
    return it == Kept.end() || it->second;
  }
};

TPowerLossModel::TPowerLossModel(TDiskImage Base, std::vector<TDiskOp> Ops, uint64_t Seed)
    : FOps(std::move(Ops)), FSeed(Seed) {
  for (auto& [name, bytes] : Base) {
    // Base files start as fully durable, in content and in name. Names refer to contents by index,
    // so a file can be renamed or unlinked without moving its bytes.
    FInodes.push_back({std::move(bytes), {}});
    FDurableNames[name] = FCurrentNames[name] = FInodes.size() - 1;
  }
  // SIZE_MAX marks an operation that has no known file.
  FOpInode.assign(FOps.size(), SIZE_MAX);
}

// Applies one operation to the model; it must be called once per index, in log order. Current
// names decide which file an operation reaches, durable names are what a crash leaves. Changes
// wait in the pending lists until a Sync settles a file's content or a DirSync a folder's names.
void TPowerLossModel::Advance(size_t Index) {
  const TDiskOp& op = FOps[Index];
  auto current = [&](const std::string& Name) {
    auto it = FCurrentNames.find(Name);
    return it == FCurrentNames.end() ? SIZE_MAX : it->second;
  };
  switch (op.Kind) {
    case TDiskOp::Create:
      FInodes.push_back({});
      FOpInode[Index] = FCurrentNames[op.Name] = FInodes.size() - 1;
      FPendingNames.push_back(Index);
      break;
    case TDiskOp::Write:
    case TDiskOp::Truncate:
      FOpInode[Index] = current(op.Name);
      // Changes to a file that is neither in the base nor created in the log are ignored.
      if (FOpInode[Index] != SIZE_MAX) FInodes[FOpInode[Index]].Pending.push_back(Index);
      break;
    case TDiskOp::Sync: {
      const size_t inode = current(op.Name);
      if (inode == SIZE_MAX) break;
      TInode& file = FInodes[inode];
      // Replayed in log order, since a truncate before or after a write gives different bytes.
      // Only the content becomes durable: a new file that was synced can still vanish until its
      // folder is synced too.
      for (size_t pending : file.Pending) {
        const TDiskOp& change = FOps[pending];
        if (change.Kind == TDiskOp::Truncate)
          file.Durable.resize(size_t(change.Offset), 0);
        else
          Overwrite(file.Durable, change.Offset, change.Data.data(), int64_t(change.Data.size()));
      }
      file.Pending.clear();
      break;
    }
    case TDiskOp::Unlink:
      FOpInode[Index] = current(op.Name);
      // Only the name goes. The content keeps its slot, because the durable name may still lead to
      // it after a crash.
      FCurrentNames.erase(op.Name);
      FPendingNames.push_back(Index);
      break;
    case TDiskOp::Rename:
      FOpInode[Index] = current(op.Name);
      if (FOpInode[Index] != SIZE_MAX) FCurrentNames[op.NewName] = FOpInode[Index];
      FCurrentNames.erase(op.Name);
      FPendingNames.push_back(Index);
      break;
    case TDiskOp::DirSync: {
      std::vector<size_t> rest;
      for (size_t pending : FPendingNames) {
        const TDiskOp& change = FOps[pending];
        if (DiskFolderOf(change.Name) != op.Name) {
          // Names in other folders stay pending, in their order, for their own sync.
          rest.push_back(pending);
          continue;
        }
        if (change.Kind == TDiskOp::Create) FDurableNames[change.Name] = FOpInode[pending];
        if (change.Kind == TDiskOp::Unlink) FDurableNames.erase(change.Name);
        if (change.Kind == TDiskOp::Rename) {
          if (FOpInode[pending] != SIZE_MAX) FDurableNames[change.NewName] = FOpInode[pending];
          FDurableNames.erase(change.Name);
        }
      }
      FPendingNames = std::move(rest);
      break;
    }
  }
}

// Puts a choice's surviving names over the durable ones, then its surviving changes over each
// file's durable bytes. It works on copies, so many states can be built at one point. A file whose
// name did not survive is left out, even if its content was synced.
TDiskImage TPowerLossModel::Build(const TChoice& Choice) const {
  std::map<std::string, size_t> names = FDurableNames;
  for (size_t pending : FPendingNames) {
    if (!Choice.Keeps(pending, 0)) continue;
    const TDiskOp& op = FOps[pending];
    if (op.Kind == TDiskOp::Create) names[op.Name] = FOpInode[pending];
    if (op.Kind == TDiskOp::Unlink) names.erase(op.Name);
    if (op.Kind == TDiskOp::Rename) {
      if (FOpInode[pending] != SIZE_MAX) names[op.NewName] = FOpInode[pending];
      names.erase(op.Name);
    }
  }
  TDiskImage image;
  for (const auto& [name, inode] : names) {
    const TInode& file = FInodes[inode];
    std::vector<uint8_t> bytes = file.Durable;
    for (size_t pending : file.Pending) {
      const TDiskOp& op = FOps[pending];
      if (op.Kind == TDiskOp::Truncate) {
        // Changes are kept or lost one by one, so a write logged after a lost truncate can still
        // land.
        if (Choice.Keeps(pending, 0)) bytes.resize(size_t(op.Offset), 0);
        continue;
      }
      const auto pieces = PiecesOf(op);
      for (size_t piece = 0; piece < pieces.size(); ++piece) {
        if (!Choice.Keeps(pending, piece)) continue;
        auto [start, end] = pieces[piece];
        // Only the front of a torn piece lands: [96, 4192) torn after 512 bytes becomes [96, 608),
        // and the rest keeps the older content.
        if (Choice.Torn == std::make_pair(pending, piece)) end = std::min(end, start + Choice.TornBytes);
        Overwrite(bytes, op.Offset + start, op.Data.data() + start, end - start);
      }
    }
    image[name] = std::move(bytes);
  }
  return image;
}

// Lists up to Count outcomes: everything kept, everything pending lost, single losses, then random
// subsets. With Count 10 and many units that is 1 + 1 + 4 + 4. Different choices may still build
// the same image.
std::vector<TPowerLossModel::TChoice> TPowerLossModel::Choices(size_t Point, int32_t Count) const {
  // The units that may be lost, in a fixed order.
  std::vector<std::pair<size_t, size_t>> units;
  std::vector<std::pair<size_t, size_t>> tearable;
  for (size_t pending : FPendingNames) units.emplace_back(pending, 0);
  for (const TInode& file : FInodes)
    for (size_t pending : file.Pending) {
      const TDiskOp& op = FOps[pending];
      if (op.Kind == TDiskOp::Truncate) {
        units.emplace_back(pending, 0);
        continue;
      }
      const auto pieces = PiecesOf(op);
      for (size_t piece = 0; piece < pieces.size(); ++piece) {
        units.emplace_back(pending, piece);
        // A piece of one sector or less has no inner sector boundary to tear at.
        if (pieces[piece].second - pieces[piece].first > kSector) tearable.emplace_back(pending, piece);
      }
    }
  // Units were gathered by names and then by file; sorting puts them in log order, so the singles
  // below spread over the course of the log.
  std::sort(units.begin(), units.end());
  auto unitText = [&](const std::pair<size_t, size_t>& Unit) {
    std::ostringstream text;
    const TDiskOp& op = FOps[Unit.first];
    text << KindName(op.Kind) << " #" << Unit.first << " (" << op.Name << " @" << op.Offset << ") piece "
         << Unit.second;
    return text.str();
  };

  std::vector<TChoice> choices;
  TChoice kept;
  kept.Description = "everything kept (a killed program)";
  choices.push_back(kept);
  // With nothing pending, each further choice would build the same image.
  if (units.empty() || Count <= 1) return choices;
  TChoice lost;
  lost.Description = "everything unsynced lost";
  for (const auto& unit : units) lost.Kept[unit] = false;
  choices.push_back(lost);

  // Seeded from the seed and the point, so a point's random choices don't depend on which other
  // points are checked. The + 1 keeps point 0 from multiplying to zero and using the bare seed.
  std::mt19937_64 random(FSeed ^ (uint64_t(Point + 1) * 0x9E3779B97F4A7C15ull));
  const int32_t rest = Count - 2;
  const int32_t singles = std::min<int32_t>(int32_t(units.size()), rest / 2);
  for (int32_t i = 0; i < singles; ++i) {
    // Spaced evenly: 4 singles out of 10 units take numbers 0, 2, 5 and 7. With no singles the
    // loop doesn't run, so there is no division by zero.
    const auto& unit = units[size_t(int64_t(i) * int64_t(units.size()) / singles)];
    TChoice single;
    single.Description = "only lost: " + unitText(unit);
    single.Kept[unit] = false;
    choices.push_back(single);
  }
  for (int32_t i = singles; i < rest; ++i) {
    TChoice mixed;
    std::ostringstream text;
    text << "random subset " << i << " lost:";
    for (const auto& unit : units)
      if (random() % 2) {
        mixed.Kept[unit] = false;
        text << " [" << unitText(unit) << "]";
      }
    if (!tearable.empty() && random() % 2) {
      const auto& unit = tearable[random() % tearable.size()];
      const auto pieces = PiecesOf(FOps[unit.first]);
      const int64_t length = pieces[unit.second].second - pieces[unit.second].first;
      // The subset above may have dropped this piece; it must count as kept, or Build would skip
      // it before cutting it.
      mixed.Kept[unit] = true;
      mixed.Torn = unit;
      // At least one sector and always less than the piece: for 4096 bytes the factor is 1 to 7,
      // so 512 to 3584; for 600 bytes it can only be 512.
      mixed.TornBytes = kSector * int64_t(1 + random() % uint64_t((length - 1) / kSector));
      text << " torn [" << unitText(unit) << "] after " << mixed.TornBytes;
    }
    mixed.Description = text.str();
    choices.push_back(mixed);
  }
  return choices;
}

int64_t TPowerLossModel::ForEachState(int32_t StatesPerPoint, size_t Stride,
                                      const std::function<bool(const TCrashState&)>& Check) {
  // A stride of 0 counts as 1, and the last point is always taken: 25 operations with stride 10
  // give 0, 10, 20 and 25.
  return ForEachChosenState(
      StatesPerPoint, [&](size_t Point) { return Point % std::max<size_t>(Stride, 1) == 0 || Point == FOps.size(); },
      Check);
}

int64_t TPowerLossModel::ForEachState(const TCrashBudget& Budget, const std::vector<size_t>& Marks,
                                      const std::function<bool(const TCrashState&)>& Check) {
  // Without the spread the marks play no part.
  if (!Budget.Spread) return ForEachState(Budget.StatesPerPoint, Budget.Stride, Check);
  const std::vector<size_t> points = SpreadPoints(FOps, Marks);
  return ForEachChosenState(
      Budget.StatesPerPoint, [&](size_t Point) { return std::binary_search(points.begin(), points.end(), Point); },
      Check);
}

// Walks the log once and hands the states of each chosen point to Check. A false answer stops the
// walk; the result counts the states built, the refused one included.
int64_t TPowerLossModel::ForEachChosenState(int32_t StatesPerPoint, const std::function<bool(size_t Point)>& Chosen,
                                            const std::function<bool(const TCrashState&)>& Check) {
  int64_t built = 0;
  // There is one point more than there are operations, so the loop ends by the break below and not
  // by a condition here.
  for (size_t point = 0;; ++point) {
    if (Chosen(point)) {
      for (const TChoice& choice : Choices(point, StatesPerPoint)) {
        TCrashState state;
        state.Point = point;
        std::ostringstream text;
        // The text names seed and point, which together with the same log and state count are
        // enough to build the state again.
        text << "seed " << FSeed << ", crash after operation " << point << " of " << FOps.size();
        if (point > 0) text << " (" << KindName(FOps[point - 1].Kind) << " " << FOps[point - 1].Name << ")";
        text << ": " << choice.Description;
        state.Description = text.str();
        state.Image = Build(choice);
        ++built;
        if (!Check(state)) return built;
      }
    }
    if (point == FOps.size()) break;
    // Runs for points that were not chosen too, since later states build on each operation before
    // them. It comes after the check, so at point p exactly the first p operations are in the
    // model.
    Advance(point);
  }
  return built;
}
