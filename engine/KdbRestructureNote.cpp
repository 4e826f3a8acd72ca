/*
 * Keeps a small journal beside a table while a rebuilt copy takes its place, so that an
 * interrupted swap can be cleared away or carried through. Begin records the new table's files, Go
 * adds the list of renames, and Finish deletes the old files set aside and then the journal.
 * Recover reads a journal left behind: closed by "end" alone, it has the new table deleted; with
 * "go" as well, it has the renames completed. The open handle, the written size and the parsed
 * content are shared by these steps.
 */
#include "engine/KdbRestructureNote.h"

#include <algorithm>
#include <sstream>

#include "foundation/FileSystem.h"
#include "foundation/Paths.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"

namespace {

constexpr const char* NoteExtension = ".$rs";
constexpr const char* Heading = "KdbRestructure";
// Read and write, no other opener: the note's holder acts on it alone.
constexpr uint8_t ReadWriteExclusive = 0x12;

// Gathers the names before anything is done with them, so DropNewTable deletes only after the
// search is closed. The names carry no folder; the caller puts it in front.
std::vector<std::string> FoundFiles(TcvFileSystem& Files, const std::string& Pattern) {
  std::vector<std::string> names;
  TcvFindFileRec rec;
  if (!Files.FindFirst(Pattern, 0, rec)) return names;
  do {
    if ((rec.Attr & 16) == 0) names.push_back(rec.Name);
  } while (Files.FindNext(rec));
  Files.FindClose(rec);
  return names;
}

}  // namespace

// The table's own extension is dropped, so paths differing only there share one note. Begin and
// Recover must both come here to agree on the name.
std::string TKdbRestructureNote::NoteName(const std::string& TablePath) {
  std::string dir, base, ext;
  SplitShortFileName(TablePath, dir, base, ext);
  return dir + base + NoteExtension;
}

TKdbRestructureNote::TKdbRestructureNote(TcvFileSystem& Files, const std::string& TablePath) : FFiles(Files) {
  std::string base, ext;
  SplitShortFileName(TablePath, FFolder, base, ext);
  FName = NoteName(TablePath);
}

// Closes without deleting: a note not yet removed stays on disk for Recover to find.
TKdbRestructureNote::~TKdbRestructureNote() {
  if (FHandle >= 0) FFiles.CloseFile(FHandle);
}

bool TKdbRestructureNote::Append(const std::string& Text) {
  if (FHandle < 0) return false;
  if (FFiles.WriteAt(FHandle, Text.data(), FSize, int32_t(Text.size())) != int32_t(Text.size())) return false;
  // Advances only after a full write, so a short one is overwritten by the next Append.
  FSize += int64_t(Text.size());
  return FFiles.FlushFile(FHandle);
}

// Names go in as they are, between tabs and line ends, so they must contain neither or Parse would
// split them wrongly.
bool TKdbRestructureNote::Begin(const std::string& TempStem, const std::vector<std::string>& Extra) {
  if (FHandle >= 0) return false;
  FHandle = FFiles.CreateNewFile(FName);
  if (FHandle < 0) return false;
  FContent = {};
  FContent.TempStem = TempStem;
  FContent.Extra = Extra;
  FContent.Complete = true;
  std::string text = std::string(Heading) + "\ntemp\t" + TempStem + "\n";
  for (const std::string& name : Extra) text += "file\t" + name + "\n";
  text += "end\n";
  // The note is on the disk, and found in its folder, before the new
  // table's first file.
  if (Append(text) && FFiles.FlushDirOf(FName)) {
    // Marks where the "built" part ends, the length Undo cuts back to. With stem "T1" and no extra
    // files that is 15 + 8 + 4 = 27 bytes.
    FBuiltSize = FSize;
    return true;
  }
  FFiles.CloseAndDeleteFile(FHandle, FName);
  FHandle = -1;
  return false;
}

// Records the renames without making any. "go" comes last, so a list cut short in writing lacks it
// and Parse ignores the moves. Aside precedes place because a new file may need the name an old
// one gives up.
bool TKdbRestructureNote::Go(const std::vector<TMove>& Aside, const std::vector<TMove>& Place) {
  std::string text;
  for (const TMove& m : Aside) text += "aside\t" + m.From + "\t" + m.To + "\n";
  for (const TMove& m : Place) text += "place\t" + m.From + "\t" + m.To + "\n";
  text += "go\n";
  if (!Append(text)) return false;
  FContent.Aside = Aside;
  FContent.Place = Place;
  FContent.Placing = true;
  return true;
}

// If an old file can't be deleted the note stays, and a later Recover tries again.
bool TKdbRestructureNote::Finish() { return DeleteAside(FContent) && DeleteNote(); }

void TKdbRestructureNote::Abandon() { DeleteNote(); }

void TKdbRestructureNote::Undo() {
  // The note says "built" again before the new table goes: found with
  // "go" and without the new table, it would set the old files aside for
  // nothing to take their place.
  bool built = !FContent.Placing;
  if (!built && FHandle >= 0) {
    try {
      FFiles.Truncate(FHandle, FBuiltSize);
      built = FFiles.FlushFile(FHandle);
    } catch (const EInOutError&) {
      built = false;
    }
  }
  if (!built) DeleteNote();
  // The note outlasts the new table's files, so a stop halfway through the deletions leaves
  // Recover able to finish them.
  DropNewTable(FContent);
  DeleteNote();
}

bool TKdbRestructureNote::DeleteNote() {
  if (FHandle < 0) return true;
  const bool deleted = FFiles.CloseAndDeleteFile(FHandle, FName);
  // Forgotten even when the deletion failed, so neither the destructor nor a second call uses the
  // handle again.
  FHandle = -1;
  return deleted && FFiles.FlushDirOf(FName);
}

bool TKdbRestructureNote::DeleteAside(const TContent& Content) {
  bool deleted = true;
  for (const TMove& m : Content.Aside) {
    const std::string path = FFolder + m.To;
    if (FFiles.FileExists(path) && !FFiles.DeleteFile(path)) deleted = false;
  }
  // The note goes only once the files it names are gone for good.
  return deleted && FFiles.FlushDirOf(FName);
}

void TKdbRestructureNote::DropNewTable(const TContent& Content) {
  std::vector<std::string> names = Content.Extra;
  // An empty stem would turn the patterns into ".*" and "!*", which could match files unrelated to
  // the new table.
  if (!Content.TempStem.empty()) {
    for (const std::string& name : FoundFiles(FFiles, FFolder + Content.TempStem + ".*")) names.push_back(name);
    for (const std::string& name : FoundFiles(FFiles, FFolder + Content.TempStem + "!*")) names.push_back(name);
  }
  for (const std::string& name : names)
    if (FFiles.FileExists(FFolder + name)) FFiles.DeleteFile(FFolder + name);
  FFiles.FlushDirOf(FName);
}

// Relies on the moves having been made in list order, asides first, and resumes after the last one
// found done.
bool TKdbRestructureNote::CompleteMoves(const TContent& Content) {
  std::vector<TMove> moves = Content.Aside;
  moves.insert(moves.end(), Content.Place.begin(), Content.Place.end());
  const auto done = [&](const TMove& M) { return !FFiles.FileExists(FFolder + M.From) && FFiles.FileExists(FFolder + M.To); };
  // Searching from the end matters because a placed file can reuse an old name. Take aside A to B,
  // then place T to A, both done: A exists again, so the first move looks undone, and repeating it
  // would set the new file aside. The second is seen as done, next becomes 2 and nothing is
  // renamed.
  size_t next = 0;
  for (size_t i = moves.size(); i > 0; --i)
    if (done(moves[i - 1])) {
      next = i;
      break;
    }
  bool moved = false;
  for (size_t i = next; i < moves.size(); ++i) {
    if (!FFiles.FileExists(FFolder + moves[i].From)) continue;
    if (!FFiles.RenameFile(FFolder + moves[i].From, FFolder + moves[i].To)) return false;
    moved = true;
  }
  return !moved || FFiles.FlushDirOf(FName);
}

void TKdbRestructureNote::Parse(const std::string& Text, TContent& Content) {
  Content = {};
  std::istringstream in(Text);
  std::string line;
  if (!std::getline(in, line) || line != Heading) return;
  // Held back until "go" is read, so an unfinished list leaves Content without moves and Placing
  // false.
  std::vector<TMove> aside, place;
  while (std::getline(in, line)) {
    // A last line without its end was cut short.
    if (in.eof()) break;
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    const std::string& kind = fields[0];
    if (!Content.Complete) {
      if (kind == "temp" && fields.size() == 2) Content.TempStem = fields[1];
      if (kind == "file" && fields.size() == 2) Content.Extra.push_back(fields[1]);
      if (kind == "end") Content.Complete = true;
    } else if ((kind == "aside" || kind == "place") && fields.size() == 3) {
      (kind == "aside" ? aside : place).push_back({fields[1], fields[2]});
    } else if (kind == "go") {
      Content.Aside = aside;
      Content.Place = place;
      Content.Placing = true;
      return;
    }
  }
}

// True also covers no note, or one that can't be opened. False leaves the note in place for
// another attempt, its handle closed by the local object's destructor.
bool TKdbRestructureNote::Recover(TcvFileSystem& Files, const std::string& TablePath) {
  const std::string name = NoteName(TablePath);
  if (!Files.FileExists(name)) return true;
  TKdbRestructureNote note(Files, TablePath);
  // Held by a program at work: its restructure is not to be touched.
  note.FHandle = Files.OpenFile(name, ReadWriteExclusive);
  if (note.FHandle < 0) return true;
  const int64_t size = Files.GetSize(note.FHandle);
  std::string text(size_t(std::max<int64_t>(size, 0)), '\0');
  if (size > 0 && Files.ReadAt(note.FHandle, text.data(), 0, int32_t(size)) != int32_t(size)) return false;
  Parse(text, note.FContent);
  if (note.FContent.Placing) {
    if (!note.CompleteMoves(note.FContent)) return false;
    return note.Finish();
  }
  // Without "end" the note was cut short before any file of the new table was made, so only the
  // note itself has to go.
  if (note.FContent.Complete) note.DropNewTable(note.FContent);
  return note.DeleteNote();
}
