/*
 * Checks the menu walk and the four look-ups on small trees and lists built in memory. The fixture
 * gives the menu tests one tree in which a submenu and its own item share a Tag, so that the order
 * of the search shows. The action and tool bar tests build lists with repeated tags and names for
 * the same reason, and each look-up is also tried with a null container.
 */
#include "app/datawindows/CvMenuUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"

namespace {

TMenuItem* AddItem(TMenuItem* Parent, const std::string& Caption, int32_t Tag) {
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(Caption);
  item->SetTag(Tag);
  Parent->Add(item);
  return item;
}

// Datei(10) [Neu(11), Export(12) [Text(13), Export(12)]], Bearbeiten(20) [Kopieren(21)]
class MenuUtilsTest : public ::testing::Test {
protected:
  // Parents are built before their children, because AddItem hangs each new item under one that
  // already exists.
  void SetUp() override {
    FMenu = std::make_unique<TMainMenu>(nullptr);
    FFile = AddItem(FMenu->Items(), "Datei", 10);
    FNew = AddItem(FFile, "Neu", 11);
    FExport = AddItem(FFile, "Export", 12);
    FText = AddItem(FExport, "Text", 13);
    FExportItem = AddItem(FExport, "Export", 12);
    FEdit = AddItem(FMenu->Items(), "Bearbeiten", 20);
    FCopy = AddItem(FEdit, "Kopieren", 21);
  }

  std::unique_ptr<TMainMenu> FMenu;
  TMenuItem *FFile, *FNew, *FExport, *FText, *FExportItem, *FEdit, *FCopy;
};

TEST_F(MenuUtilsTest, IteratorWalksDepthFirstHandingEachItemItsParentsResult) {
  TcvMenuIterator iterator;
  std::vector<std::string> seen;
  int context = 0;
  int param = 0;
  // Returning Item makes the walk hand each child its parent item. The cast back from void* is
  // valid because the pointer went in as a TMenuItem*.
  auto callback = [&](void* Context, TMenuItem* Item, void* Param, void* ParentResult) -> void* {
    EXPECT_EQ(Context, &context);
    EXPECT_EQ(Param, &param);
    const auto* parent = static_cast<TMenuItem*>(ParentResult);
    seen.push_back(Item->Caption() + "<" + (parent ? parent->Caption() : std::string("-")));
    return Item;
  };
  iterator.Iterate(&param, callback, &context);  // no root: nothing
  EXPECT_TRUE(seen.empty());
  // The walk starts at Datei, so Bearbeiten is not seen, and Datei gets a null parent result ("-")
  // although the menu's top is above it.
  iterator.Root = FFile;
  iterator.Iterate(&param, nullptr, &context);  // no callback: nothing
  iterator.Iterate(&param, callback, &context);
  EXPECT_EQ(seen, (std::vector<std::string>{"Datei<-", "Neu<Datei", "Export<Datei", "Text<Export", "Export<Export"}));
}

TEST_F(MenuUtilsTest, FindMenuItemSearchesEveryLevelAndTheLastMatchWins) {
  EXPECT_EQ(TcvMenuUtils::FindMenuItem(FMenu.get(), 10), FFile);
  EXPECT_EQ(TcvMenuUtils::FindMenuItem(FMenu.get(), 21), FCopy);
  EXPECT_EQ(TcvMenuUtils::FindMenuItem(FMenu.get(), 13), FText);
  // A submenu and one of its items share 12: the item, met later, wins.
  EXPECT_EQ(TcvMenuUtils::FindMenuItem(FMenu.get(), 12), FExportItem);
  EXPECT_EQ(TcvMenuUtils::FindMenuItem(FMenu.get(), 99), nullptr);
  EXPECT_EQ(TcvMenuUtils::FindMenuItem(nullptr, 10), nullptr);
}

TEST(MenuUtils, FindActionAndFindUserAction) {
  TActionList list(nullptr);
  auto* save = new TAction(&list);
  save->SetTag(5);
  // Its Tag stays 0, so FindAction with 0 meets it ahead of the user actions, which have no Tag at
  // first either.
  auto* plain = new TAction(&list);  // no command id
  auto* first = new TcvUserAction(&list);
  first->SetCommand("Drucken");
  auto* second = new TcvUserAction(&list);
  second->SetCommand("Drucken");
  auto* other = new TcvUserAction(&list);
  // Repeats the Tag of save but comes later, so FindAction still gives save. Its Command stays
  // empty, which is what the search for "" finds.
  other->SetTag(5);

  EXPECT_EQ(TcvMenuUtils::FindAction(&list, 5), save);
  EXPECT_EQ(TcvMenuUtils::FindAction(&list, 0), plain);
  EXPECT_EQ(TcvMenuUtils::FindAction(&list, 6), nullptr);
  EXPECT_EQ(TcvMenuUtils::FindAction(nullptr, 5), nullptr);

  EXPECT_EQ(TcvMenuUtils::FindUserAction(&list, "Drucken"), first);
  EXPECT_EQ(TcvMenuUtils::FindUserAction(&list, "drucken"), nullptr);
  EXPECT_EQ(TcvMenuUtils::FindUserAction(&list, ""), other);
  EXPECT_EQ(TcvMenuUtils::FindUserAction(nullptr, "Drucken"), nullptr);
}

TEST(MenuUtils, FindToolButtonImage) {
  TActionList list(nullptr);
  auto* print = new TAction(&list);
  print->SetTag(7);
  auto* noImage = new TAction(&list);
  noImage->SetTag(8);
  auto* again = new TAction(&list);
  again->SetTag(7);
  TToolBar bar(nullptr);
  bar.AddButton(print, 3);
  bar.AddButton(noImage);
  // Repeats Tag 7 with another image; the expected 3 shows that the first button wins.
  bar.AddButton(again, 4);

  EXPECT_EQ(TcvMenuUtils::FindToolButtonImage(&bar, 7), 3);
  EXPECT_EQ(TcvMenuUtils::FindToolButtonImage(&bar, 8), -1);  // a button without image
  // The same -1 as for a button without image: callers can't tell the two cases apart.
  EXPECT_EQ(TcvMenuUtils::FindToolButtonImage(&bar, 9), -1);
  EXPECT_EQ(TcvMenuUtils::FindToolButtonImage(nullptr, 7), -1);
}

}  // namespace
