// The data window's grids: bound to the window's table or to a table the
// host opens, following the customer, taking the window's modes and its
// marks as their selection.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/datawindows/tests/support/GridFixtureForm.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/MessageBoxes.h"

namespace {

using TStrings = std::vector<std::string>;

struct TGridColumn {
  const char* Caption;
  int16_t Width;
  const char* Field;
};

// A sub-form element over Table with one edit column per entry.
std::unique_ptr<THldConnectionField> GridElement(const std::string& Name, const std::string& Table, int16_t Top,
                                                 const std::vector<TGridColumn>& Columns) {
  auto element = std::make_unique<THldConnectionField>();
  element->Name = Name;
  element->TableName = Table;
  element->Top = Top;
  element->Bottom = static_cast<int16_t>(Top + 600);
  element->Right = 2000;
  element->SubForm = std::make_unique<THldMask>();
  element->SubForm->AddPage(std::make_unique<THldMaskPage>());
  element->SubForm->AddPage(std::make_unique<THldMaskPage>());
  for (const TGridColumn& column : Columns) {
    auto title = std::make_unique<THldLabelElement>();
    title->Caption = column.Caption;
    title->Right = column.Width;
    element->SubForm->GetPage(0)->AddElement(std::move(title));
    auto edit = std::make_unique<THldInputField>();
    edit->DataField = column.Field;
    element->SubForm->GetPage(1)->AddElement(std::move(edit));
  }
  return element;
}

class DataWindowGridTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    if (HasFatalFailure()) return;
    InitializeDataWindows();
    // Orders link to their customers by record id.
    MakeTable("Firma",
              {{"Id", ctRecordId, 1},
               {"Nr", ctLongInt, 0, KdbColNullable},
               {"Name", ctString, 30, KdbColNullable},
               {"Ort", ctString, 30, KdbColNullable}},
              {{{"Nr", "1"}, {"Name", "Huber"}},
               {{"Nr", "2"}, {"Name", "Schmidt"}},
               {{"Nr", "3"}, {"Name", "Weber"}},
               {{"Nr", "4"}, {"Name", "Fischer"}},
               {{"Nr", "5"}, {"Name", "Wagner"}}});
    MakeTable("Auftrag",
              {{"Id", ctRecordId, 1},
               {"Nr", ctLongInt, 0, KdbColNullable},
               {"Betrag", ctLongInt, 0, KdbColNullable},
               {"Kunde", ctLink, 0, KdbColNullable, "Firma"}},
              {{{"Nr", "101"}, {"Betrag", "250"}, {"Kunde", "1"}},
               {{"Nr", "102"}, {"Betrag", "80"}, {"Kunde", "2"}},
               {{"Nr", "103"}, {"Betrag", "40"}, {"Kunde", "1"}}},
              {{false, "Betrag", "Betrag"}});
  }
  void TearDown() override {
    FWindow.reset();
    FinalizeDataWindows();
    DataWindowTest::TearDown();
  }

  // Firma's default form with a grid over Auftrag following the customer
  // and a grid over Firma itself.
  std::string GridForm(const std::string& Sorting = {}) {
    THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                              {"Name", uint8_t(THldColumnType::String), 0, ""}};
    THldMask form;
    CreateDefaultEntryForm(form, &columns);
    auto orders = GridElement("Orders", "Auftrag", 1200, {{"Auftrag", 60, "Nr"}, {"Betrag", 80, "Betrag"}});
    orders->Sorting = Sorting;
    form.GetPage(0)->AddElement(std::move(orders));
    form.GetPage(0)->AddElement(GridElement("Kunden", "#", 2000, {{"Name", 150, "Name"}}));
    return WriteForm(form, "Grids.frm");
  }
  // The window over Firma opened as the main window opens it, the host
  // giving the grids' tables.
  void OpenGrids(const std::string& FormFile) {
    FWindow = std::make_unique<THldDataWindow>(nullptr);
    FWindow->SetTable(NewTable("Firma"));
    FWindow->SetRights(hrAppend | hrEdit | hrDelete);
    if (FScripting != nullptr) FWindow->SetScripting(FScripting.get());
    FWindow->Hooks().OnOpenTable = [this](IHldDataWindow&, const std::string& Name) {
      return Name == "Auftrag" ? NewTable(Name) : nullptr;
    };
    FWindow->LoadForm(FormFile);
    FWindow->OpenTables();
    FWindow->PrepareDataSet("");
    FWindow->Show();
    FWindow->AfterOpen();
  }
  THldDataGrid& Grid(const std::string& Name) {
    auto* grid = dynamic_cast<THldDataGrid*>(FWindow->FindControlByName(Name));
    EXPECT_NE(grid, nullptr) << Name;
    return *grid;
  }
  // The texts of a grid's column, row by row.
  static TStrings ColumnTexts(THldDataGrid& Grid, int32_t Column) {
    TStrings texts;
    QAbstractItemModel* model = Grid.View().model();
    for (int row = 0; row < model->rowCount(); ++row)
      texts.push_back(model->data(model->index(row, Column)).toString().toStdString());
    return texts;
  }
};

}  // namespace

TEST_F(DataWindowGridTest, GridsShowTheirTablesAndFollowTheCustomer) {
  OpenGrids(GridForm());
  THldDataGrid& orders = Grid("Orders");
  THldDataGrid& kunden = Grid("Kunden");
  EXPECT_EQ(kunden.GetDataSource(), FWindow->DataSource());
  EXPECT_EQ(kunden.TableName(), "");
  ASSERT_NE(orders.GetDataSource(), nullptr);
  EXPECT_NE(orders.GetDataSource(), FWindow->DataSource());
  EXPECT_EQ(ColumnTexts(orders, 0), (TStrings{"101", "103"}));
  EXPECT_EQ(ColumnTexts(kunden, 0).size(), 5u);
  // The walk reaches the grids' column controls.
  EXPECT_NE(FWindow->FindControlByName("OrdersEdit1"), nullptr);

  Run("ActSearchNext");
  EXPECT_EQ(ColumnTexts(orders, 0), TStrings{"102"});
  EXPECT_EQ(kunden.View().FocusedRow(), 1);
  Run("ActSearchLast");
  EXPECT_EQ(ColumnTexts(orders, 0), TStrings{});
}

TEST_F(DataWindowGridTest, AGridsSortingOrdersItsRows) {
  std::string description;
  {
    auto table = NewTable("Auftrag");
    table->Open();
    description = GetIndexDescriptions(*table)->Get(0);
  }
  OpenGrids(GridForm(description));
  THldDataGrid& orders = Grid("Orders");
  EXPECT_EQ(ColumnTexts(orders, 0), (TStrings{"103", "101"}));
  EXPECT_EQ(dynamic_cast<KdbDataSet::TKdbTable*>(orders.GetDataSource()->DataSet())->IndexName(), "Betrag");
  // A text that names no index leaves the table in record order.
  FWindow.reset();
  OpenGrids(GridForm("Kein Index"));
  EXPECT_EQ(ColumnTexts(Grid("Orders"), 0), (TStrings{"101", "103"}));
}

TEST_F(DataWindowGridTest, AppendingFollowsTheWindowsModes) {
  OpenGrids(GridForm());
  THldDataGrid& orders = Grid("Orders");
  THldDataGrid& kunden = Grid("Kunden");
  struct Case {
    bool Edit, Append;
    bool Orders, Kunden;
  } cases[] = {{false, false, false, false}, {true, false, true, false}, {false, true, true, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(FWindow->SetEditMode(c.Edit));
    ASSERT_TRUE(FWindow->SetAppendMode(c.Append));
    EXPECT_EQ(orders.View().AllowAppend(), c.Orders) << c.Edit << c.Append;
    EXPECT_EQ(kunden.View().AllowAppend(), c.Kunden) << c.Edit << c.Append;
  }
  ASSERT_TRUE(FWindow->SetAppendMode(false));
  // Without AllowAppend a grid never appends.
  orders.SetAllowAppend(false);
  ASSERT_TRUE(FWindow->SetEditMode(true));
  EXPECT_FALSE(orders.View().AllowAppend());
}

TEST_F(DataWindowGridTest, TheOwnGridsSelectionIsTheMarks) {
  OpenGrids(GridForm());
  THldDataGrid& kunden = Grid("Kunden");
  using TRecords = std::set<int64_t>;
  Run("ActSearchSwitchMark");
  EXPECT_TRUE(kunden.IsFocusedRowSelected());
  Run("ActSearchNext");
  Run("ActSearchNext");
  Run("ActSearchSwitchMark");
  EXPECT_EQ(kunden.View().SelectedRecords(), (TRecords{1, 3}));
  Run("ActSearchSwitchMark");
  EXPECT_EQ(kunden.View().SelectedRecords(), TRecords{1});

  // Marks set behind the window's back show once the grids are rebuilt;
  // the window stays on its record.
  int32_t numbers[] = {2, 4};
  ASSERT_EQ(KdbMarkRecords(FWindow->Table()->Cursor(), numbers, 2), 0);
  FWindow->RebuildGrids();
  EXPECT_EQ(kunden.View().SelectedRecords(), (TRecords{1, 2, 4}));
  EXPECT_EQ(FWindow->Table()->GetRecordNumber(), 3);

  FBoxes.Answer(IDOK);
  Run("ActSearchRemoveMarks");
  EXPECT_EQ(kunden.View().SelectedRecords(), TRecords{});
  EXPECT_EQ(FWindow->Table()->GetRecordNumber(), 3);
}

// A mark set in the grid of a customer's orders goes when the window moves
// to another customer: deleting the grid's marked records there deletes
// nothing of the customer left.
TEST_F(DataWindowGridTest, AMoveOfTheWindowClearsTheMarksOfItsDetailGrids) {
  OpenGrids(GridForm());
  QApplication::setActiveWindow(FWindow.get());
  THldDataGrid& orders = Grid("Orders");
  auto& table = dynamic_cast<KdbDataSet::TKdbTable&>(*orders.GetDataSource()->DataSet());
  orders.View().setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
  ASSERT_EQ(KdbGetMarkCount(table.Cursor()), 1);
  EXPECT_TRUE(orders.IsFocusedRowSelected());
  Run("ActSearchNext");
  EXPECT_EQ(ColumnTexts(orders, 0), TStrings{"102"});
  EXPECT_EQ(KdbGetMarkCount(table.Cursor()), 0);
  EXPECT_TRUE(orders.View().SelectedRecords().empty());
  EXPECT_EQ(orders.Controller().DeleteMarked(false, false), 0);
  EXPECT_EQ(StoredColumn("Nr", "Auftrag"), (TStrings{"101", "102", "103"}));
  Run("ActSearchPrevious");
  EXPECT_EQ(ColumnTexts(orders, 0), (TStrings{"101", "103"}));
}

// The window stores its grids' column order and widths and applies them
// when it opens again: stored columns the form no longer has are dropped,
// columns the store lacks keep their place after the others, widths
// outside 0 to 32767 are ignored, a grid under another name finds nothing.
TEST_F(DataWindowGridTest, GridFormatsAreStoredAndApplied) {
  const std::string form = GridForm();
  OpenGrids(form);
  THldDataGrid& orders = Grid("Orders");
  orders.MoveColumn(1, 0);
  orders.SetColumnWidth(0, 95);
  THldDataWindowConfiguration stored;
  FWindow->StoreConfiguration(stored, 1);
  ASSERT_EQ(stored.GridFormats.Grids.size(), 2u);
  const THldGridFormat& format = stored.GridFormats.Grids[0];
  EXPECT_EQ(format.Name, "Orders");
  ASSERT_EQ(format.Columns.size(), 2u);
  EXPECT_EQ(format.Columns[0].Name, "OrdersLabel1");
  EXPECT_EQ(format.Columns[0].Caption, "Betrag");
  EXPECT_EQ(format.Columns[0].Width, 95);
  EXPECT_EQ(format.Columns[1].Name, "OrdersLabel0");
  const int32_t ordersWidth = orders.GetColumnWidth(1);

  auto captions = [](THldDataGrid& Grid) {
    TStrings texts;
    for (int32_t i = 0; i < Grid.View().ColumnCount(); ++i)
      texts.push_back(Grid.View().model()->headerData(i, Qt::Horizontal).toString().toStdString());
    return texts;
  };
  FWindow.reset();
  OpenGrids(form);
  EXPECT_EQ(captions(Grid("Orders")), (TStrings{"Auftrag", "Betrag"}));
  FWindow->ApplyConfiguration(&stored);
  EXPECT_EQ(captions(Grid("Orders")), (TStrings{"Betrag", "Auftrag"}));
  EXPECT_EQ(Grid("Orders").GetColumnWidth(0), 95);
  EXPECT_EQ(Grid("Orders").GetColumnWidth(1), ordersWidth);

  FWindow.reset();
  OpenGrids(form);
  THldDataGrid& fresh = Grid("Orders");
  const int32_t width0 = fresh.GetColumnWidth(0);
  THldGridFormatList list;
  list.Grids.push_back({"ORDERS", {{"Gone", "", "", 50}, {"orderslabel1", "", "", 40000}}});
  list.Grids.push_back({"Renamed", {{"OrdersLabel1", "", "", 10}}});
  FWindow->ApplyGridFormats(list);
  EXPECT_EQ(captions(fresh), (TStrings{"Betrag", "Auftrag"}));
  EXPECT_EQ(fresh.GetColumnWidth(1), width0);
  EXPECT_NE(fresh.GetColumnWidth(0), 40000);
  EXPECT_EQ(THldDataWindow::GridColumnIndexOfName("ORDERSLABEL0", fresh), 1);
  EXPECT_EQ(THldDataWindow::GridColumnIndexOfName("Gone", fresh), -1);
}

// The look-ups the window applies stored formats with: names compare
// without letter case (umlauts too), indices outside give width 0.
TEST(HldGridFormats, LookUpsIgnoreLetterCaseAndStayInRange) {
  THldGridFormatList list;
  list.Grids.push_back({Utf8ToAnsi("Aufträge"), {}});
  list.Grids.push_back({"Kunden", {}});
  THldGridFormat& format = list.Grids[0];
  format.AddColumn("Nr", "Auftrag", 60);
  format.AddColumn("Datum", "Datum", 90, "kept");
  EXPECT_EQ(format.Columns[1].Extra, "kept");
  struct Case {
    std::string Grid;
    const THldGridFormat* Found;
  } grids[] = {{Utf8ToAnsi("AUFTRÄGE"), &list.Grids[0]}, {"kunden", &list.Grids[1]}, {"Auftrag", nullptr}, {"", nullptr}};
  for (const Case& c : grids) EXPECT_EQ(list.Find(c.Grid), c.Found) << c.Grid;
  EXPECT_EQ(format.IndexOfColumn("DATUM"), 1);
  EXPECT_EQ(format.IndexOfColumn("Betrag"), -1);
  EXPECT_EQ(format.GetWidth(0), 60);
  EXPECT_EQ(format.GetWidth(2), 0);
  EXPECT_EQ(format.GetWidth(-1), 0);
}

// The formula columns of a grid show their formula's value in every row,
// a formula that cannot be evaluated its error text: the grid fixture's
// "Brutto" and a faulty column added to it, the form stored and loaded.
TEST_F(DataWindowGridTest, FormulaColumnsShowTheirValuesOrErrors) {
  UseScripting();
  THldMask form;
  BuildGridFixtureForm(form);
  THldConnectionField* orders = nullptr;
  for (int32_t i = 0; i < form.GetPage(0)->GetElementCount(); ++i)
    if (auto* grid = dynamic_cast<THldConnectionField*>(form.GetPage(0)->GetElement(i)); grid && grid->Name == "Auftraege")
      orders = grid;
  ASSERT_NE(orders, nullptr);
  auto title = std::make_unique<THldLabelElement>();
  title->Caption = "Fehler";
  title->Right = 200;
  orders->SubForm->GetPage(0)->AddElement(std::move(title));
  auto faulty = std::make_unique<THldExpressionElement>();
  faulty->Name = "Fehler";
  faulty->Formula = "Betrag +* 2";
  faulty->AutoEntryKind = 1;
  orders->SubForm->GetPage(1)->AddElement(std::move(faulty));
  OpenGrids(WriteForm(form, "Gitter.frm"));
  THldDataGrid& grid = Grid("Auftraege");
  const int32_t columns = grid.View().ColumnCount();
  ASSERT_GE(columns, 3);
  EXPECT_EQ(ColumnTexts(grid, 0), (TStrings{"101", "103"}));
  EXPECT_EQ(ColumnTexts(grid, columns - 2), (TStrings{"297,50", "47,60"}));
  const TStrings errors = ColumnTexts(grid, columns - 1);
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& text : errors)
    EXPECT_EQ(text.rfind(R"(Ausdruck "Betrag +* 2" auswerten: )", 0), 0u) << text;
}
