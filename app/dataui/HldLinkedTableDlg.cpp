/*
 * Collects the tables linked to a given table from three sources, lists them sorted and answers
 * for the selected one. SetDatabase and SetTable only mark the list as stale; Fill does the work
 * on the next Count or showing. The row in the list box is the index into FEntries, and the three
 * getters go through Selected, so they read the entry's stored parts and not its text.
 */
#include "app/dataui/HldLinkedTableDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "access/KdbDatabase.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/DialogButtons.h"
#include "platform/ui/UiStrings.h"

namespace {

// A table name without folder.
std::string WithoutFolder(const std::string& Name) {
  const size_t slash = Name.find_last_of("/\\");
  return slash == std::string::npos ? Name : Name.substr(slash + 1);
}

// A linked table's name as a column names it, without folder and ".dat".
std::string LinkedBase(const std::string& TypeText) {
  std::string name = WithoutFolder(TypeText);
  // The size test keeps the substr position in range and leaves a name that is only ".dat" as it
  // is. "Kunde.DAT" becomes "Kunde", since the comparison ignores letter case.
  if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".dat")) name.resize(name.size() - 4);
  return name;
}

bool IsLinkColumn(const KdbDataSet::TKdbFieldDef& Def, bool LinksOnly) {
  const KdbDataSet::TKdbDataType type = Def.DataTypeKdb();
  // CollectOwnLinks passes false because Fill calls it only when LinksOnly is off.
  return type == KdbDataSet::dtLink || (!LinksOnly && type == KdbDataSet::dtRelation);
}

std::string Through(const std::string& Holder, const std::string& Column) {
  // The text is Windows-1252 and is converted when Fill adds it to the list. The literal is split
  // after \xFC because the b and e that follow are hex digits and would be read as part of the
  // escape.
  return " (\xFC" "ber " + Holder + "." + Column + ")";
}

}  // namespace

THldLinkedTableDialog::THldLinkedTableDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldLinkedTableDialog");
  setWindowTitle("Verknüpfungen");
  setSizeGripEnabled(true);
  auto* label = new QLabel("Wählen Sie die gewünschte Tabelle und Verknüpfung aus dieser Liste:", this);
  label->setObjectName("TableLabel");
  TableListBox = new QListWidget(this);
  TableListBox->setObjectName("TableListBox");
  label->setBuddy(TableListBox);
  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Abbruch");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;
  connect(TableListBox, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(TableListBox, 1);
  layout->addLayout(closing.Row);
  resize(420, 280);
}

void THldLinkedTableDialog::SetDatabase(KdbDataSet::TKdbDatabase* Database) {
  FDatabase = Database;
  FFilled = false;
}

void THldLinkedTableDialog::SetTable(KdbDataSet::TKdbTable* Table) {
  FTable = Table;
  FFilled = false;
}

int32_t THldLinkedTableDialog::Count() {
  // LinksOnly is read during Fill alone and does not reset FFilled, so it has to be set before the
  // first Count or showing after SetDatabase or SetTable.
  if (!FFilled) Fill();
  return TableListBox->count();
}

void THldLinkedTableDialog::showEvent(QShowEvent* Event) {
  if (!FFilled) Fill();
  QDialog::showEvent(Event);
}

void THldLinkedTableDialog::Fill() {
  std::vector<TEntry> entries;
  if (FDatabase && FTable) {
    CollectLinksToTable(entries);
    if (!LinksOnly) CollectOwnLinks(entries);
    CollectStaticLinks(entries);
  }
  // Sorted as the list box sorts, without letter case, and each text once.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TEntry& A, const TEntry& B) { return CompareText(A.Text, B.Text) < 0; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const TEntry& A, const TEntry& B) { return A.Text == B.Text; }),
                entries.end());
  // FEntries and the list are replaced together and in the same order. Sorting or filtering the
  // list box by itself would make Selected return the wrong entry.
  FEntries = std::move(entries);
  TableListBox->clear();
  for (const TEntry& entry : FEntries) TableListBox->addItem(AnsiToQString(entry.Text));
  // The first entry is preselected, so OK without a click answers it; -1 on an empty list makes
  // Selected return null.
  TableListBox->setCurrentRow(FEntries.empty() ? -1 : 0);
  FFilled = true;
}

// The other tables' columns that point to the dialog's table.
void THldLinkedTableDialog::CollectLinksToTable(std::vector<TEntry>& Entries) const {
  const std::string own = FTable->GetBaseName();
  for (int32_t i = 0; i < FDatabase->DataSetCount(); ++i) {
    auto* other = dynamic_cast<KdbDataSet::TKdbTable*>(FDatabase->DataSets(i));
    // Data sets that are not tables are passed over, and the table's own columns are left to
    // CollectOwnLinks.
    if (!other || SameText(other->GetBaseName(), own)) continue;
    const std::string holder = other->GetBaseName();
    KdbDataSet::TKdbFieldDefs& defs = other->FieldDefsKdb();
    for (int32_t f = 0; f < defs.Count(); ++f) {
      const KdbDataSet::TKdbFieldDef& def = *defs.Items(f);
      if (!IsLinkColumn(def, LinksOnly) || !SameText(LinkedBase(def.TypeText()), own)) continue;
      const std::string column = def.GetDisplayName();
      // Table and Holder are the same here, as the other table holds the column. For Kunde, the
      // column Empfaenger of Auftrag is kept with the holder AUFTRAG.
      Entries.push_back({holder + Through(holder, column), holder, holder, column});
    }
  }
}

// The dialog's table's own link and relation columns; "@" links a table to
// itself.
void THldLinkedTableDialog::CollectOwnLinks(std::vector<TEntry>& Entries) const {
  const std::string own = FTable->GetBaseName();
  KdbDataSet::TKdbFieldDefs& defs = FTable->FieldDefsKdb();
  for (int32_t f = 0; f < defs.Count(); ++f) {
    const KdbDataSet::TKdbFieldDef& def = *defs.Items(f);
    if (!IsLinkColumn(def, false)) continue;
    // The type text is taken as the column gives it. A folder in it stays in the entry and its
    // text, and GetSelectedTable cuts it off.
    const std::string table = def.TypeText() == "@" ? own : def.TypeText();
    const std::string column = def.GetDisplayName();
    Entries.push_back({table + Through(own, column), table, own, column});
  }
}

// The tables the database's static links tie to the dialog's table, with
// the dialog's table as the link model's primary table.
void THldLinkedTableDialog::CollectStaticLinks(std::vector<TEntry>& Entries) const {
  const TKdbRelationHandle relation = FTable->Relation();
  if (relation <= 0) return;
  // The call stands first in the condition, so the primary table is set even when LinksOnly then
  // ends the method.
  if (KdbSetPrimaryTable(FDatabase->SessionHandle(), relation) != 0 || LinksOnly) return;
  for (int32_t i = 0; i < FDatabase->DataSetCount(); ++i) {
    auto* other = dynamic_cast<KdbDataSet::TKdbTable*>(FDatabase->DataSets(i));
    if (!other || other->Relation() <= 0) continue;
    char masterText[256] = {};
    char ownText[256] = {};
    const TKdbResult info = KdbGetLinkInfo(other->Relation(), relation, masterText, ownText, 255, 255);
    // Only the result decides; the two texts are not used. The empty holder and column mark the
    // entry as a static link, for which both column getters answer an empty string.
    if (info == 1 || info == 2) Entries.push_back({other->GetBaseName(), other->GetBaseName(), "", ""});
  }
}

const THldLinkedTableDialog::TEntry* THldLinkedTableDialog::Selected() const {
  const int32_t row = TableListBox->currentRow();
  if (row < 0 || row >= static_cast<int32_t>(FEntries.size())) return nullptr;
  // The pointer leads into FEntries and holds only until the next Fill.
  return &FEntries[static_cast<size_t>(row)];
}

std::string THldLinkedTableDialog::GetSelectedTable() const {
  const TEntry* entry = Selected();
  return entry ? WithoutFolder(entry->Table) : std::string();
}

std::string THldLinkedTableDialog::GetLinkColumnOfOther() const {
  const TEntry* entry = Selected();
  // The holder tells the direction. For the table Kunde an entry held by AUFTRAG answers its
  // column here, while GetLinkColumnOfTable, with the opposite test, answers an empty string.
  if (!entry || entry->Column.empty() || !FTable || SameText(entry->Holder, FTable->GetBaseName())) return "";
  return entry->Column;
}

std::string THldLinkedTableDialog::GetLinkColumnOfTable() const {
  const TEntry* entry = Selected();
  if (!entry || entry->Column.empty() || !FTable || !SameText(entry->Holder, FTable->GetBaseName())) return "";
  return entry->Column;
}
