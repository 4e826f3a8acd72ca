// The note a restructure keeps beside its table while it works, so that a
// restructure killed at any moment is finished or undone by the next
// opening of the table.
//
// A restructure builds the new table under a temporary name, then moves
// the old table's files aside and the new table's files to the old names,
// then deletes the files set aside.  Its note ("<table>.$rs", in the
// table's folder) goes through two states:
//
//   built    written and synced before the new table is made: it names the
//            new table's stem and its files not named after that stem.
//            Whoever finds the note in this state drops those files; the
//            old table was never touched.
//   placing  the renames, in order, appended and synced with a closing "go"
//            once the new table holds every record and is on the disk.
//            Whoever finds the note in this state finishes the renames that
//            are not done yet and deletes the files set aside: the new
//            table wins.
//
// The note is deleted last, after the folder that holds the result is on
// the disk.  A note cut short while it was written never got as far as a
// file operation of its state: without its "end" line it is deleted alone,
// without "go" its renames count as not begun.
//
// Invariants:
// 1. Until "go" is on the disk, the old table's files keep their names and
//    their contents.
// 2. From "go" on, every file of a rename stands under its old or its new
//    name, and the renames are done in the order of the note: the renames
//    done are those up to the last one whose old name is gone and whose
//    new name is there.
// 3. Only the program that holds the note open exclusively acts on it; a
//    restructure holds its note from its creation to its deletion, so a
//    note found open belongs to a program still at work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TcvFileSystem;

// A rename of one file.
struct TKdbFileMove {
  std::string From, To;
};

class TKdbRestructureNote {
public:
  // A rename of the note, file names without folder.
  using TMove = TKdbFileMove;

  // The note of the table whose data file is TablePath.
  static std::string NoteName(const std::string& TablePath);

  TKdbRestructureNote(TcvFileSystem& Files, const std::string& TablePath);
  // Lets go of a note still held; it stays for the next opening.
  ~TKdbRestructureNote();
  TKdbRestructureNote(const TKdbRestructureNote&) = delete;
  TKdbRestructureNote& operator=(const TKdbRestructureNote&) = delete;

  // The "built" note for the new table TempStem (file name without folder
  // and extension) and its Extra files, on the disk and held.  False when
  // it cannot be written (a note already there included).
  bool Begin(const std::string& TempStem, const std::vector<std::string>& Extra);
  // Aside then Place appended with "go", on the disk.  False when that
  // fails; the note then still says "built".
  bool Go(const std::vector<TMove>& Aside, const std::vector<TMove>& Place);
  // After the renames: the files set aside deleted, the folder and then the
  // note's deletion on the disk.  False when a file could not be deleted
  // (the note then stays for the next opening).
  bool Finish();
  // Before "go" took effect, once the caller removed the new table: the
  // note deleted.
  void Abandon();
  // Before "go" took effect: the new table's files, as the note names
  // them, and the note deleted.
  void Undo();

  // What an opening of TablePath does first: a note that no program holds
  // is acted on (see above) and deleted.  False when it is there and
  // could not be finished; the table's files then stay as found.
  static bool Recover(TcvFileSystem& Files, const std::string& TablePath);

private:
  struct TContent {
    std::string TempStem;
    std::vector<std::string> Extra;
    std::vector<TMove> Aside, Place;
    bool Complete = false;
    bool Placing = false;
  };
  // Content as far as Text holds it whole.
  static void Parse(const std::string& Text, TContent& Content);
  // Finishes the renames of Content not done yet; false when one fails.
  bool CompleteMoves(const TContent& Content);
  // Deletes the new table's files of a "built" note.
  void DropNewTable(const TContent& Content);
  bool DeleteAside(const TContent& Content);
  bool DeleteNote();
  bool Append(const std::string& Text);

  TcvFileSystem& FFiles;
  std::string FFolder;
  std::string FName;
  int32_t FHandle = -1;
  int64_t FSize = 0;
  int64_t FBuiltSize = 0;
  TContent FContent;
};
