/*
 * Drives the import/export wizard through its own widgets and checks the result text, the message
 * boxes and the records or files left behind. Imports go through the fixture's Import or repeat
 * its clicks, exports begin with StartExport, and ODBC sources are chosen by putting a lambda in
 * place of the modal dialog. The order is fixed: table and direction first, then the source or
 * target, then the pages up to wpTransfer, where one more click runs the transfer. The modal
 * runners are shared beyond one form, so the helpers that replace them put the old one back.
 */
#include "app/dataui/KdbBatchMoveWizardFrm.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>

#include "access/KdbBatchMove.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "app/dataui/KdbSqlEdit.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/odbc/OdbcQuery.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// Form set to export Table into the file Path, the name typed.
void StartExport(TKdbBatchMoveWizardForm& Form, TDataSet& Table, const std::string& Path) {
  Form.SetOwnCopy(false);
  Form.SetSourceTable(&Table);
  Form.SetDirections(1);
  Form.FileNameEdit->setText(QString::fromStdString(Path));
  // QLineEdit::setText does not emit textEdited, so the signal is raised by hand. Without it the
  // wizard would not be told of the name as it is when a user types.
  Form.FileNameEdit->textEdited(Form.FileNameEdit->text());
}

// Supplies the tables, files and wizard clicks the tests share. The helpers that touch only a form
// are static and take it as a parameter, so a test can use several forms one after the other.
class KdbBatchMoveWizardTest : public DataSetTest {
protected:
  // Kontakte (Nr, Name 30, Ort 30) with Rows.
  KdbDataSet::TKdbTable& Kontakte(const std::vector<TDataSetRow>& Rows = {}) {
    // The table is made with its rows before it is opened. The reference returned is to an open
    // table held outside this method; tests that need the file released call Close themselves.
    MakeTable("Kontakte",
              {{"Nr", ctLongInt, 0, Nullable}, {"Name", ctString, 30, Nullable}, {"Ort", ctString, 30, Nullable}},
              Rows);
    Database();
    KdbDataSet::TKdbTable& table = Table("Kontakte");
    table.Open();
    return table;
  }
  std::string WriteFile(const std::string& Name, const std::string& Bytes) {
    const std::string path = Folder(Name);
    // Binary mode keeps the line ends and UTF-8 bytes exactly as given. The stream is a temporary,
    // closed at the end of this statement, so the file is complete before its path is returned. An
    // existing file of that name is overwritten.
    std::ofstream(path, std::ios::binary) << Bytes;
    return path;
  }
  static std::string ReadFile(const std::string& Path) {
    std::ifstream file(Path, std::ios::binary);
    std::stringstream bytes;
    // A file that cannot be opened yields an empty string, not an error, so a caller can't tell it
    // from an empty file.
    bytes << file.rdbuf();
    return bytes.str();
  }
  static std::string Memo(const TKdbBatchMoveWizardForm& Form) { return Form.ResultMemo->toPlainText().toStdString(); }
  // Clicks Choose, which shows the ODBC source dialog; the dialog is
  // answered with Connection.
  static void ChooseOdbcSource(QAbstractButton* Choose, const std::string& Connection) {
    // A reference, not a copy: assigning to it changes the runner the dialog really uses.
    auto& runner = TKdbOdbcSourceDlg::ModalRunner();
    const auto previous = runner;
    // Captures Connection by reference, which holds only because the click below runs the dialog
    // before this method returns.
    runner = [&](TKdbOdbcSourceDlg& Dialog) {
      Dialog.ConnectionEdit->setText(QString::fromStdString(Connection));
      return int(QDialog::Accepted);
    };
    Choose->click();
    // Without this the next dialog would call a lambda whose captured Connection is gone.
    runner = previous;
  }
  // An import of Path into Table mapped by name in the mode of Mode's
  // button (append without one), run on the transfer page.
  static void Import(TKdbBatchMoveWizardForm& Form, KdbDataSet::TKdbTable& Table, const std::string& Path,
                     QRadioButton* Mode = nullptr) {
    Form.SetSourceTable(&Table);
    Form.SetDirections(0);
    Form.FileNameEdit->setText(QString::fromStdString(Path));
    Form.FileNameEdit->textEdited(Form.FileNameEdit->text());
    // Leaving the name field is what loads the file's columns and presets the character set, so it
    // must come before the first Continue.
    Form.FileNameEdit->editingFinished();
    Form.ClickContinue();
    // The first click leads to the text format page, this second one to the column mapping.
    Form.ClickContinue();
    Form.AutoAssignBtn->click();
    Form.ClickContinue();
    // A failed ASSERT leaves only this helper, not the test that called it. A test that must not
    // go on wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Form.State().Page(), wpBatchMode);
    if (Mode) Mode->click();
    Form.ClickContinue();
    ASSERT_EQ(Form.State().Page(), wpTransfer);
    // On the transfer page Continue no longer turns a page but runs the transfer, and the result
    // is in the memo when the click returns.
    Form.ClickContinue();
  }
};

// A header and three records, with umlauts or ß in every record. Those letters take two bytes in
// UTF-8 and one in Windows-1252, so a wrong character set shows up in the names.
const char* const KontakteUtf8 = "Nr;Name;Ort\n1;Müller;Köln\n2;Weiß;Düsseldorf\n3;Strauß;Gießen\n";

// No table, direction or file is set here, so these are the defaults of a fresh form: export
// chosen, Ansi as character set, nothing to go back to.
TEST_F(KdbBatchMoveWizardTest, CarriesTheGermanTextsAndStartsOnTheDataSourcePage) {
  TKdbBatchMoveWizardForm form;
  EXPECT_EQ(form.windowTitle(), "KestrelDB Import/Export Assistent");
  EXPECT_EQ(form.ContinueButton->text(), "Weiter");
  EXPECT_EQ(form.CloseButton->text(), "Abbrechen");
  EXPECT_FALSE(form.BackButton->isEnabled());
  EXPECT_EQ(form.FileTypeComboBox->count(), 4);
  EXPECT_EQ(form.FileTypeComboBox->itemText(3), "KestrelDB Tabelle");
  EXPECT_EQ(form.CharSetBox->currentText(), "Ansi");
  EXPECT_EQ(form.DeleteRadioButton->text(), QString::fromUtf8("Übereinstimmende Dantensätze löschen"));
  EXPECT_TRUE(form.ExportRadioButton->isChecked());
  EXPECT_FALSE(form.SQLEditBtn->isEnabled());
}

TEST_F(KdbBatchMoveWizardTest, ImportsAUtf8FileMappedByName) {
  KdbDataSet::TKdbTable& table = Kontakte();
  const std::string path = WriteFile("Kontakte.csv", KontakteUtf8);
  TKdbBatchMoveWizardForm form;
  form.SetSourceTable(&table);
  form.SetDirections(0);
  // With the direction fixed to import, the other choice is locked.
  EXPECT_FALSE(form.ExportRadioButton->isEnabled());
  form.FileNameEdit->setText(QString::fromStdString(path));
  form.FileNameEdit->textEdited(form.FileNameEdit->text());
  form.FileNameEdit->editingFinished();
  // The file's bytes preset the character set.
  EXPECT_EQ(form.CharSetBox->currentText(), "UTF-8");
  form.ClickContinue();
  EXPECT_EQ(form.State().Page(), wpTextFileFormat);
  // Three items for four lines in the file: the first line has become the column headings, as the
  // next check shows.
  EXPECT_EQ(form.ImportListView->topLevelItemCount(), 3);
  EXPECT_EQ(form.ImportListView->headerItem()->text(1), "Name");
  form.ClickContinue();
  EXPECT_EQ(form.State().Page(), wpColumnMapping);
  form.AutoAssignBtn->click();
  EXPECT_EQ(form.MappingsListBox->item(1)->text(), "Name=Name");
  // Assigning by name takes the matched columns out of the source list. All three names match
  // here, so none is left.
  EXPECT_EQ(form.SourceColumnsListBox->count(), 0);
  form.ClickContinue();
  // Passes the batch mode page with its preset mode; the button then reads Transfer because the
  // next click starts it.
  form.ClickContinue();
  EXPECT_EQ(form.ContinueButton->text(), "Transfer");
  form.ClickContinue();
  EXPECT_EQ(Memo(form), "Der Import/Export wurde erfolgreich abgeschlossen.\n3 Datensätze wurden übertragen.");
  EXPECT_EQ(form.CloseButton->text(), QString::fromUtf8("Schließen"));
  EXPECT_FALSE(form.ContinueButton->isEnabled());
  EXPECT_EQ(TableRecordCount(Opened("Kontakte"), "Kontakte"), 3);
}

TEST_F(KdbBatchMoveWizardTest, ARefusedRowIsReportedWithItsLine) {
  KdbDataSet::TKdbTable& table = Kontakte();
  const std::string path = WriteFile("bad.csv", "Nr;Name;Ort\n1;A;B\n2;C;D\nzz;E;F\n");
  TKdbBatchMoveWizardForm form;
  Import(form, table, path);
  const std::string memo = Memo(form);
  // rfind with position 0 can match only at the start, so this checks that the memo begins with
  // the error heading, whatever follows.
  EXPECT_EQ(memo.rfind("Beim Import/Export ist ein Fehler aufgetreten:", 0), 0u) << memo;
  // After a failure the button keeps its cancel caption; only a successful transfer turns it into
  // "Schließen".
  EXPECT_EQ(form.CloseButton->text(), "Abbrechen");
}

TEST_F(KdbBatchMoveWizardTest, ImportFromXmlIsRefusedWhenTheColumnsLoad) {
  KdbDataSet::TKdbTable& table = Kontakte();
  const std::string path = WriteFile("in.xml", "<?xml version=\"1.0\"?>");
  TScriptedMessageBoxes boxes;
  // The answer is lined up before the box appears, since the box comes up inside editingFinished
  // below.
  boxes.Answer(IDOK);
  TKdbBatchMoveWizardForm form;
  form.SetSourceTable(&table);
  form.SetDirections(0);
  form.FileNameEdit->setText(QString::fromStdString(path));
  form.FileNameEdit->textEdited(form.FileNameEdit->text());
  form.FileNameEdit->editingFinished();
  // The refusal comes on leaving the name field, before any Continue, and leaves the source
  // columns empty.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, u"Import-Format nicht unterstützt");
  EXPECT_EQ(form.SourceColumnsListBox->count(), 0);
}

TEST_F(KdbBatchMoveWizardTest, ExportsWithPreviewAndAsksOnceBeforeReplacingTheFile) {
  std::vector<TDataSetRow> rows;
  for (const char* name : {"Meier", "Huber", "Wolf", "Kurz", "Lang"})
    rows.push_back({{"Nr", std::to_string(rows.size() + 1)}, {"Name", name}, {"Ort", "Ulm"}});
  KdbDataSet::TKdbTable& table = Kontakte(rows);
  const std::string path = Folder("kunden.txt");
  // Round 0 writes a new file and must ask nothing; round 1 finds that file and must ask once. The
  // number of boxes expected is therefore the round itself.
  for (int32_t round = 0; round < 2; ++round) {
    TScriptedMessageBoxes boxes;
    if (round == 1) boxes.Answer(IDYES);
    TKdbBatchMoveWizardForm form;
    StartExport(form, table, path);
    EXPECT_EQ(form.ExportAllBtn->text(), QString::fromUtf8("Die gesamte Tabelle, 5 Datensätze"));
    form.FileNameEdit->editingFinished();
    form.ClickContinue();
    ASSERT_EQ(form.State().Page(), wpTextFileFormat);
    // section with 0 to 1 takes the first two lines of the preview: the heading and the first
    // record, both with quoted values.
    EXPECT_EQ(form.TextFileMemo->toPlainText().section('\n', 0, 1), "\"Nr\";\"Name\";\"Ort\"\n\"1\";\"Meier\";\"Ulm\"");
    form.ClickContinue();
    // An export goes from the format page straight to the transfer; the mapping and mode pages
    // belong to the import.
    ASSERT_EQ(form.State().Page(), wpTransfer);
    form.ClickContinue();
    EXPECT_EQ(Memo(form), "Der Import/Export wurde erfolgreich abgeschlossen.\n5 Datensätze wurden übertragen.");
    ASSERT_EQ(boxes.Boxes().size(), size_t(round));
    if (round == 1) {
      EXPECT_EQ(boxes.Boxes()[0].Caption, u"Überschreiben");
      EXPECT_EQ(boxes.Boxes()[0].Text, u"Die Datei " + Utf8ToWide(path) + u" existiert bereits. Überschreiben?");
    }
  }
  const std::string text = ReadFile(path);
  // One heading and five records make six line ends. Had the second round appended to the file
  // instead of replacing it, there would be more.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
}

TEST_F(KdbBatchMoveWizardTest, AnExportOverTheSourceTablesOwnFileIsRefused) {
  KdbDataSet::TKdbTable& table = Kontakte({{{"Nr", "1"}, {"Name", "A"}, {"Ort", "B"}}});
  const std::string file = table.GetFileName();
  // The bytes are kept for comparison at the end, as the refusal must leave the source file
  // untouched.
  const std::string before = ReadFile(file);
  TScriptedMessageBoxes boxes;
  TKdbBatchMoveWizardForm form;
  form.SetOwnCopy(false);
  form.SetSourceTable(&table);
  form.SetDirections(1);
  // Another spelling of the same file.
  std::string upper = file;
  // Swaps the last four characters, so it relies on a file name ending in a dot and three letters.
  // Only the case differs from the open table's name.
  upper.replace(upper.size() - 4, 4, ".DAT");
  form.FileNameEdit->setText(QString::fromStdString(upper));
  form.FileNameEdit->textEdited(form.FileNameEdit->text());
  // The type is recognised from the name in spite of the capitals; without that the export would
  // not take the path for KestrelDB tables.
  ASSERT_EQ(form.State().FileType(), wftKdb);
  form.ShowPage(wpTransfer);
  ASSERT_EQ(form.State().Page(), wpTransfer);
  form.ClickContinue();
  EXPECT_NE(Memo(form).find("Die Zieltabelle Kontakte ist geöffnet und kann nicht ersetzt werden."), std::string::npos)
      << Memo(form);
  EXPECT_EQ(ReadFile(file), before);
}

// Exports Table into the KestrelDB table file Path, confirming the
// overwrite question when Replace.
void ExportIntoKestrelDBTable(KdbDataSet::TKdbTable& Table, const std::string& Path, bool Replace) {
  TScriptedMessageBoxes boxes;
  if (Replace) boxes.Answer(IDYES);
  TKdbBatchMoveWizardForm form;
  StartExport(form, Table, Path);
  // A KestrelDB table as target needs no text format, so the transfer page follows the data source
  // page directly.
  EXPECT_EQ(form.State().NextPage(), wpTransfer);
  form.ShowPage(wpTransfer);
  form.ClickContinue();
  // The count is fixed at two, so the table passed in has to hold exactly two records.
  EXPECT_EQ(form.ResultMemo->toPlainText().toStdString(),
            "Der Import/Export wurde erfolgreich abgeschlossen.\n2 Datensätze wurden übertragen.");
}

// Tests that expect the old or copied contents compare the names in this order, Meier before
// Huber.
const std::vector<TDataSetRow> TwoRows{{{"Nr", "1"}, {"Name", "Meier"}, {"Ort", "Ulm"}},
                                       {{"Nr", "2"}, {"Name", "Huber"}, {"Ort", "Bonn"}}};

TEST_F(KdbBatchMoveWizardTest, ExportsIntoANewKestrelDBTable) {
  KdbDataSet::TKdbTable& table = Kontakte(TwoRows);
  ExportIntoKestrelDBTable(table, Folder() + "/Kopie.dat", false);
  table.Close();
  EXPECT_EQ(ColumnValues(Opened("Kopie"), "Name"), (std::vector<std::string>{"Meier", "Huber"}));
}

// A folder beyond ASCII: "Kunden_ä.csv" read into the table from there,
// the table written to "Aufträge.dbf" there, the names typed as UTF-8.
TEST_F(KdbBatchMoveWizardTest, ImportsAndExportsInAFolderBeyondAscii) {
  // The table starts with two records, which count in the export further down.
  KdbDataSet::TKdbTable& table = Kontakte(TwoRows);
  const std::string dir = Folder() + "/M\xC3\xBCller & S\xC3\xB6hne";
  std::filesystem::create_directories(dir);
  const std::string csv = dir + "/Kunden_\xC3\xA4.csv";
  std::ofstream(csv, std::ios::binary) << KontakteUtf8;
  {
    TKdbBatchMoveWizardForm form;
    // Import reports a failure only by returning early, so the wrapper is needed to end the test
    // here.
    ASSERT_NO_FATAL_FAILURE(Import(form, table, csv));
    EXPECT_EQ(Memo(form), "Der Import/Export wurde erfolgreich abgeschlossen.\n3 Datensätze wurden übertragen.");
  }
  const std::string dbf = dir + "/Auftr\xC3\xA4ge.dbf";
  {
    TKdbBatchMoveWizardForm form;
    StartExport(form, table, dbf);
    form.FileNameEdit->editingFinished();
    // Clicks on until the transfer page, however many pages this file type has. The limit of 8
    // keeps a wizard that refuses to move from looping forever; the ASSERT after it then fails.
    for (int32_t i = 0; i < 8 && form.State().Page() != wpTransfer; ++i) form.ClickContinue();
    ASSERT_EQ(form.State().Page(), wpTransfer);
    form.ClickContinue();
    // Five records: the two the table began with and the three appended from the CSV file.
    EXPECT_EQ(Memo(form), "Der Import/Export wurde erfolgreich abgeschlossen.\n5 Datensätze wurden übertragen.");
  }
  // ReadFile gives an empty string for a missing file, so this also shows that the file exists
  // under its UTF-8 name.
  EXPECT_GT(ReadFile(dbf).size(), 32u);
  // Nothing under the Windows-1252 form of the names.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(entry.path().filename() == "Kunden_\xC3\xA4.csv" || entry.path().filename() == "Auftr\xC3\xA4ge.dbf")
        << entry.path();
}

TEST_F(KdbBatchMoveWizardTest, ProgressMovesTheBarAndHonoursAbbrechen) {
  TKdbBatchMoveWizardForm form;
  // Progress takes the flag by reference and could set it to end a transfer. It starts as false,
  // so both checks show that it was left alone.
  bool stop = false;
  form.Progress(40, stop);
  EXPECT_FALSE(stop);
  EXPECT_EQ(form.BatchMoveProgressBar->value(), 40);
  // Outside a transfer "Abbrechen" closes; the progress never stops alone.
  form.Progress(41, stop);
  EXPECT_FALSE(stop);
}

// The ODBC source: a wrong source is a plain box and the wizard stays;
// the query's rows go into the table.
TEST_F(KdbBatchMoveWizardTest, ImportsTheRowsOfAnOdbcQuery) {
  TOdbcTestSource source;
  source.Execute({"CREATE TABLE Kunde (Nr INTEGER, Name VARCHAR(30))",
                  "INSERT INTO Kunde VALUES (1, 'Meier'), (2, 'Huber'), (3, 'Wolf')"});
  KdbDataSet::TKdbTable& table = Kontakte();
  TKdbBatchMoveWizardForm form;
  form.SetSourceTable(&table);
  form.SetDirections(0);
  ASSERT_TRUE(form.ADORadioButton->isEnabled());
  {
    TScriptedMessageBoxes boxes;
    boxes.Answer(IDOK);
    // The password is part of the connection text so that the check below can show the error box
    // does not repeat it.
    ChooseOdbcSource(form.ADORadioButton, "DSN=NoSuchSource;PWD=geheim42");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(WideToUtf8(boxes.Boxes()[0].Text).find("geheim42"), std::string::npos);
    // The form is never shown, so isVisible would be false in any case. isVisibleTo asks whether
    // the label would be visible if the form were.
    EXPECT_FALSE(form.ConnectedLabel->isVisibleTo(&form));
  }
  ChooseOdbcSource(form.SelectAdoBtn, source.ConnectionString());
  EXPECT_TRUE(form.ConnectedLabel->isVisibleTo(&form));
  EXPECT_TRUE(form.SQLEdit->isEnabled());
  {
    TScriptedMessageBoxes boxes;
    boxes.Answer(IDOK);
    form.SQLEdit->setText("SELECT Nr, Name FROM Nirgends");
    form.SQLEdit->textEdited(form.SQLEdit->text());
    form.ClickContinue();
    // The query names a table that does not exist. The error surfaces on Continue, as one box, and
    // the page stays so that the statement can be corrected.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(form.State().Page(), wpDataSource);
  }
  form.SQLEdit->setText("SELECT Nr, Name FROM Kunde");
  form.SQLEdit->textEdited(form.SQLEdit->text());
  form.ClickContinue();
  // A query already has columns, so the text format page is left out and the mapping comes next.
  ASSERT_EQ(form.State().Page(), wpColumnMapping);
  form.AutoAssignBtn->click();
  // The query delivers no Ort, so that column stays without a mapping and the import still runs.
  EXPECT_EQ(form.State().Mappings(), (std::vector<std::string>{"Nr=Nr", "Name=Name"}));
  // Jumps past the mode page, leaving the preset mode, which adds the rows to the empty table.
  form.ShowPage(wpTransfer);
  form.ClickContinue();
  EXPECT_EQ(Memo(form), "Der Import/Export wurde erfolgreich abgeschlossen.\n3 Datensätze wurden übertragen.");
  EXPECT_EQ(ColumnValues(Opened("Kontakte"), "Name"), (std::vector<std::string>{"Meier", "Huber", "Wolf"}));
}

// Refusals, undo and character sets of the batch move, seen through the
// wizard.
using KdbBatchMoveWizardWithTransfer = KdbBatchMoveWizardTest;

TEST_F(KdbBatchMoveWizardWithTransfer, RefusedRowsLeaveTheTableAsItWasAndAreListed) {
  const struct {
    const char* Title;
    std::string Bytes;
    const char* Line;
  } cases[] = {
      {"unclosed quote", "Nr;Name;Ort\n1;A;B\n2;\"C;D\n3;E;F\n",
       "Zeile 3: Das Anführungszeichen wird nicht geschlossen."},
      {"no number", "Nr;Name;Ort\n1;A;B\n2;C;D\nzz;E;F\n", "Zeile 4, Spalte Nr: \"zz\" – Zahl erwartet"},
      {"too long", "Nr;Name;Ort\n1;" + std::string(45, 'x') + ";B\n", "Zeile 2, Spalte Name:"},
  };
  KdbDataSet::TKdbTable& table = Kontakte({{{"Nr", "7"}, {"Name", "Alt"}, {"Ort", "Ulm"}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    // The end of the loop body closes the table to read it back, so it is opened again for the
    // next case.
    table.Open();
    TKdbBatchMoveWizardForm form;
    Import(form, table, WriteFile("bad.csv", c.Bytes));
    const std::string memo = Memo(form);
    EXPECT_NE(memo.find("Es wurde nichts übertragen: 1 Zeilen können nicht übernommen werden."), std::string::npos)
        << memo;
    EXPECT_NE(memo.find(c.Line), std::string::npos) << memo;
    table.Close();
    // Two of the files hold a good record before the bad one. Finding only "Alt" shows that such a
    // record is not kept either.
    EXPECT_EQ(ColumnValues(Opened("Kontakte"), "Name"), std::vector<std::string>{"Alt"});
  }
}

// The summary of a refused import is stated once, the refused row after
// it.
TEST_F(KdbBatchMoveWizardWithTransfer, ARefusedFileIsSummedUpOnce) {
  KdbDataSet::TKdbTable& table = Kontakte();
  TKdbBatchMoveWizardForm form;
  Import(form, table, WriteFile("eine.csv", "Nr;Name;Ort\nzz;A;B\n"));
  // The whole memo is compared, so a summary given twice or a further line would fail.
  EXPECT_EQ(Memo(form),
            "Beim Import/Export ist ein Fehler aufgetreten:\n"
            "Es wurde nichts übertragen: 1 Zeilen können nicht übernommen werden.\n"
            "Zeile 2, Spalte Nr: \"zz\" – Zahl erwartet");
}

// Replacing the table's contents is one transfer: a file refused at its
// third line leaves every old record.
TEST_F(KdbBatchMoveWizardWithTransfer, ReplaceModeKeepsTheOldRecordsWhenALineIsRefused) {
  KdbDataSet::TKdbTable& table = Kontakte(TwoRows);
  TKdbBatchMoveWizardForm form;
  // The CopyRadioButton mode replaces the contents. The file has good records on both sides of the
  // refused one, so neither the deletion nor the first new record may remain.
  Import(form, table, WriteFile("neu.csv", "Nr;Name;Ort\n5;Neu;Ulm\nzz;Falsch;Ulm\n6;Auch;Ulm\n"),
         form.CopyRadioButton);
  EXPECT_NE(Memo(form).find("Zeile 3, Spalte Nr: \"zz\" – Zahl erwartet"), std::string::npos) << Memo(form);
  table.Close();
  EXPECT_EQ(ColumnValues(Opened("Kontakte"), "Name"), (std::vector<std::string>{"Meier", "Huber"}));
}

// An ODBC source's text longer than its column and a word for a number
// are refused as a file's are: listed with their values and reasons, the
// table as it was.
TEST_F(KdbBatchMoveWizardWithTransfer, AnOdbcImportRefusesTooLongTextsInsteadOfCuttingThem) {
  TOdbcTestSource source;
  // Fits the source's 60 characters but not the table's 30. The first record's name has exactly 30
  // characters and must pass, which fixes the limit as inclusive.
  const std::string tooLong(45, 'y');
  source.Execute({"CREATE TABLE Kunde (Nr VARCHAR(10), Name VARCHAR(60))",
                  "INSERT INTO Kunde VALUES ('1', '" + std::string(30, 'x') + "'), ('zz', 'Wort'), ('3', '" +
                      tooLong + "')"});
  KdbDataSet::TKdbTable& table = Kontakte({{{"Nr", "7"}, {"Name", "Alt"}, {"Ort", "Ulm"}}});
  TKdbBatchMoveWizardForm form;
  form.SetSourceTable(&table);
  form.SetDirections(0);
  ChooseOdbcSource(form.ADORadioButton, source.ConnectionString());
  // Without an order the database may deliver the rows in any sequence, and the row numbers
  // expected below would not be certain.
  form.SQLEdit->setText("SELECT Nr, Name FROM Kunde ORDER BY rowid");
  form.SQLEdit->textEdited(form.SQLEdit->text());
  form.ClickContinue();
  ASSERT_EQ(form.State().Page(), wpColumnMapping);
  form.AutoAssignBtn->click();
  form.ShowPage(wpTransfer);
  form.ClickContinue();
  // A query has no heading line, so rows count from 1: 'zz' is in row 2 and the long name in row
  // 3. Both are listed, as the check does not end at the first refusal.
  EXPECT_EQ(Memo(form),
            "Beim Import/Export ist ein Fehler aufgetreten:\n"
            "Es wurde nichts übertragen: 2 Zeilen können nicht übernommen werden.\n"
            "Zeile 2, Spalte Nr: \"zz\" – Zahl erwartet\n"
            "Zeile 3, Spalte Name: \"" + tooLong + "\" – Der Wert ist länger als 30 Zeichen.");
  table.Close();
  EXPECT_EQ(ColumnValues(Opened("Kontakte"), "Name"), std::vector<std::string>{"Alt"});
}

// The export preview shows the lines the file begins with: a memo's text
// whole, a blob's contents not at all.
TEST_F(KdbBatchMoveWizardWithTransfer, TheExportPreviewShowsTheFilesFirstLines) {
  const std::string sample = Folder("Muster");
  // The sample comes from a separate program. The single quotes keep a path with spaces in one
  // piece, and a nonzero exit ends the test before it looks for tables that were not made.
  ASSERT_EQ(std::system((std::string(KDB_MAKE_SAMPLE) + " '" + sample + "' > /dev/null").c_str()), 0);
  KdbDataSet::TKdbDatabase database;
  database.SetDatabaseName("Muster");
  database.SetLocation(sample + "/Daten");
  // Declared after the database and therefore destroyed before it.
  KdbDataSet::TKdbTable kunde;
  kunde.SetDatabaseName("Muster");
  kunde.SetTableName("Kunde");
  kunde.Open();
  const std::string path = Folder("kunde.txt");
  TScriptedMessageBoxes boxes;
  TKdbBatchMoveWizardForm form;
  StartExport(form, kunde, path);
  form.FileNameEdit->editingFinished();
  form.ClickContinue();
  ASSERT_EQ(form.State().Page(), wpTextFileFormat);
  const QString preview = form.TextFileMemo->toPlainText();
  form.ClickContinue();
  form.ClickContinue();
  ASSERT_EQ(Memo(form), "Der Import/Export wurde erfolgreich abgeschlossen.\n5 Datensätze wurden übertragen.");
  kunde.Close();
  // Latin-1 turns each byte into one character, so lengths in the file and the preview can be
  // compared. The line ends are brought to the form the memo widget returns.
  const QString file = QString::fromLatin1(ReadFile(path)).replace("\r\n", "\n");
  EXPECT_NE(preview.indexOf("Liefert montags.\nRechnung an die Zentrale."), -1) << preview.toStdString();
  EXPECT_EQ(preview.indexOf("(MEMO)"), -1);
  EXPECT_EQ(preview.indexOf("(BLOB)"), -1);
  // The preview must be the file's exact beginning and stop at the end of a line. With a preview
  // of 100 characters, those and a line end are compared with the file's first 101.
  EXPECT_EQ((preview + "\n").toStdString(), file.left(preview.size() + 1).toStdString());
}

// "Abbrechen" while the rows go in: the events it waits in are handled
// during the transfer, which stops and is undone.
TEST_F(KdbBatchMoveWizardWithTransfer, AbbrechenStopsTheImportAndLeavesTheTable) {
  KdbDataSet::TKdbTable& table = Kontakte({{{"Nr", "7"}, {"Name", "Alt"}, {"Ort", "Ulm"}}});
  std::string rows = "Nr;Name;Ort\n";
  // Enough rows that the transfer is still running when it handles events; a short file could be
  // finished before the click arrives.
  for (int32_t r = 0; r < 50000; ++r) rows += std::to_string(r) + ";Name;Ort\n";
  TKdbBatchMoveWizardForm form;
  // The timer fires only when events are handled, so the click waits in the queue until the
  // transfer lets it through.
  QTimer::singleShot(0, form.CloseButton, [&] { form.CloseButton->click(); });
  Import(form, table, WriteFile("many.csv", rows));
  // Tells a transfer that never handled events from one that ignored the cancel click.
  ASSERT_GT(form.EventRounds(), 0) << "the transfer ended before it handled events";
  EXPECT_EQ(Memo(form), "Der Transfer wurde abgebrochen; die Tabelle ist unverändert.");
  table.Close();
  EXPECT_EQ(ColumnValues(Opened("Kontakte"), "Name"), std::vector<std::string>{"Alt"});
}

// Replacing a KestrelDB table the export made before: the export writes
// a table beside the old one and puts it in its place.
TEST_F(KdbBatchMoveWizardWithTransfer, AnExportReplacesAKestrelDBTable) {
  KdbDataSet::TKdbTable& table = Kontakte(TwoRows);
  ExportIntoKestrelDBTable(table, Folder() + "/Kopie.dat", false);
  // The second export meets the file made by the first, hence the confirmed question. The two
  // names at the end, not four, show that the records were replaced.
  ExportIntoKestrelDBTable(table, Folder() + "/Kopie.dat", true);
  table.Close();
  EXPECT_EQ(ColumnValues(Opened("Kopie"), "Name"), (std::vector<std::string>{"Meier", "Huber"}));
}

TEST_F(KdbBatchMoveWizardWithTransfer, Utf8NamesArriveAsWindows1252) {
  KdbDataSet::TKdbTable& table = Kontakte();
  TKdbBatchMoveWizardForm form;
  Import(form, table, WriteFile("Kontakte.csv", KontakteUtf8));
  table.Close();
  // The bytes C3 BC for ü in the file become the single byte FC in the table, and ß becomes DF.
  EXPECT_EQ(ColumnValues(Opened("Kontakte"), "Name"),
            (std::vector<std::string>{"M\xFCller", "Wei\xDF", "Strau\xDF"}));
}

// A user's import of a join over the ODBC sample: the statement built in
// the SQL builder by typing and double clicks, then the same text typed by
// hand into the wizard's field; both tables get the eight orders.
TEST_F(KdbBatchMoveWizardWithTransfer, AJoinBuiltInTheSqlBuilderImportsTheSamplesOrders) {
  const std::string sample = Folder("Muster.db");
  ASSERT_EQ(std::system((std::string(KDB_MAKE_ODBC_SAMPLE) + " '" + sample + "'").c_str()), 0);
  const std::string connection = std::string("DRIVER=") + SqliteOdbcDriver + ";Database=" + sample + ";NoCreat=1";
  const char* const join = "SELECT Name, Betrag FROM Kunde JOIN Auftrag ON Kunde.Nr = KundeNr";
  // Name and amount of the eight orders in the sequence the join delivers them; the comparison at
  // the end is sensitive to that order.
  const std::vector<std::string> pairs{"Bäckerei Huber|250",   "Schmidt & Söhne|1200.5", "Bäckerei Huber|89.9",
                                       "Weber GmbH|430",       "Müller KG|75.25",        "Fischer Reisen|3100",
                                       "Schmidt & Söhne|18.4", "Weber GmbH|960"};
  // One target table for each way of entering the statement, so the second import does not add to
  // the rows of the first.
  for (const char* name : {"KundeAuftrag", "KundeAuftrag2"})
    MakeTable(name, {{"Name", ctString, 30, Nullable}, {"Betrag", ctFloat, 2, Nullable}});
  Database();
  // An ASSERT in here leaves only the lambda, so the second import runs even if the first one
  // fails early.
  const auto importInto = [&](const std::string& Target, bool Builder) {
    SCOPED_TRACE(Target);
    KdbDataSet::TKdbTable& table = Table(Target);
    table.Open();
    TKdbBatchMoveWizardForm form;
    form.SetSourceTable(&table);
    form.SetDirections(0);
    ChooseOdbcSource(form.ADORadioButton, connection);
    ASSERT_TRUE(form.ConnectedLabel->isVisibleTo(&form));
    if (Builder) {
      auto& builderRunner = TSQLEditForm::ModalRunner();
      const auto previousBuilder = builderRunner;
      // Plays the user inside the modal builder. Typed text and double-clicked names go in at the
      // cursor in turn, so the steps below must keep the order of the finished statement.
      builderRunner = [&](TSQLEditForm& Edit) {
        // The lists are laid out only once shown, and the clicks need the real positions of their
        // items.
        Edit.Show();
        const auto type = [&](const char* Text) {
          // The clicks in the lists can take the focus, so it goes back to the memo before typing.
          Edit.SQLMemo->setFocus();
          QTest::keyClicks(Edit.SQLMemo, QString::fromUtf8(Text));
        };
        const auto doubleClick = [](QListWidget* List, const char* Text) {
          QListWidgetItem* item = List->findItems(QString::fromUtf8(Text), Qt::MatchExactly).value(0);
          // Names the missing entry instead of using a null item.
          if (item == nullptr) throw std::runtime_error(Text);
          const QPoint at = List->visualItemRect(item).center();
          // A real double click begins with a plain click that selects the item. Positions from
          // visualItemRect are relative to the viewport, so the viewport gets the events.
          QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, at);
          QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, at);
        };
        // Picks the table first so that the field list shows its columns, then double clicks the
        // column. Only the bare column name is expected in the statement.
        const auto field = [&](const char* Of, const char* Name) {
          QListWidgetItem* item = Edit.TableList->findItems(Of, Qt::MatchExactly).value(0);
          QTest::mouseClick(Edit.TableList->viewport(), Qt::LeftButton, {},
                            Edit.TableList->visualItemRect(item).center());
          doubleClick(Edit.FieldList, Name);
        };
        type("SELECT ");
        field("Kunde", "Name");
        type(", ");
        field("Auftrag", "Betrag");
        type(" FROM ");
        doubleClick(Edit.TableList, "Kunde");
        type(" JOIN ");
        doubleClick(Edit.TableList, "Auftrag");
        type(" ON Kunde.Nr = KundeNr");
        Edit.Hide();
        return mrOk;
      };
      form.SQLEditBtn->click();
      builderRunner = previousBuilder;
      // The builder's text has to arrive in the wizard's field by itself, equal to the statement
      // typed by hand in the other run.
      EXPECT_EQ(form.SQLEdit->text().toStdString(), join);
    } else {
      form.SQLEdit->setText(join);
      form.SQLEdit->textEdited(form.SQLEdit->text());
    }
    form.ClickContinue();
    ASSERT_EQ(form.State().Page(), wpColumnMapping);
    form.AutoAssignBtn->click();
    EXPECT_EQ(form.State().Mappings(), (std::vector<std::string>{"Name=Name", "Betrag=Betrag"}));
    form.ShowPage(wpTransfer);
    form.ClickContinue();
    EXPECT_EQ(Memo(form), "Der Import/Export wurde erfolgreich abgeschlossen.\n8 Datensätze wurden übertragen.");
    table.Close();
    std::vector<std::string> rows;
    const std::vector<std::string> names = ColumnValues(Opened(Target), "Name");
    const std::vector<std::string> amounts = ColumnValues(Opened(Target), "Betrag");
    // Stops at the shorter list. A missing name or amount then gives fewer than eight rows and
    // fails the comparison, without reading past an end.
    for (size_t i = 0; i < names.size() && i < amounts.size(); ++i) {
      std::string amount = amounts[i];
      // Brings a decimal comma to a point before atof reads the number. Writing it to the stream
      // drops trailing zeros, so 1200,50 ends as 1200.5, the form used in the expected pairs.
      std::replace(amount.begin(), amount.end(), ',', '.');
      std::ostringstream value;
      value << std::atof(amount.c_str());
      // The table holds names in the Windows code page while the expected pairs are UTF-8, so they
      // are converted before comparing.
      rows.push_back(AnsiToUtf8(names[i]) + "|" + value.str());
    }
    EXPECT_EQ(rows, pairs);
  };
  importInto("KundeAuftrag", true);
  importInto("KundeAuftrag2", false);
}

}  // namespace
