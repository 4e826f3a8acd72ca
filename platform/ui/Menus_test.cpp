#include "platform/ui/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

#include <memory>

#include "platform/ui/Actions.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class MenusTest : public UiFixture {};

TMenuItem* AddItem(TMenuItem* Parent, const char* Caption, int32_t Tag) {
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(Caption);
  item->SetTag(Tag);
  Parent->Add(item);
  return item;
}

// The texts a QMenu shows, separators as "-".
QStringList Texts(QMenu* Menu) {
  QStringList texts;
  for (QAction* a : Menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
  return texts;
}

TEST_F(MenusTest, FindingByTagWalksDepthFirstAndTheLastMatchWins) {
  TMainMenu menu(nullptr);
  TMenuItem* file = AddItem(menu.Items(), "&Datei", 100);
  TMenuItem* open = AddItem(file, Utf8ToAnsi("Ö&ffnen").c_str(), 101);
  TMenuItem* sub = AddItem(file, "&Export", 200);
  TMenuItem* inSub = AddItem(sub, "&Text", 200);  // shares its submenu's tag
  TMenuItem* edit = AddItem(menu.Items(), "&Bearbeiten", 101);

  EXPECT_EQ(menu.FindItemByTag(100), file);
  EXPECT_EQ(menu.FindItemByTag(200), inSub);
  EXPECT_EQ(menu.FindItemByTag(101), edit);  // met after "Öffnen"
  EXPECT_EQ(menu.FindItemByTag(999), nullptr);
  delete edit;
  EXPECT_EQ(menu.FindItemByTag(101), open);
}

TEST_F(MenusTest, MenusShowTheTreeWithSeparatorsAndLinkedActions) {
  TActionList list(nullptr);
  auto* save = new TAction(&list);
  save->SetCaption("&Speichern");
  save->SetShortCut(scCtrl | 'S');
  int saved = 0, closed = 0;
  save->OnExecute = [&](TObject*) { ++saved; };

  TMainMenu menu(nullptr);
  TMenuItem* file = AddItem(menu.Items(), "&Datei", 1);
  AddItem(file, "x", 2)->SetAction(save);
  AddItem(file, "-", 0);
  TMenuItem* close = AddItem(file, Utf8ToAnsi("&Schließen").c_str(), 3);
  close->OnClick = [&](TObject*) { ++closed; };
  AddItem(menu.Items(), "&Hilfe", 4);

  QMenuBar bar;
  menu.FillMenuBar(&bar);
  ASSERT_EQ(bar.actions().size(), 2);
  EXPECT_EQ(bar.actions()[0]->text(), QString("&Datei"));
  QMenu* fileMenu = bar.actions()[0]->menu();
  ASSERT_NE(fileMenu, nullptr);
  EXPECT_EQ(Texts(fileMenu), (QStringList{"&Speichern", "-", "&Schließen"}));
  EXPECT_EQ(fileMenu->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));

  fileMenu->actions()[0]->trigger();
  fileMenu->actions()[2]->trigger();
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(closed, 1);

  // An item added later shows when the menu opens again; a state change
  // shows at once.
  AddItem(file, "&Beenden", 5);
  emit fileMenu->aboutToShow();
  EXPECT_EQ(Texts(fileMenu).last(), QString("&Beenden"));
  close->SetEnabled(false);
  EXPECT_FALSE(fileMenu->actions()[2]->isEnabled());
  close->Click();
  EXPECT_EQ(closed, 1);

  // A hidden item stays out of the menu, also when its action is visible.
  auto* print = new TAction(&list);
  print->SetCaption("&Drucken");
  TMenuItem* hidden = AddItem(file, "y", 6);
  hidden->SetAction(print);
  hidden->SetVisible(false);
  emit fileMenu->aboutToShow();
  EXPECT_EQ(Texts(fileMenu).size(), 4);
}

TEST_F(MenusTest, AFreedActionLeavesItsItems) {
  auto action = std::make_unique<TAction>(nullptr);
  TMenuItem item(nullptr);
  item.SetAction(action.get());
  action.reset();
  EXPECT_EQ(item.Action(), nullptr);
  item.Click();  // nothing to run, nothing breaks
}

TEST_F(MenusTest, ItemsLeaveTheTreeWhenTheirOwnerFreesThem) {
  auto owner = std::make_unique<TComponent>(nullptr);
  TPopupMenu popup(nullptr);
  auto* item = new TMenuItem(owner.get());
  item->SetCaption("&Kopieren");
  popup.Items()->Add(item);
  owner.reset();
  EXPECT_EQ(popup.Items()->Count(), 0);

  // And the tree frees the items it holds, which leave their owner.
  auto keeper = std::make_unique<TComponent>(nullptr);
  auto* kept = new TMenuItem(keeper.get());
  popup.Items()->Add(kept);
  popup.Items()->Clear();
  EXPECT_EQ(keeper->ComponentCount(), 0);
}

TEST_F(MenusTest, APopupRunsItsUpdateHandlerBeforeItShows) {
  TPopupMenu popup(nullptr);
  TMenuItem* cut = AddItem(popup.Items(), "&Ausschneiden", 1);
  popup.OnPopup = [&](TObject*) { cut->SetEnabled(false); };
  popup.Popup(10, 10);
  ASSERT_EQ(popup.QtMenu()->actions().size(), 1);
  EXPECT_FALSE(popup.QtMenu()->actions()[0]->isEnabled());
  popup.QtMenu()->close();
}

}  // namespace
