// The project's window layouts as the main window keeps them on disk.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QPlainTextEdit>

#include "app/forms/HldWindowConfigurations.h"
#include "app/project/HldProject.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldUIConfiguration.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/os/Files.h"

namespace {

// Drives the frame's LoadConfiguration and SaveConfiguration against real files on disk. A test
// first puts a file in place, through WriteRecords or as raw bytes, or lets the frame save its
// open windows. It then loads and checks which windows came back, which message boxes were shown
// and where an unusable file was put. SetUp gives the frame its project before showing it, and the
// path of the configuration file follows from that project. ConfigFile therefore asks the frame
// anew at each call, and a test that changes the project must keep the former path itself.
class HldFrameConfigurationTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Frame = MakeFrame();
    GiveProject(Frame);
    Frame->Show();
  }
  std::string ConfigFile() { return Frame->ConfigurationFileName(); }
  // A list of open records in this order, written as the current file.
  void WriteRecords(const std::vector<std::tuple<std::string, int32_t, bool>>& Records) {
    THldUIConfiguration configuration;
    // Goes backwards because MoveToFront puts each record before those already there. For A, B it
    // moves B and then A, so the list reads A, B as the caller wrote it.
    for (auto it = Records.rbegin(); it != Records.rend(); ++it) {
      auto item = THldUIConfiguration::CreateItem(std::get<1>(*it), std::get<2>(*it));
      item->Name = std::get<0>(*it);
      item->Kind = std::get<1>(*it);
      item->Design = std::get<2>(*it) ? 1 : 0;
      item->Open = 1;
      configuration.MoveToFront(std::move(item));
    }
    WriteFile(ConfigFile(), WriteConfigurationFile(configuration));
  }
  std::vector<std::string> OpenWindows() {
    std::vector<std::string> names;
    // ElementWindows starts with the front window, so the names are gathered in stacking order at
    // first.
    for (THldStandardForm* window : Frame->ElementWindows())
      names.push_back(window->ElementName + "/" + std::to_string(window->WindowKind) + "/" +
                      std::to_string(window->DesignFlag));
    // Sorting drops the stacking order, so a test can compare the set of windows alone.
    // "Kunde.Kunde/4/0" sorts before "Kunde.Kunde/4/1".
    std::sort(names.begin(), names.end());
    return names;
  }

  TTestFrame* Frame = nullptr;
};

// Kinds 4, 6 and 7 appear both with and without the design flag, kinds 5 and 0 without it only,
// which makes eight records. The tests for the two modes load this same list and differ in what is
// left of it.
const std::vector<std::tuple<std::string, int32_t, bool>> AllKinds = {
    {"Kunde.Kunde", 4, false}, {"Kunde.Kunde", 4, true},  {"Kunde.Modul", 5, false},
    {"Kunde.Druck", 6, false}, {"Kunde.Druck", 6, true},  {"Kunde.Bericht", 7, false},
    {"Kunde.Bericht", 7, true}, {"Datenmodell", 0, false}};

// Five of the eight records open. "Kunde.Druck" comes back with the design flag only, while
// "Kunde.Kunde" comes back in both forms.
TEST_F(HldFrameConfigurationTest, DesignModeReopensJobsAndReportsOnlyAsDesigners) {
  WriteRecords(AllKinds);
  Frame->LoadConfiguration();
  // The report has no file: its designer does not open.
  EXPECT_EQ(OpenWindows(), (std::vector<std::string>{"Datenmodell/0/0", "Kunde.Druck/6/1",
                                                     "Kunde.Kunde/4/0", "Kunde.Kunde/4/1", "Kunde.Modul/5/0"}));
  EXPECT_TRUE(Frame->HintsEdit->toPlainText().endsWith("Konfigurationsdatei geladen."));
}

TEST_F(HldFrameConfigurationTest, UserModeReopensOnlyDataWindows) {
  WriteRecords(AllKinds);
  // The mode must be set before loading, because LoadConfiguration chooses the records by the mode
  // it finds.
  Frame->SetUserMode(umStored);
  Frame->LoadConfiguration();
  EXPECT_EQ(OpenWindows(), (std::vector<std::string>{"Kunde.Kunde/4/0"}));
}

// The project has no element "Kunde.Weg". Saving after the load must write the one remaining
// window and not carry the unknown record along.
TEST_F(HldFrameConfigurationTest, RemovedElementIsNeitherOpenedNorWritten) {
  WriteRecords({{"Kunde.Weg", 4, false}, {"Kunde.Modul", 5, false}});
  Frame->LoadConfiguration();
  EXPECT_EQ(OpenWindows(), (std::vector<std::string>{"Kunde.Modul/5/0"}));
  Frame->SaveConfiguration();
  THldUIConfiguration saved;
  ASSERT_EQ(ReadConfigurationFile(ReadFile(ConfigFile()), saved), THldConfigurationFileState::Loaded);
  // Stops the test on a wrong count, since the next line reads item 0.
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.Items(0)->Name, "Kunde.Modul");
  EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(HldFrameConfigurationTest, FrontWindowComesBackInFront) {
  Frame->ShowProjectElement("Kunde.Modul", 5, false);
  Frame->ShowProjectElement("Kunde.Kunde", 4, true);
  Frame->ShowProjectElement("Datenmodell", 0, false);
  // The data model window was shown last and would be in front by itself. Bringing the designer
  // forward makes the saved order differ from the order of opening.
  Frame->ActivateWindow(Frame->FindElementWindow("Kunde.Kunde", 4, true));
  ASSERT_EQ(Frame->ElementWindows().front()->ElementName, "Kunde.Kunde");
  // Saves while the three windows are still open. After CloseAllWindows there would be none left
  // to record.
  Frame->SaveConfiguration();
  ASSERT_TRUE(Frame->CloseAllWindows());
  Frame->LoadConfiguration();
  ASSERT_EQ(Frame->ElementWindowCount(), 3);
  EXPECT_EQ(Frame->GetActiveElementWindow(), Frame->FindElementWindow("Kunde.Kunde", 4, true));
  // The active element window and the frame's current window are asked separately and must agree
  // after the load.
  EXPECT_EQ(Frame->CurrentWindow(), Frame->GetActiveElementWindow());
}

TEST_F(HldFrameConfigurationTest, OldFileIsSetAsideAsCf3) {
  const std::string old = "WKDBCF\x0E";
  // The zero byte is added on its own because a string built from a plain literal ends at its
  // first zero. Six letters, one byte and this zero make eight bytes, so "rest" starts at offset
  // 8.
  WriteFile(ConfigFile(), old + std::string(1, '\0') + "rest");
  Frame->LoadConfiguration();
  EXPECT_FALSE(SysFileExists(ConfigFile()));
  // Cuts the last four characters, the dot and a three-letter extension, and puts the new
  // extension in their place.
  const std::string aside = ConfigFile().substr(0, ConfigFile().size() - 4) + ".cf3";
  EXPECT_EQ(ReadFile(aside).substr(8), "rest");
  EXPECT_EQ(Frame->ElementWindowCount(), 0);
  // Setting this file aside is silent, unlike the wrong magic below, which shows a box.
  EXPECT_TRUE(Boxes.Shown().empty());
}

// A file of another kind once refused the whole project; it is now shown,
// kept aside and the project opens with default layouts.
TEST_F(HldFrameConfigurationTest, WrongMagicIsShownAndKeptAside) {
  WriteFile(ConfigFile(), "NOTACONFIG");
  // The answer must be waiting before the load, because the box comes up inside LoadConfiguration.
  Boxes.Answer(IDOK);
  EXPECT_NO_THROW(Frame->LoadConfiguration());
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_EQ(Boxes.Shown()[0], "Fehler: Die Projektkonfiguration kann nicht geladen werden.\r\nWrong cfg file type.");
  const std::string aside = ConfigFile().substr(0, ConfigFile().size() - 4) + ".cfx";
  EXPECT_EQ(ReadFile(aside), "NOTACONFIG");
  EXPECT_NE(Frame->Project(), nullptr);
}

// A file of a newer program was read as empty and then overwritten by the
// next save.
TEST_F(HldFrameConfigurationTest, NewerFileSurvivesTheNextSave) {
  const std::string newer = std::string("WKDBCF\x14", 7) + std::string(1, '\0') + "future";
  WriteFile(ConfigFile(), newer);
  Frame->LoadConfiguration();
  Frame->ShowProjectElement("Kunde.Modul", 5, false);
  // By now the newer file must have left this path, or the save would replace it. Both are
  // checked: the old bytes under .cfx and a loadable file under the usual name.
  Frame->SaveConfiguration();
  const std::string aside = ConfigFile().substr(0, ConfigFile().size() - 4) + ".cfx";
  EXPECT_EQ(ReadFile(aside), newer);
  THldUIConfiguration saved;
  EXPECT_EQ(ReadConfigurationFile(ReadFile(ConfigFile()), saved), THldConfigurationFileState::Loaded);
}

TEST_F(HldFrameConfigurationTest, DamagedListIsShownAndKeptAside) {
  // The header is followed by four bytes that make 2147483647 when read low byte first. The file
  // ends there, so no list of such a length can follow.
  const std::string damaged = std::string("WKDBCF\x13", 7) + std::string(1, '\0') + std::string(1, '\0') +
                              std::string("\xFF\xFF\xFF\x7F", 4);
  WriteFile(ConfigFile(), damaged);
  Boxes.Answer(IDOK);
  Frame->LoadConfiguration();
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  const std::string aside = ConfigFile().substr(0, ConfigFile().size() - 4) + ".cfx";
  EXPECT_EQ(ReadFile(aside), damaged);
}

// Two projects of one file name in different folders keep their layouts
// apart: the one opened second neither takes nor prunes the first's.
TEST_F(HldFrameConfigurationTest, ProjectsOfOneFileNameInTwoFoldersKeepTheirOwnLayouts) {
  // Written while the first project is set, so the record lands in that project's file.
  WriteRecords({{"Kunde.Kunde", 4, false}});
  const std::string first = ConfigFile();
  auto other = std::make_unique<THldProject>();
  other->FileName = Scratch() + "Zweig/Kunden.kdb";
  other->Name = "Kunden";
  Frame->SetProject(std::move(other));
  EXPECT_NE(ConfigFile(), first);
  Frame->LoadConfiguration();
  EXPECT_TRUE(OpenWindows().empty());
  // Saves with no window open. If both projects shared one file, this would wipe the first
  // project's record and the last load would open nothing.
  Frame->SaveConfiguration();

  GiveProject(Frame);
  Frame->LoadConfiguration();
  EXPECT_EQ(OpenWindows(), std::vector<std::string>{"Kunde.Kunde/4/0"});
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

}  // namespace
