// The data window: linked records.  Link and relation fields are filled by
// choosing records in a nested modal data window over the linked table,
// linked records are entered and looked at in such a window.  The window
// prepares the linked table and the request; the host opens the nested
// window through its two hooks.
#include <QApplication>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldDataWndNames.h"
#include "app/dataui/HldLinkedTableDlg.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldRelationEdit.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/Fields.h"
#include "platform/ui/Actions.h"
#include "platform/ui/MessageBoxes.h"

using KdbDataSet::TKdbDataSet;
using KdbDataSet::TKdbFieldDef;
using TTableComponent = KdbDataSet::TKdbTable;

namespace {

// Gives at least one part: an empty Text yields one empty string, and "a;;b" yields "a", "" and
// "b". Callers that mind empty parts drop them themselves.
std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = Text.find(Separator, start);
    parts.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The separator stands between parts, so an empty list gives an empty text and a single part comes
// back unchanged.
std::string Joined(const std::vector<std::string>& Parts, const std::string& Separator) {
  std::string text;
  for (size_t i = 0; i < Parts.size(); ++i) text += (i > 0 ? Separator : "") + Parts[i];
  return text;
}

// The search goes on behind the inserted text, so a To that contains From is not replaced again.
// From must not be empty, since an empty text is found at every position.
std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// The column definition of Field in DataSet; null when there is none.
TKdbFieldDef* ColumnOf(TKdbDataSet* DataSet, const std::string& Field) {
  // A null DataSet also gives null, so a caller that gets a column back knows that its DataSet
  // exists.
  if (DataSet == nullptr || Field.empty()) return nullptr;
  KdbDataSet::TKdbFieldDefs* defs = DataSet->GetFieldDefsKdb();
  return defs != nullptr ? defs->Find(Field) : nullptr;
}

// An empty form name stays empty instead of becoming ".frm", so the hooks can tell that no form
// was asked for.
std::string FormFile(const std::string& FormName) { return FormName.empty() ? FormName : FormName + ".frm"; }

// Enters the key of Index made of Values into Table's key buffer and goes
// to the nearest record; the index's columns and the values are paired.
void GotoNearestKey(TTableComponent& Table, const std::string& Index, const std::string& Fields,
                    const std::vector<std::string>& Values) {
  // The index is chosen before SetKey because the key buffer is filled for the index in force.
  Table.SetIndexName(Index);
  const std::vector<std::string> columns = Split(Fields, ';');
  Table.SetKey();
  // Pairing stops at the shorter list: for the columns "Name;Ort" and the one value "Meier", Name
  // alone is set and the search goes by that leading part.
  for (size_t i = 0; i < columns.size() && i < Values.size(); ++i) {
    // A value its column cannot take, such as letters for a number, is skipped; the remaining
    // columns still take part in the search.
    try {
      Table.FieldByName(columns[i])->SetAsString(Values[i]);
    } catch (const EDatabaseError&) {
    }
  }
  // Nearest instead of exact, so a partly typed key still brings the table close to the records
  // meant.
  Table.GotoNearest();
}

TIndexDef* IndexDefNamed(TTableComponent& Table, const std::string& Name) {
  Table.ReadIndexDefs();
  return Table.IndexDefs().Find(Name);
}

// Compares the whole column list without regard to case, but in order: "Name;Ort" does not match
// an index over "Ort;Name". The first match wins, and null means no such index.
TIndexDef* IndexDefOver(TTableComponent& Table, const std::string& Fields) {
  Table.ReadIndexDefs();
  TIndexDefs& indexes = Table.IndexDefs();
  for (int32_t i = 0; i < indexes.Count(); ++i)
    if (SameText(indexes[i]->Fields(), Fields)) return indexes[i];
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups

void THldDataWindow::ControlLookup(THldLookupTableEdit& Edit) {
  // Outside edit and append mode a lookup does nothing, since its result would have to be written
  // into the record.
  if (!FEditMode && !FAppendMode) return;
  TDataSource* source = Edit.GetDataSource();
  // An edit without a data source of its own uses the one the window assigns to it. If there is
  // still no data set, LookupLink gets null and gives up as soon as a field is named.
  if (source == nullptr) source = GetControlDataSource(&Edit);
  auto* dataSet = dynamic_cast<TKdbDataSet*>(source != nullptr ? source->DataSet() : nullptr);
  LookupLink(dataSet, Edit.GetDataField(), Edit.Text(), Edit.LookupColumns(), Edit.LookupIndexName(),
             Edit.LookupFilter(), Edit.GetLookupTable(), Edit.Comment(), Edit.LookupFormName());
}

// Opens the linked table, places it near the present value, lets the user choose in the nested
// window and writes the choice back. With a FieldName the result goes to that field of DataSet: a
// record id for a link column, otherwise the texts of Columns. Without one, the texts go to the
// focused lookup edit.
void THldDataWindow::LookupLink(TKdbDataSet* DataSet, const std::string& FieldName, const std::string& KeyText,
                                const std::string& Columns, const std::string& IndexName, const std::string& Filter,
                                const std::string& TableName, const std::string& Comment,
                                const std::string& FormName) {
  if (!FHooks.OnOpenTable || !FHooks.OnSelectInWindow) return;
  // The table belongs to this call and is released on every return; the nested window merely
  // borrows it through a plain pointer.
  std::unique_ptr<TTableComponent> table = FHooks.OnOpenTable(*this, TableName);
  if (table == nullptr) return;
  TKdbFieldDef* column = ColumnOf(DataSet, FieldName);
  // A field name the data set does not know ends the lookup before anything is shown. An empty
  // name is allowed and means an edit that is not bound to a field.
  if (!FieldName.empty() && column == nullptr) return;
  table->SetFilterText(Filter);
  if (!Filter.empty()) table->SetFiltered(true);
  const bool link = column != nullptr && column->DataTypeKdb() == KdbDataSet::dtLink;
  // KeyText holds the key's columns separated by commas: "Meier,Bonn" gives the values for the
  // first two columns of the index.
  const std::vector<std::string> values = Split(KeyText, ',');
  // Errors while placing the table leave it at its first record.
  try {
    if (column != nullptr) {
      table->Open();
      // First placing, by the text in the edit. It applies when a lookup edit has the focus, and
      // the record id below may override it.
      if (link && dynamic_cast<THldLookupTableEdit*>(ActiveControlOf()) != nullptr) {
        const std::string standard = StandardIndexName(*table);
        if (TIndexDef* index = IndexDefNamed(*table, standard))
          GotoNearestKey(*table, standard, index->Fields(), values);
      }
      // Second placing, by the stored record id, which is exact where a key text may fit several
      // records.
      TField* linkField = DataSet->FindField(FieldName);
      if (linkField != nullptr && !linkField->IsNull() && linkField->AsInteger() > 0) {
        TField* recordId = nullptr;
        for (int32_t i = 0; i < table->FieldCount() && recordId == nullptr; ++i)
          if (table->Fields().Fields(i)->DataType() == ftAutoInc) recordId = table->Fields().Fields(i);
        // The id counts while KeyText still equals the field's text. Once the user has typed
        // something else, the position found from the typed text stands.
        if (recordId != nullptr && SameText(KeyText, linkField->AsString())) {
          table->SetIndexName(RecordIdIndexName(*table));
          table->SetKey();
          recordId->SetAsInteger(linkField->AsInteger());
          table->GotoKey();
        }
      }
    } else {
      // Columns come separated by commas, index definitions by semicolons: "Name,Ort" must become
      // "Name;Ort" before the two can be compared.
      std::string fields = Columns;
      std::replace(fields.begin(), fields.end(), ',', ';');
      if (TIndexDef* index = IndexDefOver(*table, fields)) {
        table->Open();
        GotoNearestKey(*table, index->Name(), index->Fields(), values);
      }
    }
  } catch (const EDatabaseError&) {
  }
  // Placing may have switched to another index; the nested window is to show the order the caller
  // asked for.
  table->SetIndexName(IndexName);
  const std::string caption =
      !Comment.empty() ? Comment
                       : Format(Utf8ToAnsi("Datensatz für '%s' selektieren oder neu eingeben und übernehmen"),
                                {FieldName});
  // Needed where the placing did not open the table, for instance when no index covers Columns.
  table->Open();
  THldSelectionList list;
  // Nothing has been written up to here, so any result but 1, or an empty selection, leaves the
  // record and the edit as they were.
  if (FHooks.OnSelectInWindow(*this, FormFile(FormName), list, 0, KeyText, table.get(), caption) != 1 ||
      list.empty())
    return;
  // The filter was there for choosing; it is removed before the table moves to the chosen record
  // by its number. If several were chosen, the first one counts.
  table->SetFiltered(false);
  table->SetFilterText({});
  table->SetRecordNumber(list.front());
  if (link) {
    DataSet->Edit();
    // The id is read from the cursor, so the table must already stand on the chosen record.
    DataSet->FieldByName(FieldName)->SetAsInteger(KdbGetRecordId(table->Cursor()));
    return;
  }
  // For the Columns "Name,Ort" and a record with Meier and Bonn the result is "Meier,Bonn", the
  // same form in which KeyText comes in. Empty names are skipped.
  std::vector<std::string> texts;
  for (const std::string& name : Split(Columns, ','))
    if (!name.empty()) texts.push_back(table->FieldByName(name)->AsString());
  const std::string result = Joined(texts, ",");
  if (!FieldName.empty()) {
    // The data set must be in edit state before the field is assigned. The record is not posted
    // here, so the user can still cancel the change.
    DataSet->Edit();
    DataSet->FieldByName(FieldName)->SetAsString(result);
  } else if (auto* edit = dynamic_cast<THldLookupTableEdit*>(ActiveControlOf())) {
    edit->SetText(result);
  }
}

void THldDataWindow::ControlLookupRelation(THldDBRelationEdit& Edit) {
  if (!FEditMode && !FAppendMode) return;
  // The edit shows one key to a line, LookupRelation separates them by slashes. "\r\n" goes first,
  // otherwise a "\r" would stay behind in the key.
  std::string text = ReplaceAll(ReplaceAll(Edit.Text(), "\r\n", "/"), "\n", "/");
  LookupRelation(text, Edit.LookupIndexName(), Edit.LookupFilter(), Edit.LookupTable(), Edit.Comment(),
                 Edit.LookupFormName());
  // The edit stores its lines in its field once its lookup returns.
  Edit.SetText(THldDBRelationEdit::ShownLines(text));
}

// Text is an output: the records marked at the start come from the master link, not from Text. It
// is replaced when the user confirms and otherwise keeps what the caller put in.
void THldDataWindow::LookupRelation(std::string& Text, const std::string& IndexName, const std::string& Filter,
                                    const std::string& TableName, const std::string& Comment,
                                    const std::string& FormName) {
  if (!FHooks.OnOpenTable || !FHooks.OnSelectInWindow) return;
  std::unique_ptr<TTableComponent> table = FHooks.OnOpenTable(*this, TableName);
  if (table == nullptr) return;
  // The records linked to the current one start marked.
  THldSelectionList list;
  // With the window's data source as master the table holds just the records linked to the current
  // one, whose numbers are collected as the first marks.
  table->SetMasterSource(FDataSource);
  table->Open();
  for (table->First(); !table->Eof(); table->Next()) list.push_back(table->GetRecordNumber());
  // The link is undone while the table is closed, so that the next Open offers all records the
  // filter admits instead of the linked ones.
  table->Close();
  table->SetMasterSource(nullptr);
  const std::string caption =
      !Comment.empty() ? Comment
                       : Format(Utf8ToAnsi("Datensätze für '%s' markieren oder neu eingeben und übernehmen"),
                                {TableName});
  table->SetFilterText(Filter);
  if (!Filter.empty()) table->SetFiltered(true);
  table->SetIndexName(IndexName);
  table->Open();
  // Unlike in LookupLink, a confirmed empty list is a valid answer: it makes Text empty and so
  // removes the links.
  if (FHooks.OnSelectInWindow(*this, FormFile(FormName), list, 1, {}, table.get(), caption) != 1) return;
  // Without a named index the keys are those of the standard index, the
  // texts that name the records in a relation field; in record order they
  // would all be empty and the field would lose its links.
  if (IndexName.empty()) table->SetIndexName(StandardIndexName(*table));
  std::vector<std::string> keys;
  for (int32_t number : list) {
    table->SetRecordNumber(number);
    // Cleared for each record, with one byte kept for the end mark. A record whose key cannot be
    // read or is empty adds nothing to Text.
    char key[256] = {};
    if (KdbGetKeyText(table->Cursor(), key, 255) >= 0 && key[0] != '\0') keys.emplace_back(key);
  }
  Text = Joined(keys, "/");
}

// Lets the user settle a typed link text that needs a record. The answer goes back through
// RecordId, or through Cancel when nothing was chosen.
void THldDataWindow::DataSetResolveLink(TObject*, int32_t FieldNo, const std::u16string& LinkInfo,
                                        int32_t& RecordId, bool& Cancel) {
  if (!FHooks.OnOpenLinkedWindow || FPrimaryTable == nullptr) return;
  KdbDataSet::TKdbFieldDefs* defs = FPrimaryTable->GetFieldDefsKdb();
  // FieldNo counts from 1, the definitions from 0. On this return, as on the one above, RecordId
  // and Cancel stay as the caller set them.
  if (defs == nullptr || FieldNo < 1 || FieldNo > defs->Count()) return;
  TKdbFieldDef& column = *defs->Items(FieldNo - 1);
  const std::string typed = WideToAnsi(LinkInfo);
  const std::string caption =
      Format(Utf8ToAnsi("Eintrag für '%s' selektieren oder neu eingeben und übernehmen."), {typed});
  THldSelectionList list;
  FHooks.OnOpenLinkedWindow(*this, nullptr, list, true, false, typed, FLookupIndexName, FLookupFormName, caption, 2,
                            RecordId, {}, column.Name(), column.TypeText());
  if (list.empty())
    Cancel = true;
  else
    RecordId = list.front();
}

// ---------------------------------------------------------------------------
// Commands and the program's methods

void THldDataWindow::ConnectLinkActions() {
  // Binds an action's name to what it runs. The functions hold the window's pointer, so they must
  // not outlive it.
  auto on = [this](const char* Name, std::function<void()> Run) { OnTableAction(Name, std::move(Run)); };
  on("ActEditAddLinkedRecords", [this] { LookupActiveField(); });
  // The empty table name makes AppendLinkedRecords ask for the table in a dialog.
  on("ActEditAppendLinkedRecords", [this] {
    AppendLinkedRecords({}, 9, {}, Utf8ToAnsi("Verknüpfte Datensätze hinzufügen"), true);
  });
  // The caption is put together when the command runs, so it names the table the window has at
  // that time.
  on("ActViewLinkedRecords", [this] {
    ViewLinkedRecords({}, true, {},
                      Format(Utf8ToAnsi("Verknüpfte Datensätze für %s betrachten"), {FPrimaryTable->GetBaseName()}));
  });
}

void THldDataWindow::LookupActiveField() {
  // The focus may lie on a widget inside a form control, so the search climbs the parents until it
  // meets the control itself.
  QWidget* parent = QApplication::focusWidget();
  while (parent != nullptr && MaskControlOf(dynamic_cast<TComponent*>(parent)) == nullptr)
    parent = parent->parentWidget();
  if (FEditMode || FAppendMode) {
    if (auto* relation = dynamic_cast<THldDBRelationEdit*>(parent)) {
      relation->Lookup();
      return;
    }
    if (auto* lookup = dynamic_cast<THldDBLookupTableEdit*>(parent)) {
      lookup->Lookup();
      return;
    }
  }
  // Reached in the wrong mode as well as on a control of another kind, which is why the text names
  // both conditions.
  MessageBox(Utf8ToWide("Um diesen Befehl ausführen zu können, muss der Editier- oder Neueingabemodus aktiviert "
                        "sein.\r\nDer Eingabe-Cursor musss sich außerdem in einem Link- oder Relationsfeld "
                        "befinden."),
             u"Information", MB_OK | MB_ICONINFORMATION);
}

// Starts from the application's focus widget, not from one kept by the window, so the answer
// changes as soon as the focus moves. Null when no form control encloses the focus.
TComponent* THldDataWindow::ActiveControlOf() {
  for (QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget())
    if (auto* component = dynamic_cast<TComponent*>(widget); MaskControlOf(component) != nullptr) return component;
  return nullptr;
}

void THldDataWindow::Coupling(const std::string& FieldName, const std::string& Comment, const std::string& FormName) {
  if (FPrimaryTable == nullptr) return;
  std::string field = FieldName;
  // Without a name the field of the focused control is taken; if there is none either, the method
  // ends below without a message.
  if (field.empty())
    if (IHldMaskControl* control = MaskControlOf(ActiveControlOf())) field = control->GetDataField();
  TKdbFieldDef* column = ColumnOf(FPrimaryTable.get(), field);
  TField* value = field.empty() ? nullptr : FPrimaryTable->FindField(field);
  if (column == nullptr || value == nullptr) return;
  if (column->DataTypeKdb() == KdbDataSet::dtLink) {
    // The column's type text names the linked table. Columns can stay empty, since a link column
    // receives a record id and not a text.
    LookupLink(FPrimaryTable.get(), field, value->AsString(), {}, {}, {}, column->TypeText(), Comment, FormName);
  } else if (column->DataTypeKdb() == KdbDataSet::dtRelation) {
    // If choosing is cancelled, text still holds the old value, and writing it back leaves the
    // field's content the same.
    std::string text = value->AsString();
    LookupRelation(text, {}, {}, column->TypeText(), Comment, FormName);
    FPrimaryTable->Edit();
    value->SetAsString(text);
  }
}

// The three names are filled in when the result is true; on false they are untouched, and the
// callers give up.
bool THldDataWindow::ChooseLinkedTable(bool Appending, std::string& TableName, std::string& LinkOfOther,
                                       std::string& LinkOfTable) {
  THldLinkedTableDialog dialog(this);
  dialog.SetTable(FPrimaryTable.get());
  dialog.SetDatabase(FPrimaryTable->GetDatabase());
  dialog.LinksOnly = Appending;
  // Count is asked after the table, the database and LinksOnly are set. With nothing to choose
  // from, a message takes the dialog's place.
  if (dialog.Count() == 0) {
    MessageBox(Utf8ToWide("Es sind keine geeigneten verknüpften Tabellen vorhanden."), u"Information",
               MB_OK | MB_ICONINFORMATION);
    return false;
  }
  const bool chosen = dialog.exec() == QDialog::Accepted;
  update();
  if (!chosen) return false;
  TableName = dialog.GetSelectedTable();
  LinkOfOther = dialog.GetLinkColumnOfOther();
  LinkOfTable = dialog.GetLinkColumnOfTable();
  return true;
}

// Returns the numbers the nested window put into the list; it is empty without a primary table,
// without the hook or after a cancelled table choice.
THldSelectionList THldDataWindow::AppendLinkedRecords(const std::string& TableName, int32_t Mode,
                                                      const std::string& FormName, const std::string& Caption,
                                                      bool Flag) {
  THldSelectionList list;
  if (FPrimaryTable == nullptr) return list;
  std::string table = TableName, linkOfOther, linkOfTable;
  // The dialog also supplies the two link columns. A table named by the caller skips it, and the
  // hook then gets both as empty texts.
  if (table.empty() && !ChooseLinkedTable(true, table, linkOfOther, linkOfTable)) return list;
  if (FHooks.OnOpenLinkedWindow)
    FHooks.OnOpenLinkedWindow(*this, FDataSource, list, false, Flag, {}, {}, FormName, Caption, Mode, 0,
                              linkOfTable, linkOfOther, table);
  // The nested window may have added linked records, so the controls' states and the formulas are
  // brought up to date afterwards.
  ForEachControl([this](TComponent* Control, bool& Continue) { UpdateEnabledState(Control, Continue); });
  RefreshFormulas();
  return list;
}

void THldDataWindow::ViewLinkedRecords(const std::string& TableName, bool ViewFlag, const std::string& FormName,
                                       const std::string& Caption) {
  if (FPrimaryTable == nullptr) return;
  std::string table = TableName, linkOfOther, linkOfTable;
  if (table.empty() && !ChooseLinkedTable(false, table, linkOfOther, linkOfTable)) return;
  // The hook needs a list to fill, but viewing has no result, so it is dropped. Nor are controls
  // and formulas refreshed here, as they are after appending.
  THldSelectionList list;
  if (FHooks.OnOpenLinkedWindow)
    FHooks.OnOpenLinkedWindow(*this, FDataSource, list, false, ViewFlag, {}, {}, FormName, Caption, 10, 0,
                              linkOfTable, linkOfOther, table);
}
