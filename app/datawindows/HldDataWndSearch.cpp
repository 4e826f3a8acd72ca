// The data window's searches, marks, sort order and replacements: the key,
// record-number, auto-number, condition and keyword searches, the mark
// commands, the sort-order box, search and replace, and the commands that
// open the table tools.
//
// The engine cursor holds marks, order and position; the window hands the
// work to its data controller or to the flat calls and then brings its
// controls up to date.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <algorithm>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbRecords.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldByConditionDlg.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldDataWndNames.h"
#include "app/datawindows/HldFulltextSearchDlg.h"
#include "app/datawindows/HldSearchReplaceDlg.h"
#include "app/datawindows/HldTableTools.h"
#include "app/dataui/HldIndexDlg.h"
#include "app/forms/HldInputDialog.h"
#include "foundation/FieldText.h"
#include "foundation/Tokens.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "platform/os/Clipboard.h"
#include "platform/ui/Actions.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiStrings.h"

using KdbDataSet::RaiseEngineErrorFmt;

namespace {

// The comparison and junction operators of the condition dialog, in this
// order; both texts are the same.
struct TKdbOperator {
  // UTF-8 text, shown in the box and converted with fromUtf8 when the dialog is built.
  const char* Text;
  // True for an operator that joins two conditions, false for one that compares; it decides which
  // group of boxes gets the text.
  bool Junction;
};
// The boxes list the operators in this order: 13 entries go to each comparison box and 4 to each
// junction box, which gets an empty fifth item as well.
const TKdbOperator ConditionOperators[] = {
    {"=", false},       {"<>", false},     {"<", false},       {">", false},       {"<=", false},    {">=", false},
    {"ist", false},     {"ungleich", false}, {"kleiner", false}, {"größer", false}, {"wie", false},  {"ähnlich", false},
    {"enthält", false}, {"und", true},      {"oder", true},     {"und nicht", true}, {"oder nicht", true},
};

// Word characters of the keyword search besides the letters, and their
// place in the search record (wide, room for 256 characters).
constexpr char16_t KeywordWordChars[] = u"_0123456789";
constexpr size_t KeywordWordCharsOffset = 1114;
// Room of the engine's list of keyword tables, in bytes.
constexpr int32_t KeywordTableNamesSize = 256;
// Room for the code of a compiled condition.
constexpr int32_t ReplaceConditionBufferSize = 1024;
// The engine's room for an index definition text.
constexpr int16_t IndexDefinitionSize = 1024;

void ShowInformation(const char* Text) { MessageBox(Utf8ToWide(Text), u"Information", MB_OK | MB_ICONINFORMATION); }

}  // namespace

// ---------------------------------------------------------------------------
// Commands

void THldDataWindow::ConnectSearchActions() {
  auto on = [this](const char* Name, std::function<void()> Run) { OnTableAction(Name, std::move(Run)); };
  on("ActSearchFindNext", [this] {
    // The last search decides what is repeated. A remembered index steps on in key order; without
    // one, an existing condition dialog leads to a move among the marks; with neither, the user is
    // asked for a condition. SearchByCondition clears FLastSearchIndex, so an older key search
    // does not take over after a newer condition search.
    if (!FLastSearchIndex.empty()) {
      FindNextInIndex(FLastSearchIndex);
    } else if (FConditionDialog != nullptr) {
      FController.GotoMark(-2);
    } else {
      SearchByCondition();
    }
    UpdateStatusBar();
  });
  on("ActSearchRecordNo", [this] {
    std::string text;
    if (!AskText("Suchen nach Satznummer", text)) return;
    int32_t number = 0;
    // Text that is not a whole number ends the command without a box; only a number outside the
    // range gets one. In an empty table the count is 0, so no number passes the test below.
    if (!TryStrToInt(Trim(text), number)) return;
    const int32_t count = FPrimaryTable->RecordCount();
    if (number >= 1 && number <= count) {
      FPrimaryTable->SetRecordNumber(number);
    } else {
      MessageBox(AnsiToWide(Format(Utf8ToAnsi("Die Satznummer muss zwischen 1 und %d liegen."), {count})),
                 u"Information", MB_OK | MB_ICONINFORMATION);
    }
    UpdateStatusBar();
  });
  on("ActSearchRecordId", [this] {
    std::string text;
    if (!AskText("Suchen nach Auto-Nummer", text)) return;
    // The index name depends on the table level, so it is asked for on each search.
    // FLastSearchIndex is left as it is: this search is not one that "ActSearchFindNext" repeats.
    const std::string index = RecordIdIndexName(*FPrimaryTable);
    uint8_t flag = 1;
    const TKdbResult found = KdbLocateKey(FPrimaryTable->Cursor(), index.c_str(), AnsiToWide(text).c_str(), &flag);
    if (found > 0)
      FPrimaryTable->SetRecordNumber(KdbGetRecordNumber(FPrimaryTable->Cursor()));
    else
      ShowInformation("Kein passender Datensatz gefunden.");
    UpdateStatusBar();
  });
  on("ActSearchByCondition", [this] { SearchByCondition(); });
  on("ActSearchByKeyword", [this] {
    TMainWindowUpdateLock locked;
    // Mode 0 leaves it to a question after the search whether the view is restricted to the hits.
    SearchKeywords(0);
    UpdateStatusBar();
  });
  on("ActSearchReplace", [this] { SearchReplace(); });
  on("ActSearchSwitchMark", [this] {
    ToggleMarkOfCurrentGrid();
    UpdateStatusBar();
  });
  on("ActViewAllRecords", [this] {
    {
      // The inner block ends the hourglass and the update lock before the status bar and the mark
      // action are brought up to date.
      THourglassGuard hourglass;
      TMainWindowUpdateLock locked;
      FController.ShowAllRecords();
    }
    UpdateStatusBar();
    UpdateMarkAction();
  });
  on("ActViewSortorder", [this] { ChooseSortOrder(); });
  on("ActFileImportDataSets", [this] { ImportRecords(); });
  on("ActFileExportDataSets", [this] { ExportRecords(); });
  // This hook and the ones below are called without a test. They rely on the list of tools further
  // down, which keeps an action disabled as long as its hook is empty.
  on("ActViewNetMonitor", [this] { TableTools().OnUsageMonitor(*FPrimaryTable); });
  on("ActViewStatistics", [this] { TableTools().OnTableStatistics(*FPrimaryTable); });
  on("ActViewTableStructure", [this] { TableTools().OnTableStructure(*FPrimaryTable); });
  on("ActEditCopyFieldData", [this] {
    std::vector<std::string> fields;
    if (!TableTools().OnChooseFields(Utf8ToAnsi("Feldinhalte kopieren"), *FPrimaryTable, fields)) return;
    std::string text;
    for (const std::string& name : fields) {
      // The line break goes in front of a field once text holds something, so the values "1" and
      // "Weber" become two lines with no break after the last.
      if (!text.empty()) text += "\r\n";
      if (TField* field = FPrimaryTable->FindField(name)) text += field->AsString();
    }
    SysSetClipboardText(AnsiToWide(text));
  });
  on("ActViewLinks", [] { MessageBox(u"Function not implemented yet", u"", MB_OK); });
  // A tool that no part of the program provides cannot be opened.
  const std::pair<const char*, std::function<bool()>> tools[] = {
      {"ActFileImportDataSets", [] { return bool(TableTools().OnImportExport); }},
      {"ActFileExportDataSets", [] { return bool(TableTools().OnImportExport); }},
      {"ActViewNetMonitor", [] { return bool(TableTools().OnUsageMonitor); }},
      {"ActViewStatistics", [] { return bool(TableTools().OnTableStatistics); }},
      {"ActViewTableStructure", [] { return bool(TableTools().OnTableStructure); }},
      {"ActEditCopyFieldData", [] { return bool(TableTools().OnChooseFields); }},
  };
  for (const auto& [name, provided] : tools)
    if (TAction* action = ActionByName(name)) {
      // The state is set now and again on each update, so a tool provided later still enables its
      // action. An action locked by a running mode is passed over, or the idle pass would switch
      // on what the mode switched off. The test function is copied into the handler because the
      // list it comes from is local.
      action->SetEnabled(provided());
      action->OnUpdate = [action, provided = provided, this](TObject*) {
        if (!LockedByMode(action)) action->SetEnabled(provided());
      };
    }
  // QComboBox emits activated only for a choice by the user, so setting the item from code does
  // not change the order a second time. Guarded keeps an exception from passing through Qt's
  // signal delivery, which does not support it.
  QObject::connect(FSortOrderComboBox, &QComboBox::activated, this,
                   [this](int Index) { Guarded([&] { SortOrderComboBoxChange(Index); }); });
}

// Prompt is UTF-8 and is converted here, so a caller that holds ANSI text, such as a list of field
// names, converts it to UTF-8 first. Callers take false as a cancelled question and stop.
bool THldDataWindow::AskText(const std::string& Prompt, std::string& Text) {
  THldInputDialog dialog(this);
  return dialog.Execute("Suchen", Utf8ToAnsi(Prompt), Text, false);
}

// ---------------------------------------------------------------------------
// Sort order

void THldDataWindow::GetIndexFieldLists(TStringList& List) {
  // Adds one text for each index definition, in the order of the definitions. The sort-order box
  // depends on that: an index left out here would shift the items after it onto the wrong index.
  if (FPrimaryTable == nullptr) return;
  FPrimaryTable->ReadIndexDefs();
  TIndexDefs& defs = FPrimaryTable->IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TIndexDef& def = *defs[i];
    // An expression index is shown by its expression instead of a field list.
    if ((def.Options() & ixExpression) != 0) {
      List.Add(def.Expression());
      continue;
    }
    // One byte longer than the size passed to the engine and filled with zeros, so the text stays
    // terminated even when the engine uses its whole room.
    char definition[IndexDefinitionSize + 1] = {};
    const TKdbResult result = KdbGetIndexDefinition(FPrimaryTable->Relation(),
                                                    def.Name().c_str(), definition, IndexDefinitionSize, 1, 0);
    // If the engine gives no definition, the field list of the index definition stands in, so the
    // index still gets its entry.
    if (result < 0) {
      List.Add(def.Fields());
      continue;
    }
    std::string text, part;
    int32_t pos = 1;
    while (NextToken(definition, ',', 0, part, pos)) {
      // Whatever follows a colon in a part is dropped: "Name:30,Ort" becomes "Name, Ort". A part
      // without a colon is kept whole, since substr accepts npos as a length.
      part = part.substr(0, part.find(':'));
      text += (text.empty() ? "" : ", ") + part;
    }
    List.Add(text);
  }
}

void THldDataWindow::FillSortOrderBox() {
  // Clearing and refilling moves the current item; with the signals blocked, nobody connected to
  // the box takes that for a choice.
  const QSignalBlocker quiet(FSortOrderComboBox);
  FSortOrderComboBox->clear();
  // The unsorted order takes item 0, so the index at position i stands at item i + 1. With two
  // indexes the box has the items 0 to 2.
  FSortOrderComboBox->addItem("[Unsortiert]");
  TStringList texts;
  GetIndexFieldLists(texts);
  for (int32_t i = 0; i < texts.Count(); ++i) FSortOrderComboBox->addItem(AnsiToQString(texts.Get(i)));
}

// Looks the name up in the index definitions without regard to case; its position plus 1 is the
// item to show. The grids get their sorting at the end even when the name is empty or not found.
void THldDataWindow::SetSortOrder(const std::string& IndexName) {
  ShowSortOrderItem(0);
  if (FPrimaryTable != nullptr && !IndexName.empty()) {
    TIndexDefs& defs = FPrimaryTable->IndexDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      if (!SameText(defs[i]->Name(), IndexName)) continue;
      try {
        FController.SetIndexName(IndexName);
        FController.GotoRecord(-1);
        ShowSortOrderItem(i + 1);
      } catch (const Exception&) {
        // The window stays in the order it has.
      }
      break;
    }
  }
  ForEachControl([this](TComponent* Control, bool& Continue) { ApplyGridSorting(Control, Continue); });
}

void THldDataWindow::ChooseSortOrder() {
  THldIndexDialog dialog(this);
  dialog.setWindowTitle("Sortierung festlegen");
  // The dialog gets the box's texts in the same order, so a row in its list is also an item number
  // of the box and can be passed on as it stands.
  for (int i = 0; i < FSortOrderComboBox->count(); ++i) dialog.ListBoxIndexes->addItem(FSortOrderComboBox->itemText(i));
  dialog.ListBoxIndexes->setCurrentRow(FSortOrderComboBox->currentIndex());
  // A dialog accepted with no row selected reports row -1 and counts as cancelled.
  if (dialog.exec() != QDialog::Accepted || dialog.ListBoxIndexes->currentRow() < 0) return;
  const int32_t item = dialog.ListBoxIndexes->currentRow();
  // The order is changed first and the box follows, so if the change throws, the box still shows
  // the former item.
  SortOrderComboBoxChange(item);
  ShowSortOrderItem(item);
}

void THldDataWindow::SortOrderComboBoxChange(int32_t Item) {
  if (FPrimaryTable == nullptr) return;
  TIndexDefs& defs = FPrimaryTable->IndexDefs();
  // Item 0 and any item outside the list select the empty index name, which is the unsorted order.
  // With two definitions, item 2 uses defs[1] and item 3 falls back to unsorted.
  if (Item > 0 && Item <= defs.Count())
    FController.SetIndexName(defs[Item - 1]->Name());
  else
    FController.SetIndexName(std::string());
  UpdateStatusBar();
  FocusWindow();
}

// ---------------------------------------------------------------------------
// Key searches

void THldDataWindow::ActSearchIndexListExecute(TComponent* Sender) {
  // The sender has to be a menu item, because its Tag tells which index to search.
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (FPrimaryTable == nullptr || item == nullptr) return;
  // Forgotten before the question is asked, so a cancelled question also ends the repetition of
  // the former key search.
  ClearLastSearch();
  // The Tag counts from 1: Tag 1 means the first definition, and Tag 0 gives -1, which the range
  // check below refuses.
  const int32_t index = item->Tag() - 1;
  TIndexDefs& defs = FPrimaryTable->IndexDefs();
  if (index < 0 || index >= defs.Count()) return;
  const std::string name = defs[index]->Name();
  std::string text;
  if (!AskText(AnsiToUtf8("Suchen nach " + defs[index]->Fields()), text)) return;
  // Remembered before the search, so "ActSearchFindNext" steps on in this index even when the key
  // was not found.
  FLastSearchIndex = name;
  if (!SearchKey(name, text)) ShowInformation("Kein passender Datensatz gefunden.");
  UpdateStatusBar();
}

// Finds a key in the named index and moves the table to it. A negative engine result is raised as
// an error, 0 returns false and leaves the table where it is, and a positive one is a hit. Only a
// hit sets FLastSearchIndex here.
bool THldDataWindow::SearchKey(const std::string& IndexName, const std::string& KeyText) {
  uint8_t flag = 0;
  const TKdbResult found = KdbLocateKey(FPrimaryTable->Cursor(), IndexName.c_str(), AnsiToWide(KeyText).c_str(), &flag);
  if (found < 0) KdbDataSet::RaiseEngineError(FPrimaryTable->SessionHandle(), "Suchen", found);
  if (found < 1) return false;
  FLastSearchIndex = IndexName;
  // The engine cursor knows where the key was found; its record number is handed to the table so
  // that the data set stands on the same record.
  FPrimaryTable->SetRecordNumber(KdbGetRecordNumber(FPrimaryTable->Cursor()));
  return true;
}

void THldDataWindow::FindNextInIndex(const std::string& IndexName) {
  // The table is switched to the search index for a single step and then back to its own order.
  // The step goes to the next record in key order, whether or not its key equals the one searched
  // for. The controls are disabled meanwhile so that they do not show the borrowed order.
  const std::string remembered = FPrimaryTable->IndexName();
  DisableTableControls();
  try {
    FPrimaryTable->SetIndexName(IndexName);
    FPrimaryTable->Next();
    FPrimaryTable->SetIndexName(remembered);
  } catch (...) {
    // The order is restored before the controls are enabled, as on the normal way out, and the
    // error then goes on to the caller.
    FPrimaryTable->SetIndexName(remembered);
    EnableTableControls();
    throw;
  }
  EnableTableControls();
}

void THldDataWindow::ClearLastSearch() { FLastSearchIndex.clear(); }

// ---------------------------------------------------------------------------
// Condition search

void THldDataWindow::CreateConditionDialog() {
  // Created once and kept for the window's later searches; search and replace works with the same
  // dialog.
  FConditionDialog = new THldByConditionDialog(this);
  FConditionDialog->setWindowFlag(Qt::Dialog);
  FConditionDialog->SetTable(FPrimaryTable.get());
  // Emptied first, so the boxes offer just the operators listed in ConditionOperators.
  for (QComboBox* box : FConditionDialog->CompareOperatorComboBox) box->clear();
  for (QComboBox* box : FConditionDialog->JunctionOperatorComboBox) box->clear();
  for (const TKdbOperator& op : ConditionOperators) {
    const QString text = QString::fromUtf8(op.Text);
    if (op.Junction)
      for (QComboBox* box : FConditionDialog->JunctionOperatorComboBox) box->addItem(text);
    else
      for (QComboBox* box : FConditionDialog->CompareOperatorComboBox) box->addItem(text);
  }
  // Qt selects the first item added to an empty combo box, so the selection is taken back once the
  // boxes are filled. The empty last item lets the user withdraw a junction already chosen.
  for (QComboBox* box : FConditionDialog->JunctionOperatorComboBox) {
    box->addItem(QString());
    box->setCurrentIndex(-1);
  }
  for (QComboBox* box : FConditionDialog->CompareOperatorComboBox) box->setCurrentIndex(-1);
  FConditionDialog->PageControl->setCurrentIndex(0);
}

void THldDataWindow::SearchByCondition() {
  ClearLastSearch();
  if (FConditionDialog == nullptr) CreateConditionDialog();
  const bool ok = FConditionDialog->exec() == QDialog::Accepted;
  // The dialog is hidden and the window repainted before the search starts, because no paint
  // events are handled while the engine works.
  FConditionDialog->hide();
  repaint();
  if (!ok) return;
  const std::string condition = FConditionDialog->GetCondition();
  if (condition.empty()) return;
  const int32_t action = FConditionDialog->ActionIndex();
  // The check box counts only for an action other than 0. Action 0 always gives 0; action 1 gives
  // 1 with the box checked and 2 without.
  const int32_t restrict = action == 0 ? 0 : FConditionDialog->SwitchCheckBox->isChecked() ? 1 : 2;
  {
    THourglassGuard hourglass;
    FController.FindByCondition(AnsiToWide(condition), action, true, restrict);
  }
  UpdateStatusBar();
}

// ---------------------------------------------------------------------------
// Keyword search

std::vector<std::string> THldDataWindow::KeywordTableNames(const char* Buffer, size_t Size) {
  // The buffer holds names that each end in a zero, and an empty name ends the list: "Wort",
  // "Thema", "Wort", "" gives Wort and Thema. A name that comes twice is kept once, compared with
  // case, and one that reaches the end of the buffer without a zero is left out.
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t i = 0; i < Size; ++i) {
    if (Buffer[i] != 0) continue;
    if (i == start) break;  // the empty name that ends the list
    std::string name(Buffer + start, i - start);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    start = i + 1;
  }
  return names;
}

TKdbFullTextSearchBlock THldDataWindow::KeywordSearchRecord(const std::string& Column, const std::string& Table,
                                                            const std::string& Expression) {
  TKdbFullTextSearchBlock block;
  block.SetRelationColumn(AnsiToWide(Column));
  block.SetTableNames({AnsiToWide(Table)});
  // A longer expression is cut without notice, one character short of the field, so that the
  // closing zero still fits.
  block.SetExpression(AnsiToWide(Expression).substr(0, TKdbFullTextSearchBlock::LongField - 1));
  WriteFieldTextW(block.Bytes.data(), KeywordWordCharsOffset, TKdbFullTextSearchBlock::LongField, KeywordWordChars);
  return block;
}

// Returns the number of marked records after a search. If there is no keyword table or the user
// cancels, it returns the result of listing the tables instead. Mode 0 asks what to show, 1 shows
// only the hits, and any other value keeps the view and refreshes it.
int32_t THldDataWindow::SearchKeywords(int32_t Mode) {
  KdbDataSet::TKdbTable& table = *FPrimaryTable;
  TKdbRelationHandle relation = table.Relation();
  // A table without a valid relation handle is looked up by name in the session. If that fails
  // too, the failure becomes the listing result below and the user gets the same box as for a
  // missing index.
  if (relation <= 0) relation = KdbFindTable(table.SessionHandle(), AnsiToWide(table.TableName()).c_str());
  char buffer[KeywordTableNamesSize] = {};
  const TKdbResult listed = relation > 0 ? KdbGetLinkedTableNames(relation, buffer, KeywordTableNamesSize) : relation;
  const std::vector<std::string> tables = KeywordTableNames(buffer, sizeof buffer);
  if (listed < 0 || tables.empty()) {
    ShowInformation("Sie müssen zunächst einen Volltext-Index für die Tabelle erstellen.");
    return listed;
  }
  if (FKeywordDialog == nullptr) FKeywordDialog = new THldFulltextSearchDialog(this);
  // The dialog is kept between searches, but its list is filled anew each time because keyword
  // tables can be added or dropped in between.
  FKeywordDialog->KeywordTablesComboBox->clear();
  for (const std::string& name : tables) FKeywordDialog->KeywordTablesComboBox->addItem(AnsiToQString(name));
  FKeywordDialog->KeywordTablesComboBox->setCurrentIndex(0);
  if (FKeywordDialog->exec() != QDialog::Accepted) return listed;

  const std::string keywordTable = FKeywordDialog->GetKeywordTable();
  std::string column;
  KdbDataSet::TKdbFieldDefs& defs = table.FieldDefsKdb();
  // Takes the first relation field whose target is the chosen keyword table; the loop stops as
  // soon as column is filled. The target is reduced to its plain name, since it may carry a folder
  // or extension. With no such field the search gets an empty column name.
  for (int32_t i = 0; i < defs.Count() && column.empty(); ++i) {
    KdbDataSet::TKdbFieldDef& def = *defs[i];
    if (def.DataTypeKdb() == KdbDataSet::dtRelation && SameText(PlainTableName(def.TypeText()), keywordTable))
      column = def.Name();
  }
  const TKdbFullTextSearchBlock block = KeywordSearchRecord(column, keywordTable, FKeywordDialog->GetCondition());
  TKdbResult found = KdbFullTextSearchTables(table.Cursor(), &block, 0, nullptr);
  if (found < 0) KdbDataSet::RaiseEngineError(table.SessionHandle(), Utf8ToAnsi("Suche nach Stichwörtern"), found);
  // The hits replace the marks; the engine answers 0 for success.
  found = KdbGetMarkCount(table.Cursor());
  if (Mode == 0) {
    // Without hits Mode stays 0, so the code below refreshes the table instead of restricting the
    // view to no records.
    if (found < 1) {
      ShowInformation("Kein passender Datensatz gefunden.");
    } else {
      const std::string question =
          Format(Utf8ToAnsi("Es wurden %d Datensätze gefunden. Wollen Sie die Anzeige auf diese Datensätze "
                            "beschränken?"),
                 {found});
      Mode = MessageBox(AnsiToWide(question), u"Bestätigen", MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 2;
    }
  }
  // Only Mode 1 narrows the view. Otherwise the table is read again and the grids are rebuilt, so
  // that they show the new marks.
  if (Mode == 1) {
    FController.ShowMarkedOnly();
  } else {
    table.Refresh();
    RebuildGrids();
  }
  return found;
}

// ---------------------------------------------------------------------------
// Replacement

std::string THldDataWindow::AssignmentFieldName(const std::string& Assignment) {
  // Cuts at the first "=" or space: "Ort = 'Bonn'" and "Ort='Bonn'" both give "Ort". Text with
  // neither comes back whole, and text that starts with a space gives an empty name.
  return Assignment.substr(0, Assignment.find_first_of("= "));
}

void THldDataWindow::SearchReplace() {
  // The field names are read once, when the dialog is created; later calls use the same list.
  if (FReplaceDialog == nullptr) {
    FReplaceDialog = new THldSearchReplaceDialog(this);
    TFieldDefs& defs = FPrimaryTable->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) FReplaceDialog->ComboBoxFieldNames->addItem(AnsiToQString(defs[i]->Name()));
  }
  if (FConditionDialog == nullptr) CreateConditionDialog();
  FReplaceDialog->SetConditionDialog(FConditionDialog);
  // The module and the context are set before each run because the dialog outlives a single call.
  // Without a form context the dialog gets 0.
  FReplaceDialog->SetModule(FFormModule);
  FReplaceDialog->SetContext(FFormContext ? static_cast<int16_t>(FEasyObject) : 0);
  if (FReplaceDialog->exec() != QDialog::Accepted) return;
  repaint();
  if (FReplaceDialog->ListBoxExpressionList->count() == 0) return;
  // EAbort derives from Exception and so has to be caught first, or a refused post would bring up
  // a second box. The status bar is brought up to date after a failure as well.
  try {
    ReplaceWithCondition(FReplaceDialog->Condition(), FReplaceDialog->AssignmentText());
  } catch (const EAbort&) {
    // A refused post of the record being typed has said why.
  } catch (const Exception& e) {
    MessageBox(e.Message() + u".", u"Fehler", MB_OK | MB_ICONERROR);
  }
  UpdateStatusBar();
}

int32_t THldDataWindow::ReplaceWithCondition(const std::string& Condition, const std::string& List) {
  KdbDataSet::TKdbTable& table = *FPrimaryTable;
  // The record being typed is stored first, checks included: the
  // replacement works on the stored records and shows them again.
  table.CheckBrowseMode();
  // List holds assignments separated by semicolons; the engine wants them in one text separated by
  // commas, which the loop puts together.
  const std::u16string list = AnsiToWide(List);
  std::u16string assignments, item;
  int32_t pos = 1;
  for (;;) {
    // An item in quotes came from delimited text, which doubles the
    // quotes inside it.
    size_t first = static_cast<size_t>(pos - 1);
    // pos counts from 1 and first from 0. The opening quote is looked for here, before NextTokenW
    // takes the item out of the list, because the item alone does not tell whether it was quoted.
    while (first < list.size() && (list[first] == u' ' || list[first] == u'\t' || list[first] == u'\r' ||
                                   list[first] == u'\n'))
      ++first;
    const bool quoted = first < list.size() && list[first] == u'"';
    if (!NextTokenW(list, u';', u'"', item, pos)) break;
    // Each doubled quote becomes a single one: ""Bonn"" inside a quoted item gives "Bonn". The
    // search goes on behind the quote that was kept, so four quotes in a row become two and not
    // one. An unquoted item keeps its quotes as they are.
    if (quoted)
      for (size_t at = item.find(u"\"\""); at != std::u16string::npos; at = item.find(u"\"\"", at + 1))
        item.erase(at, 1);
    assignments += (assignments.empty() ? u"" : u" , ") + item;
  }
  const std::string text = WideToAnsi(assignments);
  // The assignment list is checked by the replacement itself, before it
  // changes a record: KdbReplaceCurrent would run it on the current record
  // whatever the condition says, and as an expression list its items,
  // separated by ",", do not compile.
  std::vector<uint8_t> code(ReplaceConditionBufferSize + 1);
  // Without a condition every record is changed.
  const TKdbResult compiled =
      Trim(Condition).empty() ? 0
                              : KdbCompileCondition(table.SessionHandle(), {table.Cursor()}, 0, code.data(),
                                                    AnsiToWide(Condition).c_str(), ReplaceConditionBufferSize);
  // The compiled code is not used further: KdbReplaceAll takes the condition as text, and
  // compiling only finds a bad condition before a record is changed. A positive result is no
  // engine error code, so KdbCursorBadCondition is reported in its place.
  if (compiled != 0)
    RaiseEngineErrorFmt(table.SessionHandle(), "Fehler in der Filterbedingung %s", {Condition},
                        compiled < 0 ? compiled : KdbCursorBadCondition);
  TKdbResult replaced = 0;
  // Read before the replacement, since the run over the table and the refresh can leave it on
  // another record.
  const int32_t recordNo = table.GetRecordNumber();
  {
    KdbDataSet::TKdbProgressScope progress(&table);
    THourglassGuard hourglass;
    replaced = KdbDataSet::KdbCallWithCallbacks([&] {
      return KdbReplaceAll(table.Cursor(), text.c_str(), Condition.c_str(), KdbDataSet::ProgressCallback, 0);
    });
  }
  // The table shows the records as they are now, on the record it stood on.
  table.Refresh();
  // A changed record can drop out of the current view, and then its number cannot be set; that
  // must not hide the result of the replacement.
  if (recordNo > 0) try {
      table.SetRecordNumber(recordNo);
    } catch (const Exception&) {
      // The record is no longer in the view.
    }
  // The result is tested only after the refresh, so a replacement that stopped partway also leaves
  // the window showing what is stored. A bad assignment list gets its own message with the text
  // that was sent.
  if (replaced == KdbCursorBadAssignments)
    RaiseEngineErrorFmt(table.SessionHandle(), "Fehler in der Ersetzungvorschrift %s", {text}, replaced);
  if (replaced < 0) RaiseEngineErrorFmt(table.SessionHandle(), "Ersetzung %s", {text}, replaced);
  return replaced;
}

// ---------------------------------------------------------------------------
// Marks

void THldDataWindow::ToggleMarkOfCurrentGrid() {
  // The focus is often on a child inside the grid, such as a cell editor, so the search goes up
  // through the parents until it meets a grid or this window.
  for (QWidget* widget = QApplication::focusWidget(); widget != nullptr && widget != this;
       widget = widget->parentWidget()) {
    auto* grid = dynamic_cast<THldDataGrid*>(widget);
    if (grid == nullptr) continue;
    TDataSource* source = grid->GetDataSource();
    // Only a grid on another data set toggles the mark through its own controller. A grid on the
    // primary table, or one without a data source, leaves the loop and uses the window's
    // controller.
    if (source != nullptr && source->DataSet() != FPrimaryTable.get()) {
      grid->Controller().ToggleMark();
      return;
    }
    break;
  }
  FController.ToggleMark();
}

void THldDataWindow::UpdateMarkAction() {
  TAction* action = ActionByName("ActSearchSwitchMark");
  if (action == nullptr) return;
  // The tests run from left to right, so the engine is asked about the mark only when there is an
  // open table with a current record.
  const bool marked = FPrimaryTable != nullptr && FPrimaryTable->Active() && !FPrimaryTable->IsEmpty() &&
                      KdbIsMarked(FPrimaryTable->Cursor(), 0) > 0;
  action->SetChecked(marked);
}

// ---------------------------------------------------------------------------
// Table tools

void THldDataWindow::ImportRecords() {
  // The hook is tested here as well, so a call that does not come through the disabled action does
  // nothing.
  if (FPrimaryTable == nullptr || !TableTools().OnImportExport) return;
  TableTools().OnImportExport(*this, *FPrimaryTable, true);
  // The import writes records to the table, so it is read again before the status bar shows its
  // figures.
  FPrimaryTable->Refresh();
  UpdateStatusBar();
}

void THldDataWindow::ExportRecords() {
  if (FPrimaryTable == nullptr || !TableTools().OnImportExport) return;
  // The last argument separates the two directions of the shared tool: false exports, true
  // imports. An export leaves the table's records alone, so no refresh follows.
  TableTools().OnImportExport(*this, *FPrimaryTable, false);
}
