/*
 * Lists the indexes of one table and lets the user create, change, repair and delete them.
 * SetTable comes first, since without a table the buttons' methods return at once. Engine work
 * runs inside Busy, which locks the form and sends the table's progress to Progress. NewIndex and
 * ChangeIndex show a dialog from MakeDialog and hand its answers to AddFromDialog. They and
 * DeleteIndex then refresh the rows with FillList, which goes back to the first row, so another
 * row has to be selected after it. Repairs work from the rows shown and do not refill them.
 */
#include "app/designers/KdbIndexManagerFrm.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/KdbRecords.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/designers/KdbNewIndexDlg.h"
#include "app/designers/PanelProgressBar.h"
#include "foundation/TextSearch.h"
#include "foundation/Tokens.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/FieldDefs.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

using namespace KdbDataSet;

namespace {

// Whether Item shows Text (Windows-1252) in Column already; a text that
// stays costs neither a conversion nor a change of the item.
bool Shows(const QTreeWidgetItem& Item, int Column, const std::string& Text) {
  // Below 0x80 and from 0xA0 on, the code page is Latin-1.
  for (const char c : Text)
    if (uint8_t(c) >= 0x80 && uint8_t(c) < 0xA0) return false;
  // Comparing as Latin-1 needs no converted copy. A text with a byte from 0x80 to 0x9F never gets
  // here: it counts as not shown and is simply set again.
  return Item.text(Column) == QLatin1StringView(Text.data(), qsizetype(Text.size()));
}

// The two marks differ on purpose. DefinitionText splits the first at its comma and joins the
// parts with "; ", which yields the second, and that is what the row holds. ChangeIndex compares
// with the second, so a change to one wording needs the same change in the other.
const char* const DefectShown = "DEFEKT, LÖSCHEN UND NEU ERSTELLEN";
const char* const DefectListed = "DEFEKT; LÖSCHEN UND NEU ERSTELLEN";

void ShowMessage(const std::u16string& Text) { MessageBox(Text, u"Fehler", MB_OK | MB_ICONERROR); }

// What an index is made of, to make it again.
struct TRememberedIndex {
  // Fields holds the expression instead of column names when Options contains ixExpression, which
  // is how AddIndex is called for such an index elsewhere here too.
  std::string Name, Fields, DescFields;
  TIndexOptions Options = 0;
};

}  // namespace

TIndexManagerFrm::TIndexManagerFrm(TComponent* AOwner) : TForm(AOwner) {
  setObjectName("IndexManagerFrm");
  SetCaption("Index Management");
  // NewIndex and ChangeIndex show their dialog only through this callable, so a replacement can
  // answer the dialog without a modal window.
  RunDialog = [](TIndexDefinition& Dialog) { return Dialog.ShowModal(); };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  auto tool = [this](const char* Name, const char* Text, void (TIndexManagerFrm::*Slot)()) {
    auto* button = new QToolButton(ToolBar);
    button->setObjectName(Name);
    // A caption wider than the button goes on two lines.
    QString caption = QString::fromUtf8(Text);
    // The limit of 72 leaves a small margin inside the fixed width of 80. Only the last space
    // becomes the line break, and a caption without a space stays on one line.
    if (button->fontMetrics().horizontalAdvance(caption) > 72 && caption.contains(' '))
      caption[caption.lastIndexOf(' ')] = '\n';
    button->setText(caption);
    button->setFixedSize(80, 40);
    ToolBar->addWidget(button);
    // Slot is captured by value because the connection outlives this call of the helper.
    connect(button, &QToolButton::clicked, this, [this, Slot] { Guarded([&] { (this->*Slot)(); }); });
    return button;
  };
  NewButton = tool("NewButton", "&Neu...", &TIndexManagerFrm::NewIndex);
  ChangeButton = tool("ChangeButton", "&Ändern...", &TIndexManagerFrm::ChangeIndex);
  RepairButton = tool("RepairButton", "&Reparieren", &TIndexManagerFrm::RepairIndex);
  RepairAllButton = tool("RepairAllButton", "&Alle reparieren", &TIndexManagerFrm::RepairAll);
  DeleteButton = tool("DeleteButton", "&Löschen", &TIndexManagerFrm::DeleteIndex);
  layout->addWidget(ToolBar);

  ListView = new QTreeWidget(this);
  ListView->setObjectName("ListView");
  ListView->setColumnCount(6);
  ListView->setHeaderLabels({"Name", "Definition", "Optionen", QString::fromUtf8("Schlüsselgr."), "Seitengr.",
                             QString::fromUtf8("Kapazität")});
  const int widths[] = {150, 220, 62, 70, 65, 65};
  for (int i = 0; i < 6; ++i) ListView->setColumnWidth(i, widths[i]);
  // This aligns only the headings of the three number columns; FillRows aligns the cells of each
  // new row to match.
  for (int i = 3; i < 6; ++i) ListView->headerItem()->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
  ListView->setRootIsDecorated(false);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->header()->setStretchLastSection(false);
  layout->addWidget(ListView, 1);
  connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { RowSelected(); });
  connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { Guarded([this] { ChangeIndex(); }); });

  StatusBar = new TStatusBar(this);
  // Panel 0 takes the index name or a closing message, panel 1 houses the progress bar.
  StatusBar->AddPanel(150);
  StatusBar->AddPanel(50);
  layout->addWidget(StatusBar);
  ProgressBar = MakePanelProgressBar(StatusBar, 1);
  SetBounds(0, 0, 700, 360);
}

TIndexManagerFrm::~TIndexManagerFrm() = default;

// The table stays the caller's and must outlive its use here. Passing null empties the list.
void TIndexManagerFrm::SetTable(KdbDataSet::TKdbTable* Table) {
  FTable = Table;
  FillList();
}

// --- The list ---

std::string TIndexManagerFrm::DefinitionText(const TIndexDef& Def) {
  // An expression is returned whole, because splitting it at commas or semicolons would tear its
  // arguments apart.
  if ((Def.Options() & ixExpression) != 0) return Def.Expression();
  // An index the engine cannot read carries the mark as its definition.
  std::string text = Def.Fields().empty() ? Def.Expression() : Def.Fields();
  if (text == DefectIndexText) text = Utf8ToAnsi(DefectShown);
  // A semicolon anywhere in the text wins over the comma as separator. Either way the result is
  // joined with "; ", so "Name,Ort" becomes "Name; Ort".
  const char separator = text.find(';') != std::string::npos ? ';' : ',';
  std::string joined, item;
  for (int32_t pos = 1; NextToken(text, separator, '\0', item, pos);) {
    item = Trim(item);
    if (!item.empty() && item[0] == '-') item.erase(0, 1);
    if (!Def.DescFields().empty() && Def.DescFields().find(item) != std::string::npos) item = "-" + item;
    joined += (joined.empty() ? "" : "; ") + item;
  }
  return joined;
}

// The order of the texts is the order of the six columns, and FillRows relies on there being
// exactly six.
std::vector<std::string> TIndexManagerFrm::RowTexts(const TIndexDef& Def, const TKdbIndexInfo& Info) {
  return {Def.Name(),
          DefinitionText(Def),
          (Def.Options() & ixUnique) != 0 ? "unique" : "",
          std::to_string(uint16_t(Info.KeyLength())),
          std::to_string(Info.PageSize()),
          std::to_string(Info.Capacity())};
}

void TIndexManagerFrm::ReadIndexDefs() { FTable->ReadIndexDefs(); }

// A failure while filling empties the list before the error goes on, so no half-updated rows
// remain to be acted on.
void TIndexManagerFrm::FillList() {
  if (FTable == nullptr) return ListView->clear();
  try {
    FillRows();
  } catch (...) {
    // Rows of indexes that could not be read are not shown.
    ListView->clear();
    throw;
  }
  SelectRow(0);
}

void TIndexManagerFrm::FillRows() {
  // The reference is taken before the definitions are read again, but their count only afterwards,
  // so the rows follow the fresh state.
  TIndexDefs& defs = FTable->IndexDefs();
  ReadIndexDefs();
  // Zero means that no handle was found. The rows then still appear, with the figures of a default
  // TKdbIndexInfo.
  TKdbRelationHandle relation = 0;
  if (TKdbDatabase* database = FTable->GetDatabase()) {
    const TKdbResult found = KdbFindTable(database->SessionHandle(), Utf8ToWide(FTable->TableName()).c_str());
    if (found > 0) relation = TKdbRelationHandle(found);
  }
  // The rows there are take the new texts (a text that stays the same
  // costs nothing); rows are added or dropped for the rest.
  const int32_t count = defs.Count();
  while (ListView->topLevelItemCount() > count) delete ListView->takeTopLevelItem(ListView->topLevelItemCount() - 1);
  // The figures' columns keep their widths unless a number needs more room;
  // the longest number of a column is measured, once, and again only when
  // it changes.
  std::string longest[6];
  // New items are collected and added in one go after the loop. The item count of the list
  // therefore stays fixed meanwhile, and an index below it always means a row to reuse.
  QList<QTreeWidgetItem*> added;
  for (int32_t i = 0; i < count; ++i) {
    const TIndexDef& def = *defs.Items(i);
    TKdbIndexInfo info;
    if (relation > 0) KdbGetIndexInfo(relation, FTable->NormalizeIndexName(def.Name()).c_str(), &info);
    const std::vector<std::string> texts = RowTexts(def, info);
    QTreeWidgetItem* item = i < ListView->topLevelItemCount() ? ListView->topLevelItem(i) : nullptr;
    if (item == nullptr) {
      item = new QTreeWidgetItem;
      for (int c = 3; c < 6; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
      added.append(item);
    }
    for (int c = 0; c < 6; ++c) {
      const std::string& text = texts[size_t(c)];
      if (!Shows(*item, c, text)) item->setText(c, AnsiToQString(text));
      if (c >= 3 && text.size() > longest[c].size()) longest[c] = text;
    }
  }
  ListView->addTopLevelItems(added);
  // A column is only ever widened here, so a width the user has enlarged survives a refill. The 12
  // extra pixels keep the number clear of the cell's edges.
  for (int c = 3; c < 6; ++c) {
    if (longest[c] != FMeasuredText[c] || FMeasuredWidth[c] == 0) {
      FMeasuredText[c] = longest[c];
      FMeasuredWidth[c] =
          longest[c].empty() ? 0 : ListView->fontMetrics().horizontalAdvance(AnsiToQString(longest[c])) + 12;
    }
    if (FMeasuredWidth[c] > ListView->columnWidth(c)) ListView->setColumnWidth(c, FMeasuredWidth[c]);
  }
}

// Finds the row by the name in its first column, ignoring case; -1 when there is none.
int32_t TIndexManagerFrm::RowOf(const std::string& Name) const {
  for (int32_t i = 0; i < ListView->topLevelItemCount(); ++i)
    if (SameText(QStringToAnsi(ListView->topLevelItem(i)->text(0)), Name)) return i;
  return -1;
}

// RowSelected is called directly because selecting a row that is already current and selected
// sends no signal. In an empty list the item is null, and the call clears the status text.
void TIndexManagerFrm::SelectRow(int32_t Row) {
  QTreeWidgetItem* item = ListView->topLevelItem(Row);
  ListView->setCurrentItem(item);
  if (item != nullptr) item->setSelected(true);
  RowSelected();
}

void TIndexManagerFrm::RowSelected() {
  QTreeWidgetItem* item = ListView->currentItem();
  if (item == nullptr || !item->isSelected()) {
    StatusBar->SetPanelText(0, "");
    return;
  }
  StatusBar->SetPanelText(0, QStringToAnsi(item->text(0)));
  // A newly selected row starts with an empty bar, which also gives each index in RepairAll its
  // own run from zero.
  ProgressBar->setValue(0);
}

// --- Changes ---

void TIndexManagerFrm::Busy(const std::function<void()>& Body) {
  // Progress serves window events while the engine works, so the form is disabled to keep a click
  // from starting a second change inside the first. The previous progress handler and the enabled
  // state come back on both ways out, by return and by exception.
  KdbDataSet::TKdbProgressEvent previous = FTable->OnProgress;
  FTable->OnProgress = [this](TObject*, uint8_t Percent, bool&) { Progress(Percent); };
  setEnabled(false);
  try {
    Body();
  } catch (...) {
    FTable->OnProgress = previous;
    setEnabled(true);
    throw;
  }
  FTable->OnProgress = previous;
  setEnabled(true);
}

// One dialog serves all attempts of an action, so the user's entries are still there after a
// refusal.
std::unique_ptr<TIndexDefinition> TIndexManagerFrm::MakeDialog() {
  auto dialog = std::make_unique<TIndexDefinition>();
  dialog->setFont(font());
  dialog->SetTable(FTable);
  dialog->SetEditableStringLength(true);
  return dialog;
}

// Errors are left to the caller, which shows them and may offer the dialog again. A calculated
// index passes its expression in place of the column list, marked by ixExpression, and has no
// descending columns.
void TIndexManagerFrm::AddFromDialog(TIndexDefinition& Dialog) {
  StatusBar->SetPanelText(0, Dialog.IndexName);
  if (Dialog.IsFulltext()) return AddFulltextFromDialog(Dialog);
  const TIndexOptions options = Dialog.Unique ? ixUnique : 0;
  if (Dialog.IsCalculated())
    FTable->AddIndex(Dialog.IndexName, Dialog.GetExpression(), "", options | ixExpression);
  else
    FTable->AddIndex(Dialog.IndexName, Dialog.GetDefinitionText(0), Dialog.GetDefinitionText(1), options);
}

// A full-text index is made over the open table with its dictionary, the
// same call by which a table is created with its full-text indexes.  A
// dictionary made for it (a keyword column of the chosen length, a record
// id and an index over the keyword) is deleted again when the engine
// refuses the index.
void TIndexManagerFrm::AddFulltextFromDialog(TIndexDefinition& Dialog) {
  const std::string columns = Dialog.GetDefinitionText(2);
  std::string dictionary = Dialog.Dictionary();
  std::unique_ptr<KdbDataSet::TKdbTable> made;
  if (Dialog.IsNewDictionary()) {
    dictionary = Dialog.NewDictionaryName();
    made = std::make_unique<KdbDataSet::TKdbTable>();
    made->SetDatabaseName(FTable->DatabaseName());
    made->SetTableName(dictionary);
    made->SetTableLevel(FTable->TableLevel());
    // One wide column among those chosen is enough to make the keyword column wide.
    bool wide = false;
    std::string column;
    for (int32_t pos = 1; NextToken(columns, ';', '\0', column, pos);)
      if (const TKdbFieldDef* def = FTable->FieldDefsKdb().Find(column)) wide = wide || def->DataTypeKdb() == dtWideString;
    made->FieldDefsKdb().AddFieldDef("Stichwort", wide ? dtWideString : dtString, Dialog.KeywordLength(), false);
    made->FieldDefsKdb().AddFieldDef("Laufende_Nummer", dtAutoInc, 0, false)->SetTypeText("Stichwort");
    // This stands before the try block, so a refused creation, for instance over a name already
    // taken, never leads to deleting a table that was not made here.
    made->CreateTable();
  }
  const bool wasOpen = FTable->Active();
  try {
    // From here on the new dictionary exists, so a failure of its own index must also reach the
    // clean-up below.
    if (made) made->AddIndex("Stichwort", "Stichwort", "", 0);
    if (!wasOpen) FTable->Open();
    std::string engineColumns = columns;
    // The dialog separates columns with semicolons, the engine call with commas: "Name;Ort" is
    // passed as "Name,Ort".
    ReplaceChar(engineColumns, ';', ',');
    const TKdbResult result = KdbCreateFulltextIndex(FTable->Relation(), Dialog.IndexName.c_str(),
                                                     engineColumns.c_str(), dictionary.c_str(), nullptr);
    if (result < 0)
      RaiseEngineErrorFmt(FTable->SessionHandle(), "Creating full-text index %s", {Dialog.IndexName}, result);
  } catch (...) {
    // A table that was closed before is closed again, and the dictionary goes only if it was made
    // here; one chosen from the existing ones stays. The original error is then passed on.
    if (!wasOpen) Guarded([this] { FTable->Close(); });
    if (made) Guarded([&made] { made->DeleteTable(); });
    throw;
  }
  // The index was made by a direct engine call, past the table component, so its list of full-text
  // definitions is marked as out of date.
  FTable->FulltextIndexDefs().SetUpdated(false);
  if (!wasOpen) FTable->Close();
}

void TIndexManagerFrm::NewIndex() {
  if (FTable == nullptr) return;
  std::unique_ptr<TIndexDefinition> dialog = MakeDialog();
  Busy([&] {
    // A refusal shows its message and brings the dialog back; success or any answer other than OK
    // ends the loop.
    while (RunDialog(*dialog) == mrOk) {
      try {
        FTable->SetCapacity(dialog->GetCapacity());
        AddFromDialog(*dialog);
        break;
      } catch (const Exception& e) {
        ShowMessage(e.Message());
      }
    }
  });
  FillList();
  // RowOf gives -1 for a name not in the list, such as after a cancelled dialog, and the first row
  // is selected then.
  SelectRow(std::max(0, RowOf(dialog->IndexName)));
}

void TIndexManagerFrm::ChangeIndex() {
  QTreeWidgetItem* item = ListView->currentItem();
  if (FTable == nullptr || item == nullptr) return;
  if (QStringToAnsi(item->text(1)) == Utf8ToAnsi(DefectListed)) return;
  const std::string name = QStringToAnsi(item->text(0));
  const TIndexDef* def = FTable->IndexDefs().Find(name);
  if (def == nullptr) return;
  // The definition is copied before anything is deleted, as it is needed to restore the index
  // after a refusal.
  TRememberedIndex old{def->Name(), (def->Options() & ixExpression) != 0 ? def->Expression() : def->Fields(),
                       def->DescFields(), def->Options()};
  std::unique_ptr<TIndexDefinition> dialog = MakeDialog();
  dialog->LoadIndex(name);
  Busy([&] {
    // The old index is deleted before the new one is added, which lets the new one keep the same
    // name. Confirming without a change leaves the index untouched.
    while (RunDialog(*dialog) == mrOk && dialog->IsChanged()) {
      try {
        FTable->DeleteIndex(old.Name);
      } catch (const Exception& e) {
        ShowMessage(e.Message());
        // The return leaves only the body given to Busy, so the list is still refreshed below.
        return;
      }
      try {
        AddFromDialog(*dialog);
        return;
      } catch (const Exception& e) {
        ShowMessage(e.Message());
      }
      // The new definition was refused: the old index is made again before
      // the user may try another one.
      try {
        FTable->AddIndex(old.Name, old.Fields, old.DescFields, old.Options);
      } catch (const Exception& e) {
        ShowMessage(e.Message());
        // With the old index not restored, the loop must end: another round would try to delete an
        // index that is no longer there.
        return;
      }
    }
  });
  FillList();
  SelectRow(std::max(0, RowOf(dialog->IndexName.empty() ? name : dialog->IndexName)));
}

void TIndexManagerFrm::DeleteIndex() {
  QTreeWidgetItem* item = ListView->currentItem();
  if (FTable == nullptr || item == nullptr) return;
  const std::string name = QStringToAnsi(item->text(0));
  Busy([&] {
    if (MessageBox(AnsiToWide(Format(Utf8ToAnsi("Der Index %s wird gelöscht.\r\nSind Sie sicher?"), {name})),
                   u"Bestätigen", MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
      return;
    // An engine error gets a heading with the index name, other errors show just their message.
    // The list is refilled afterwards in every case, even when the user declines.
    try {
      FTable->DeleteIndex(name);
    } catch (const EKestrelDBError& e) {
      ShowMessage(AnsiToWide(Format(Utf8ToAnsi("Index %s kann nicht gelöscht werden:"), {name})) + e.Message());
    } catch (const Exception& e) {
      ShowMessage(e.Message());
    }
  });
  FillList();
}

// Rebuilds the index of one row. Errors are shown here rather than thrown, so RepairAll goes on
// with the next row after a failure.
void TIndexManagerFrm::Regenerate(int32_t Row) {
  QTreeWidgetItem* item = ListView->topLevelItem(Row);
  if (item == nullptr) return;
  const std::string name = QStringToAnsi(item->text(0));
  StatusBar->SetPanelText(0, name);
  // Paints the list at once, as the work that follows may hold up normal painting until Progress
  // serves events.
  ListView->repaint();
  Busy([&] {
    // The table is opened for the rebuild if needed and afterwards returned to the state it was
    // found in, also after an error.
    const bool wasOpen = FTable->Active();
    try {
      if (!wasOpen) FTable->Open();
      FTable->RegenerateIndex(name);
    } catch (const Exception& e) {
      ShowMessage(AnsiToWide(Format("Index %s kann nicht regeneriert werden", {name})) + u"\r\n" + e.Message());
    }
    if (!wasOpen) Guarded([this] { FTable->Close(); });
  });
}

void TIndexManagerFrm::RepairIndex() {
  QTreeWidgetItem* item = ListView->currentItem();
  if (FTable == nullptr || item == nullptr) return;
  Regenerate(ListView->indexOfTopLevelItem(item));
}

void TIndexManagerFrm::RepairAll() {
  if (FTable == nullptr) return;
  // Going by row number is sound because regenerating neither adds nor removes rows and the form
  // is locked while it runs.
  for (int32_t i = 0; i < ListView->topLevelItemCount(); ++i) {
    SelectRow(i);
    ListView->setFocus();
    Regenerate(i);
  }
  StatusBar->SetPanelText(0, "Fertig");
  ProgressBar->setValue(0);
}

void TIndexManagerFrm::Progress(int32_t Percent) {
  // The engine reports often; the bar follows each percent, and the window
  // is served at most every 50 ms and at the end (serving it costs more
  // than the work between two percents of a small table).
  if (Percent == ProgressBar->value()) return;
  ProgressBar->setValue(Percent);
  const auto now = std::chrono::steady_clock::now();
  // With events last served at 0 ms, a new percent at 30 ms only moves the bar, while one at 60 ms
  // also serves the window. A change to 100 skips the wait, so the full bar gets painted.
  if (Percent < 100 && now - FLastServed < std::chrono::milliseconds(50)) return;
  FLastServed = now;
  QCoreApplication::processEvents();
}
