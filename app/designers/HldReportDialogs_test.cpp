#include "app/designers/HldReportDialogs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldDataRoutines.h"
#include "platform/os/Registry.h"

namespace {

// The registry of a temporary home while it lives.
class TTemporaryRegistry {
public:
  TTemporaryRegistry() : FOld(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", FHome.path().toUtf8()); }
  ~TTemporaryRegistry() {
    if (FOld.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", FOld);
  }

private:
  QTemporaryDir FHome;
  QByteArray FOld;
};

// Puts a runner in place for one test and the modal one back after it.
class TScriptedRunner {
public:
  explicit TScriptedRunner(THldReportDialogRunner Runner) : FOld(ReportDialogRunner()) {
    ReportDialogRunner() = std::move(Runner);
  }
  ~TScriptedRunner() { ReportDialogRunner() = FOld; }

private:
  THldReportDialogRunner FOld;
};

TEST(ReportDesignerSettings, AreWrittenAsIntegersUnderTheDesignersKey) {
  TTemporaryRegistry home;
  {
    // A value written earlier as text is replaced.
    TRegistry registry;
    registry.OpenKey(ReportDesignerSettingsKey, true);
    registry.WriteString("BandTitles", "False");
  }
  EXPECT_TRUE(RegisterReportDesignerSettings());
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\Software\\Corvane\\KestrelDB Studio 4\\ReportDesigner\\Form\\TcvReportDesigner",
                               false));
  const std::pair<const char*, int32_t> expected[] = {{"GrayButtons", 0},   {"EditAfterInsert", 0},
                                                      {"PagePosition", 3},  {"BandTitles", 1},
                                                      {"LocalizedPropNames", 0}, {"DisableUndo", 0}};
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(registry.ReadInteger(name), value) << name;
    EXPECT_EQ(registry.ReadString(name), std::to_string(value)) << name;
  }
  EXPECT_EQ(registry.GetValueNames().size(), std::size(expected));
  EXPECT_EQ(std::string(ReportDesignerRegistryKey), "Software\\Corvane\\KestrelDB Studio 4\\ReportDesigner");
}

// A home where the registry cannot be made: the start-up goes on.
TEST(ReportDesignerSettings, AnUnwritableRegistryIsNoFailure) {
  TTemporaryRegistry home;
  QTemporaryDir blocked;
  const QString file = blocked.filePath("datei");
  QFile(file).open(QIODevice::WriteOnly);
  qputenv("XDG_CONFIG_HOME", file.toUtf8());
  EXPECT_FALSE(RegisterReportDesignerSettings());
}

class HldReportOptionsTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    MakeTable("Kunde", {{"Nr", ctLongInt}, {"Name", ctString, 20, Nullable}}, {{{"Nr", "1"}, {"Name", "Anna"}}},
              {{true, "Primary", "Nr"}});
    Database();
    KdbDataSet::TKdbTable& table = Table("Kunde");
    table.AddIndex("NachName", "Name", "", 0);
    table.Open();
  }
};

TEST_F(HldReportOptionsTest, ListKeepsMarksThenEachIndexWithItsFields) {
  KdbDataSet::TKdbTable& table = Table("Kunde");
  const std::vector<THldReportOptionItem> items = ReportOptionItems(&table);
  const std::unique_ptr<TStringList> notes = GetIndexDescriptions(table);
  ASSERT_EQ(items.size(), 2u + notes->Count());
  EXPECT_EQ(items[0].Caption, "");
  EXPECT_EQ(items[0].Note, "Vorhandene Sortierung verwenden");
  EXPECT_EQ(items[1].Caption, "Markierung");
  EXPECT_EQ(items[1].Note, "Nur markierte Datensätze");
  std::vector<std::string> names;
  for (size_t i = 2; i < items.size(); ++i) {
    names.push_back(items[i].Caption);
    EXPECT_EQ(items[i].Note, notes->Get(int32_t(i - 2)));
    EXPECT_NE(items[i].Note, "");
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "NachName"), names.end());
  EXPECT_EQ(ReportOptionItems(nullptr).size(), 2u);
}

TEST_F(HldReportOptionsTest, TheSortOrderIsSelectedInAnyCase) {
  THldReportOptionsDialog dialog;
  dialog.SetItems(ReportOptionItems(&Table("Kunde")));
  EXPECT_EQ(dialog.windowTitle(), "Bericht-Eigenschaften");
  EXPECT_EQ(dialog.SelectionLabel->text(), "Selektion");
  EXPECT_EQ(dialog.SortOrderLabel->text(), "Sortierung");
  EXPECT_EQ(dialog.OKBtn->text(), "OK");
  EXPECT_EQ(dialog.CancelBtn->text(), "Abbrechen");
  EXPECT_EQ(dialog.SortOrderList->topLevelItem(0)->text(1), "Vorhandene Sortierung verwenden");
  const std::pair<const char*, const char*> cases[] = {
      {"nachname", "NachName"}, {"MARKIERUNG", "Markierung"}, {"", ""}, {"Fehlt", ""}, {"Nummer", ""}};
  for (const auto& [stored, selected] : cases) {
    dialog.SetSortOrder(stored);
    EXPECT_EQ(dialog.SortOrder(), selected) << stored;
    EXPECT_EQ(dialog.SortOrderList->selectedItems().size(), std::string(stored) == "" || *selected ? 1 : 0)
        << stored;
  }
}

TEST_F(HldReportOptionsTest, OkWritesSelectionAndSortOrderCancelNothing) {
  std::string selection = "Nr > 0", sortOrder = "nachname";
  {
    TScriptedRunner runner([](QDialog& Dialog) {
      auto& options = dynamic_cast<THldReportOptionsDialog&>(Dialog);
      EXPECT_EQ(options.SelectionMemo->toPlainText(), "Nr > 0");
      EXPECT_EQ(options.SortOrder(), "NachName");
      options.SelectionMemo->setPlainText("Name = \"Anna\"");
      options.SetSortOrder("Markierung");
      return false;
    });
    EXPECT_FALSE(ExecuteReportOptions(selection, sortOrder, &Table("Kunde")));
    EXPECT_EQ(selection, "Nr > 0");
    EXPECT_EQ(sortOrder, "nachname");
  }
  TScriptedRunner runner([](QDialog& Dialog) {
    auto& options = dynamic_cast<THldReportOptionsDialog&>(Dialog);
    options.SelectionMemo->setPlainText("Name = \"Anna\"");
    options.SortOrderList->clearSelection();
    return true;
  });
  EXPECT_TRUE(ExecuteReportOptions(selection, sortOrder, &Table("Kunde")));
  EXPECT_EQ(selection, "Name = \"Anna\"");
  EXPECT_EQ(sortOrder, "");  // none selected
}

}  // namespace
