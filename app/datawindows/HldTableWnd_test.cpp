// The table window over the sample's Auftrag, as a user works with it: the
// standard layout, a changed layout stored and opened again, the standard
// format, the font, the grid format dialog, and the structure window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbTableComponent.h"
#include "access/tests/support/AccessFixture.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataGridFormatDlg.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/datawindows/HldTableStructureFrm.h"
#include "app/datawindows/HldTableWnd.h"
#include "app/datawindows/tests/support/DataViewOpening.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldWindowConfigurations.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldRecordStrings.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

using TStrings = std::vector<std::string>;

// Each test works on a newly made sample project and opens the table window through the project,
// as a host would. Message boxes are scripted, so none waits for a user.
class TableWindowTest : public AccessTest {
protected:
  void SetUp() override {
    AccessTest::SetUp();
    // A fatal failure in the base SetUp only ends that function, so it has to be asked for here
    // before the folder is used.
    if (HasFatalFailure()) return;
    const std::string command = std::string(KDB_MAKE_SAMPLE) + " '" + Sample() + "'";
    // A failed assertion in SetUp keeps the test body from running, so no test meets a half-made
    // sample.
    ASSERT_EQ(std::system(command.c_str()), 0);
    StartDataViews();
    FProject = std::make_unique<TDataViewProject>(Sample() + "/Kunden.kdb");
  }
  void TearDown() override {
    // The reverse of the order of creation: the window uses the project, and the project needs the
    // data views that StopDataViews ends.
    FWindow.reset();
    FProject.reset();
    StopDataViews();
    AccessTest::TearDown();
  }
  std::string Sample() const { return FDir / "sample"; }

  THldTableWindow& Open(const THldFormConfiguration* Configuration = nullptr) {
    // The new window is opened before the assignment destroys the old one, so for a moment both
    // exist.
    FWindow = FProject->OpenTableWindow("Auftrag", false, Configuration);
    if (FWindow == nullptr) throw Exception("not opened: " + FBoxes.Shown().front());
    // Lets the zero timer from DoShow run, so the widths are fitted before the test looks at them.
    QApplication::processEvents();
    return *FWindow;
  }
  THldDataGrid& Grid() { return *FWindow->Grid(); }
  // Read from the model by index, so the result follows the model's order of columns.
  TStrings Captions() {
    TStrings texts;
    for (int32_t i = 0; i < Grid().View().ColumnCount(); ++i)
      texts.push_back(QStringToAnsi(Grid().View().model()->headerData(i, Qt::Horizontal).toString()));
    return texts;
  }
  int32_t ColumnOf(const std::string& Caption) {
    const TStrings captions = Captions();
    for (size_t i = 0; i < captions.size(); ++i)
      if (captions[i] == Caption) return static_cast<int32_t>(i);
    // Callers use -1 as the sign that a column is absent.
    return -1;
  }
  // The record as the host stores it, written and read back.
  std::unique_ptr<THldTableWindowConfiguration> Stored() {
    THldTableWindowConfiguration record;
    FWindow->StoreConfiguration(record, 1);
    TcvMemoryStream stream;
    record.SaveToStream(stream);
    // Back to the start, since saving has left the position at the end and the reading must see
    // the whole record.
    stream.SetPosition(0);
    auto read = std::make_unique<THldTableWindowConfiguration>();
    read->LoadFromStream(stream);
    return read;
  }

  TScriptedMessageBoxes FBoxes;
  std::unique_ptr<TDataViewProject> FProject;
  std::unique_ptr<THldTableWindow> FWindow;
};

// The order of the table's fields, expected from the standard layout and from the format dialog's
// field names alike.
const TStrings StandardCaptions = {"Nr", "KundeNr", "Betrag", "Datum", "Kunde", "Status", "Eilig", "Erfasst", "Id"};

TEST_F(TableWindowTest, TheStandardLayoutShowsTheColumnsFittedAndStoresNothing) {
  Open();
  EXPECT_EQ(Captions(), StandardCaptions);
  EXPECT_TRUE(FWindow->StandardLayout());
  EXPECT_FALSE(FWindow->LayoutModified());
  EXPECT_EQ(FWindow->EasyObject(), 0);
  // Fitted: a short number column is narrower than the date-time column.
  EXPECT_LT(Grid().GetColumnWidth(ColumnOf("Nr")), Grid().GetColumnWidth(ColumnOf("Erfasst")));
  const QFontMetrics metrics(Grid().View().font());
  // A lower bound only: the column must hold this customer's text, which the fitting has to find
  // in the rows and not in the short caption.
  EXPECT_GE(Grid().GetColumnWidth(ColumnOf("Kunde")), metrics.horizontalAdvance(QString::fromUtf8("Schmidt & Söhne")));
  EXPECT_GE(Grid().GetColumnWidth(ColumnOf("Betrag")), metrics.horizontalAdvance("1200,50"));
  EXPECT_EQ(Grid().View().CellText(0, ColumnOf("Betrag")), "250,00");
  EXPECT_EQ(Grid().View().CellText(0, ColumnOf("Datum")), "03.02.2025");
  // The grid fills the window.
  EXPECT_EQ(Grid().geometry().size(), FWindow->Page()->parentWidget()->size());
  // Nothing was changed, so StoreConfiguration leaves the mask alone and the record comes back
  // with 0 pages.
  EXPECT_EQ(Stored()->Mask->GetPageCount(), 0);
}

TEST_F(TableWindowTest, AChangedLayoutIsStoredAndOpensAgain) {
  Open();
  // Moving and resizing go through the header, as with a mouse, and must reach the window's flags
  // by way of the grid's OnColumnsChanged.
  Grid().View().horizontalHeader()->moveSection(ColumnOf("Datum"), 0);
  Grid().View().horizontalHeader()->resizeSection(ColumnOf("Betrag"), 160);
  EXPECT_TRUE(FWindow->LayoutModified());
  EXPECT_FALSE(FWindow->StandardLayout());

  THldTableWindowConfiguration record;
  FWindow->StoreConfiguration(record, 1);
  TcvMemoryStream stream;
  record.SaveFormModel(stream);
  stream.SetPosition(0);
  EXPECT_EQ(ReadInt16(stream), 59);
  std::unique_ptr<THldTableWindowConfiguration> stored = Stored();
  ASSERT_EQ(stored->Mask->GetPageCount(), 1);

  Open(stored.get());
  EXPECT_FALSE(FWindow->StandardLayout());
  // Datum has moved from index 3 to 0, and the three columns that stood before it are each one
  // place further right.
  EXPECT_EQ(Captions(), (TStrings{"Datum", "Nr", "KundeNr", "Betrag", "Kunde", "Status", "Eilig", "Erfasst", "Id"}));
  // The width survives because a restored grid skips the fitting: built is true, so FFitPending is
  // not set.
  EXPECT_EQ(Grid().GetColumnWidth(ColumnOf("Betrag")), 160);

  // The standard format stores an empty layout again; the next opening
  // builds it from the table's columns.
  FWindow->ActionByName("ActViewGridStdFormat")->Execute();
  EXPECT_EQ(Captions(), StandardCaptions);
  EXPECT_TRUE(FWindow->StandardLayout());
  stored = Stored();
  // The layout still counts as modified, but as the standard one, so the mask of one page gives
  // way to an empty one.
  EXPECT_EQ(stored->Mask->GetPageCount(), 0);
  Open(stored.get());
  EXPECT_EQ(Captions(), StandardCaptions);
}

// A stored layout knows only the columns it was made with; the standard
// format is built from the table as it is now.
TEST_F(TableWindowTest, TheStandardFormatShowsAColumnAddedSince) {
  Open();
  Grid().View().horizontalHeader()->moveSection(ColumnOf("Datum"), 0);
  std::unique_ptr<THldTableWindowConfiguration> stored = Stored();
  // The window is gone before the columns are altered, and the block below ends the altering
  // table's life before the next opening.
  FWindow.reset();
  {
    KdbDataSet::TKdbTable table;
    table.SetDatabaseName(TDataViewProject::DatabaseName);
    table.SetTableName("Auftrag");
    table.Open();
    table.FieldDefsKdb().AddFieldDef("Bemerkung", KdbDataSet::dtString, 40, false);
    table.AlterTable();
  }
  Open(stored.get());
  // The restored model holds the nine columns it was stored with, so the new field has none.
  EXPECT_EQ(ColumnOf("Bemerkung"), -1);
  FWindow->ActionByName("ActViewGridStdFormat")->Execute();
  TStrings expected = StandardCaptions;
  // The added definition is the table's last, so its column is expected at the end.
  expected.push_back("Bemerkung");
  EXPECT_EQ(Captions(), expected);
  EXPECT_EQ(Stored()->Mask->GetPageCount(), 0);
}

TEST_F(TableWindowTest, TheFontGoesToTheGridAndTheFirstTextFormat) {
  Open();
  TScriptedFileDialogs dialogs;
  // No font stands for a cancelled dialog; ChooseGridFont then returns before it sets the flag.
  dialogs.AnswerFont(std::nullopt);
  FWindow->ActionByName("ActViewGridFont")->Execute();
  EXPECT_FALSE(FWindow->LayoutModified());
  TFont chosen;
  chosen.Name = "DejaVu Serif";
  chosen.Size = 14;
  dialogs.AnswerFont(chosen);
  FWindow->ActionByName("ActViewGridFont")->Execute();
  EXPECT_TRUE(FWindow->LayoutModified());
  EXPECT_EQ(FWindow->FormModel().GetFormat(0)->GetFaceName(), "DejaVu Serif");
  // Only the magnitude is compared, so a size held with a negative sign passes as well.
  EXPECT_EQ(std::abs(FWindow->FormModel().GetFormat(0)->GetSizeInPoints()), 14);
  EXPECT_EQ(Grid().GetFont().Name, "DejaVu Serif");
}

// Runs the window's "&Format..." with Work done inside the dialog; Work
// answers whether to confirm.
bool RunFormatDialog(THldTableWindow& Window, std::function<bool(THldDataGridFormatDialog&)> Work) {
  // Queued before the dialog opens and run by the dialog's own event loop. Capturing by reference
  // holds because EditGridFormat returns only after the dialog has been closed.
  QTimer::singleShot(0, [&] {
    THldDataGridFormatDialog& dialog = DataGridFormatDialog();
    if (Work(dialog))
      dialog.accept();
    else
      dialog.reject();
  });
  return Window.EditGridFormat();
}

TEST_F(TableWindowTest, TheFormatDialogAddsACalculatedColumnOrChangesNothing) {
  Open();
  // The deletion is made inside the dialog and then rejected; neither the grid nor the flag may
  // show a trace of it.
  EXPECT_FALSE(RunFormatDialog(*FWindow, [](THldDataGridFormatDialog& Dialog) {
    Dialog.DeleteColumn();
    return false;
  }));
  EXPECT_EQ(Captions(), StandardCaptions);
  EXPECT_FALSE(FWindow->LayoutModified());

  ASSERT_TRUE(RunFormatDialog(*FWindow, [](THldDataGridFormatDialog& Dialog) {
    EXPECT_EQ(Dialog.PairCount(), 9);
    EXPECT_EQ(Dialog.FieldNames(), StandardCaptions);
    // InsertFormulaColumn opens the expression dialog and waits for it, so the answer must be
    // queued beforehand.
    QTimer::singleShot(0, [] {
      ExpressionDialog().SetFormula("Betrag * 1.19");
      ExpressionDialog().accept();
    });
    // Row 2, counted from 0, is Betrag. The formula column goes in behind it at 3, and the move by
    // -1 brings it to 2, in front of Betrag.
    Dialog.ColumnsListBox->setCurrentRow(2);
    Dialog.InsertFormulaColumn();
    Dialog.MoveColumn(-1);
    return true;
  }));
  EXPECT_TRUE(FWindow->LayoutModified());
  EXPECT_FALSE(FWindow->StandardLayout());
  EXPECT_EQ(Captions(), (TStrings{"Nr", "KundeNr", "Formel1", "Betrag", "Datum", "Kunde", "Status", "Eilig", "Erfasst", "Id"}));
  // The first row's Betrag is 250,00, and 250 * 1.19 = 297.5, which the cell shows rounded to 298.
  EXPECT_EQ(Grid().View().CellText(0, 2), "298");
}

TEST_F(TableWindowTest, TheStructureWindowListsEveryColumnWithItsType) {
  Open();
  // A cast to a reference throws if the window's data set is not such a table, so the test fails
  // here instead of going on with null.
  auto& table = dynamic_cast<KdbDataSet::TKdbTable&>(*FWindow->Table());
  THldTableStructureForm form(nullptr);
  form.Fill(table);
  ASSERT_EQ(form.ColumnsListView->topLevelItemCount(), table.FieldDefsKdb().Count());
  EXPECT_EQ(form.ColumnsListView->topLevelItem(0)->text(0).toStdString(), "Nr");
  // Item 5, counted from 0, is Status. Its type text must contain one of the field's values, so a
  // bare type name would not pass.
  const QString status = form.ColumnsListView->topLevelItem(5)->text(1);
  EXPECT_TRUE(status.contains("offen")) << status.toStdString();
}

}  // namespace
