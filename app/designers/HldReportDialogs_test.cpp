/*
 * Exercises the designer's stored settings, the editor-settings dialog and the report options
 * without a user at the screen. The settings tests read back what was written under a temporary
 * configuration directory, while the dialog tests either work on a dialog object directly or
 * install a runner that inspects the dialog, fills it and answers OK or cancel. Both the
 * environment variable and the runner are shared by the whole process, so guard objects swap them
 * and restore the former value at the end of their scope. The option tests build a small table
 * with two indexes before each test, since the list of sort orders comes from the table.
 */
#include "app/designers/HldReportDialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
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
  // The old value is read in the initializer list, before the body overwrites the variable;
  // reading it later would save the temporary path as the one to restore.
  TTemporaryRegistry() : FOld(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", FHome.path().toUtf8()); }
  ~TTemporaryRegistry() {
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so isNull keeps the two apart and restores each as it was.
    if (FOld.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", FOld);
  }

private:
  // Members are destroyed after the destructor body, so the variable has already stopped pointing
  // at this directory when it is removed.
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
  // A copy, because ReportDialogRunner() returns a reference to the one runner in use; a reference
  // here would change along with it.
  THldReportDialogRunner FOld;
};

TEST(ReportDesignerSettings, AreWrittenAsIntegersUnderTheDesignersKey) {
  TTemporaryRegistry home;
  {
    // A value written earlier as text is replaced.
    TRegistry registry;
    // The inner block ends this registry object before the settings are written, so the two never
    // hold the key at the same time.
    registry.OpenKey(ReportDesignerSettingsKey, true);
    registry.WriteString("BandTitles", "False");
  }
  EXPECT_TRUE(RegisterReportDesignerSettings());
  TRegistry registry;
  // The path is spelled out instead of taken from the constant, so a changed constant fails here.
  // The key must exist by now, and without it the reads below would prove nothing, hence ASSERT.
  ASSERT_TRUE(registry.OpenKey("\\Software\\Corvane\\KestrelDB Studio 4\\ReportDesigner\\Form\\TcvReportDesigner",
                               false));
  const std::pair<const char*, int32_t> expected[] = {{"GrayButtons", 0},   {"EditAfterInsert", 0},
                                                      {"PagePosition", 3},  {"BandTitles", 1},
                                                      {"LocalizedPropNames", 0}, {"DisableUndo", 0}};
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(registry.ReadInteger(name), value) << name;
    // Read both ways, PagePosition has to give the number 3 and the text "3"; BandTitles must no
    // longer give the "False" stored above.
    EXPECT_EQ(registry.ReadString(name), std::to_string(value)) << name;
  }
  // The loop would miss a surplus value, so the number of names must match as well.
  EXPECT_EQ(registry.GetValueNames().size(), std::size(expected));
  EXPECT_EQ(std::string(ReportDesignerRegistryKey), "Software\\Corvane\\KestrelDB Studio 4\\ReportDesigner");
}

// A home where the registry cannot be made: the start-up goes on.
TEST(ReportDesignerSettings, AnUnwritableRegistryIsNoFailure) {
  TTemporaryRegistry home;
  // The guard above has already saved the real variable, so pointing it elsewhere below is undone
  // at the end too.
  QTemporaryDir blocked;
  const QString file = blocked.filePath("datei");
  // The temporary QFile closes at once and leaves an empty regular file. No directory can be made
  // below a file, whatever rights the user running the tests has.
  QFile(file).open(QIODevice::WriteOnly);
  qputenv("XDG_CONFIG_HOME", file.toUtf8());
  EXPECT_FALSE(RegisterReportDesignerSettings());
}

TEST(HldReportEditorSettingsDialog, PresetsAndReadsBackTheDesignersChoices) {
  THldReportEditorSettingsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Berichteditor-Einstellungen");
  const std::pair<QAbstractButton*, const char*> texts[] = {
      {dialog.Grid4Btn, "4 Pixel"},         {dialog.Grid8Btn, "8 Pixel"},
      {dialog.Grid18Btn, "18 Pixel (5mm)"}, {dialog.ShowGridCheckBox, "Raster anzeigen"},
      {dialog.SnapToGridCheckBox, "An Rasterpunkten einrasten"}, {dialog.PixelsBtn, "Pixel"},
      {dialog.MillimetresBtn, "Millimeter"}, {dialog.InchesBtn, "Inches"},
      {dialog.OKBtn, "OK"},                 {dialog.CancelBtn, "Abbrechen"}};
  for (const auto& [button, text] : texts) EXPECT_EQ(button->text(), QString::fromUtf8(text));
  struct Case {
    int32_t GridSize, Units;
    bool ShowGrid, Snap;
    int32_t ReadSize, ReadUnits;
  } cases[] = {{4, rpUnitMillimetres, true, false, 4, rpUnitMillimetres},
               {18, rpUnitInches, false, true, 18, rpUnitInches},
               {8, rpUnitPixels, true, true, 8, rpUnitPixels},
               {7, 9, false, false, 8, rpUnitPixels}};  // stray values: the defaults
  // One dialog serves all cases, so each SetSettings must also undo the choices of the case
  // before.
  for (const Case& c : cases) {
    TRpDesignerSettings in;
    in.GridSize = c.GridSize, in.Units = c.Units, in.ShowGrid = c.ShowGrid, in.SnapToGrid = c.Snap;
    dialog.SetSettings(in);
    TRpDesignerSettings out;
    // Starts from values that differ from the expected ones, so a field that GetSettings fails to
    // write shows up. In the last case 7 must come back as 8 and unit 9 as pixels, not as 0 and
    // -1.
    out.GridSize = 0, out.Units = -1, out.ShowGrid = !c.ShowGrid, out.SnapToGrid = !c.Snap;
    dialog.GetSettings(out);
    EXPECT_EQ(out.GridSize, c.ReadSize) << c.GridSize;
    EXPECT_EQ(out.Units, c.ReadUnits) << c.Units;
    EXPECT_EQ(out.ShowGrid, c.ShowGrid);
    EXPECT_EQ(out.SnapToGrid, c.Snap);
  }
}

TEST(HldReportEditorSettingsDialog, OkWritesTheChoicesCancelNothing) {
  TRpDesignerSettings settings;
  settings.GridSize = 4, settings.Units = rpUnitPixels, settings.BandTitles = false, settings.DisableUndo = true;
  const auto choose = [](QDialog& Dialog) {
    auto& editor = dynamic_cast<THldReportEditorSettingsDialog&>(Dialog);
    EXPECT_TRUE(editor.Grid4Btn->isChecked());
    editor.Grid18Btn->click();
    editor.MillimetresBtn->click();
    // A click toggles, so the expected false at the end relies on snapping being on in a fresh
    // TRpDesignerSettings.
    editor.SnapToGridCheckBox->click();
  };
  {
    // The comma expression makes the choices first and then answers cancel, so there are changes
    // that could wrongly reach settings.
    TScriptedRunner runner([&](QDialog& Dialog) { return choose(Dialog), false; });
    EXPECT_FALSE(ExecuteReportEditorSettings(settings));
    EXPECT_EQ(settings.GridSize, 4);
  }
  // The check for Grid4Btn inside choose runs again here and shows that the cancelled round left
  // the grid size at 4.
  TScriptedRunner runner([&](QDialog& Dialog) { return choose(Dialog), true; });
  EXPECT_TRUE(ExecuteReportEditorSettings(settings));
  EXPECT_EQ(settings.GridSize, 18);
  EXPECT_EQ(settings.Units, rpUnitMillimetres);
  EXPECT_FALSE(settings.SnapToGrid);
  EXPECT_TRUE(settings.ShowGrid);
  EXPECT_FALSE(settings.BandTitles);  // not the dialog's
  EXPECT_TRUE(settings.DisableUndo);
}

class HldReportOptionsTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    MakeTable("Kunde", {{"Nr", ctLongInt}, {"Name", ctString, 20, Nullable}}, {{{"Nr", "1"}, {"Name", "Anna"}}},
              {{true, "Primary", "Nr"}});
    Database();
    KdbDataSet::TKdbTable& table = Table("Kunde");
    // Gives the list a second index besides the primary one, with a mixed-case name for the tests
    // that ignore case.
    table.AddIndex("NachName", "Name", "", 0);
    table.Open();
  }
};

TEST_F(HldReportOptionsTest, ListKeepsMarksThenEachIndexWithItsFields) {
  KdbDataSet::TKdbTable& table = Table("Kunde");
  const std::vector<THldReportOptionItem> items = ReportOptionItems(&table);
  const std::unique_ptr<TStringList> notes = GetIndexDescriptions(table);
  // Two fixed entries come before the indexes, so item i belongs to note i - 2: item 2 goes with
  // note 0.
  ASSERT_EQ(items.size(), 2u + notes->Count());
  EXPECT_EQ(items[0].Caption, "");
  EXPECT_EQ(items[0].Note, "Vorhandene Sortierung verwenden");
  EXPECT_EQ(items[1].Caption, "Markierung");
  EXPECT_EQ(items[1].Note, "Nur markierte Datens\xE4" "tze");  // the system's code page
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
  EXPECT_EQ(dialog.SortOrderList->topLevelItem(1)->text(1), QString::fromUtf8("Nur markierte Datensätze"));
  const std::pair<const char*, const char*> cases[] = {
      {"nachname", "NachName"}, {"MARKIERUNG", "Markierung"}, {"", ""}, {"Fehlt", ""}, {"Nummer", ""}};
  for (const auto& [stored, selected] : cases) {
    dialog.SetSortOrder(stored);
    EXPECT_EQ(dialog.SortOrder(), selected) << stored;
    // SortOrder() returns "" both for the empty caption and for no selection, so the count tells
    // them apart: "" selects one row, "Fehlt" none.
    EXPECT_EQ(dialog.SortOrderList->selectedItems().size(), std::string(stored) == "" || *selected ? 1 : 0)
        << stored;
  }
}

TEST_F(HldReportOptionsTest, OkWritesSelectionAndSortOrderCancelNothing) {
  // Stored in lower case on purpose: the dialog shows "NachName", yet after a cancel the caller's
  // own spelling must still be there.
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
