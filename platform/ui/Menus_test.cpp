/*
 * Checks menu trees mainly through the Qt objects they yield, reading texts, shortcuts and states
 * from real menus and bars. Opening a menu is imitated by emitting aboutToShow where only the
 * refill matters, and done through the bar of a shown window where the moment of filling is the
 * point. Other tests cover the search by tag, and what happens to the links between items, owners
 * and actions when one side is freed.
 */
#include "platform/ui/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

#include <functional>
#include <memory>

#include "platform/ui/Actions.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class MenusTest : public UiFixture {};

TMenuItem* AddItem(TMenuItem* Parent, const char* Caption, int32_t Tag) {
  // Without an owner the item belongs to the tree alone, which frees it along with its parent.
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(Caption);
  item->SetTag(Tag);
  Parent->Add(item);
  return item;
}

// The texts a QMenu shows, separators as "-".
QStringList Texts(QMenu* Menu) {
  QStringList texts;
  // The text keeps its "&" mnemonic marks, so expected lists must contain them too.
  for (QAction* a : Menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
  return texts;
}

TEST_F(MenusTest, FindingByTagWalksDepthFirstAndTheLastMatchWins) {
  TMainMenu menu(nullptr);
  TMenuItem* file = AddItem(menu.Items(), "&Datei", 100);
  // Captions are held in Windows-1252, so a literal with an umlaut is converted from UTF-8 first.
  TMenuItem* open = AddItem(file, Utf8ToAnsi("Ö&ffnen").c_str(), 101);
  TMenuItem* sub = AddItem(file, "&Export", 200);
  TMenuItem* inSub = AddItem(sub, "&Text", 200);  // shares its submenu's tag
  TMenuItem* edit = AddItem(menu.Items(), "&Bearbeiten", 101);

  EXPECT_EQ(menu.FindItemByTag(100), file);
  EXPECT_EQ(menu.FindItemByTag(200), inSub);
  EXPECT_EQ(menu.FindItemByTag(101), edit);  // met after "Öffnen"
  EXPECT_EQ(menu.FindItemByTag(999), nullptr);
  // Freeing the item takes it out of the tree, which makes the earlier item with tag 101 the last
  // match again.
  delete edit;
  EXPECT_EQ(menu.FindItemByTag(101), open);
}

TEST_F(MenusTest, MenusShowTheTreeWithSeparatorsAndLinkedActions) {
  // Declared before the menu and therefore destroyed after it, so the items can still unlink from
  // living actions when the tree goes.
  TActionList list(nullptr);
  auto* save = new TAction(&list);
  save->SetCaption("&Speichern");
  save->SetShortCut(scCtrl | 'S');
  int saved = 0, closed = 0;
  save->OnExecute = [&](TObject*) { ++saved; };

  TMainMenu menu(nullptr);
  TMenuItem* file = AddItem(menu.Items(), "&Datei", 1);
  // Linking replaces the caption "x", so finding "&Speichern" in the menu shows that the text came
  // from the action.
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
  // The menu has entries although it was never opened: no window holds the action with Ctrl+S, so
  // the submenu was filled when the bar asked for it.
  EXPECT_EQ(Texts(fileMenu), (QStringList{"&Speichern", "-", "&Schließen"}));
  EXPECT_EQ(fileMenu->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));

  fileMenu->actions()[0]->trigger();
  // Index 2, because the separator takes index 1.
  fileMenu->actions()[2]->trigger();
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(closed, 1);

  // An item added later shows when the menu opens again; a state change
  // shows at once.
  AddItem(file, "&Beenden", 5);
  emit fileMenu->aboutToShow();
  EXPECT_EQ(Texts(fileMenu).last(), QString("&Beenden"));
  // Reaches the QAction through SyncOwnAction, with no aboutToShow in between.
  close->SetEnabled(false);
  EXPECT_FALSE(fileMenu->actions()[2]->isEnabled());
  // Click checks the enabled state itself, so a direct call on the disabled item leaves the count
  // at 1.
  close->Click();
  EXPECT_EQ(closed, 1);

  // A hidden item stays out of the menu, also when its action is visible.
  auto* print = new TAction(&list);
  print->SetCaption("&Drucken");
  TMenuItem* hidden = AddItem(file, "y", 6);
  hidden->SetAction(print);
  // Must follow SetAction, which copies the visible state of the action and would turn the item
  // visible again.
  hidden->SetVisible(false);
  emit fileMenu->aboutToShow();
  // The four are the save action, the line, the close item and "&Beenden"; print is kept out by
  // its item although the action itself is still visible.
  EXPECT_EQ(Texts(fileMenu).size(), 4);
}

TEST_F(MenusTest, AFreedActionLeavesItsItems) {
  auto action = std::make_unique<TAction>(nullptr);
  TMenuItem item(nullptr);
  item.SetAction(action.get());
  // The item outlives its action here, so the link can only be cleared by the notification that
  // SetAction asked for.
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
  // The owner frees an item that still hangs in the popup's tree; the item's destructor removes it
  // there, so the popup does not free it a second time.
  owner.reset();
  EXPECT_EQ(popup.Items()->Count(), 0);

  // And the tree frees the items it holds, which leave their owner.
  auto keeper = std::make_unique<TComponent>(nullptr);
  auto* kept = new TMenuItem(keeper.get());
  popup.Items()->Add(kept);
  // The opposite direction: the tree frees the item first, and the owner must no longer list it
  // when it goes itself.
  popup.Items()->Clear();
  EXPECT_EQ(keeper->ComponentCount(), 0);
}

TEST_F(MenusTest, APopupRunsItsUpdateHandlerBeforeItShows) {
  TPopupMenu popup(nullptr);
  TMenuItem* cut = AddItem(popup.Items(), "&Ausschneiden", 1);
  // Changes the item from inside the handler, so the disabled entry below proves that the handler
  // ran before the states were read.
  popup.OnPopup = [&](TObject*) { cut->SetEnabled(false); };
  popup.Popup(10, 10);
  ASSERT_EQ(popup.QtMenu()->actions().size(), 1);
  EXPECT_FALSE(popup.QtMenu()->actions()[0]->isEnabled());
  popup.QtMenu()->close();
}

// A submenu is filled when it is made only where a key of its items needs
// the menu; the others are filled when they open, with the same items.
TEST_F(MenusTest, ASubmenuIsFilledAtOnceOnlyWhereItsKeysNeedIt) {
  struct TCase {
    const char* Name;
    // Adds the items below File; Window is a shown window, Child a widget
    // in it, Popup a QMenu of its own.
    std::function<void(TMenuItem* File, TActionList& List, QWidget& Window, QWidget& Child, QMenu& Popup)> Make;
    // Whether the submenu already has entries after FillMenuBar, before it is opened.
    bool AtOnce;
  };
  const auto keyed = [](TActionList& List, TShortCut Key) {
    auto* action = new TAction(&List);
    action->SetCaption("&Speichern");
    action->SetShortCut(Key);
    return action;
  };
  const TShortCut ctrlS = TShortCut(scCtrl | 'S');
  const TCase cases[] = {
      {"an action whose key a window holds",
       [&](TMenuItem* File, TActionList& List, QWidget& Window, QWidget&, QMenu&) {
         TAction* action = keyed(List, ctrlS);
         // Makes the window one of the action's associated objects; the key works from there, and
         // filling can wait.
         Window.addAction(action->QtAction());
         AddItem(File, "x", 1)->SetAction(action);
       },
       false},
      {"an action without a key",
       [&](TMenuItem* File, TActionList& List, QWidget&, QWidget&, QMenu&) {
         AddItem(File, "x", 1)->SetAction(keyed(List, 0));
       },
       false},
      {"items without keys and a line",
       [&](TMenuItem* File, TActionList&, QWidget&, QWidget&, QMenu&) {
         AddItem(File, "&Neu", 1);
         AddItem(File, "-", 0);
         // Adds a nested submenu without keys, so the walk has to go down a level and still find
         // no reason to fill.
         AddItem(AddItem(File, "&Export", 2), "&Text", 3);
       },
       false},
      {"an item's own key",
       [&](TMenuItem* File, TActionList&, QWidget&, QWidget&, QMenu&) {
         AddItem(File, "&Neu", 1)->SetShortCut(TShortCut(scCtrl | 'N'));
       },
       true},
      {"an action's key no widget holds",
       [&](TMenuItem* File, TActionList& List, QWidget&, QWidget&, QMenu&) {
         AddItem(File, "x", 1)->SetAction(keyed(List, ctrlS));
       },
       true},
      {"an action's second key no widget holds",
       [&](TMenuItem* File, TActionList& List, QWidget&, QWidget&, QMenu&) {
         TAction* action = keyed(List, 0);
         // The first key is 0, so the secondary one alone must bring about the filling.
         action->SetSecondaryShortCuts({TShortCut(scCtrl | VK_F1)});
         AddItem(File, "x", 1)->SetAction(action);
       },
       true},
      {"an action's key a widget inside a window holds",
       [&](TMenuItem* File, TActionList& List, QWidget&, QWidget& Child, QMenu&) {
         TAction* action = keyed(List, ctrlS);
         // The child does hold the action, but isWindow() is false for it, so it does not count as
         // a holder that takes the key.
         Child.addAction(action->QtAction());
         AddItem(File, "x", 1)->SetAction(action);
       },
       true},
      {"an action's key another menu holds",
       [&](TMenuItem* File, TActionList& List, QWidget&, QWidget&, QMenu& Popup) {
         TAction* action = keyed(List, ctrlS);
         // A QMenu passes the isWindow() test, so this case depends on the separate exclusion of
         // menus in KeysNeedTheMenu.
         Popup.addAction(action->QtAction());
         AddItem(File, "x", 1)->SetAction(action);
       },
       true},
      {"an own key in a submenu below",
       [&](TMenuItem* File, TActionList&, QWidget&, QWidget&, QMenu&) {
         AddItem(File, "&Neu", 1);
         // The key sits two levels below the bar's item, so only the recursion can find it.
         AddItem(AddItem(File, "&Export", 2), "&Text", 3)->SetShortCut(TShortCut(scCtrl | 'T'));
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    layout->setMenuBar(bar);
    auto* child = new QWidget(&window);
    layout->addWidget(child);
    QMenu popup;
    TActionList list(nullptr);
    TMainMenu menu(nullptr);
    TMenuItem* file = AddItem(menu.Items(), "&Datei", 100);
    // Items and key holders have to be in place before FillMenuBar, because the choice to fill
    // early is made when the submenu is created.
    c.Make(file, list, window, *child, popup);
    window.resize(300, 200);
    window.show();
    menu.FillMenuBar(bar);
    ASSERT_EQ(bar->actions().size(), 1);
    QMenu* fileMenu = bar->actions()[0]->menu();
    ASSERT_NE(fileMenu, nullptr);
    // Has to be read before the menu opens, since opening fills it in either case.
    EXPECT_EQ(!fileMenu->actions().isEmpty(), c.AtOnce);
    // The items the menu shows, opened from the bar as a user opens it.
    QStringList expected;
    for (int32_t i = 0; i < file->Count(); ++i)
      expected << (file->Items(i)->IsLine() ? QString("-") : QString::fromLatin1(file->Items(i)->Caption()));
    if (file->Count() > 0 && file->Items(0)->Action() != nullptr) expected[0] = "&Speichern";
    // Opens the menu as the bar would, which emits aboutToShow; the wait below lets the events run
    // until it is visible.
    bar->setActiveAction(bar->actions()[0]);
    EXPECT_TRUE(ProcessEventsUntil([&] { return fileMenu->isVisible(); }));
    // Holds for both kinds of case: a menu filled early is cleared before its refill, so no entry
    // appears twice.
    EXPECT_EQ(Texts(fileMenu), expected);
    fileMenu->close();
  }
}

}  // namespace
