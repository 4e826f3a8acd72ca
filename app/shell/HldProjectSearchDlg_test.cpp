// The project search over a small project on disk: the order of its
// files, the check boxes, the match shown in the editor, going on after it,
// files that cannot be read and a project that went away.
#include "app/shell/HldProjectSearchDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/editor/SourceMemo.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Project is declared ahead of Dialog, so the dialog, which holds a plain pointer to it, is
// destroyed first. Opened records each file the dialog asks to have opened, and Memo plays the
// editor that shows the match.
class ProjectSearchTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The process id keeps test programs running side by side out of each other's files. The
    // trailing slash belongs to Folder: names are appended to it directly, and cutting
    // Folder.size() characters off a path leaves the bare file name.
    Folder = (std::filesystem::temp_directory_path() / ("kdb_search_" + std::to_string(getpid()))).string() + "/";
    std::filesystem::create_directories(Folder);
    // Kunde: the module Kunden, the form Kunde (its module missing), the
    // form Liste (module with "Hamburger"), the job Kundenliste.  Leer: a
    // job of zero bytes and one that is not there.
    auto& kunde = AddFamily("Kunde");
    Add<THldProjectModule>(kunde, "Kunden", Write("Kunden.mod", "..Modul\r\nOrt := \"Hamburg\";\r\n"
                                                                "x := 1; Ort := \"Hamburg\" + \"hamburg\";\r\n"));
    auto& form = Add<THldProjectForm>(kunde, "Kunde", Folder + "Kunde.frm");
    form.GetFormModule()->SetFileName(Folder + "Kunde.mod");
    auto& list = Add<THldProjectForm>(kunde, "Liste", Folder + "Liste.frm");
    list.GetFormModule()->SetFileName(Write("Liste.mod", "Hamburger\r\n"));
    Add<THldProjectJob>(kunde, "Kundenliste", Write("Kundenliste.job", ".DATEN\r\n=>Hamburg $1\r\n"));
    auto& empty = AddFamily("Leer");
    Add<THldProjectJob>(empty, "Nichts", Write("Nichts.job", ""));
    Add<THldProjectJob>(empty, "Fehlt", Folder + "Fehlt.job");
    // The name is recorded before EditorOpens is asked, so a refused editor still leaves its trace
    // in Opened. The memo gets the file's bytes through AnsiToWide, one character for a byte, so
    // that the dialog's positions fit its text.
    Dialog.OnOpenEditor = [this](const std::string& File) -> TSourceMemo* {
      Opened.push_back(File.substr(Folder.size()));
      if (!EditorOpens) return nullptr;
      std::ifstream in(File, std::ios::binary);
      Memo.SetText(AnsiToWide(std::string{std::istreambuf_iterator<char>(in), {}}));
      return &Memo;
    };
    Dialog.ShowFor(&Project);
  }
  void TearDown() override {
    std::filesystem::remove_all(Folder);
    UiFixture::TearDown();
  }

  THldProjectFamily& AddFamily(const std::string& Name) {
    auto family = std::make_unique<THldProjectFamily>(&Project);
    family->SetName(Name);
    THldProjectFamily& added = *family;
    Project.AddFamily(std::move(family));
    return added;
  }
  template <class T>
  T& Add(THldProjectFamily& Family, const std::string& Name, const std::string& File) {
    auto element = std::make_unique<T>(&Family);
    element->SetName(Name);
    element->SetFileName(File);
    T& added = *element;
    Family.AddElement(std::move(element));
    return added;
  }
  // Binary mode keeps the \r\n pairs and zero bytes as given. The stream is a temporary that
  // closes at the end of its statement, so the file is complete on disk before its name is
  // returned.
  std::string Write(const std::string& Name, const std::string& Bytes) {
    std::ofstream(Folder + Name, std::ios::binary) << Bytes;
    return Folder + Name;
  }
  // "file line:column selected" of the last match shown, or "-".
  std::string Shown() const {
    if (Opened.empty()) return "-";
    int32_t l1, c1, l2, c2;
    Memo.GetSelection(l1, c1, l2, c2);
    return Opened.back() + " " + std::to_string(l1) + ":" + std::to_string(c1) + " " +
           QString::fromStdU16String(Memo.SelectedText()).toStdString();
  }
  void Search(const std::string& Text) { Dialog.SearchTextEdit->setText(QString::fromStdString(Text)); }

  std::string Folder;
  THldProject Project;
  THldProjectSearchDialog Dialog;
  TSourceMemo Memo;
  std::vector<std::string> Opened;
  bool EditorOpens = true;
};

TEST_F(ProjectSearchTest, EachClickShowsTheNextMatchThenSaysNothingMoreIsFound) {
  EXPECT_EQ(Dialog.windowTitle(), "Suchen im Projekt");
  EXPECT_TRUE(Dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  Search("Hamburg");
  EXPECT_TRUE(Dialog.SearchButtonClick());
  EXPECT_EQ(Shown(), "Kunden.mod 1:8 Hamburg");
  EXPECT_FALSE(Dialog.FromTheBeginningCheckBox->isChecked());
  std::vector<std::string> shown;
  // These go through the button itself, which also checks that its click is connected to the
  // search.
  for (int i = 0; i < 4; ++i) {
    Dialog.SearchButton->click();
    shown.push_back(Shown());
  }
  // Case is ignored unless asked for; a form's module is searched too, its
  // form without a module file passed over without a word.
  EXPECT_EQ(shown, (std::vector<std::string>{"Kunden.mod 2:16 Hamburg", "Kunden.mod 2:28 hamburg",
                                             "Liste.mod 0:0 Hamburg", "Kundenliste.job 1:2 Hamburg"}));
  EXPECT_TRUE(Boxes.Shown().empty());
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Dialog.SearchButtonClick());
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Information: Text nicht gefunden."});

  // A new text starts over.
  Search("hamburg");
  EXPECT_TRUE(Dialog.FromTheBeginningCheckBox->isChecked());
  // With both boxes checked the matches at 1:8 and 2:16 fall out because of their capital H,
  // leaving the one at 2:28 as the first.
  Dialog.CaseSensitiveCheckBox->setChecked(true);
  Dialog.WholeWordsOnlyCheckBox->setChecked(true);
  EXPECT_TRUE(Dialog.SearchButtonClick());
  EXPECT_EQ(Shown(), "Kunden.mod 2:28 hamburg");
}

TEST_F(ProjectSearchTest, TheBoxesChooseWhatIsSearched) {
  struct TCase {
    bool Modules, Jobs, WholeWords;
    std::vector<std::string> Files;
  };
  // "Hamburger" in Liste.mod tells the last two cases apart: as a whole word it does not match, as
  // a part it does. The three matches in Kunden.mod list that file three times.
  for (const TCase& c : {TCase{false, true, false, {"Kundenliste.job"}},
                         TCase{true, false, true, {"Kunden.mod", "Kunden.mod", "Kunden.mod"}},
                         TCase{true, false, false, {"Kunden.mod", "Kunden.mod", "Kunden.mod", "Liste.mod"}}}) {
    Opened.clear();
    Dialog.ModulesCheckBox->setChecked(c.Modules);
    Dialog.JobsCheckBox->setChecked(c.Jobs);
    Dialog.WholeWordsOnlyCheckBox->setChecked(c.WholeWords);
    // Set by hand because the text is the same in each round: a line edit given the text it
    // already has sends no change signal, and the search would not start over.
    Dialog.FromTheBeginningCheckBox->setChecked(true);
    Search("Hamburg");
    Boxes.Answer(IDOK);
    // The loop ends with the search that finds nothing; its message box takes the answer queued
    // above.
    while (Dialog.SearchButtonClick()) {
    }
    EXPECT_EQ(Opened, c.Files) << c.Modules << c.Jobs << c.WholeWords;
  }
}

TEST_F(ProjectSearchTest, AMatchWithoutAnEditorStillCountsAndTheNextClickGoesOn) {
  EditorOpens = false;
  Search("Hamburg");
  EXPECT_TRUE(Dialog.SearchButtonClick());
  EXPECT_TRUE(Dialog.SearchButtonClick());
  // The second match: 9 characters of the first line, 19 of the second and 16 columns into the
  // third make position 44.
  EXPECT_EQ(Dialog.Position, 9 + 19 + 16);
  EXPECT_EQ(Opened, (std::vector<std::string>{"Kunden.mod", "Kunden.mod"}));
  EXPECT_FALSE(Dialog.FromTheBeginningCheckBox->isChecked());
  EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ProjectSearchTest, BytesOfTheControlRangeAreWindows1252AndAGoneProjectFindsNothing) {
  // The length is given because the text holds a zero byte, at which a plain C string would end: 4
  // characters, the two bytes 80 and 9F, a blank and 7 letters make 14. The file is replaced after
  // ShowFor and before the first search loads it.
  Write("Kundenliste.job", std::string("a\0b \x80\x9F Hamburg", 14));
  Dialog.ModulesCheckBox->setChecked(false);
  Search("\xE2\x82\xAC\xC5\xB8");  // "€Ÿ"
  EXPECT_TRUE(Dialog.SearchButtonClick());
  // "a", the zero byte, "b" and the blank take positions 0 to 3, so the zero byte neither ends the
  // text nor is dropped.
  EXPECT_EQ(Dialog.Position, 4);
  EXPECT_EQ(Dialog.Text().size(), 14u);

  Dialog.ForgetProject();
  Boxes.Answer(IDOK);
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Dialog.SearchButtonClick());
  // The project is put back directly so that ShowFor(nullptr) has a pointer to clear.
  Dialog.Project = &Project;
  Dialog.ShowFor(nullptr);
  EXPECT_EQ(Dialog.Project, nullptr);
  EXPECT_FALSE(Dialog.SearchButtonClick());
  EXPECT_EQ(Boxes.Shown().size(), 2u);
}

}  // namespace
