#include "app/datawindows/HldDataGrid.h"

#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QToolButton>
#include <set>
#include <tuple>

#include "access/KdbDataSet.h"
#include "access/KdbMarkCalls.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldRelationEdit.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/data/DataLinks.h"
#include "platform/data/Fields.h"
#include "language/values/UserStack.h"
#include "platform/ui/MessageBoxes.h"

namespace {

// The heap in use: the sanitizer's count where it owns the heap.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::unique_ptr<THldMaskElement> Title(const std::string& Caption, int16_t Width) {
  auto title = std::make_unique<THldLabelElement>();
  title->Caption = Caption;
  title->Right = Width;
  title->Bottom = 20;
  return title;
}

std::unique_ptr<THldMaskElement> Input(const std::string& Field, const std::string& Name) {
  auto edit = std::make_unique<THldInputField>();
  edit->DataField = Field;
  edit->Name = Name;
  return edit;
}

// A sub-form element whose columns are the given pairs.
std::unique_ptr<THldConnectionField> GridElement(
    std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> Columns) {
  auto element = std::make_unique<THldConnectionField>();
  element->Name = "Orders";
  element->SubForm = std::make_unique<THldMask>();
  element->SubForm->AddPage(std::make_unique<THldMaskPage>());
  element->SubForm->AddPage(std::make_unique<THldMaskPage>());
  for (auto& [title, edit] : Columns) {
    element->SubForm->GetPage(0)->AddElement(std::move(title));
    element->SubForm->GetPage(1)->AddElement(std::move(edit));
  }
  return element;
}

// Stands in for the memo button of grid cells where its class is not
// registered: a control of its element type over the element's field.
class TMemoGridButtonStandIn : public TTestControl {
public:
  explicit TMemoGridButtonStandIn(TComponent* AOwner) : TTestControl(AOwner, "THldMemoGridButton", "MemoGridButton") {}
  std::unique_ptr<THldMaskElement> CreateElement() override { return std::make_unique<THldMemoField>(); }
  void ReadProperties(const THldMaskElement& Element) override {
    if (auto* field = dynamic_cast<const THldMaskField*>(&Element)) FField = field->DataField;
  }
  void WriteProperties(THldMaskElement& Element) override {
    if (auto* field = dynamic_cast<THldMaskField*>(&Element)) field->DataField = FField;
  }
  std::string GetDataField() override { return FField; }

private:
  std::string FField;
};

class DataGridTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    if (HasFatalFailure()) return;
    InitializeDataWindows();
    FTable = NewTable("Kunde");
    FTable->Open();
    FSource.SetDataSet(FTable.get());
  }
  void TearDown() override {
    FGrid.reset();
    FSource.SetDataSet(nullptr);
    FTable.reset();
    FinalizeDataWindows();
    DataWindowTest::TearDown();
  }
  // A grid made by the factory from Element, bound and realised.
  THldDataGrid& Make(const THldMaskElement& Element, bool Realize = true) {
    FGrid.reset(dynamic_cast<THldDataGrid*>(CreateMaskControl(Element, nullptr, nullptr, nullptr)));
    EXPECT_NE(FGrid, nullptr);
    FGrid->resize(500, 200);
    FGrid->SetDataSource(&FSource);
    if (Realize) FGrid->RealizeColumns();
    FGrid->show();
    QApplication::processEvents();
    return *FGrid;
  }
  std::unique_ptr<THldConnectionField> KundeElement() {
    std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
    columns.emplace_back(Title("Nummer", 50), Input("Nr", "EdNr"));
    columns.emplace_back(Title("Name", 150), Input("Name", "EdName"));
    columns.emplace_back(Title("Ort", 90), Input("Ort", "EdOrt"));
    return GridElement(std::move(columns));
  }
  QString Shown(int Row, int Column) {
    QAbstractItemModel* model = FGrid->View().model();
    return model->data(model->index(Row, Column)).toString();
  }

  std::unique_ptr<KdbDataSet::TKdbTable> FTable;
  TDataSource FSource;
  std::unique_ptr<THldDataGrid> FGrid;
};

}  // namespace

// The factory makes the grid of a sub-form element; the grid shows the
// configured columns over the data source.
TEST_F(DataGridTest, FactoryMakesTheGridAndItShowsTheColumns) {
  THldDataGrid& grid = Make(*KundeElement());
  EXPECT_EQ(grid.GetElementType(), "DataGrid");
  ASSERT_EQ(grid.View().ColumnCount(), 3);
  QAbstractItemModel* model = grid.View().model();
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Nummer");
  EXPECT_EQ(model->rowCount(), 5);
  EXPECT_EQ(Shown(2, 1), "Weber");
  EXPECT_EQ(grid.GetColumnWidth(1), grid.DataGridColumns().GetColumn(1)->FormatControl()->width());
  EXPECT_EQ(grid.GetColumnWidth(-1), 120);
  EXPECT_EQ(grid.GetColumnWidth(3), 120);
  // The controls are named after the grid.
  EXPECT_EQ(grid.DataGridColumns().GetColumn(0)->FormatControl()->GetHldName(), "OrdersLabel0");
}

// Settings become the element's option bits and read back.
TEST_F(DataGridTest, SettingsRoundTripThroughGridOptions) {
  THldDataGrid& grid = Make(*KundeElement(), false);
  struct Case {
    uint16_t Options;
    uint16_t Written;
  };
  const Case cases[] = {{255, 0x7F}, {0x01, 0x01}, {0x02 | 0x20, 0x22}, {0x08 | 0x40, 0x48}, {0x10 | 0x04, 0x14}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    auto element = KundeElement();
    element->GridOptions = c.Options;
    grid.ReadProperties(*element);
    THldConnectionField written;
    grid.WriteProperties(written);
    EXPECT_EQ(written.GridOptions, c.Written);
  }
  // Column moving off while resizing stays on still writes 0x08.
  grid.SetGridOptions(0x7F);
  grid.SetAllowFormat(false);
  EXPECT_FALSE(grid.AllowFormat());
  THldConnectionField written;
  grid.WriteProperties(written);
  EXPECT_EQ(written.GridOptions & 0x08, 0x08);

  // A new element gives the defaults.
  THldConnectionField fresh;
  EXPECT_EQ(fresh.TableName, "#");
  EXPECT_EQ(fresh.MasterName, "Form");
  grid.ReadProperties(*GridElement({}));
  EXPECT_TRUE(grid.ShowHeader() && grid.AllowScrolling() && grid.ShowIndicator() && grid.AllowFormat() &&
              grid.AllowAppend() && grid.AllowEdit() && grid.AllowDelete());
  EXPECT_EQ(grid.TableName(), "#");
  EXPECT_EQ(grid.MasterName(), "Form");
}

// Writing and reading back keeps the column order, widths and the edit
// controls' properties.
TEST_F(DataGridTest, ColumnsRoundTripThroughTheSubForm) {
  THldDataGrid& grid = Make(*KundeElement());
  grid.MoveColumn(2, 0);
  grid.SetColumnWidth(1, 77);
  auto element = std::make_unique<THldConnectionField>();
  grid.WriteProperties(*element);
  ASSERT_EQ(element->SubForm->GetPageCount(), 2);
  THldMaskPage& titles = *element->SubForm->GetPage(0);
  THldMaskPage& edits = *element->SubForm->GetPage(1);
  ASSERT_EQ(titles.GetElementCount(), 3);
  EXPECT_EQ(dynamic_cast<THldLabelElement&>(*titles.GetElement(0)).Caption, "Ort");
  EXPECT_EQ(dynamic_cast<THldMaskField&>(*edits.GetElement(0)).DataField, "Ort");
  EXPECT_EQ(dynamic_cast<THldMaskField&>(*edits.GetElement(2)).DataField, "Name");

  THldDataGrid& copy = Make(*element);
  EXPECT_EQ(copy.View().model()->headerData(0, Qt::Horizontal).toString(), "Ort");
  EXPECT_EQ(Shown(0, 1), "1");
}

// Broken structures and a grid without data source raise the texts meant
// for them.
TEST_F(DataGridTest, BadStructuresAndMissingSourceRaise) {
  THldDataGrid& grid = Make(*KundeElement(), false);
  auto onePage = KundeElement();
  onePage->SubForm->DeletePage(1);
  auto uneven = KundeElement();
  uneven->SubForm->GetPage(1)->AddElement(Input("Ort", "Extra"));
  for (THldConnectionField* element : {onePage.get(), uneven.get()})
    EXPECT_EQ(Raised([&] { grid.ReadProperties(*element); }), "Illegeal mask structure for data grid.");
  grid.SetDataSource(nullptr);
  EXPECT_EQ(Raised([&] { grid.RealizeColumns(); }),
            "Cannot realize column cofiguration before being connected to a datasource.");
}

// A pair whose edit element cannot edit a cell (a line) is kept as its
// elements, written back unchanged, without a view column; the others are
// realised.
TEST_F(DataGridTest, PairThatCannotBeAColumnIsKept) {
  std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
  columns.emplace_back(Title("Nummer", 50), Input("Nr", "EdNr"));
  auto line = std::make_unique<THldLineElement>();
  line->Name = "Strich";
  columns.emplace_back(Title("Linie", 40), std::move(line));
  columns.emplace_back(Title("Name", 150), Input("Name", "EdName"));
  THldDataGrid& grid = Make(*GridElement(std::move(columns)));
  ASSERT_EQ(grid.View().ColumnCount(), 2);
  EXPECT_EQ(grid.View().model()->headerData(1, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(Shown(0, 1), QString::fromUtf8("Bäckerei Huber"));

  THldConnectionField written;
  grid.WriteProperties(written);
  ASSERT_EQ(written.SubForm->GetPage(1)->GetElementCount(), 3);
  EXPECT_EQ(written.SubForm->GetPage(1)->GetElement(1)->ElementType, -9);
  EXPECT_EQ(written.SubForm->GetPage(1)->GetElement(1)->Name, "Strich");
  EXPECT_EQ(dynamic_cast<THldLabelElement&>(*written.SubForm->GetPage(0)->GetElement(1)).Caption, "Linie");
}

// MoveColumn moves only between configured columns: a source outside them
// moves nothing.
TEST_F(DataGridTest, MoveColumnChecksBothIndices) {
  THldDataGrid& grid = Make(*KundeElement());
  for (auto [from, to] : {std::pair{3, 0}, {-1, 0}, {0, 3}, {7, 1}}) {
    grid.MoveColumn(from, to);
    EXPECT_EQ(grid.View().Column(0).FieldName, "Nr");
    EXPECT_EQ(MaskControlOf(grid.DataGridColumns().GetColumn(0)->EditControl())->GetDataField(), "Nr");
  }
  grid.MoveColumn(0, 2);
  EXPECT_EQ(grid.View().Column(2).FieldName, "Nr");
  EXPECT_EQ(MaskControlOf(grid.DataGridColumns().GetColumn(2)->EditControl())->GetDataField(), "Nr");
  // Widths outside 0 to 32767 are ignored.
  grid.SetColumnWidth(0, 90);
  grid.SetColumnWidth(0, 40000);
  grid.SetColumnWidth(0, -5);
  EXPECT_EQ(grid.GetColumnWidth(0), 90);
}

// Widths and moves count configured columns, also past a column kept
// without a view column; the user's drag moves the configured column next
// to its new neighbour.
TEST_F(DataGridTest, ColumnIndicesCountConfiguredColumns) {
  std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
  auto line = std::make_unique<THldLineElement>();
  line->Name = "Strich";
  columns.emplace_back(Title("Linie", 40), std::move(line));
  columns.emplace_back(Title("Nummer", 50), Input("Nr", "EdNr"));
  columns.emplace_back(Title("Name", 150), Input("Name", "EdName"));
  columns.emplace_back(Title("Ort", 90), Input("Ort", "EdOrt"));
  THldDataGrid& grid = Make(*GridElement(std::move(columns)));
  ASSERT_EQ(grid.View().ColumnCount(), 3);
  auto configured = [&] {
    std::vector<std::string> fields;
    for (int32_t i = 0; i < grid.DataGridColumns().Count(); ++i) {
      TComponent* edit = grid.DataGridColumns().GetColumn(i)->EditControl();
      fields.push_back(edit ? MaskControlOf(edit)->GetDataField() : "-");
    }
    return fields;
  };
  auto shown = [&] {
    std::vector<std::string> fields;
    for (int32_t i = 0; i < grid.View().ColumnCount(); ++i) fields.push_back(grid.View().Column(i).FieldName);
    return fields;
  };
  using TFields = std::vector<std::string>;
  EXPECT_EQ(grid.GetColumnWidth(1), grid.View().ColumnWidth(0));
  EXPECT_EQ(grid.GetColumnWidth(3), grid.View().ColumnWidth(2));
  EXPECT_EQ(grid.GetColumnWidth(4), 120);
  const int32_t nameWidth = grid.View().ColumnWidth(1);
  grid.SetColumnWidth(3, 99);
  EXPECT_EQ(grid.View().ColumnWidth(2), 99);
  EXPECT_EQ(grid.View().ColumnWidth(1), nameWidth);
  grid.SetColumnWidth(0, 60);  // the kept column has no view column
  EXPECT_EQ(shown(), (TFields{"Nr", "Name", "Ort"}));

  grid.MoveColumn(3, 1);
  EXPECT_EQ(configured(), (TFields{"-", "Ort", "Nr", "Name"}));
  EXPECT_EQ(shown(), (TFields{"Ort", "Nr", "Name"}));
  grid.MoveColumn(0, 3);
  EXPECT_EQ(configured(), (TFields{"Ort", "Nr", "Name", "-"}));
  EXPECT_EQ(shown(), (TFields{"Ort", "Nr", "Name"}));
  EXPECT_EQ(grid.GetColumnWidth(0), 99);

  grid.View().horizontalHeader()->moveSection(0, 2);
  EXPECT_EQ(shown(), (TFields{"Nr", "Name", "Ort"}));
  EXPECT_EQ(configured(), (TFields{"Nr", "Name", "Ort", "-"}));
  grid.View().horizontalHeader()->moveSection(2, 0);
  EXPECT_EQ(configured(), (TFields{"Ort", "Nr", "Name", "-"}));
}

// Realising a formula column reopens the dataset: a typed value waiting in
// the record is stored first and the record stays current.  Realising again
// names the new field with the next number.
TEST_F(DataGridTest, FormulaColumnKeepsTheEditedRecord) {
  std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
  columns.emplace_back(Title("Name", 150), Input("Name", "EdName"));
  auto made = CreateMaskElement(-4);
  made->Name = "Summe";
  columns.emplace_back(Title("Formel", 80), std::move(made));
  THldDataGrid& grid = Make(*GridElement(std::move(columns)), false);
  FTable->First();
  FTable->Next();
  FTable->Next();
  FTable->Edit();
  FTable->FieldByName("Name")->SetAsString("Weber-Neu");
  grid.RealizeColumns();
  EXPECT_EQ(FTable->State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(FTable->Active());
  EXPECT_EQ(FTable->FieldByName("Nr")->AsInteger(), 3);
  EXPECT_EQ(StoredColumn("Name")[2], "Weber-Neu");
  ASSERT_EQ(grid.View().ColumnCount(), 2);
  EXPECT_EQ(grid.View().Column(1).FieldName, "Field_OrdersCalcLabel1");

  grid.RealizeColumns();
  EXPECT_EQ(grid.View().Column(1).FieldName, "Field_OrdersCalcLabel11");
  EXPECT_EQ(FTable->FieldByName("Nr")->AsInteger(), 3);
}

// Dragging a header moves the configured column and tells the window;
// resizing sets the title's width.
TEST_F(DataGridTest, UserMovesAndResizesColumns) {
  THldDataGrid& grid = Make(*KundeElement());
  int changed = 0;
  grid.OnColumnsChanged = [&](TObject*) { ++changed; };
  grid.View().horizontalHeader()->moveSection(0, 2);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(MaskControlOf(grid.DataGridColumns().GetColumn(2)->EditControl())->GetDataField(), "Nr");
  EXPECT_EQ(grid.DataGridColumns().GetColumn(2)->FormatControl()->Caption(), "Nummer");
  grid.View().horizontalHeader()->resizeSection(0, 133);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(grid.DataGridColumns().GetColumn(0)->FormatControl()->width(), 133);
}

// Tab in the last column leaves the grid forward, Shift+Tab in the first
// backward; Tab elsewhere moves a cell.
TEST_F(DataGridTest, TabAtTheEdgesRaisesFocusNext) {
  THldDataGrid& grid = Make(*KundeElement());
  std::vector<bool> raised;
  grid.OnFocusNext = [&](THldDataGrid*, bool Forward) { raised.push_back(Forward); };
  grid.View().setFocus();
  grid.View().SetFocusedColumn(0);
  auto key = [&](Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QWidget* target = grid.View().FocusedEditor() ? grid.View().FocusedEditor() : &grid.View();
    QTest::keyClick(target, Key, Modifiers);
  };
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(raised, std::vector<bool>{false});
  key(Qt::Key_Tab);
  EXPECT_EQ(grid.View().FocusedColumn(), 1);
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  EXPECT_EQ(raised, (std::vector<bool>{false, true}));
  EXPECT_EQ(grid.View().FocusedColumn(), 2);
}

// The popup menu: its captions, "Datensatz löschen" only with deleting
// allowed, marks toggled on two rows become the selection, and removing all
// marks asks first.
TEST_F(DataGridTest, PopupMarksAndSelectsRecords) {
  THldDataGrid& grid = Make(*KundeElement());
  TMenuItem& items = *grid.PopupMenu().Items();
  std::vector<std::string> captions;
  for (int32_t i = 0; i < items.Count(); ++i) captions.push_back(AnsiToUtf8(items.Items(i)->Caption()));
  EXPECT_EQ(captions, (std::vector<std::string>{"Rückgängig: Datensatz", "Datensatz löschen", "-", "Anfang der Tabelle",
                                                "Vorheriger Datensatz", "Nächster Datensatz", "Ende der Tabelle",
                                                "Vorherige Markierung", "Nächste Markierung", "-",
                                                "Markierung umschalten", "Alle Markierungen entfernen"}));
  for (bool allowed : {false, true}) {
    grid.SetAllowDelete(allowed);
    grid.PopupMenu().OnPopup(&grid.PopupMenu());
    EXPECT_EQ(items.Items(1)->Enabled(), allowed);
  }
  auto click = [&](const char* Caption) {
    for (int32_t i = 0; i < items.Count(); ++i)
      if (AnsiToUtf8(items.Items(i)->Caption()) == Caption) items.Items(i)->Click();
  };
  click("Anfang der Tabelle");
  click("Markierung umschalten");
  click("Nächster Datensatz");
  click("Nächster Datensatz");
  click("Nächster Datensatz");
  click("Markierung umschalten");
  click("Vorheriger Datensatz");
  EXPECT_EQ(FTable->FieldByName("Nr")->AsInteger(), 3);
  grid.SelectMarkedRecords();
  EXPECT_EQ(FTable->FieldByName("Nr")->AsInteger(), 3);
  std::vector<bool> selected;
  for (int row = 0; row < 5; ++row) selected.push_back(grid.View().IsRowSelected(row));
  EXPECT_EQ(selected, (std::vector<bool>{true, false, false, true, false}));
  // Shift+click does not extend the selection; moving keeps it.
  const QRect r = grid.View().visualRect(grid.View().model()->index(4, 0));
  QTest::mouseClick(grid.View().viewport(), Qt::LeftButton, Qt::ShiftModifier, r.center());
  EXPECT_EQ(grid.View().SelectedRecords().size(), 2u);
  click("Anfang der Tabelle");
  EXPECT_TRUE(grid.View().IsRowSelected(3));

  FBoxes.Answer(IDOK);
  click("Alle Markierungen entfernen");
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(KdbGetMarkCount(FTable->Cursor()), 0);
  grid.SelectMarkedRecords();
  EXPECT_TRUE(grid.View().SelectedRecords().empty());
  EXPECT_EQ(FTable->FieldByName("Nr")->AsInteger(), 1);
}

// Member calls: 0 and the controls' members, the data controller's, and
// nothing for others.
TEST_F(DataGridTest, MemberCallsReachControlAndController) {
  THldDataGrid& grid = Make(*KundeElement());
  FTable->Last();
  EXPECT_EQ(ReadMember(grid, 0, true).Status, 0);
  WriteMember(grid, 5, 321);
  EXPECT_EQ(ReadMember(grid, 5, false).Number, 321);
  EXPECT_EQ(ReadMember(grid, 1208, false).Status, 0);
  EXPECT_EQ(FTable->FieldByName("Nr")->AsInteger(), 1);
  TMemberResult other;
  other.Status = 77;
  TUserStackBuilder stack;
  stack.PushEmpty();
  stack.PushInt64(1);
  grid.EasyMemberCall(EasyOpRead, 1500, other.Status, stack.Entries(), 0);
  EXPECT_EQ(other.Status, 77);
}

// The language class "DataGrid" numbers the data controller's members after
// those of "Control".
TEST(DataGridLanguage, ClassCarriesTheControllerMembers) {
  const THldControlLanguageClass grid = THldDataGrid::LanguageClass();
  EXPECT_EQ(grid.Parent, "Control");
  ASSERT_EQ(grid.Members.size(), 28u);
  struct Case {
    uint16_t Place;
    uint16_t Number;
  };
  for (const Case& c : {Case{1, 1}, {7, 7}, {8, 1201}, {15, 1208}, {28, 1221}, {0, 0}}) {
    SCOPED_TRACE(c.Place);
    EXPECT_EQ(ControlMemberNumber("DataGrid", c.Place), c.Number);
  }
}

// Inspector answers: frame type texts, the master "Formular" stored as
// "Form", a table name in other letter case changes nothing.
TEST_F(DataGridTest, InspectorAnswers) {
  THldDataGrid& grid = Make(*KundeElement());
  struct Case {
    std::string Set;
    std::string Shown;
  };
  for (const Case& c : {Case{"Flach", "Flach"}, {"UltraFlach", "UltraFlach"}, {"Standard", "Standard"}, {"x", "Standard"}}) {
    EXPECT_TRUE(grid.SetPropertyValue("FrameType", c.Set));
    std::string shown;
    grid.GetDisplayValue("FrameType", shown);
    EXPECT_EQ(shown, c.Shown);
  }
  EXPECT_EQ(grid.GetValueList("FrameType")->Strings(), (std::vector<std::string>{"Standard", "Flach", "UltraFlach"}));
  grid.SetMasterName("Other");
  grid.SetPropertyValue("MasterName", "Formular");
  EXPECT_EQ(grid.MasterName(), "Form");
  std::string master;
  grid.GetDisplayValue("MasterName", master);
  EXPECT_EQ(master, "Formular");
  EXPECT_TRUE(grid.IsPropertyReadOnly("Sorting"));
  EXPECT_TRUE(grid.IsPropertyVisible("AllowDelete"));

  int changed = 0;
  grid.OnTableNameChanged = [&](TObject*) { ++changed; };
  grid.SetTableName("Kunde");
  grid.SetPropertyValue("TableName", "KUNDE");
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(grid.DataGridColumns().Count(), 3);
  grid.SetPropertyValue("TableName", "Auftrag");
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(grid.DataGridColumns().Count(), 0);
}

// A cell shows what the column's control would show: a combo box over a
// Boolean column its list's text, a radio group its button's caption, a
// check box its box.
TEST_F(DataGridTest, CellsShowTheTextsOfTheirControls) {
  MakeTable("Werte",
            {{"Nr", ctLongInt, 0, KdbColNullable},
             {"Eilig", ctBoolean, 0, KdbColNullable},
             {"Ort", ctString, 10, KdbColNullable}});
  auto table = NewTable("Werte");
  table->Open();
  for (auto [nr, rush, place] : {std::tuple{1, true, "HH"}, {2, false, "M"}}) {
    table->Append();
    table->FieldByName("Nr")->SetAsInteger(nr);
    table->FieldByName("Eilig")->SetAsBoolean(rush);
    table->FieldByName("Ort")->SetAsString(place);
    table->Post();
  }
  table->First();
  std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
  columns.emplace_back(Title("Nr", 40), Input("Nr", "EdNr"));
  auto combo = std::make_unique<THldSelectionField>();
  combo->DataField = "Eilig";
  columns.emplace_back(Title("Eilig", 60), std::move(combo));
  auto group = std::make_unique<THldSelectionField>();
  group->Style = 4;
  group->DataField = "Ort";
  group->Values = {"HH", "M"};
  group->ValueList = Utf8ToAnsi("Hamburg\r\nMünchen");
  columns.emplace_back(Title("Ort", 90), std::move(group));
  auto box = std::make_unique<THldYesNoField>();
  box->DataField = "Eilig";
  columns.emplace_back(Title("Eilig", 40), std::move(box));
  FSource.SetDataSet(table.get());
  THldDataGrid& grid = Make(*GridElement(std::move(columns)));
  ASSERT_EQ(grid.View().ColumnCount(), 4);
  const std::vector<std::vector<QString>> expected = {{"1", "Ja", "Hamburg", ""},
                                                      {"2", "Nein", QString::fromUtf8("München"), ""}};
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(Shown(row, column), expected[row][column]) << row << "," << column;
  // A check box column shows its box, ticked for True.
  QAbstractItemModel* model = grid.View().model();
  EXPECT_EQ(model->data(model->index(0, 3), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model->data(model->index(1, 3), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  FGrid.reset();
  FSource.SetDataSet(FTable.get());
}

// A memo column shows "(MEMO)" over a filled memo and "(Memo)" over an
// empty one; its cell editor is the memo button, which finds the grid's
// data source.
TEST_F(DataGridTest, MemoColumnShowsMemoTexts) {
  const bool standIn = !IsMaskControlClassRegistered("THldMemoGridButton");
  if (standIn)
    RegisterMaskControlClass("THldMemoGridButton",
                             [](const THldControlCreateArgs& Args) { return new TMemoGridButtonStandIn(Args.Owner); });
  MakeTable("Notizen", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Notiz", ctMemo, 0, KdbColNullable}},
            {{{"Nr", "1"}, {"Notiz", "Liefert montags."}}, {{"Nr", "2"}}});
  auto table = NewTable("Notizen");
  table->Open();
  std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
  columns.emplace_back(Title("Nr", 40), Input("Nr", "EdNr"));
  auto memo = std::make_unique<THldMemoField>();
  memo->DataField = "Notiz";
  columns.emplace_back(Title("Notiz", 80), std::move(memo));
  FSource.SetDataSet(table.get());
  THldDataGrid& grid = Make(*GridElement(std::move(columns)));
  ASSERT_EQ(grid.View().ColumnCount(), 2);
  EXPECT_EQ(Shown(0, 1), "(MEMO)");
  EXPECT_EQ(Shown(1, 1), "(Memo)");
  grid.View().SetFocusedColumn(1);
  QWidget* editor = grid.View().FocusedEditor();
  ASSERT_NE(editor, nullptr);
  IHldMaskControl* button = MaskControlOf(ComponentOf(editor));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetElementType(), "MemoGridButton");
  EXPECT_EQ(GetControlDataSource(ComponentOf(editor)), &FSource);
  FGrid.reset();
  FSource.SetDataSet(FTable.get());
  if (standIn) UnregisterMaskControlClass("THldMemoGridButton");
}

// The selection stands for the marks: a plain click only moves the focus,
// a click with Shift selects nothing, a click with Ctrl toggles the row.
TEST_F(DataGridTest, ClicksKeepTheMarkedSelection) {
  THldDataGrid& grid = Make(*KundeElement());
  int32_t numbers[] = {1, 4};
  ASSERT_EQ(KdbMarkRecords(FTable->Cursor(), numbers, 2), 0);
  grid.SelectMarkedRecords();
  using TRecords = std::set<int64_t>;
  ASSERT_EQ(grid.View().SelectedRecords(), (TRecords{1, 4}));
  auto click = [&](int Row, Qt::KeyboardModifiers Modifiers) {
    const QRect r = grid.View().visualRect(grid.View().model()->index(Row, 1));
    QTest::mouseClick(grid.View().viewport(), Qt::LeftButton, Modifiers, r.center());
  };
  click(2, Qt::NoModifier);
  EXPECT_EQ(FTable->FieldByName("Nr")->AsInteger(), 3);
  EXPECT_EQ(grid.View().SelectedRecords(), (TRecords{1, 4}));
  click(1, Qt::ShiftModifier);
  EXPECT_EQ(grid.View().SelectedRecords(), (TRecords{1, 4}));
  click(2, Qt::ControlModifier);
  EXPECT_EQ(grid.View().SelectedRecords(), (TRecords{1, 3, 4}));
}

// A lookup column's cell editor looks up through the handler the window
// gave the column's control, for the cell's own editor.
TEST_F(DataGridTest, LookupCellEditorRunsTheColumnsLookupHandler) {
  std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
  columns.emplace_back(Title("Nummer", 50), Input("Nr", "EdNr"));
  auto lookup = std::make_unique<THldInputField>();
  lookup->DataField = "Ort";
  lookup->Name = "EdOrt";
  lookup->SetLookupTable("Kunde");
  columns.emplace_back(Title("Ort", 90), std::move(lookup));
  THldDataGrid& grid = Make(*GridElement(std::move(columns)));
  ASSERT_EQ(grid.View().ColumnCount(), 2);
  auto* configured = dynamic_cast<THldLookupTableEdit*>(grid.DataGridColumns().GetColumn(1)->EditControl());
  ASSERT_NE(configured, nullptr);
  std::vector<THldLookupTableEdit*> looked;
  configured->OnLookup = [&](THldLookupTableEdit& Edit) { looked.push_back(&Edit); };
  grid.View().SetFocusedColumn(1);
  auto* editor = dynamic_cast<THldLookupTableEdit*>(ComponentOf(grid.View().FocusedEditor()));
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor, configured);
  ASSERT_NE(editor->EllipsisButton(), nullptr);
  QTest::mouseClick(editor->EllipsisButton(), Qt::LeftButton);
  ASSERT_EQ(looked.size(), 1u);
  EXPECT_EQ(looked[0], editor);
}

// The start-up publishes the grid's properties after the control's, with
// the relation edit's and the window's, for the object inspector.
TEST_F(DataGridTest, StartUpPublishesTheGridsProperties) {
  for (const char* name : {"THldDataGrid", "THldDBRelationEdit", "THldEdit", "THldDataWindow"})
    EXPECT_NE(TTypeRegistry::Instance().Find(name), nullptr) << name;
  THldDataGrid& grid = Make(*KundeElement());
  std::vector<std::string> names;
  for (const TPropertyInfo* property : PublishedProperties(grid)) names.push_back(property->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Left", "Top", "Width", "Height", "AllowAppend", "AllowDelete",
                                             "AllowEdit", "AllowFormat", "AllowScrolling", "Color",
                                             "DataGridColumns", "ElementType", "FontNo", "FrameType", "MasterName",
                                             "OnDblClickAction", "ShowHeader", "ShowIndicator", "Sorting",
                                             "TableName", "HldName"}));
  EXPECT_EQ(GetPropertyText(grid, "ElementType"), "DataGrid");
  EXPECT_EQ(GetPropertyText(grid, "MasterName"), "Form");
  SetPropertyText(grid, "AllowDelete", "False");
  EXPECT_FALSE(grid.AllowDelete());
  SetPropertyText(grid, "FrameType", "ftFlat");
  EXPECT_EQ(grid.GetFrameType(), THldFrameType::ftFlat);
  EXPECT_THROW(SetPropertyText(grid, "ElementType", "Edit"), EConvertError);
  // The relation edit publishes its lookup settings.
  auto* relation = new THldDBRelationEdit(&grid);
  SetPropertyText(*relation, "LookupIndexName", "NachName");
  EXPECT_EQ(relation->LookupIndexName(), "NachName");
  EXPECT_NE(FindPublishedProperty(*relation, "LookupTable"), nullptr);
  EXPECT_TRUE(FindPublishedProperty(*relation, "LookupTable")->ReadOnly());
}

// A user types a row with Tab between the values, the keys reaching the
// part of the cell's editor that holds the focus (its line editor): Tab,
// Shift+Tab and Enter move exactly one cell, also out of a date column,
// and leave the grid at its edges; each value lands in its own column.
TEST_F(DataGridTest, KeysInsideACellEditorMoveOneCell) {
  MakeTable("Termine",
            {{"Nr", ctLongInt, 0, KdbColNullable},
             {"Name", ctString, 30, KdbColNullable},
             {"Ort", ctString, 30, KdbColNullable},
             {"Datum", ctDate, 0, KdbColNullable}},
            {{{"Nr", "1"}, {"Name", "Alt"}, {"Ort", "Kiel"}, {"Datum", "01.02.2024"}},
             {{"Nr", "2"}, {"Name", "Zwei"}, {"Ort", "Ulm"}, {"Datum", "02.02.2024"}}});
  auto table = NewTable("Termine");
  table->Open();
  std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
  columns.emplace_back(Title("Nr", 40), Input("Nr", "EdNr"));
  columns.emplace_back(Title("Name", 90), Input("Name", "EdName"));
  columns.emplace_back(Title("Ort", 90), Input("Ort", "EdOrt"));
  auto date = std::make_unique<THldDateTimePickerField>();
  date->DataField = "Datum";
  columns.emplace_back(Title("Datum", 90), std::move(date));
  FSource.SetDataSet(table.get());
  THldDataGrid& grid = Make(*GridElement(std::move(columns)));
  std::vector<bool> left;
  grid.OnFocusNext = [&](THldDataGrid*, bool Forward) { left.push_back(Forward); };
  grid.View().setFocus();
  grid.View().SetFocusedColumn(0);
  struct TStep {
    const char* Typed;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int32_t Column;
  };
  const TStep steps[] = {
      {"7", Qt::Key_Tab, Qt::NoModifier, 1},          {"Neu", Qt::Key_Tab, Qt::NoModifier, 2},
      {"Bonn", Qt::Key_Tab, Qt::NoModifier, 3},       {"", Qt::Key_Backtab, Qt::ShiftModifier, 2},
      {"", Qt::Key_Tab, Qt::NoModifier, 3},           {"", Qt::Key_Tab, Qt::ShiftModifier, 2},
      {"", Qt::Key_Backtab, Qt::ShiftModifier, 1},    {"", Qt::Key_Return, Qt::NoModifier, 2},
      {"", Qt::Key_Backtab, Qt::ShiftModifier, 1},    {"", Qt::Key_Backtab, Qt::ShiftModifier, 0},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::to_string(step.Column) + " " + step.Typed);
    // The user clicks into the cell: its editor takes the focus, which
    // goes on to its line editor.
    QWidget* editor = grid.View().FocusedEditor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus(Qt::MouseFocusReason);
    QWidget* inner = QApplication::focusWidget();
    ASSERT_TRUE(inner == editor || editor->isAncestorOf(inner));
    if (*step.Typed != '\0') {
      QTest::keyClick(inner, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(inner, step.Typed);
    }
    QTest::keyClick(QApplication::focusWidget(), step.Key, step.Modifiers);
    EXPECT_EQ(grid.View().FocusedColumn(), step.Column);
    EXPECT_EQ(grid.View().FocusedRow(), 0);
  }
  EXPECT_EQ(left, std::vector<bool>{});
  // At the edges the keys leave the grid.
  grid.View().FocusedEditor()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  grid.View().SetFocusedColumn(3);
  grid.View().FocusedEditor()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(left, (std::vector<bool>{false, true}));
  table->Post();
  EXPECT_EQ(StoredColumn("Nr", "Termine"), (std::vector<std::string>{"7", "2"}));
  EXPECT_EQ(StoredColumn("Name", "Termine"), (std::vector<std::string>{"Neu", "Zwei"}));
  EXPECT_EQ(StoredColumn("Ort", "Termine"), (std::vector<std::string>{"Bonn", "Ulm"}));
  FGrid.reset();
  FSource.SetDataSet(FTable.get());
}

// A user pages through a few thousand records and jumps to both ends, the
// same walk again and again: the heap stays where the first walk left it,
// for the grid keeps only the rows shown.
TEST_F(DataGridTest, WalksWithJumpsKeepTheHeap) {
  constexpr int32_t Records = 3000;
  std::vector<TDataSetRow> rows;
  rows.reserve(Records);
  for (int32_t r = 1; r <= Records; ++r) rows.push_back({{"Nr", std::to_string(r)}, {"Name", "Kunde " + std::to_string(r)}});
  MakeTable("Viele", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 30, KdbColNullable}}, rows,
            {{true, "Nr", "Nr"}});
  auto table = NewTable("Viele");
  table->Open();
  std::vector<std::pair<std::unique_ptr<THldMaskElement>, std::unique_ptr<THldMaskElement>>> columns;
  columns.emplace_back(Title("Nr", 50), Input("Nr", "EdNr"));
  columns.emplace_back(Title("Name", 150), Input("Name", "EdName"));
  FSource.SetDataSet(table.get());
  THldDataGrid& grid = Make(*GridElement(std::move(columns)));
  THldGridDBTableView& view = grid.View();
  view.setFocus();
  auto key = [&view](Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
    QTest::keyClick(&view, Key, Modifiers);
    // As the event loop does between two keys: the posted events, then
    // the closed cell editors.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view.viewport()->repaint();
  };
  auto walk = [&] {
    for (int32_t i = 0; i < 100; ++i) key(Qt::Key_PageDown, Qt::NoModifier);
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Home, Qt::ControlModifier);
    for (int32_t i = 0; i < 20; ++i) key(Qt::Key_PageDown, Qt::NoModifier);
  };
  walk();
  EXPECT_GT(view.FocusedRow(), 20);
  const size_t first = HeapInUse();
  for (int32_t i = 0; i < 6; ++i) walk();
  const size_t last = HeapInUse();
  // One walk's rows and editors need a few KB; the rest is the fixture's
  // clock, which records every pause of the engine's unlock thread.
  EXPECT_LT(last, first + 64 * 1024) << "first " << first << ", last " << last;
  FGrid.reset();
  FSource.SetDataSet(FTable.get());
}
