// The wizard's work: the source table, reading an import source for its
// columns and preview, the export preview, the ODBC source, and the
// transfer with its progress, cancel and result.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "access/KdbBatchMove.h"
#include "access/KdbExtKdb.h"
#include "access/KdbExtTable.h"
#include "access/KdbTableComponent.h"
#include "app/dataui/KdbBatchMoveWizardFrm.h"
#include "app/dataui/KdbSqlEdit.h"
#include "foundation/OSFileSystem.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/data/Fields.h"
#include "platform/data/odbc/OdbcConnection.h"
#include "platform/data/odbc/OdbcQuery.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

using KdbDataSet::TKdbBatchMove;
using KdbDataSet::TKdbCharSet;
using KdbDataSet::TKdbDataSet;
using KdbDataSet::TKdbFieldDefs;
using KdbDataSet::TKdbTableFormat;
using KdbDataSet::TKdbBatchMode;
using KdbDataSet::TKdbTransferProblem;

namespace {

QString U(const std::string& Utf8) { return QString::fromStdString(Utf8); }

// The bytes read to tell a UTF-8 file.
constexpr size_t Utf8SampleSize = 64 * 1024;

// Reads at most the first 64 KiB, in binary so that no byte is translated before the UTF-8 test. A
// file that cannot be opened gives an empty string rather than an error.
std::string FileStart(const std::string& Name) {
  std::ifstream file(NameToPlatform(Name), std::ios::binary);
  std::string bytes(Utf8SampleSize, '\0');
  file.read(bytes.data(), std::streamsize(bytes.size()));
  // A file shorter than the sample ends the read early, and gcount holds what arrived: 300 bytes
  // in the file shrink the 65536-byte buffer to 300, so no padding zeros reach the test.
  bytes.resize(size_t(std::max<std::streamsize>(file.gcount(), 0)));
  return bytes;
}

// Maps the wizard's character set to the batch move's; a value that is neither OEM nor UTF-8
// becomes ANSI.
TKdbCharSet BatchCharSet(TWizardCharSet CharSet) {
  return CharSet == wcsOem ? KdbDataSet::tcsOem : CharSet == wcsUtf8 ? KdbDataSet::tcsUtf8 : KdbDataSet::tcsAnsi;
}

// The names and up to MaxRows rows of an external table opened for reading.
TWizardSourceSample ReadExternal(TExternalTable& Table, int32_t MaxRows) {
  TWizardSourceSample sample;
  Table.Open();
  for (int32_t i = 0; i < Table.GetColumnCount(); ++i) {
    std::string name = Table.GetColumnName(i);
    // The name ends at its first NUL. Without one, find returns npos and substr keeps the whole
    // name.
    name = name.substr(0, name.find('\0'));
    sample.Names.push_back(AnsiToUtf8(name));
  }
  Table.First();
  // The row limit is tested before a row is read, so a table with fewer than MaxRows records
  // simply gives a shorter sample, and an empty one gives names without rows.
  while (!Table.Eof() && int32_t(sample.Rows.size()) < MaxRows) {
    std::vector<std::string> row;
    for (int32_t i = 0; i < Table.GetColumnCount(); ++i) row.push_back(WideToUtf8(Table.GetValue(i)));
    sample.Rows.push_back(std::move(row));
    Table.Next();
  }
  Table.Close();
  return sample;
}

// A value as the text export writes it: a memo whole, a blob's contents
// not at all.
std::string PreviewValue(TDataSet& DataSet, const TField& Field) {
  // The KestrelDB column definition decides when there is one, because it carries the native type;
  // for other data sets, or a field without a definition, the general field type is used.
  auto* kdb = dynamic_cast<TKdbDataSet*>(&DataSet);
  const KdbDataSet::TKdbFieldDef* def = kdb ? kdb->FieldDefsKdb().Find(Field.FieldName()) : nullptr;
  if (def ? def->DataTypeKdb() == KdbDataSet::dtBlob : Field.DataType() == ftBlob) return {};
  return WideToUtf8(Field.AsWideString());
}

}  // namespace

void TKdbBatchMoveWizardForm::SetLinkOption(int32_t Value) { FBatchMove->LinksAsNumbers = Value != 0; }

// Takes over the table and derives from it the targets, the index list, the record counts and the
// preset export range. SetOwnCopy has to be called first, because FOwnCopy is read here to choose
// between the caller's table and the wizard's own component.
void TKdbBatchMoveWizardForm::SetSourceTable(TDataSet* DataSet) {
  FSourceTable = DataSet;
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(DataSet);
  if (table && FOwnCopy) {
    // The own component may still be open on an earlier table, so it is closed before it takes
    // over the new one. From here on the wizard works on this component, and its filter and index
    // changes are made there instead of on the caller's object.
    FOwnTable->Close();
    FOwnTable->Assign(table);
    FOwnTable->Open();
    FSourceTable = FOwnTable.get();
  }
  if (!FSourceTable) return;
  // A data set that is not a TKdbTable, such as a query result, can be exported but not filled, so
  // the wizard is limited to export.
  if (!table) SetDirections(1);
  std::vector<TWizardTargetColumn> targets;
  if (auto* kdb = dynamic_cast<TKdbDataSet*>(FSourceTable)) {
    // Native definitions are preferred because they tell which columns count up by themselves; the
    // branch for other data sets reports false for every column.
    TKdbFieldDefs& defs = kdb->FieldDefsKdb();
    for (int32_t i = 0; i < defs.Count(); ++i)
      targets.push_back({AnsiToUtf8(defs.Items(i)->Name()), defs.Items(i)->DataTypeKdb() == KdbDataSet::dtAutoInc});
  } else {
    for (int32_t i = 0; i < FSourceTable->FieldCount(); ++i)
      targets.push_back({AnsiToUtf8(FSourceTable->Fields()[i]->FieldName()), false});
  }
  FState.SetTargets(std::move(targets));
  FillIndexList();
  // The counts: the whole table with the filter off, then under it.
  const bool filtered = FSourceTable->Filtered();
  const std::string filterText = FSourceTable->Filter();
  FState.FilterSet = !Trim(filterText).empty();
  // The filter is switched off just for the first count and back on before the second. With 500
  // records of which 40 pass, the labels read 500 and 40; with the filter off from the start, both
  // read 500.
  if (filtered) FSourceTable->SetFiltered(false);
  const int32_t all = FSourceTable->Active() ? FSourceTable->RecordCount() : 0;
  if (filtered) FSourceTable->SetFiltered(true);
  const int32_t shown = FSourceTable->Active() ? FSourceTable->RecordCount() : 0;
  ExportAllBtn->setText(QString::fromUtf8("Die gesamte Tabelle, %1 Datensätze").arg(all));
  ExportAllBtn->setChecked(true);
  ExportFilteredBtn->setText(QString::fromUtf8("Den eingestellten Filter verwenden, %1 Datensätze").arg(shown));
  // The filtered range is preset when the filter was active on arrival. A filter text that is set
  // but switched off leaves the whole table chosen.
  if (filtered) ExportFilteredBtn->setChecked(true);
  FState.UpdatePages();
  ShowState();
  ShowMapping();
}

void TKdbBatchMoveWizardForm::SetDirections(int32_t Directions) {
  FState.SetDirections(Directions);
  ShowState();
}

void TKdbBatchMoveWizardForm::FillIndexList() {
  TableIndexComboBox->clear();
  // Without a TKdbTable there are no index definitions to offer, and the box stays empty.
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(FSourceTable);
  if (!table) return;
  TIndexDefs& defs = table->IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TIndexDef& def = *defs.Items(i);
    // An index over an expression shows that expression, any other its field list. Fields
    // "Name;City" in an index called ByName give the entry "Name;City (ByName)".
    const std::string& key = def.Expression().empty() ? def.Fields() : def.Expression();
    // The bare index name travels as the entry's data, which RunTransfer reads back; the visible
    // text is for the user alone.
    TableIndexComboBox->addItem(AnsiToQString(key + " (" + def.Name() + ")"), AnsiToQString(def.Name()));
  }
  TableIndexComboBox->setCurrentIndex(0);
}

// Copies the text options from the controls into both the state and the batch move. The preview
// reads the state and the transfer reads the batch move, so setting them together keeps the two in
// step.
void TKdbBatchMoveWizardForm::TakeTextOptions() {
  FState.Header = FieldnamesCheckbox->isChecked();
  // An empty box keeps the former character, as there is no first byte to take. Of a longer entry
  // just the first ANSI byte counts.
  if (!QuoteBox->currentText().isEmpty()) FState.Quote = QStringToAnsi(QuoteBox->currentText())[0];
  if (!SeparatorBox->currentText().isEmpty()) FState.Separator = QStringToAnsi(SeparatorBox->currentText())[0];
  // The box's entries must stand in the order of TWizardCharSet, since the index is cast directly.
  // No selection is index -1 and becomes 0, the first set.
  FState.CharSet = TWizardCharSet(std::max(CharSetBox->currentIndex(), 0));
  FBatchMove->SetColumnNames(FState.Header);
  FBatchMove->SetQuote(FState.Quote);
  FBatchMove->SetSeparator(FState.Separator);
  FBatchMove->SetCharSet(BatchCharSet(FState.CharSet));
}

// ---------------------------------------------------------------------------
// Columns and previews

void TKdbBatchMoveWizardForm::ReloadColumns() {
  // The presets below change controls, and such a change may lead back here; the flag turns that
  // inner call away, and the outer one goes on to read the final values.
  if (FUpdating) return;
  FUpdating = true;
  if (FState.Import() && !FState.AdoSource() && FState.FileType() == wftText &&
      FCharSetPresetFor != FState.FileName()) {
    // A file whose start reads as UTF-8 is preset so.
    FCharSetPresetFor = FState.FileName();
    // The preset is made once for a file name, so a character set the user picks afterwards
    // survives the next reload. Choosing a different file allows a new preset.
    if (TKdbBatchMoveWizardState::LooksLikeUtf8(FileStart(FState.FileName()))) CharSetBox->setCurrentIndex(wcsUtf8);
  }
  if (FState.FileType() == wftXml && FState.Import() && !FState.AdoSource()) FieldnamesCheckbox->setChecked(true);
  FUpdating = false;
  // Has to follow the presets and precede the preview: ReadSource works from the state, which
  // would otherwise still hold the options from before the presets.
  TakeTextOptions();
  if (FState.Import())
    ShowImportPreview();
  else
    ShowExportPreview();
  ShowState();
  ShowMapping();
}

// An ODBC source is read from the query that is already open, while a file is opened through a
// temporary table object that is closed again. Neither way changes the wizard's columns;
// ShowImportPreview passes the sample on to the state.
TWizardSourceSample TKdbBatchMoveWizardForm::ReadSource(int32_t MaxRows) {
  if (FState.AdoSource()) {
    TWizardSourceSample sample;
    for (int32_t i = 0; i < FAdoDataSet->FieldCount(); ++i)
      sample.Names.push_back(AnsiToUtf8(FAdoDataSet->Fields()[i]->FieldName()));
    FAdoDataSet->First();
    while (!FAdoDataSet->Eof() && int32_t(sample.Rows.size()) < MaxRows) {
      std::vector<std::string> row;
      for (int32_t i = 0; i < FAdoDataSet->FieldCount(); ++i)
        row.push_back(AnsiToUtf8(FAdoDataSet->Fields()[i]->AsString()));
      sample.Rows.push_back(std::move(row));
      FAdoDataSet->Next();
    }
    // The transfer is given this same query object, so the sample does not leave it standing in
    // the middle of the result.
    FAdoDataSet->First();
    return sample;
  }
  const uint8_t charSet = uint8_t(BatchCharSet(FState.CharSet));
  switch (FState.FileType()) {
    case wftText: {
      TPlainTextTable table;
      table.SetFileName(FState.FileName());
      table.SetQuoteChar(FState.Quote);
      table.SetSeparator(FState.Separator);
      table.SetNamesInFirstRow(FState.Header);
      table.SetCharSet(charSet);
      return ReadExternal(table, MaxRows);
    }
    case wftDBase: {
      // Declared before the table that is built on it, so that it is destroyed after that table.
      TcvOSFileSystem files;
      TDBaseTable table(files);
      table.SetFileName(FState.FileName());
      table.SetCharSet(charSet);
      return ReadExternal(table, MaxRows);
    }
    case wftKdb: {
      auto* kdb = dynamic_cast<TKdbDataSet*>(FSourceTable);
      // The external table is opened in the session of the wizard's own table; 0 stands in when
      // that is not a KestrelDB data set.
      TExtKdbTable table(kdb ? kdb->SessionHandle() : int16_t(0));
      table.SetFileName(FState.FileName());
      return ReadExternal(table, MaxRows);
    }
    default:
      // A format without a reader, XML among them, ends here, and ShowImportPreview shows the text
      // in a box.
      throw Exception(u"Import-Format nicht unterstützt");
  }
}

void TKdbBatchMoveWizardForm::ShowImportPreview() {
  Pages[wpTextFileFormat]->setWindowTitle(QString::fromUtf8("Vorschau"));
  PageButtons[wpTextFileFormat]->setText(QString::fromUtf8("Vorschau"));
  ImportListView->show();
  TextFileMemo->hide();
  ImportListView->clear();
  QString label = QString::fromUtf8("Vorschau auf 10 Datensätze der zum Import ausgewählten Datei");
  TWizardSourceSample sample;
  // When the file check fails nothing is read, and the empty sample below clears the source
  // columns and leaves the list without rows.
  if (FState.FileCheck()) {
    try {
      sample = ReadSource(10);
    } catch (const Exception& e) {
      // Drops the columns of the previously read source, so that the mapping page does not offer
      // names from a source that is no longer the chosen one.
      FState.ClearSourceColumns();
      MessageBox(e.Message(), u"", MB_OK);
      return;
    } catch (const std::exception& e) {
      FState.ClearSourceColumns();
      MessageBox(Utf8ToWide(e.what()), u"", MB_OK);
      return;
    }
    // Reached when the user has chosen another set although the bytes read as UTF-8: the preview
    // still appears in the chosen set, and the label merely points out the likely mismatch.
    if (!FState.AdoSource() && FState.FileType() == wftText && FState.CharSet != wcsUtf8 &&
        TKdbBatchMoveWizardState::LooksLikeUtf8(FileStart(FState.FileName())))
      label = QString::fromUtf8("Die Datei ist offenbar UTF-8-kodiert.");
  }
  PreviewLabel->setText(label);
  // The first row goes along with the names, or an empty row when the source has no records. This
  // must happen before AvailableSources is asked for the headers below.
  FState.SetSourceColumns(sample.Names, sample.Rows.empty() ? std::vector<std::string>() : sample.Rows.front());
  QStringList headers;
  const std::vector<std::string> entries = FState.AvailableSources();
  for (const std::string& entry : entries) headers << U(entry);
  ImportListView->setColumnCount(int(headers.size()));
  ImportListView->setHeaderLabels(headers);
  const QFontMetrics metrics(ImportListView->header()->font());
  for (int i = 0; i < headers.size(); ++i)
    ImportListView->setColumnWidth(i, metrics.horizontalAdvance(headers[i]) + 15);
  for (const std::vector<std::string>& row : sample.Rows) {
    auto* item = new QTreeWidgetItem(ImportListView);
    // Bounded by both the row and the headers, so a row with more values than there are columns
    // loses the surplus and a shorter one leaves cells blank.
    for (size_t i = 0; i < row.size() && int(i) < headers.size(); ++i) item->setText(int(i), U(row[i]));
  }
}

void TKdbBatchMoveWizardForm::ShowExportPreview() {
  PageButtons[wpTextFileFormat]->setText(QString::fromUtf8("Vorschau"));
  PreviewLabel->setText(QString::fromUtf8("Vorschau auf 10 Datensätze der Datei, die erzeugt wird."));
  ImportListView->hide();
  TextFileMemo->show();
  // An export has no foreign source columns; those left from an import looked at earlier are
  // removed even when there is no open table to preview.
  FState.ClearSourceColumns();
  if (!FSourceTable || !FSourceTable->Active()) {
    TextFileMemo->clear();
    return;
  }
  std::vector<std::string> names;
  for (int32_t i = 0; i < FSourceTable->FieldCount(); ++i)
    names.push_back(AnsiToUtf8(FSourceTable->Fields()[i]->FieldName()));
  std::vector<std::vector<std::string>> rows;
  bool more = false;
  {
    // Read without moving the window's record.
    const TBookmark place = FSourceTable->GetBookmark();
    // Bound controls stay still while the loop walks through the records; they are enabled again
    // after the bookmark has been restored, so the window does not flicker through the sample.
    FSourceTable->DisableControls();
    FSourceTable->First();
    while (!FSourceTable->Eof()) {
      // The limit is tested with a further record at hand, so "more" is exact: a table of 10
      // records gives ten rows and false, one of 11 gives ten rows and true.
      if (rows.size() == 10) {
        more = true;
        break;
      }
      std::vector<std::string> row;
      for (int32_t i = 0; i < FSourceTable->FieldCount(); ++i)
        row.push_back(PreviewValue(*FSourceTable, *FSourceTable->Fields()[i]));
      rows.push_back(std::move(row));
      FSourceTable->Next();
    }
    // The place is checked first because a bookmark may no longer point to a record; in that case
    // the data set stays where the loop ended.
    if (FSourceTable->BookmarkValid(place)) FSourceTable->GotoBookmark(place);
    FSourceTable->EnableControls();
  }
  QStringList lines;
  for (const std::string& line : TKdbBatchMoveWizardState::ExportPreview(names, rows, FState.Header, FState.Quote,
                                                                          FState.Separator, more))
    lines << U(line);
  // A memo's line breaks break the preview's lines as they break the file's.
  TextFileMemo->setPlainText(lines.join('\n').replace("\r\n", "\n"));
}

// ---------------------------------------------------------------------------
// The ODBC source

void TKdbBatchMoveWizardForm::Connect(const std::string& DataSource, const std::string& User,
                                      const std::string& Password, const std::string& ConnectionText) {
  // The query depends on the connection and is closed before it. Both state flags are cleared
  // ahead of the new attempt, so if Open raises, the state already says that nothing is connected.
  FAdoDataSet->Close();
  FAdoConnection->Close();
  FState.AdoConnected = false;
  FState.AdoOpen = false;
  // A connection text takes precedence: data source, user and password are then ignored.
  if (!ConnectionText.empty()) {
    FAdoConnection->SetConnectionString(ConnectionText);
    FAdoConnection->Open();
  } else {
    FAdoConnection->Open(DataSource, User, Password);
  }
  FState.AdoConnected = true;
}

void TKdbBatchMoveWizardForm::SelectAdoSource() {
  TKdbOdbcSourceDlg dialog(this);
  // Leaving the dialog without OK keeps an existing connection and its query untouched.
  if (TKdbOdbcSourceDlg::ModalRunner()(dialog) != QDialog::Accepted) return;
  try {
    Connect(QStringToAnsi(dialog.DataSourceBox->currentText()), QStringToAnsi(dialog.UserEdit->text()),
            QStringToAnsi(dialog.PasswordEdit->text()), QStringToAnsi(dialog.ConnectionEdit->text()));
  } catch (const Exception& e) {
    MessageBox(e.Message(), u"", MB_OK);
  }
  // Also runs after a failed connect. The ODBC source is then the chosen one, with AdoConnected
  // still false from Connect.
  FState.ChooseAdoSource(true);
}

bool TKdbBatchMoveWizardForm::OpenAdoQuery() {
  try {
    // The old result is closed before its statement is replaced. If the new statement fails,
    // AdoOpen turns false, so the state does not go on counting on the former result.
    FAdoDataSet->Close();
    FAdoDataSet->SetSQL(QStringToAnsi(SQLEdit->text()));
    FAdoDataSet->Open();
  } catch (const Exception& e) {
    FState.AdoOpen = false;
    MessageBox(e.Message(), u"", MB_OK);
    return false;
  }
  FState.AdoOpen = FAdoDataSet->Active();
  return FState.AdoOpen;
}

void TKdbBatchMoveWizardForm::EditSql() {
  if (!FState.AdoConnected) return;
  std::string sql = QStringToAnsi(SQLEdit->text());
  TSQLTableNamesFunc tables;
  TSQLFieldNamesFunc fields;
  OdbcNameFunctions(*FAdoConnection, tables, fields);
  try {
    // EditSQL works on the local copy; cancelling it returns before SQLEdit is touched.
    if (!EditSQL(sql, "", "", tables, fields)) return;
  } catch (const Exception&) {
    // The builder's failures leave the statement as it was.
    return;
  }
  SQLEdit->setText(AnsiToQString(sql));
  // Columns are reloaded just for a query that opened, whereas the pages are updated in both
  // cases, because a failed statement changes AdoOpen too.
  if (OpenAdoQuery()) ReloadColumns();
  FState.UpdatePages();
  ShowState();
}

// ---------------------------------------------------------------------------
// The transfer

void TKdbBatchMoveWizardForm::CheckExportTarget() {
  if (FState.Import() || FState.AdoSource()) return;
  // Replacing the table being read, or any other open table, would destroy
  // it; the message names the table the file holds.
  std::string target = FState.FileName();
  // A KestrelDB target typed without an extension is compared under its full name: "orders" is
  // checked as "orders.dat" and named "orders" in the message. The other formats are checked as
  // typed.
  if (FState.FileType() == wftKdb && std::filesystem::path(target).extension().empty()) target += ".dat";
  KdbDataSet::TKdbBatchMove::CheckTargetNotOpen(target, std::filesystem::path(target).stem().string());
}

void TKdbBatchMoveWizardForm::RunTransfer() {
  auto* target = dynamic_cast<TKdbDataSet*>(FSourceTable);
  // Progress handles events during the move, so a second call can arrive while the first is still
  // running; FRunning turns it away.
  if (!target || FRunning) return;
  std::string failure;
  bool succeeded = false;
  TKdbBatchMove& move = *FBatchMove;
  TakeTextOptions();
  TStringList mappings;
  for (const std::string& line : FState.Mappings()) mappings.Add(Utf8ToAnsi(line));
  move.SetMappings(mappings);
  move.SetDirection(FState.Import() ? KdbDataSet::bmdImport : KdbDataSet::bmdExport);
  // The batch move object is reused between runs. Both kinds of source are reset first, so a file
  // name from the last run cannot stand beside a query, or the reverse.
  move.SetDataSet(nullptr);
  move.SetFileName("");
  if (FState.AdoSource()) {
    move.SetDataSet(FAdoDataSet.get());
  } else {
    move.SetFileName(FState.FileName());
    static const TKdbTableFormat formats[] = {KdbDataSet::tffSDF, KdbDataSet::tffDBase, KdbDataSet::tffMyBase, KdbDataSet::tffKdb};
    // The file type is used as an index, so the order of the array has to match the wizard's file
    // type enumeration; a new type needs an entry in both.
    move.SetFileType(formats[FState.FileType()]);
  }
  // Replace mode runs as one undoable transfer instead of emptying the
  // table first: a source that fails leaves the table as it was.
  static const TKdbBatchMode modes[] = {KdbDataSet::tbmAppend, KdbDataSet::tbmCopy, KdbDataSet::tbmUpdate, KdbDataSet::tbmAppendUpdate, KdbDataSet::tbmDelete};
  // The array follows the order of the wizard's modes. An export ignores the chosen mode and uses
  // copy.
  move.SetMode(FState.Import() ? modes[FState.Mode] : KdbDataSet::tbmCopy);
  // Update, append-update and delete find existing records by key and need the chosen index; the
  // other modes and an export clear the index name. A table belonging to the caller keeps its
  // index.
  if (FOwnCopy && FSourceTable == FOwnTable.get()) {
    const bool keyed = FState.Mode == wmUpdate || FState.Mode == wmAppendUpdate || FState.Mode == wmDelete;
    const QString index = TableIndexComboBox->currentData().toString();
    FOwnTable->SetIndexName(keyed && FState.Import() ? QStringToAnsi(index) : std::string());
  }
  move.SetFilter(QStringToWide(FilterEdit->text()));
  // For a filtered export to a KestrelDB table the table's own filter text replaces the one from
  // FilterEdit, set just before, so the order of the two calls matters.
  if (!FState.Import() && FState.FileType() == wftKdb && FState.ExportFiltered)
    move.SetFilter(AnsiToWide(FSourceTable->Filter()));
  ResultMemo->clear();
  BatchMoveProgressBar->setValue(0);
  move.SetKdbDataSet(target);
  // Brings the table's filter switch in line with the export range chosen on the first page; an
  // import leaves it alone.
  if (!FState.Import() && FSourceTable->Filtered() != FState.ExportFiltered)
    FSourceTable->SetFiltered(FState.ExportFiltered);
  move.SetRecalcAutoInc(FState.Import() && FState.RecalcAutoInc);
  move.SetAllOrNothing(FState.Import());
  move.OnProgress = [this](TObject*, uint8_t Percent, bool& Stop) { Progress(Percent, Stop); };
  FRunning = true;
  FCancelRequested = false;
  // No percentage equals -1, so the first report sets the bar even when it is 0.
  FLastPercent = -1;
  FLastEvents = std::chrono::steady_clock::now();
  FEventRounds = 0;
  ContinueButton->setEnabled(false);
  BackButton->setEnabled(false);
  try {
    // Checked inside the try block, so a refused target ends up in the result text like any other
    // failure, before Execute has begun.
    CheckExportTarget();
    move.Execute();
    // A stop asked for after the last row leaves a finished transfer.
    succeeded = !move.Cancelled();
  } catch (const Exception& e) {
    failure = WideToUtf8(e.Message());
  } catch (const std::exception& e) {
    failure = e.what();
  }
  FRunning = false;
  // The handler captures this form; it is removed after success and failure alike, so the batch
  // move does not keep it beyond the run.
  move.OnProgress = nullptr;
  ReportTransfer(succeeded, failure);
  FState.TransferDone(succeeded);
  ShowState();
}

void TKdbBatchMoveWizardForm::Progress(uint8_t Percent, bool& Stop) {
  // Repeated reports of the same percentage leave the bar alone: many rows reported at 41 cost one
  // repaint request.
  if (Percent != FLastPercent) {
    FLastPercent = Percent;
    BatchMoveProgressBar->setValue(Percent);
  }
  const auto now = std::chrono::steady_clock::now();
  // Event handling is limited by time rather than by rows, so small rows do not slow the move. A
  // click on "Abbrechen" is handled in here, and the test of FCancelRequested below sees it within
  // the same call.
  if (now - FLastEvents >= std::chrono::milliseconds(50)) {
    FLastEvents = now;
    ++FEventRounds;
    QApplication::processEvents();
  }
  if (FCancelRequested) Stop = true;
}

// Success, cancellation and failure are told apart in this order; the failure text is used when
// the move was neither finished nor cancelled.
void TKdbBatchMoveWizardForm::ReportTransfer(bool Succeeded, const std::string& Failure) {
  const TKdbBatchMove& move = *FBatchMove;
  QStringList lines;
  if (Succeeded) {
    lines << QString::fromUtf8("Der Import/Export wurde erfolgreich abgeschlossen.")
          << QString::fromUtf8("%1 Datensätze wurden übertragen.").arg(move.MovedCount());
  } else if (move.Cancelled()) {
    lines << QString::fromUtf8(FState.Import() ? "Der Transfer wurde abgebrochen; die Tabelle ist unverändert."
                                               : "Der Transfer wurde abgebrochen.");
  } else {
    lines << QString::fromUtf8("Beim Import/Export ist ein Fehler aufgetreten:") << U(Failure);
  }
  // The batch move's failure states the summary; the rows follow it.
  for (const TKdbTransferProblem& problem : move.Problems()) lines << U(TKdbBatchMove::ProblemText(problem));
  ResultMemo->setPlainText(lines.join('\n'));
}
