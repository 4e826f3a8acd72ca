// The data model window on the sample's customers and orders, as a user
// works with it: the boxes and their places, the selection drawn in the
// title bars, the table actions and their hooks, the links handed to the
// session and the repair with the wait dialog's progress.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableComponent.h"
#include "app/designers/HldDataModelFrm.h"
#include "app/designers/HldTableLinkDlg.h"
#include "app/designers/HldTablePropertiesFrm.h"
#include "app/designers/KdbIndexManagerFrm.h"
#include "app/designers/tests/support/SampleTablesFixture.h"
#include "app/forms/HldTableColumns.h"
#include "app/forms/HldWaitDialogApi.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// Records what the wait dialog was asked to show.
class TRecordedWaitDialog : public IHldWaitDialog {
public:
  TRecordedWaitDialog() : FPrevious(SetWaitDialog(this)) {}
  ~TRecordedWaitDialog() override { SetWaitDialog(FPrevious); }
  void Show(const std::string& Text, int32_t Percent) override {
    Texts.push_back(Text);
    Percents.push_back(Percent);
    FVisible = true;
  }
  void Close() override {
    FVisible = false;
    ++Closed;
  }
  bool Visible() const override { return FVisible; }

  std::vector<std::string> Texts;
  std::vector<int32_t> Percents;
  int32_t Closed = 0;

private:
  IHldWaitDialog* FPrevious;
  bool FVisible = false;
};

std::string ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two small tables beside the sample's make four boxes.
class DataModelWindowTest : public SampleTablesTest {
protected:
  void SetUp() override {
    SampleTablesTest::SetUp();
    Tables = {&Customers, &Orders};
    Window.SetDatabase(&Database);
    Window.SetTables(&Tables);
    Window.SetHooks(RecordingHooks());
    Window.resize(1000, 600);
  }
  void TearDown() override {
    Window.Hide();
    for (auto& table : Extra) table->Close();
    SampleTablesTest::TearDown();
  }

  THldDataModelHooks RecordingHooks() {
    THldDataModelHooks hooks;
    hooks.EditStructure = [this](const std::string& Name) { Calls.push_back("edit " + Name); };
    hooks.ViewStructure = [this](const std::string& Name) { Calls.push_back("view " + Name); };
    hooks.RenameTable = [this](const std::string& Name) { Calls.push_back("rename " + Name); };
    hooks.FulltextIndex = [this](const std::string& Name) { Calls.push_back("fulltext " + Name); };
    hooks.LinksChanged = [this](const std::string& Text) { Calls.push_back("links " + Text); };
    return hooks;
  }

  // Two more tables of one column each, listed after the sample's.
  void AddTwoTables() {
    for (const char* name : {"Dritte", "Vierte"}) {
      auto table = std::make_unique<KdbDataSet::TKdbTable>();
      table->SetDatabaseName("Muster");
      table->SetTableName(name);
      if (!table->Exists()) {
        table->FieldDefsKdb().AddFieldDef("Nr", KdbDataSet::dtInteger, 0, false);
        table->CreateTable();
      }
      table->Open();
      Tables.push_back(table.get());
      Extra.push_back(std::move(table));
    }
  }

  // The colour in the middle of a box's title bar, as it is drawn.
  static QRgb TitleColour(TTableElementsFrm& Box) {
    QWidget* title = Box.findChild<QWidget*>("TitleBar");
    return title->grab().toImage().pixel(title->width() / 2, 1);
  }

  TScriptedMessageBoxes Boxes;
  std::vector<std::unique_ptr<KdbDataSet::TKdbTable>> Extra;
  std::vector<KdbDataSet::TKdbTable*> Tables;
  std::vector<std::string> Calls;
  TDataModelFrm Window{nullptr};
};

TEST_F(DataModelWindowTest, ShowsABoxPerTableWithItsColumnsAndSelectsTheLast) {
  Window.Show();
  ASSERT_EQ(Window.Boxes().size(), 2u);
  TTableElementsFrm& customers = *Window.Boxes()[0];
  TTableElementsFrm& orders = *Window.Boxes()[1];
  EXPECT_EQ(customers.Caption(), "KUNDE");
  EXPECT_EQ(orders.Caption(), "AUFTRAG");
  EXPECT_EQ(customers.pos(), QPoint(5, 5));
  EXPECT_EQ(orders.pos(), QPoint(279, 5));
  EXPECT_EQ(orders.ListView->width(), 244);
  EXPECT_EQ(orders.height(), 220);
  KdbDataSet::TKdbFieldDefs& defs = Orders.FieldDefsKdb();
  ASSERT_EQ(orders.ListView->topLevelItemCount(), defs.Count());
  for (int32_t i = 0; i < defs.Count(); ++i) {
    QTreeWidgetItem* row = orders.ListView->topLevelItem(i);
    EXPECT_EQ(QStringToAnsi(row->text(0)), defs.Items(i)->Name());
    EXPECT_EQ(QStringToAnsi(row->text(1)), ColumnTypeDescription(i + 1, *defs.Items(i)));
  }

  // The last box is selected, its title drawn active and the other's not.
  EXPECT_EQ(Window.Selected(), &orders);
  const QRgb active = TitleColour(orders);
  const QRgb inactive = TitleColour(customers);
  EXPECT_EQ(active, orders.palette().color(QPalette::Active, QPalette::Highlight).rgb());
  EXPECT_NE(active, inactive);
  QTest::mouseClick(customers.ListView->viewport(), Qt::LeftButton, {}, QPoint(20, 30));
  EXPECT_EQ(Window.Selected(), &customers);
  EXPECT_EQ(TitleColour(customers), active);
  EXPECT_EQ(TitleColour(orders), inactive);

  // Only showing the structure goes without a selected box.
  for (const char* name : {"ActEditStructure", "ActIndexes", "ActFulltext", "ActRepair", "ActRename", "ActLinks"})
    EXPECT_TRUE(Window.ActionByName(name)->Enabled()) << name;
  Window.SelectBox(nullptr);
  EXPECT_TRUE(Window.ActionByName("ActViewStructure")->Enabled());
  for (const char* name : {"ActEditStructure", "ActIndexes", "ActFulltext", "ActRepair", "ActRename", "ActLinks"})
    EXPECT_FALSE(Window.ActionByName(name)->Enabled()) << name;
}

TEST_F(DataModelWindowTest, BoxesFillRowsAsWideAsTheWindowAndTheWheelScrollsForty) {
  AddTwoTables();
  struct Case {
    int Width;
    std::vector<QPoint> Places;
  };
  const Case cases[] = {
      {1000, {{5, 5}, {279, 5}, {553, 5}, {5, 230}}},
      {827, {{5, 5}, {279, 5}, {553, 5}, {5, 230}}},
      {826, {{5, 5}, {279, 5}, {5, 230}, {279, 230}}},
      {300, {{5, 5}, {5, 230}, {5, 455}, {5, 680}}},
  };
  Window.Show();
  for (const Case& c : cases) {
    Window.resize(c.Width, 300);
    Window.ActionByName("ActArrange")->Execute();
    ASSERT_EQ(Window.Boxes().size(), c.Places.size());
    for (size_t i = 0; i < c.Places.size(); ++i) EXPECT_EQ(Window.Boxes()[i]->pos(), c.Places[i]) << c.Width << " " << i;
  }
  QScrollBar* bar = Window.ScrollBox()->verticalScrollBar();
  QWidget* viewport = Window.ScrollBox()->viewport();
  const auto turn = [&](int Delta) {
    QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, Delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  };
  ASSERT_EQ(bar->value(), 0);
  turn(-120);
  EXPECT_EQ(bar->value(), 40);
  turn(-120);
  EXPECT_EQ(bar->value(), 80);
  turn(120);
  EXPECT_EQ(bar->value(), 40);
  Window.ActionByName("ActArrange")->Execute();
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(DataModelWindowTest, AListWithoutATableLosesItsBoxAndTheLastIsSelectedAgain) {
  Window.Show();
  ASSERT_EQ(Window.Selected(), Window.FindBox("AUFTRAG"));
  Tables = {&Orders};
  Window.UpdateTables();
  ASSERT_EQ(Window.Boxes().size(), 1u);
  EXPECT_EQ(Window.Boxes()[0]->Caption(), "AUFTRAG");
  EXPECT_EQ(Window.Selected(), Window.Boxes()[0]);
  Tables = {&Orders, &Customers};
  Window.UpdateTables();
  EXPECT_EQ(Window.FindBox("kunde")->pos(), QPoint(279, 5));
  // The selected orders stay selected.
  EXPECT_EQ(Window.Selected(), Window.FindBox("AUFTRAG"));
  Tables.erase(Tables.begin());
  Window.UpdateTables();
  EXPECT_EQ(Window.Selected(), Window.FindBox("KUNDE"));
  EXPECT_EQ(Window.FindBox("KUNDE")->pos(), QPoint(5, 5));
}

TEST_F(DataModelWindowTest, TheTableActionsAskTheHostWithTheSelectedTable) {
  Window.Show();
  Window.SelectBox(Window.FindBox("KUNDE"));
  for (const char* name : {"ActViewStructure", "ActEditStructure", "ActFulltext", "ActRename"})
    Window.ActionByName(name)->Execute();
  QTest::mouseDClick(Window.FindBox("AUFTRAG")->ListView->viewport(), Qt::LeftButton, {}, QPoint(20, 30));
  EXPECT_EQ(Calls, (std::vector<std::string>{"view KUNDE", "edit KUNDE", "fulltext KUNDE", "rename KUNDE",
                                             "edit AUFTRAG"}));
  // The pop-up holds the table items.
  std::vector<std::string> popup;
  for (int32_t i = 0; i < Window.PopupMenu().Items()->Count(); ++i)
    popup.push_back(AnsiToUtf8(Window.PopupMenu().Items()->Items(i)->Caption()));
  EXPECT_EQ(popup, (std::vector<std::string>{"Tabellenstruktur anzeigen...", "&Tabellenstruktur bearbeiten...",
                                             "&Indexe ...", "&Volltext-Index erstellen...", "-", "&Reparieren...",
                                             "&Umbenennen...", "-", "Verkn&üpfungen..."}));

  // The index manager opens on the selected table.
  TIndexManagerFrm* manager = nullptr;
  Window.RunModal = [&](TForm& Dialog) {
    manager = dynamic_cast<TIndexManagerFrm*>(&Dialog);
    return mrCancel;
  };
  Window.ActionByName("ActIndexes")->Execute();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->Table(), Window.FindBox("AUFTRAG")->Table());
  EXPECT_GE(manager->RowOf("Nr"), 0);
}

TEST_F(DataModelWindowTest, ARenamedTableShowsItsNewNameAndAChangedOneItsColumns) {
  AddTwoTables();
  KdbDataSet::TKdbTable& third = *Extra[0];
  const auto rename = [&](const std::string& Name) {
    third.Close();
    third.RenameTable(Name);
    third.SetTableName(Name);
    third.Open();
  };
  THldDataModelHooks hooks;
  hooks.RenameTable = [&](const std::string&) { rename("Umbenannt"); };
  Window.SetHooks(hooks);
  Window.Show();
  TTableElementsFrm* box = Window.FindBox("DRITTE");
  ASSERT_NE(box, nullptr);
  Window.SelectBox(box);
  Window.RenameTable();
  EXPECT_EQ(box->Caption(), "UMBENANNT");
  EXPECT_EQ(Window.FindBox("umbenannt"), box);
  // A column more, refreshed by name.
  third.FieldDefsKdb().AddFieldDef("Zusatz", KdbDataSet::dtString, 20, false);
  third.AlterTable();
  Window.RefreshTable("umbenannt");
  ASSERT_EQ(box->ListView->topLevelItemCount(), 2);
  EXPECT_EQ(box->ListView->topLevelItem(1)->text(0).toStdString(), "Zusatz");
  rename("Dritte");
}

TEST_F(DataModelWindowTest, LinksMadeInTheDialogGoToTheSessionAndTheHostOnce) {
  Window.Show();
  Window.RunModal = [](TForm& Form) {
    auto& dialog = dynamic_cast<THldTableLinkDialog&>(Form);
    EXPECT_EQ(AnsiToUtf8(dialog.Caption()), "Tabellen verknüpfen");
    dialog.Prepare();
    AddOrdersToCustomersLink(dialog);
    EXPECT_EQ(dialog.Links(), (std::vector<std::string>{"$Auftrag[KundeNr]=$Kunde[Nr]"}));
    dialog.OKButton->click();
    return dialog.ModalResult();
  };
  Window.EditLinks();
  EXPECT_EQ(Calls, (std::vector<std::string>{"links $Auftrag[KundeNr]=$Kunde[Nr]"}));
  char16_t links[256] = {};
  KdbGetTableLinks(Database.SessionHandle(), links, 255);
  EXPECT_EQ(std::u16string(links), u"$Auftrag[KundeNr]=$Kunde[Nr]");
  // Cancelled, the host hears nothing.
  Window.RunModal = [](TForm&) { return mrCancel; };
  Window.EditLinks();
  EXPECT_EQ(Calls.size(), 1u);
  KdbSetTableLinks(Database.SessionHandle(), u"");
}

TEST_F(DataModelWindowTest, RepairAsksFirstAndRebuildsTheTableWithTheWaitDialogsProgress) {
  TRecordedWaitDialog wait;
  Window.Show();
  Window.SelectBox(Window.FindBox("KUNDE"));
  const std::filesystem::path folder = Sample + "/Daten";
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().stem() == "Kunde") before[entry.path().filename()] = ReadFile(entry.path());
  ASSERT_FALSE(before.empty());

  Boxes.Answer(IDCANCEL);
  Window.ActionByName("ActRepair")->Execute();
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Caption), "Bestätigen");
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[0].Text),
            "Die Tabelle KUNDE wird neu aufgebaut. Dieser Vorgang kann je nach Größe der Tabelle mehrere "
            "Minuten dauern.");
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(folder / name), bytes) << name;
  EXPECT_TRUE(wait.Percents.empty());

  const int32_t records = Customers.RecordCount();
  const int32_t columns = Customers.FieldDefsKdb().Count();
  Boxes.Answer(IDOK);
  Window.ActionByName("ActRepair")->Execute();
  EXPECT_EQ(Boxes.Boxes().size(), 2u) << ::testing::PrintToString(Boxes.Shown());
  ASSERT_FALSE(wait.Percents.empty());
  EXPECT_TRUE(std::is_sorted(wait.Percents.begin(), wait.Percents.end()));
  EXPECT_EQ(wait.Percents.back(), 100);
  EXPECT_EQ(wait.Closed, 1);
  EXPECT_FALSE(wait.Visible());
  EXPECT_TRUE(Customers.Active());
  EXPECT_EQ(Customers.RecordCount(), records);
  EXPECT_EQ(Customers.FieldDefsKdb().Count(), columns);
  EXPECT_FALSE(Customers.OnProgress);
}

TEST_F(DataModelWindowTest, ARepairKeepsTheRecordsOfATableWithARelationColumn) {
  TRecordedWaitDialog wait;
  Window.Show();
  Window.SelectBox(Window.FindBox("AUFTRAG"));
  const int32_t records = Orders.RecordCount();
  Boxes.Answer(IDOK);
  Window.ActionByName("ActRepair")->Execute();
  EXPECT_EQ(Boxes.Boxes().size(), 1u) << ::testing::PrintToString(Boxes.Shown());
  ASSERT_FALSE(wait.Percents.empty());
  EXPECT_EQ(wait.Percents.back(), 100);
  EXPECT_TRUE(Orders.Active());
  EXPECT_EQ(Orders.RecordCount(), records);
}

TEST_F(DataModelWindowTest, ARefusedRepairShowsTheEnginesMessageAndKeepsTheTableOpen) {
  // Another session holds the orders open: the engine refuses to rebuild
  // them, the refusal is shown and the wait dialog closed.
  KdbDataSet::TKdbDatabase other;
  other.SetDatabaseName("Andere");
  other.SetLocation(Sample + "/Daten");
  other.Open();
  KdbDataSet::TKdbTable held;
  held.SetDatabaseName("Andere");
  held.SetTableName("Auftrag");
  held.Open();
  TRecordedWaitDialog wait;
  Window.Show();
  Window.SelectBox(Window.FindBox("AUFTRAG"));
  const int32_t records = Orders.RecordCount();
  Boxes.Answer(IDOK);
  Boxes.Answer(IDOK);
  Window.ActionByName("ActRepair")->Execute();
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_EQ(WideToUtf8(Boxes.Boxes()[1].Caption), "Fehler");
  EXPECT_EQ(Boxes.Boxes()[1].Icon, TMsgIcon::Error);
  EXPECT_EQ(wait.Closed, 1);
  EXPECT_TRUE(Orders.Active());
  EXPECT_EQ(Orders.RecordCount(), records);
  EXPECT_FALSE(Orders.OnProgress);
  held.Close();
  other.Close();
}

}  // namespace
