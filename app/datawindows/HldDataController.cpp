/*
 * Carries out a data window's commands on its dataset: moving, marking, deleting, ordering and
 * searching, for the user interface as well as for a running program, whose calls arrive in
 * EasyMemberCall and are passed on to the other methods. Dataset, engine cursor and grids have to
 * agree, so work done on the cursor is followed by a refresh or resync and a word to the window.
 * Methods that switch the order, search or delete marked records settle a pending edit through
 * PostPending before they change anything. Marks live in the cursor and are carried across a
 * change of view by ReadMarks and PutMarks.
 */
#include "app/datawindows/HldDataController.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldMemberTable.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"

using KdbDataSet::EKestrelDBError;
using KdbDataSet::ProgressCallback;
using KdbDataSet::RaiseEngineError;
using KdbDataSet::TKdbProgressScope;
using KdbDataSet::TKdbDataSet;
using TTableComponent = KdbDataSet::TKdbTable;

namespace {

// Status of a failed member, with the free-text engine message.
constexpr int16_t MemberFailed = -135;
// The language's 64-bit integer element type of counted arrays.
constexpr int32_t ArrayOfInt64 = 20;

// In the order of their numbers from 1201; texts in UTF-8.
const THldMemberRow MemberRows[21] = {
    {"RowNum", "AnzahlZeilen", "", 0, "Integer", "Liefert die Anzahl der angezeigten Datensätze im Datenfenster"},
    {"GetStars", "GetStars", "var Stars: Integer[]", 1, "Integer",
     "Speichert die Satznummer der mit einer Oberflächenmarkierung (Sternchen) versehenen Datensätze im "
     "übergebenen Feld"},
    {"PutStars", "PutStars", "Stars: Integer[]", 1, "Integer",
     "Markiert im aktuellen Datenfenster die Datensätze deren Nummern im übergebenen Feld enthalten sind"},
    {"ShowRec", "DatensatzAnzeigen", "RecNo: Integer", 1, "Integer",
     "Zeigt im aktiven Datenfenster den Datensatz mit der übergebenen Satznummer an"},
    {"RemoveAllStars", "AlleMarkierungenEntfernen", "Validation: Integer", 0, "",
     "Alle sichtbaren Markierungen im aktiven Datenfenster werden entfernt"},
    {"DeleteStars", "MarkierteDatensätzeLöschen", "Validation, Transaction: Integer", 0, "",
     "Löscht alle markierten Datensätze des aktuellen Datenfensters"},
    {"SetSortOrder", "Sortierung", "IndexName: String; Mode: Integer", 1, "Integer",
     "Setzt die Reihenfolge der Datensätze im aktuellen Datenfenster"},
    {"TopOfTable", "AnfangDerTabelle", "", 0, "",
     "Im aktuellen Datenfenster wird der erste Datensatz bezüglich der gerade eingestellten Sortierung angezeigt"},
    {"PrevRecord", "VorherigerDatensatz", "", 0, "",
     "Zeigt im aktuellen Datenfenster den vorherigen Datensatz bezüglich der gerade eingestellten Sortierung"},
    {"NextRecord", "NächsterDatensatz", "", 0, "",
     "Zeigt im aktuellen Datenfenster den nächsten Datensatz bezüglich der gerade gesetzten Sortierung an"},
    {"BottomOfTable", "EndeDerTabelle", "", 0, "",
     "Im aktuellen Datenfenster wird der letzte Datensatz bezüglich der gerade eingestellten Sortierung angezeigt"},
    {"PrevStar", "VorherigeMarkierung", "", 0, "", "Zeigt im aktuellen Datenfenster den vorherigen markierten Datensatz an"},
    {"NextStar", "NächsteMarkierung", "", 0, "", "Zeigt im aktuellen Datenfenster den nächsten markierten Datensatz an."},
    {"PutStar", "MarkierungSetzen", "", 0, "",
     "Die sichtbare Markierung des aktuellen Datensatzes im aktiven Datenfenster wird gesetzt"},
    {"RemoveStar", "MarkierungEntfernen", "", 0, "",
     "Die sichtbare Markierung des aktuellen Datensatzes im aktiven Datenfenster wird entfernt"},
    {"IsStar", "IsStar", "", 0, "Integer",
     "Prüft, ob der aktuelle Datensatz im aktiven Datensatz sichtbar markiert ist"},
    {"StarNum", "StarNum", "", 0, "Integer", "Liefert die Anzahl der sichtbaren Markierungen im aktuellen Datenfenster"},
    {"CurrentRecNo", "", "", 0, "Integer", "Liefert die Datensatznummer des gerade angezeigten Datensatzes"},
    {"Attach", "", "", 0, "", "Setzt die Einstellungen des aktiven Datenfensters auf die Werte der zugehörigen Tabelle"},
    {"DeleteRecord", "DatensatzLöschen", "Validation: Integer", 0, "",
     "Löscht den aktuellen Datensatz im aktuellen Datenfenster"},
    {"BySelection", "MitBedingung", "Selection: String; Action, Prompt: Integer", 1, "Integer",
     "Sucht im aktuellen Datenfenster nach Datensätzen, die die Bedingung erfüllen"},
};

const std::vector<TMemberDefinition>& Members() {
  // Built on the first call and kept, so references and spans into the table stay valid while the
  // program runs.
  static const std::vector<TMemberDefinition> Table =
      BuildMemberTable(MemberRows, static_cast<uint16_t>(THldDataController::FirstMember));
  return Table;
}

// Only "Ok" counts as consent; closing the box or cancelling returns false.
bool Confirm(const char* Text) {
  return MessageBox(Utf8ToWide(Text), u"Bestätigen", MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void NothingFound() { MessageBox(u"Kein passender Datensatz gefunden", u"Information", MB_OK | MB_ICONINFORMATION); }

// Runs Body with the window's (or only the dataset's) controls off and
// turns them on again on every way out.
class TControlsOff {
public:
  // DataSet is used only when there is no window, and must then not be null. Both pointers are
  // kept for the destructor, so window and dataset have to outlive this object.
  TControlsOff(IHldControllerWindow* Window, TKdbDataSet* DataSet) : FWindow(Window), FDataSet(DataSet) {
    if (FWindow)
      FWindow->DisableTableControls();
    else
      FDataSet->DisableControls();
  }
  ~TControlsOff() {
    if (FWindow)
      FWindow->EnableTableControls();
    else
      FDataSet->EnableControls();
  }
  TControlsOff(const TControlsOff&) = delete;
  TControlsOff& operator=(const TControlsOff&) = delete;

private:
  IHldControllerWindow* FWindow;
  TKdbDataSet* FDataSet;
};

// Slot 0 of the call carries the result; its kind is set along with the value.
void SetResult(TUserStack& Call, int64_t Value) {
  Call.SetKind(0, UskInt64);
  Call.SetInt64(0, Value);
}

// Arguments start at slot 2: argument 0 is in slot 2, argument 1 in slot 3. The 64-bit value is
// cut to 32 bits.
int32_t IntArgument(TUserStack& Call, int32_t Index) { return static_cast<int32_t>(Call.Int64(Index + 2)); }

// The marked record numbers of Cursor in their order into Marks; the
// engine's result (the count or a failure).
TKdbResult ReadMarks(TKdbCursorHandle Cursor, std::vector<int32_t>& Marks) {
  // The count comes first because it sets the room KdbGetMarks writes into. No marks or a failure
  // returns here with Marks empty.
  const TKdbResult count = KdbGetMarkCount(Cursor);
  Marks.assign(static_cast<size_t>(std::max(count, 0)), 0);
  if (count <= 0) return count;
  const TKdbResult read = KdbGetMarks(Cursor, Marks.data());
  // Cuts the list to what was really read: room for 5 and a result of 3 leaves 3 entries, a
  // negative result leaves none.
  Marks.resize(static_cast<size_t>(std::clamp(read, 0, count)));
  return read;
}

// The marks of Cursor become Marks.
void PutMarks(TKdbCursorHandle Cursor, const std::vector<int32_t>& Marks) {
  // Cleared first, because marking adds to the marks that are already there.
  KdbClearMarks(Cursor);
  KdbMarkRecords(Cursor, Marks.data(), static_cast<int32_t>(Marks.size()));
}

bool InMarkOrder(TKdbCursorHandle Cursor) { return KdbGetCurrentIndex(Cursor) == KdbCurrentIndexMarkList; }

}  // namespace

// Tries the control itself and then its direct owner, no further up. A control without either
// gives null.
IHldControllerWindow* DataWindowOf(TComponent* Control) {
  if (Control == nullptr) return nullptr;
  if (auto* window = dynamic_cast<IHldControllerWindow*>(Control)) return window;
  return dynamic_cast<IHldControllerWindow*>(Control->Owner());
}

int32_t THldDataController::GetMemberCount() { return static_cast<int32_t>(Members().size()); }

TMemberDefinition THldDataController::GetMemberDefinition(int32_t Index) {
  // Index counts from 1, while the vector counts from 0: index 1 is the first row. Anything
  // outside the table throws instead of reading past it.
  if (Index < 1 || Index > GetMemberCount()) throw Exception(Format("Member %d not defined", {Index}));
  return Members()[static_cast<size_t>(Index - 1)];
}

std::span<const TMemberDefinition> THldDataController::MemberDefinitions() { return Members(); }

// The one place that checks for a missing dataset; callers get a reference and need no test of
// their own.
TKdbDataSet& THldDataController::Data() const {
  if (DataSet == nullptr) throw Exception(std::string("Data controller has no dataset"));
  return *DataSet;
}

// Null when the dataset is not a table component. Such a dataset has no index name to read or set,
// so callers have to allow for null.
KdbDataSet::TKdbTable* THldDataController::Table() const { return dynamic_cast<TTableComponent*>(DataSet); }

// Null unless the control itself is the data window. Updates that only concern that window, such
// as its sort box, depend on this.
IHldControllerWindow* THldDataController::OwnWindow() const {
  return dynamic_cast<IHldControllerWindow*>(FControl);
}

// Ends an edit or insert before the cursor is used directly. A closed dataset has nothing pending
// and is left alone.
void THldDataController::PostPending() {
  TKdbDataSet& data = Data();
  if (data.Active()) data.CheckBrowseMode();
}

bool THldDataController::CurrentMarked() {
  const int32_t recordNo = Data().GetRecordNumber();
  // A new record has number 0 and never counts as marked; the engine is not even asked. A negative
  // answer counts as not marked too.
  return recordNo >= 1 && KdbIsMarked(Data().Cursor(), recordNo) > 0;
}

// For positions remembered before the view changed: the record may no longer be shown, and then
// the first one is taken.
void THldDataController::GotoRecordOrFirst(int32_t RecordNo) {
  try {
    Data().SetRecordNumber(RecordNo);
  } catch (const EDatabaseError&) {
    Data().First();
  }
}

// --- Moving ------------------------------------------------------------------

void THldDataController::GotoRecord(int32_t Code) {
  // Negative codes are commands and positive ones are record numbers. Zero and other negative
  // codes do nothing.
  TKdbDataSet& data = Data();
  switch (Code) {
    case -1: data.First(); break;
    case -2:
      if (data.State() == TDataSetState::dsInsert) {
        // Browse mode stores or drops the new record; only a stored one
        // leaves a record to go back from.
        const int32_t count = data.RecordCount();
        // The count has to be taken before this call. If it goes from 5 to 6, the record was
        // stored and Prior leads back from it; if it stays at 5, the new record was dropped and a
        // further step would go one too far.
        data.CheckBrowseMode();
        if (data.RecordCount() > count) data.Prior();
      } else {
        data.Prior();
      }
      break;
    case -3: data.Next(); break;
    case -4: data.Last(); break;
    case -5: GotoMark(-3); break;
    case -6: GotoMark(-2); break;
    case -7: data.Append(); break;
    default:
      if (Code > 0) data.SetRecordNumber(Code);
      break;
  }
}

// Codes -1 and -2 search forwards, -3 and -4 backwards; -1 and -4 begin at the respective end
// instead of at the current record. Unknown codes and an empty dataset change nothing.
void THldDataController::GotoMark(int32_t Code) {
  TKdbDataSet& data = Data();
  if (data.IsEmpty()) return;
  int32_t direction = 1;
  bool fromStart = false;
  switch (Code) {
    case -1: fromStart = true; break;
    case -2: break;
    case -3: direction = -1; break;
    case -4:
      direction = -1;
      fromStart = true;
      break;
    default: return;
  }
  // The engine searches from the cursor's own position, which may differ from the record the
  // dataset shows.
  data.SyncCursorToActiveRecord();
  // The engine moves only its cursor. The dataset follows by record number, and stays where it is
  // when no further mark is found.
  if (KdbNextMarked(data.Cursor(), direction, fromStart ? 1 : 0) == 1)
    data.SetRecordNumber(KdbGetRecordNumber(data.Cursor()));
}

// --- Marks -------------------------------------------------------------------

void THldDataController::ToggleMark() {
  TKdbDataSet& data = Data();
  if (data.IsEmpty()) return;
  // The mark is set on the cursor's record, so the cursor first has to stand on the one the user
  // sees.
  data.SyncCursorToActiveRecord();
  KdbToggleMark(data.Cursor());
  if (IHldControllerWindow* window = Window()) {
    window->UpdateMarkAction();
    window->UpdateStatusBar();
    window->SyncGridCurrentMark(DataSet);
  }
}

// Returns the engine's result. A declined question returns 0 as well, so callers cannot tell it
// from success.
int32_t THldDataController::RemoveAllMarks(bool Ask) {
  if (Ask && !Confirm("Alle sichtbaren Markierungen werden gelöscht.")) return 0;
  PostPending();
  IHldControllerWindow* window = Window();
  // Created after PostPending and in force until the return, so the grids are brought into line
  // while the controls are still off.
  TControlsOff off(window, &Data());
  const int32_t result = KdbClearMarks(Data().Cursor());
  if (window) {
    window->SyncGridSelection(DataSet);
    if (OwnWindow()) window->UpdateMarkAction();
  }
  return result;
}

// Deletes the marked records and then looks for a sensible place to stand. Declining gives 0; an
// engine failure is returned as it is, without refreshing the dataset.
int32_t THldDataController::DeleteMarked(bool Ask, bool Transaction) {
  TKdbDataSet& data = Data();
  const int32_t count = KdbGetMarkCount(data.Cursor());
  if (Ask) {
    const std::string text = Format(
        "Es sind %d Datensätze markiert.\r\nWerden diese Datensätze gelöscht, sind sie nicht mehr wiederherstellbar.",
        {count});
    if (!Confirm(text.c_str())) return 0;
  }
  PostPending();
  // Both positions are needed: the record number to find the same record again, and the place in
  // the order in case that record is gone.
  int32_t remembered = data.GetRecordNumber();
  const int32_t sequence = data.RecNo();
  const int32_t result = KdbDeleteMarked(data.Cursor(), nullptr, Transaction ? 1 : 0);
  if (result != 0) return result;
  data.Refresh();
  // With record 5 remembered and 3 records left, the search is for record 3; with none left, First
  // is called instead.
  if (data.RecordCount() < remembered) remembered = data.RecordCount();
  if (remembered < 1) {
    data.First();
  } else {
    try {
      data.SetRecordNumber(remembered);
    } catch (const EDatabaseError&) {
      // The remembered record was among the deleted: the window stands on
      // the record that now holds its place in the order, or on the last.
      data.SetRecNo(std::max(1, std::min(sequence, data.RecordCount())));
    }
  }
  data.Resync(0);
  if (IHldControllerWindow* window = Window()) window->SyncGridSelection(DataSet);
  return result;
}

void THldDataController::DeleteRecord(bool Ask) {
  if (Ask && !Confirm("Der aktuelle Datensatz wird gelöscht und ist nicht mehr wiederherstellbar.")) return;
  TKdbDataSet& data = Data();
  // A new record is not stored yet, so it is dropped by cancelling the insert.
  if (data.State() == TDataSetState::dsInsert) {
    data.Cancel();
  } else {
    const int32_t sequence = data.RecNo();
    data.Delete();
    // Goes back to the same place in the order. After deleting the second of 5 records, 2 is less
    // than the 4 left, and the record that moved up is shown.
    if (sequence < data.RecordCount()) data.SetRecNo(sequence);
  }
  if (IHldControllerWindow* window = Window()) window->RebuildGrids();
}

// --- Order and views -----------------------------------------------------------

void THldDataController::SetIndexName(const std::string& Name) {
  TTableComponent* table = Table();
  if (table == nullptr) throw Exception(std::string("The sort order needs a table component"));
  PostPending();
  table->DisableControls();
  try {
    table->SetIndexName(Name);
  } catch (...) {
    table->EnableControls();
    throw;
  }
  table->EnableControls();
  if (IHldControllerWindow* window = Window()) window->RebuildGrids();
}

// Narrows the view to the marked records by making the marks the order. Without a mark nothing
// happens, so an empty view is never set up here.
void THldDataController::ShowMarkedOnly() {
  TKdbDataSet& data = Data();
  if (KdbGetMarkCount(data.Cursor()) < 1) return;
  PostPending();
  IHldControllerWindow* window = Window();
  {
    TControlsOff off(window, &data);
    // Taken before the order changes, because the position in the old view means nothing in the
    // new one.
    const int32_t remembered = data.GetRecordNumber();
    const TKdbCursorHandle cursor = data.Cursor();
    std::vector<int32_t> marks;
    ReadMarks(cursor, marks);
    // Shown already: the view is made again from the marks as they are now.
    if (InMarkOrder(cursor)) {
      // Leaves the marked view for the table's own index and puts the marks back there, so that
      // the switch below starts from them.
      const std::string index = Table() ? Table()->IndexName() : std::string();
      KdbSetIndex(cursor, index.c_str(), 1);
      PutMarks(cursor, marks);
    }
    const TKdbResult result = KdbSetIndex(cursor, "Markierung", 1);
    if (result < 0) RaiseEngineError(data.SessionHandle(), "Nur markierte Datensätze", result);
    // The engine hands the marks to the view; the cursor keeps them as its
    // marks too, so that they count, read and delete alike in every order.
    PutMarks(cursor, marks);
    data.Refresh();
    if (window) window->SyncGridSelection(DataSet);
    // The record may be unmarked and so missing from the new view; then its first record is shown.
    GotoRecordOrFirst(remembered);
  }
  // Stands after the inner block, so the status bar is filled once the controls are on again.
  if (window) window->UpdateStatusBar();
}

// Returns from the marked view to the table's index. In any other order the marks need no rescue
// and are not read.
void THldDataController::ShowAllRecords() {
  TKdbDataSet& data = Data();
  PostPending();
  {
    data.DisableControls();
    try {
      const std::string index = Table() ? Table()->IndexName() : std::string();
      const TKdbCursorHandle cursor = data.Cursor();
      const bool markOrder = InMarkOrder(cursor);
      std::vector<int32_t> marks;
      // Has to come before the index is set, while the cursor is still in the mark order.
      if (markOrder) ReadMarks(cursor, marks);
      const TKdbResult result = KdbSetIndex(cursor, index.c_str(), 1);
      if (result < 0) RaiseEngineError(data.SessionHandle(), "Alle Datensätze", result);
      // The marks stay as they were made or changed in the marked view.
      if (markOrder) PutMarks(cursor, marks);
      data.SyncCursorToActiveRecord();
      data.Resync(0);
    } catch (...) {
      data.EnableControls();
      throw;
    }
    data.EnableControls();
  }
  if (IHldControllerWindow* window = Window()) window->RebuildGrids();
}

// Action 0 goes to one matching record; the others change marks and can narrow the view. The
// result is the number the engine found, with 0 for none. Engine failures are raised as exceptions
// and not returned.
int32_t THldDataController::FindByCondition(const std::u16string& Condition, int32_t Action, bool ShowMessage,
                                            int32_t Prompt) {
  TKdbDataSet& data = Data();
  PostPending();
  int32_t count = 0;
  if (Action == 0) {
    count = KdbFindByCondition(data.Cursor(), Condition.c_str(), 5, nullptr);
    if (count > 0) {
      // The engine has moved its cursor to the match; this lets the dataset follow.
      data.SetRecordNumber(KdbGetRecordNumber(data.Cursor()));
    } else if (count < 0) {
      RaiseEngineError(data.SessionHandle(), "Suche mit Bedingung", count);
    } else if (ShowMessage) {
      NothingFound();
    }
  } else {
    // Actions 1 and 2 share mode 1 and differ only in that action 1 clears the marks first. So 1
    // replaces the marks and 2 adds to them.
    uint16_t mode = 1;
    if (Action == 3) mode = 3;
    if (Action == 4) mode = 2;
    TTableComponent* table = Table();
    int32_t rememberedRecord = 0;
    std::string rememberedIndex;
    data.DisableControls();
    try {
      if (table) {
        // Record and index name are noted before the index is taken off for the search, and are
        // set again afterwards.
        rememberedRecord = table->GetRecordNumber();
        rememberedIndex = table->IndexName();
        table->SetIndexName("");
      }
      if (Action == 1) KdbClearMarks(data.Cursor());
      count = KdbFindByCondition(data.Cursor(), Condition.c_str(), mode, nullptr);
      if (count > 0) {
        // Prompt 0 asks the user and turns the answer into one of the fixed choices: 1 narrows the
        // view, 2 only refreshes. Callers that pass 1 or 2 get no question.
        if (Prompt == 0) {
          const std::string question = Format(
              "Es wurden %d Datensätze gefunden. Wollen Sie die Ansicht entsprechend einschränken?", {count});
          Prompt = MessageBox(Utf8ToWide(question), u"Bestätigen", MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 2;
        }
        if (Prompt == 1)
          ShowMarkedOnly();
        else if (Prompt == 2)
          data.Refresh();
      } else if (count == 0) {
        if (ShowMessage) NothingFound();
      } else {
        RaiseEngineError(data.SessionHandle(), "Suche mit Bedingung", count);
      }
      if (table) {
        table->SetIndexName(rememberedIndex);
        GotoRecordOrFirst(rememberedRecord);
      }
    } catch (...) {
      data.EnableControls();
      throw;
    }
    data.EnableControls();
    if (count > 0)
      if (IHldControllerWindow* window = Window()) window->RebuildGrids();
  }
  // Applies to every action, but only when the control is itself the data window.
  if (IHldControllerWindow* window = OwnWindow()) window->ClearLastSearch();
  return count;
}

int32_t THldDataController::MarkDuplicates() {
  TKdbDataSet& data = Data();
  PostPending();
  // Destroyed in reverse order: the progress display ends first, then the controls come back on,
  // also after an exception.
  TControlsOff off(Window(), &data);
  TKdbProgressScope progress(&data);
  return KdbMarkDuplicates(data.Cursor(), ProgressCallback);
}

// --- The running program ---------------------------------------------------------

void THldDataController::SyncFromProgram() {
  TKdbDataSet& data = Data();
  KdbSyncCursorFromProgram(data.Cursor(), 1);
  const int32_t recordNo = KdbGetRecordNumber(data.Cursor());
  // Three cases: no record number means a plain resync, the same record is only read again, and
  // another record is moved to. If that move fails, the first record is tried, and a failure there
  // is passed over.
  if (recordNo < 1) {
    data.Resync(0);
  } else if (recordNo == data.GetRecordNumber()) {
    data.Resync(rmExact);
  } else {
    try {
      data.SetRecordNumber(recordNo);
    } catch (const EDatabaseError&) {
      try {
        data.First();
      } catch (const EDatabaseError&) {
      }
    }
  }
  // A record the program changed under edit counts as modified, so that
  // posting writes it.
  const bool editing = data.State() == TDataSetState::dsEdit || data.State() == TDataSetState::dsInsert;
  if (editing && !data.Modified() && data.FieldCount() > 0) {
    // Assigning the first field its own value changes no data but goes through the field's setter.
    TField* first = data.Fields().Fields(0);
    first->SetValue(first->Value());
  }
}

// Takes order and record over from the program and then updates the window. The record comes
// first, because grids, formulas and status bar show what it leaves behind. An abort ends the
// method quietly.
void THldDataController::Attach() {
  try {
    SyncFromProgram();
    TTableComponent* table = Table();
    const int32_t order = KdbGetCurrentIndex(Data().Cursor());
    int32_t item = 0;
    // A value from 0 is a position in the index definitions. Item 0 of the sort box is no index,
    // so everything shifts by one: order 1 selects item 2.
    if (order >= 0) {
      if (table && order < table->IndexDefs().Count()) table->SetIndexName(table->IndexDefs()[order]->Name());
      item = order + 1;
    } else if (order == KdbCurrentIndexRecordOrder) {
      if (table) table->SetIndexName("");
    }
    IHldControllerWindow* own = OwnWindow();
    if (own) own->ShowSortOrderItem(item);
    if (IHldControllerWindow* window = Window()) {
      window->RefreshGrids();
      window->RebuildGrids();
    }
    if (own) {
      own->RefreshFormulas();
      own->UpdateMarkAction();
      own->UpdateStatusBar();
    }
  } catch (const EAbort&) {
  }
}

// --- Language members ---------------------------------------------------------------

void THldDataController::ShowIndexInSortBox() {
  IHldControllerWindow* own = OwnWindow();
  TTableComponent* table = Table();
  if (own == nullptr || table == nullptr) return;
  int32_t item = 0;
  if (!table->IndexName().empty())
    for (int32_t i = 0; i < table->IndexDefs().Count(); ++i)
      if (SameText(table->IndexDefs()[i]->Name(), table->IndexName())) item = i + 1;
  own->ShowSortOrderItem(item);
}

// The name "Markierung" asks for the marked view and ignores Mode. Otherwise Mode 0 shows all
// records before the index is set, and other values than 0 and 2 leave the view alone. The result
// is the engine's number for the order now in force.
int32_t THldDataController::SetSortOrder(const std::string& IndexName, int32_t Mode) {
  if (SameText(IndexName, "Markierung")) {
    ShowMarkedOnly();
  } else {
    if (Mode == 0) ShowAllRecords();
    if (Mode == 2) ShowMarkedOnly();
    SetIndexName(SameText(IndexName, "Nummer") ? std::string() : IndexName);
    ShowIndexInSortBox();
  }
  return KdbGetCurrentIndex(Data().Cursor());
}

int32_t THldDataController::ShowRec(int32_t RecNo) {
  TKdbDataSet& data = Data();
  // Noted before the move: comparing it afterwards is how a step that went nowhere is recognised.
  const int32_t sequence = data.RecNo();
  GotoRecord(RecNo);
  const int32_t recordNo = data.GetRecordNumber();
  // For first and last only an empty dataset is a failure, as standing there already is fine. For
  // the other commands an unchanged place gives the code back: -3 on the last record returns -3.
  if (RecNo == -1 || RecNo == -4) return data.IsEmpty() ? RecNo : recordNo;
  if (RecNo < 0) return data.RecNo() == sequence ? RecNo : recordNo;
  // A record number must really have been reached, or the result is -1.
  return recordNo == RecNo ? recordNo : -1;
}

// Copies the marks into the program's array and returns their count. A failure to read or to
// resize goes into Status, and no result is set.
void THldDataController::GetStars(int16_t& Status, TUserStack& Call) {
  std::vector<int32_t> marks;
  const TKdbResult read = ReadMarks(Data().Cursor(), marks);
  if (read < 0) {
    Status = static_cast<int16_t>(read);
    return;
  }
  const int32_t count = static_cast<int32_t>(marks.size());
  void* array = Call.Pointer(2);
  const TKdbResult resized = KdbSetArrayLength(array, ArrayOfInt64, count);
  // Written back straight after the resize and before its status is tested, so the program's slot
  // holds the pointer the call left behind.
  Call.SetPointer(2, array);
  Status = static_cast<int16_t>(resized);
  if (resized != 0) return;
  auto* elements = static_cast<int64_t*>(array);
  // The program's elements have 64 bits and the engine's record numbers 32, so they are widened
  // one by one.
  for (int32_t i = 0; i < count; ++i) elements[i] = marks[static_cast<size_t>(i)];
  SetResult(Call, count);
}

// Replaces all marks by the record numbers in the program's array. The first failing engine call
// decides Status and skips the refresh.
void THldDataController::PutStars(int16_t& Status, TUserStack& Call) {
  const void* array = Call.Pointer(2);
  const int32_t count = KdbGetArrayLength(array);
  std::vector<int32_t> numbers(static_cast<size_t>(std::max(count, 0)));
  // Keeps the low 32 bits of each element: 5 stays 5, and 4294967301 becomes 5 as well.
  for (int32_t i = 0; i < count; ++i)
    numbers[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<const int64_t*>(array)[i] & 0xFFFFFFFF);
  const TKdbCursorHandle cursor = Data().Cursor();
  TKdbResult result = KdbClearMarks(cursor);
  if (result == 0) result = KdbMarkRecords(cursor, numbers.data(), count);
  Status = static_cast<int16_t>(result);
  if (result != 0) return;
  Data().Refresh();
  if (IHldControllerWindow* window = Window()) window->RebuildGrids();
}

// Dispatches by member number. With Execute off nothing is carried out and only Status is cleared.
// Failures reach the program as Status, as a special result, or as text that member 0 fetches
// later.
void THldDataController::EasyMemberCall(int32_t Member, int16_t& Status, TUserStack& Call, bool Execute) {
  if (!Execute) {
    Status = 0;
    return;
  }
  // The failure rules differ from member to member.
  auto abortOrFail = [&](bool KeepText, const std::function<void()>& Body) {
    // An abort counts as success, since the user or the program wanted it. Other exceptions give
    // MemberFailed, and their text is kept only on request.
    try {
      Body();
    } catch (const EAbort&) {
      Status = 0;
    } catch (const Exception& e) {
      if (KeepText) FLastError = e.Message();
      Status = MemberFailed;
    }
  };
  auto engineFailure = [&](const std::function<void()>& Body) {
    // Catches engine errors alone; any other exception leaves EasyMemberCall and has to be handled
    // by its caller.
    try {
      Body();
    } catch (const EKestrelDBError& e) {
      FLastError = e.Message();
      Status = e.Reason;
    }
  };

  switch (Member) {
    case 0:
      // Hands over the last error text and empties it, so each text can be fetched once.
      Call.SetText(0, FLastError);
      FLastError.clear();
      Status = 0;
      return;
    case 1201:
      Status = 0;
      SetResult(Call, Data().RecordCount());
      return;
    case 1202:
      Status = 0;
      GetStars(Status, Call);
      return;
    case 1203:
      Status = 0;
      engineFailure([&] { PutStars(Status, Call); });
      return;
    case 1204: {
      Status = 0;
      int32_t result = -1;
      // A failure becomes the result -1 while Status stays 0, so the program has to look at the
      // result.
      try {
        result = ShowRec(IntArgument(Call, 0));
      } catch (const Exception&) {
        result = -1;
      }
      SetResult(Call, result);
      return;
    }
    case 1205:
      Status = 0;
      // The question is asked when the argument is 0. The engine's result goes into Status, as
      // this member returns no value.
      engineFailure([&] { Status = static_cast<int16_t>(RemoveAllMarks(IntArgument(Call, 0) == 0)); });
      return;
    case 1206:
      Status = 0;
      engineFailure([&] {
        Status = static_cast<int16_t>(DeleteMarked(IntArgument(Call, 0) == 0, IntArgument(Call, 1) == 1));
      });
      return;
    case 1207:
      Status = 0;
      // The index name is text in slot 2 and Mode is argument 1. If an engine error is caught, no
      // result is set.
      engineFailure([&] { SetResult(Call, SetSortOrder(WideToAnsi(Call.Text(2)), IntArgument(Call, 1))); });
      return;
    case 1208:
    case 1209:
    case 1211:
      Status = 0;
      abortOrFail(false, [&] { GotoRecord(Member == 1208 ? -1 : Member == 1209 ? -2 : -4); });
      return;
    case 1210:
      Status = 0;
      // Unlike the other moves, this one keeps the error text for member 0.
      abortOrFail(true, [&] { GotoRecord(-3); });
      return;
    case 1212:
    case 1213:
      Status = 0;
      abortOrFail(false, [&] { GotoMark(Member == 1212 ? -3 : -2); });
      return;
    case 1214:
    case 1215:
      Status = 0;
      // Toggles only if that leads to the wanted state: 1214 sets the mark when there is none,
      // 1215 removes it when there is one. Repeating either call changes nothing.
      if (CurrentMarked() == (Member == 1215)) ToggleMark();
      return;
    case 1216:
      Status = 0;
      engineFailure([&] { SetResult(Call, CurrentMarked() ? 1 : 0); });
      return;
    case 1217:
      Status = 0;
      SetResult(Call, KdbGetMarkCount(Data().Cursor()));
      return;
    case 1218:
      Status = 0;
      try {
        SetResult(Call, Data().GetRecordNumber());
      } catch (const Exception& e) {
        FLastError = e.Message();
        Status = MemberFailed;
      }
      return;
    case 1219:
      Status = 0;
      Attach();
      return;
    case 1220:
      Status = 0;
      try {
        // Here everything but 1 asks first, whereas 1205 and 1206 ask only for 0; a 2 is therefore
        // treated differently by them.
        DeleteRecord(IntArgument(Call, 0) != 1);
      } catch (const Exception&) {
        Status = -1;
      }
      return;
    case 1221: {
      Status = 0;
      int32_t result = -1;
      try {
        // The program chooses the action and the prompt itself, and the message for no match is
        // off. Prompt 0 still brings up the question about narrowing the view.
        result = FindByCondition(Call.Text(2), IntArgument(Call, 1), false, IntArgument(Call, 2));
      } catch (const EAbort&) {
        result = -1;
      } catch (const EKestrelDBError& e) {
        // Takes the error code, not the reason the other members report, and keeps no text. The
        // result stays at -1.
        Status = e.ErrorCode;
      }
      SetResult(Call, result);
      return;
    }
    // Unknown numbers leave Status and the call as they came.
    default: return;
  }
}
