/*
 * Checks the menus that the main window builds for user mode, using a sample project. A test first
 * prepares the files on disk, then makes the frame and opens the project, and after that builds
 * the menus and reads back what is visible. The table menu and the procedure items are compared by
 * caption and tag, the menu bar by its access letters. The order matters because the project and
 * the module are read from disk.
 */
#include "app/shell/HldFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>

#include <fstream>
#include <map>
#include <utility>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/StudioParts.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"

namespace {

using HldFrameUserMenusTest = ProjectFixture;
using TItems = std::vector<std::pair<std::string, int32_t>>;

// The visible items of Menu that were made (tag above 0, or after Anchor).
TItems Shown(TMenuItem* Menu) {
  TItems items;
  for (int32_t i = 0; i < Menu->Count(); ++i)
    if (Menu->Items(i)->Visible()) items.emplace_back(Menu->Items(i)->Caption(), Menu->Items(i)->Tag());
  return items;
}

TEST_F(HldFrameUserMenusTest, TheTableMenuListsTheFormsForUserModeOnce) {
  // Kunde's form is not for user mode: no item, and Auftrag keeps its
  // position as tag.
  ChangeProject([](THldProject& Project) {
    auto* form = dynamic_cast<THldProjectForm*>(Project.GetFamily(0)->FindElement("Kunde"));
    ASSERT_NE(form, nullptr);
    // Clears one bit and keeps the other usages. The enum value is the number of the bit: for a
    // value of 1 the mask is 2, and a usage of 6 would become 4.
    form->SetUsage(TFormUsage::FromValue(form->Usage().Value() & ~uint8_t(1u << uint8_t(TFormUse::fuUserMode))));
  });
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  Frame->BuildTableMenu(umStored);
  // The second call must replace the items of the first; otherwise "Auftrag" would be listed
  // twice.
  Frame->BuildTableMenu(umStored);
  TMenuItem* table = Frame->UserModeMenu->Items()->Items(0);
  EXPECT_EQ(Shown(table), (TItems{{"Auftrag", 2}, {"-", 0}, {"Be&enden", 0}}));

  // Goes through the item's handler, so the tag and caption set while building are used to find
  // the form again.
  table->Items(0)->Click();
  EXPECT_NE(Frame->FindElementWindow("Auftrag.Auftrag", wkForm, false), nullptr);
}

// A data window whose user-mode menu holds the procedure and job
// placeholders and whose form module is a compiled module.
class TMenuDataForm : public TTestDataForm {
public:
  explicit TMenuDataForm(TComponent* AOwner) : TTestDataForm(AOwner), Menu(this) {
    auto* file = new TMenuItem(&Menu);
    file->SetCaption("&Datei");
    Menu.Items()->Add(file);
    // The tags of the placeholders for procedures, jobs and searches. There is none for forms, so
    // no form items are made in this menu.
    for (int32_t tag : {10505, 10558, 10561}) {
      auto* placeholder = new TMenuItem(file);
      placeholder->SetCaption("<>");
      placeholder->SetTag(tag);
      file->Add(placeholder);
    }
  }
  TMenu* UserModeMenu() override { return &Menu; }
  TKdbEasyModule* FormModule() override { return Module; }

  TMenu Menu;
  TKdbEasyModule* Module = nullptr;
};

TEST_F(HldFrameUserMenusTest, ProceduresWithoutParametersBecomeItemsByName) {
  const std::string path = Scratch() + "Kunden/Makros.mod";
  // One procedure that must become an item, two named like project events in differing letter
  // case, and one with a parameter, which must all be left out. The unnamed stream is closed at
  // the end of the statement, so the file is complete before it is compiled.
  std::ofstream(path, std::ios::binary)
      << "module\r\nprocedure Kunden_drucken\r\nendproc\r\nprocedure ONCLOSEPROJECT\r\nendproc\r\n"
         "procedure onOpenProject\r\nendproc\r\nprocedure MitWert(x: Integer)\r\nendproc\r\n";
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  CompileProgram({path});
  TKdbEasyModule module(nullptr);
  module.SetScripting(Frame->Scripting());
  module.SetFileName(path);
  // The window just points to the module on the stack, so it is deleted below while the module
  // still exists.
  auto* window = new TMenuDataForm(nullptr);
  window->Module = &module;
  Frame->SetUserMode(umStored);
  Frame->BuildDataWindowMenus(window);
  // Without a table family neither searches nor jobs are offered.
  EXPECT_EQ(Shown(window->Menu.Items()->Items(0)), (TItems{{"Kunden drucken", 0}}));
  delete window;
}

// The user-mode bar over a data window: each menu has a letter of its own.
TEST_F(HldFrameUserMenusTest, EachMenuOfTheUserModeBarHasALetterOfItsOwn) {
  RegisterStudioParts();
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  Frame->SwitchUserMode(umStored);
  Frame->Show();
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", wkForm, false), nullptr) << testing::PrintToString(Boxes.Shown());
  std::map<QChar, std::vector<std::string>> letters;
  std::string bar;
  for (QAction* action : Frame->MenuBar()->actions()) {
    if (!action->isVisible()) continue;
    const QString text = action->text();
    bar += text.toStdString() + " ";
    const qsizetype amp = text.indexOf('&');
    // Takes the letter behind the first & in lower case, so "&Datei" and "&drucken" would clash
    // under d. An & at the very end names no letter.
    if (amp >= 0 && amp + 1 < text.size()) letters[text[amp + 1].toLower()].push_back(text.toStdString());
  }
  // Makes sure that enough menus were seen; with an empty map the loop below would pass without
  // checking anything.
  EXPECT_GE(letters.size(), 6u) << bar;
  for (const auto& [letter, menus] : letters) EXPECT_EQ(menus.size(), 1u) << bar;
  Frame->SwitchUserMode(umDesign);
}

}  // namespace
