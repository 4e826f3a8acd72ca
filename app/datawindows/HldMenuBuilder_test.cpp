/*
 * Checks how THldMenuBuilder turns filter objects into a menu, a toolbar and shortcuts. The
 * fixture builds a standard menu and bar around three shared actions, tags both and hands the
 * action list to the builder. The tests fill filters through the Add helpers, run BuildMenu,
 * BuildToolBar and BuildAccelerators in that order and compare the targets with the standard ones.
 * The actions are shared state: shortcuts and group indexes are read back from them after the
 * build, and a triggered user command reports through OnUserCommand into FRan.
 */
#include "app/datawindows/HldMenuBuilder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <memory>
#include <string>

#include "app/forms/model/HldFilters.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

namespace {

// The caption is set after the action, so the text given here is the last one written and may
// differ from the action's own caption. A null Action leaves the item without one, as for
// headings, separators and "Lose".
TMenuItem* AddItem(TMenuItem* Parent, const std::string& Caption, TAction* Action) {
  auto* item = new TMenuItem(nullptr);
  Parent->Add(item);
  if (Action != nullptr) item->SetAction(Action);
  item->SetCaption(Caption);
  return item;
}

// The returned reference stays valid after the move, since only the owning pointer goes into Items
// and the entry keeps its address. Callers use it to set what only the derived entry types have,
// such as SubFilter or Command.
template <typename TItem>
TItem& AddEntry(TMenuFilter& Filter, int16_t Code, const std::string& Caption) {
  auto entry = std::make_unique<TItem>();
  entry->Code = Code;
  entry->Caption = Caption;
  TItem& added = *entry;
  Filter.Items.push_back(std::move(entry));
  return added;
}

// Returns the stored definition, as AddEntry does, so that a test can attach a bitmap afterwards.
// Command matters only with FilterCodeUserCommand; other codes leave it empty.
TToolDef& AddTool(TToolbarFilter& Filter, int16_t Code, const std::string& Command = {}) {
  auto def = std::make_unique<TToolDef>();
  def->Code = Code;
  def->Command = Command;
  TToolDef& added = *def;
  Filter.Items.push_back(std::move(def));
  return added;
}

void AddAccel(TAccelFilter& Filter, int16_t Code, uint16_t Key, uint8_t Flags, const std::string& Command = {}) {
  auto def = std::make_unique<TAccelDef>();
  def->Code = Code;
  def->Key = Key;
  def->ShiftFlags = Flags;
  def->Command = Command;
  Filter.Items.push_back(std::move(def));
}

// Encodes a real image in memory, so the builder has to decode it and finds exactly Width by
// Height pixels. The expected button sizes are derived from these numbers.
THldPictureData BitmapOf(int Width, int Height) {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  THldPictureData picture;
  picture.Format = "bmp";
  picture.Data.assign(bytes.begin(), bytes.end());
  return picture;
}

// Actions 10501 "&Erster" (Ctrl+Home), 10510 "&Anfügen", 10541
// "&Formularansicht" (F7); the standard menu
// "&Datensatz"[Erster, -, Anfügen], "&Ansicht"[Formularansicht, "Lose"];
// the standard bar [Erster(image 0), separator, Anfügen(image 1)].
class MenuBuilderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The form comes first because the list, the menu and the bar are constructed with it.
    FForm = std::make_unique<TForm>(nullptr);
    FList = new TActionList(FForm.get());
    FFirst = MakeAction("&Erster", 10501, scCtrl | 0x24);
    FAppend = MakeAction("&Anfügen", 10510, 0);
    FFormView = MakeAction("&Formularansicht", 10541, 0x76);
    FStandardMenu = new TMainMenu(FForm.get());
    TMenuItem* record = AddItem(FStandardMenu->Items(), "&Datensatz", nullptr);
    AddItem(record, "&Erster", FFirst);
    AddItem(record, "-", nullptr);
    AddItem(record, "&Anfügen", FAppend);
    TMenuItem* view = AddItem(FStandardMenu->Items(), "&Ansicht", nullptr);
    // The ampersand stands elsewhere than in the action's "&Formularansicht". A caption taken from
    // the action instead of the standard menu would therefore fail the comparisons.
    AddItem(view, "Formular&ansicht", FFormView);
    AddItem(view, "Lose", nullptr);
    // Tagging follows the adding of all items, and the actions already have their tags, which the
    // items with an action take over.
    THldMenuBuilder::TagMenuItems(*FStandardMenu);
    FStandardBar = new TToolBar(FForm.get());
    TImageList* images = FStandardBar->CreateOwnImages();
    // The width of 20 is what the expected button width of 28 rests on (20 + 8).
    QImage red(20, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    images->Add(red);
    images->Add(red);
    FStandardBar->AddButton(FFirst, 0);
    FStandardBar->AddSeparator();
    FStandardBar->AddButton(FAppend, 1);
    THldMenuBuilder::TagToolButtons(*FStandardBar);
    FBuilder.ActionList = FList;
    // The cast is unchecked: it relies on the builder passing a TcvUserAction as Sender.
    FBuilder.OnUserCommand = [this](TObject* Sender) { FRan = static_cast<TcvUserAction*>(Sender)->Command(); };
  }

  TAction* MakeAction(const std::string& Caption, int32_t Tag, TShortCut ShortCut) {
    auto* action = new TAction(FList);
    action->SetCaption(Caption);
    action->SetTag(Tag);
    action->SetShortCut(ShortCut);
    return action;
  }

  // Declared before FBuilder and so destroyed after it: the builder, which points to the action
  // list, goes before the form does.
  std::unique_ptr<TForm> FForm;
  TActionList* FList = nullptr;
  TAction* FFirst = nullptr;
  TAction* FAppend = nullptr;
  TAction* FFormView = nullptr;
  TMainMenu* FStandardMenu = nullptr;
  TToolBar* FStandardBar = nullptr;
  THldMenuBuilder FBuilder{nullptr};
  std::string FRan;
};

// An item with an action carries that action's tag; submenus, separators and items without an
// action get a special tag each. On the bar a separator has tag 0. GetStandardCaption finds a
// caption by such a tag, ampersand included, and gives an empty string for the unknown 4711.
TEST_F(MenuBuilderTest, StandardMenusAndBarsAreTaggedByTheirActions) {
  TMenuItem* record = FStandardMenu->Items()->Items(0);
  EXPECT_EQ(record->Tag(), MenuTagSubMenu);
  EXPECT_EQ(record->Items(0)->Tag(), 10501);
  EXPECT_EQ(record->Items(1)->Tag(), MenuTagSeparator);
  EXPECT_EQ(FStandardMenu->Items()->Items(1)->Items(1)->Tag(), MenuTagNoAction);
  EXPECT_EQ(FStandardBar->Buttons(0).Tag, 10501);
  EXPECT_EQ(FStandardBar->Buttons(1).Tag, 0);
  EXPECT_EQ(FStandardBar->Buttons(2).Tag, 10510);
  EXPECT_EQ(THldMenuBuilder::GetStandardCaption(FStandardMenu, 10541), "Formular&ansicht");
  EXPECT_EQ(THldMenuBuilder::GetStandardCaption(FStandardMenu, 4711), "");
}

// The filters stay as constructed, and that state must mean "use the standard". The copies carry
// the same captions and tags and point to the same action objects.
TEST_F(MenuBuilderTest, StandardFiltersCopyTheStandardMenuBarAndShortcuts) {
  TMenuFilter menuFilter;
  TToolbarFilter barFilter;
  TAccelFilter accelFilter;
  TMainMenu target(FForm.get());
  // An entry from before the build. The count of 2 below holds only if BuildMenu empties the
  // target first.
  AddItem(target.Items(), "alt", nullptr);
  TToolBar bar(FForm.get());
  FBuilder.BuildMenu(menuFilter, target, FStandardMenu);
  FBuilder.BuildToolBar(barFilter, bar, FStandardBar);
  FBuilder.BuildAccelerators(accelFilter);

  // Asserted, not just expected, because the loop below would otherwise index items that are not
  // there.
  ASSERT_EQ(target.Items()->Count(), 2);
  for (int32_t top = 0; top < 2; ++top) {
    TMenuItem* from = FStandardMenu->Items()->Items(top);
    TMenuItem* to = target.Items()->Items(top);
    EXPECT_EQ(to->Caption(), from->Caption());
    ASSERT_EQ(to->Count(), from->Count());
    for (int32_t i = 0; i < from->Count(); ++i) {
      EXPECT_EQ(to->Items(i)->Caption(), from->Items(i)->Caption());
      EXPECT_EQ(to->Items(i)->Tag(), from->Items(i)->Tag());
      EXPECT_EQ(to->Items(i)->Action(), from->Items(i)->Action());
    }
  }
  ASSERT_EQ(bar.ButtonCount(), 3);
  EXPECT_EQ(bar.Buttons(2).Tag, 10510);
  EXPECT_EQ(bar.Buttons(2).ImageIndex, 1);
  ASSERT_NE(bar.Images(), nullptr);
  EXPECT_EQ(bar.Images()->Count(), 2);
  EXPECT_EQ(FFirst->ShortCut(), scCtrl | 0x24);
  EXPECT_EQ(FFormView->ShortCut(), 0x76);
}

// One command, "Modul.Zwei_Worte", is named by two menu entries, a tool button and an accelerator,
// and all of them must end at a single action. Unknown ids and an undecodable bitmap are mixed in
// to show that the remaining entries are still built.
TEST_F(MenuBuilderTest, OwnFiltersBuildTheirEntriesAndShareUserActions) {
  TMenuFilter menuFilter;
  menuFilter.UseStandard = false;
  auto& sub = AddEntry<TSubFilterItem>(menuFilter, FilterCodeSubMenu, "&Eigenes");
  sub.SubFilter = std::make_unique<TMenuFilter>();
  AddEntry<TFilterItem>(*sub.SubFilter, 4711, "Gibt es nicht");
  AddEntry<TFilterItem>(*sub.SubFilter, 10541, "");
  AddEntry<TFilterItem>(*sub.SubFilter, FilterCodeSeparator, "");
  AddEntry<TAdditionalFilterItem>(*sub.SubFilter, FilterCodeUserCommand, "&Drucken").Command = "Modul.Zwei_Worte";
  AddEntry<TAdditionalFilterItem>(menuFilter, FilterCodeUserCommand, "Nochmal").Command = "Modul.Zwei_Worte";

  TToolbarFilter barFilter;
  barFilter.UseStandard = false;
  AddTool(barFilter, 10501);
  // Code 0 makes a separator on the bar, while a menu filter uses FilterCodeSeparator for it.
  AddTool(barFilter, 0);
  AddTool(barFilter, 4711);
  AddTool(barFilter, 10510);
  // 28 by 24 pixels lead to the button width 36 (28 + 8) and, as the tallest bitmap, to the button
  // height 24.
  AddTool(barFilter, FilterCodeUserCommand, "Modul.Zwei_Worte").Bitmap = BitmapOf(28, 24);
  TToolDef& broken = AddTool(barFilter, 10541);
  broken.Bitmap.Format = "bmp";
  // Five bytes are too few for a BMP header, so decoding fails. The button must still appear, with
  // a null glyph.
  broken.Bitmap.Data = {'B', 'M', 1, 2, 3};

  TAccelFilter accelFilter;
  accelFilter.UseStandard = false;
  AddAccel(accelFilter, FilterCodeUserCommand, 'W', AccelFlagCtrl | AccelFlagShift, "Modul.Zwei_Worte");
  // No action of the fixture has the tag 4711, so this key has nothing to attach to.
  AddAccel(accelFilter, 4711, 'X', AccelFlagCtrl);

  TMainMenu target(FForm.get());
  TToolBar bar(FForm.get());
  FBuilder.BuildMenu(menuFilter, target, FStandardMenu);
  FBuilder.BuildToolBar(barFilter, bar, FStandardBar);
  FBuilder.BuildAccelerators(accelFilter);

  // The menu: the unknown id is left out, the empty caption is the standard one.
  ASSERT_EQ(target.Items()->Count(), 2);
  TMenuItem* own = target.Items()->Items(0);
  EXPECT_EQ(own->Tag(), MenuTagSubMenu);
  ASSERT_EQ(own->Count(), 3);
  EXPECT_EQ(own->Items(0)->Tag(), 10541);
  EXPECT_EQ(own->Items(0)->Caption(), "Formular&ansicht");
  EXPECT_EQ(own->Items(1)->Caption(), "-");
  EXPECT_EQ(own->Items(2)->Tag(), MenuTagUserAction);
  // Kept as the reference for the later checks: the second menu entry and the tool button must
  // hold this very pointer, not an equal action.
  TAction* user = own->Items(2)->Action();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(target.Items()->Items(1)->Action(), user);
  EXPECT_EQ(target.Items()->Items(1)->Caption(), "Nochmal");

  // The bar: list order, the unknown id left out, one shared user action.
  ASSERT_EQ(bar.ButtonCount(), 5);
  // Six tools were added; without 4711 five remain, in the order of the filter.
  const int32_t tags[] = {10501, 0, 10510, MenuTagUserAction, 10541};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(bar.Buttons(i).Tag, tags[i]) << i;
  EXPECT_TRUE(bar.Buttons(1).Separator);
  EXPECT_EQ(bar.Buttons(1).Width, 8);
  EXPECT_EQ(bar.Buttons(3).Action, user);
  // The hint is the part of the command after the dot, with the underscore turned into a blank.
  EXPECT_EQ(user->Hint(), "Zwei Worte");
  EXPECT_EQ(bar.Buttons(3).Width, 36);             // its own bitmap + 8
  EXPECT_EQ(bar.Buttons(0).Width, 28);             // the standard bar's image + 8
  EXPECT_TRUE(bar.Buttons(4).Glyph.isNull());      // a bitmap that does not decode
  EXPECT_EQ(bar.ButtonHeight(), 24);               // the tallest bitmap
  // In the built bar FAppend is the third button and FFormView the fifth, counted from one. FFirst
  // is no toggle and keeps group 0.
  EXPECT_EQ(FAppend->GroupIndex(), 3);             // toggles take their position
  EXPECT_EQ(FFormView->GroupIndex(), 5);
  EXPECT_EQ(FFirst->GroupIndex(), 0);

  // Shortcuts: only the own ones; the user command's shows wherever it stands.
  EXPECT_EQ(FFirst->ShortCut(), 0);
  EXPECT_EQ(FFormView->ShortCut(), 0);
  const QKeySequence expected(Qt::CTRL | Qt::SHIFT | Qt::Key_W);
  // Looked up on the Qt action of each place, because the shortcut has to show at both menu
  // entries and at the button.
  EXPECT_EQ(own->Items(2)->QtAction()->shortcut(), expected);
  EXPECT_EQ(target.Items()->Items(1)->QtAction()->shortcut(), expected);
  EXPECT_EQ(bar.Buttons(3).Item->shortcut(), expected);

  // Counts the user actions in the shared list: a second one would mean that some entry made its
  // own instead of reusing the first.
  int32_t userActions = 0;
  for (int32_t i = 0; i < FList->ActionCount(); ++i)
    if (dynamic_cast<TcvUserAction*>(FList->Actions(i)) != nullptr) ++userActions;
  EXPECT_EQ(userActions, 1);
  // Triggering runs the handler directly, so FRan can be read on the next line.
  bar.Buttons(3).Item->trigger();
  EXPECT_EQ(FRan, "Modul.Zwei_Worte");
}

// Starts from actions that do have shortcuts, Ctrl+Home and F7 from SetUp plus a secondary one
// added here, so that the zeros found afterwards prove a clearing.
TEST_F(MenuBuilderTest, AnEmptyOwnShortcutFilterLeavesNoShortcut) {
  TAccelFilter accelFilter;
  accelFilter.UseStandard = false;
  FFormView->SetSecondaryShortCuts({0x77});
  FBuilder.BuildAccelerators(accelFilter);
  for (int32_t i = 0; i < FList->ActionCount(); ++i) {
    EXPECT_EQ(FList->Actions(i)->ShortCut(), 0);
    EXPECT_TRUE(FList->Actions(i)->SecondaryShortCuts().empty());
  }
}

}  // namespace
