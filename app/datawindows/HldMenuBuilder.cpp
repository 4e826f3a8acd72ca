/*
 * Builds menus, tool bars and shortcuts from a form's filters, or takes over the standard ones
 * where a filter says so. Entries are bound through ActionList: by command id to an action found
 * there, or by command name to a user action that is reused or newly made. Menu, bar and shortcuts
 * therefore share their action objects, and a change to one action reaches all of them. ActionList
 * and OnUserCommand have to be set before building, because a user action gets its handler only
 * when it is made. The two tagging methods need neither and work on finished menus and bars.
 */
#include "app/datawindows/HldMenuBuilder.h"

#include <QImage>
#include <algorithm>

#include "app/forms/model/HldFilters.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"

namespace {

// Toggles of their own on a user tool bar: append records, edit records,
// switch mark, form view.
bool IsToolBarToggle(int32_t Command) {
  return Command == 10510 || Command == 10511 || Command == 10516 || Command == 10541;
}

// Appends copies of Source's items to Target and calls itself for each item's children, so the
// whole tree is copied while the actions stay shared.
void CopyMenuItems(const TMenuItem& Source, TMenuItem& Target) {
  for (int32_t i = 0; i < Source.Count(); ++i) {
    const TMenuItem& from = *Source.Items(i);
    auto* item = new TMenuItem(nullptr);
    Target.Add(item);
    // The action is set first and the item's own caption and states after it, so the copied values
    // have the last word.
    item->SetAction(from.Action());
    item->SetCaption(from.Caption());
    item->SetEnabled(from.Enabled());
    item->SetChecked(from.Checked());
    item->SetGroupIndex(from.GroupIndex());
    item->SetTag(from.Tag());
    CopyMenuItems(from, *item);
  }
}

// An empty or unreadable picture gives a null image, which BuildToolBar tests for before it uses
// the result.
QImage DecodeBitmap(const THldPictureData& Bitmap) {
  QImage image;
  if (!Bitmap.Empty()) image.loadFromData(Bitmap.Data.data(), static_cast<int>(Bitmap.Data.size()));
  return image;
}

TShortCut AccelShortCut(uint16_t Key, uint8_t Flags) {
  TShiftState shift = AccelFlagsToShiftState(Flags);
  // Only the low byte of the key is kept and the modifiers are added as bits: 0x0141 with Ctrl
  // becomes 0x41 together with scCtrl.
  auto shortCut = static_cast<TShortCut>(Key & 0xFF);
  if (shift.Contains(TShiftStateItem::ssShift)) shortCut |= scShift;
  if (shift.Contains(TShiftStateItem::ssCtrl)) shortCut |= scCtrl;
  if (shift.Contains(TShiftStateItem::ssAlt)) shortCut |= scAlt;
  return shortCut;
}

}  // namespace

std::string THldMenuBuilder::GetStandardCaption(const TMenu* Menu, int32_t Command) {
  TMenuItem* item = FindMenuItem(Menu, Command);
  return item != nullptr ? item->Caption() : std::string();
}

std::string THldMenuBuilder::UserCommandHint(const std::string& Command) {
  // Without a full stop the whole command is used; with one at the very end the hint is empty.
  // "A.B.Neu_Satz" gives "Neu Satz".
  size_t dot = Command.rfind('.');
  std::string hint = dot == std::string::npos ? Command : Command.substr(dot + 1);
  std::replace(hint.begin(), hint.end(), '_', ' ');
  return hint;
}

TcvUserAction* THldMenuBuilder::UserAction(const std::string& Command, const std::string& Caption) {
  // An action found by its command is returned unchanged: Caption counts only for a new one.
  if (TcvUserAction* found = TcvMenuUtils::FindUserAction(ActionList, Command)) return found;
  auto* action = new TcvUserAction(ActionList);
  action->SetCaption(Caption);
  action->SetCommand(Command);
  action->OnExecute = OnUserCommand;
  return action;
}

// The target is cleared first, so a rebuild does not pile up entries. If the filter wants the
// standard menu and Standard is null, the menu stays empty.
void THldMenuBuilder::BuildMenu(const TMenuFilter& Filter, TMenu& Target, const TMenu* Standard) {
  Target.Items()->Clear();
  if (Filter.UseStandard) {
    if (Standard != nullptr) CopyMenuItems(*Standard->Items(), *Target.Items());
    return;
  }
  BuildMenuItems(Filter, *Target.Items(), Standard);
}

// Adds one item per filter entry and calls itself for submenus, passing Standard along so that
// captions can be looked up at every depth.
void THldMenuBuilder::BuildMenuItems(const TMenuFilter& Filter, TMenuItem& Parent, const TMenu* Standard) {
  for (const auto& entry : Filter.Items) {
    auto* item = new TMenuItem(nullptr);
    Parent.Add(item);
    if (entry->Code == FilterCodeSubMenu) {
      item->SetTag(MenuTagSubMenu);
      item->SetCaption(entry->Caption);
      auto* sub = dynamic_cast<const TSubFilterItem*>(entry.get());
      // A submenu entry without a filter of its own stays in the menu, only without children.
      if (sub != nullptr && sub->SubFilter) BuildMenuItems(*sub->SubFilter, *item, Standard);
    } else if (entry->Code == FilterCodeUserCommand) {
      auto* user = dynamic_cast<const TAdditionalFilterItem*>(entry.get());
      item->SetAction(UserAction(user != nullptr ? user->Command : std::string(), entry->Caption));
      item->SetTag(MenuTagUserAction);
      // The caption is set on the item itself, since a reused action may carry the caption of
      // another entry or an empty one from a tool bar or shortcut.
      item->SetCaption(entry->Caption);
    } else if (entry->Code == FilterCodeSeparator) {
      item->SetTag(MenuTagSeparator);
      item->SetCaption("-");
    } else {
      TAction* action = FindAction(ActionList, entry->Code);
      // The item was added before the lookup, so it has to be removed again when no action has the
      // id.
      if (action == nullptr) {
        delete item;  // leaves its parent
        continue;
      }
      item->SetAction(action);
      item->SetTag(entry->Code);
      // The filter's caption wins; an empty one falls back to the standard menu's, which is empty
      // in turn when that menu lacks the command.
      item->SetCaption(!entry->Caption.empty() ? entry->Caption : GetStandardCaption(Standard, entry->Code));
    }
  }
}

// Goes through the filter twice: first to find the button height, then to add the buttons and
// their pictures.
void THldMenuBuilder::BuildToolBar(const TToolbarFilter& Filter, TToolBar& Target, const TToolBar* Standard) {
  Target.ClearButtons();
  if (Filter.UseStandard) {
    if (Standard != nullptr) Target.CopyFrom(*Standard);
    return;
  }
  // The bar works without an image list here; each picture is set on its button as a glyph.
  Target.SetImages(nullptr);
  // Starts from the present height, so bitmaps can only raise it: 22 with bitmaps of 16 and 32
  // gives 32. Standard images used further down are not measured.
  int32_t tallest = Target.ButtonHeight();
  for (const auto& def : Filter.Items) {
    QImage bitmap = DecodeBitmap(def->Bitmap);
    if (!bitmap.isNull()) tallest = std::max(tallest, bitmap.height());
  }
  Target.SetButtonHeight(tallest);
  const TImageList* standardImages = Standard != nullptr ? Standard->Images() : nullptr;
  for (size_t position = 0; position < Filter.Items.size(); ++position) {
    const TToolDef& def = *Filter.Items[position];
    if (def.Code == 0) {
      Target.AddSeparator();
      continue;
    }
    QImage glyph = DecodeBitmap(def.Bitmap);
    if (def.Code == FilterCodeUserCommand) {
      TcvUserAction* action = UserAction(def.Command, std::string());
      // The hint is set on a reused action too, because one made by a menu or a shortcut has not
      // been given it.
      action->SetHint(UserCommandHint(def.Command));
      Target.AddSpeedButton(action, 0, true);
      Target.Buttons(Target.ButtonCount() - 1).Tag = MenuTagUserAction;
    } else {
      TAction* action = FindAction(ActionList, def.Code);
      // No button is added, but the position still counts on, so group numbers follow the filter's
      // list and not the bar.
      if (action == nullptr) continue;
      int32_t group = 0;
      if (IsToolBarToggle(action->Tag())) {
        // Toggles at positions 4 and 5 get groups 4 and 5 and so do not release each other. The
        // action is given the same number as its button.
        group = static_cast<int32_t>(position);
        action->SetGroupIndex(group);
      }
      Target.AddSpeedButton(action, group, true);
      Target.Buttons(Target.ButtonCount() - 1).Tag = def.Code;
      // The standard bar's image serves only when the filter brings no usable picture of its own.
      // The index is checked against the list before it is used.
      if (glyph.isNull() && standardImages != nullptr) {
        int32_t image = FindToolButtonImage(Standard, def.Code);
        if (image >= 0 && image < standardImages->Count()) glyph = standardImages->Images(image);
      }
    }
    // Separators and entries without action have left the loop body by now, so the last button is
    // the one just added for this entry.
    if (!glyph.isNull()) Target.SetButtonGlyph(Target.ButtonCount() - 1, glyph);
  }
}

// With the standard filter nothing is touched. Otherwise all shortcuts are cleared before the
// filter's are set, so an action the filter does not name ends up without one.
void THldMenuBuilder::BuildAccelerators(const TAccelFilter& Filter) {
  if (Filter.UseStandard || ActionList == nullptr) return;
  for (int32_t i = 0; i < ActionList->ActionCount(); ++i) {
    ActionList->Actions(i)->SetShortCut(0);
    ActionList->Actions(i)->SetSecondaryShortCuts({});
  }
  for (const auto& def : Filter.Items) {
    // A command that no menu or bar has used yet gets its user action here, with an empty caption.
    TAction* action = def->Code == FilterCodeUserCommand ? UserAction(def->Command, std::string())
                                                         : FindAction(ActionList, def->Code);
    // An action holds one main shortcut, so of several entries for the same command the last one
    // stands.
    if (action != nullptr) action->SetShortCut(AccelShortCut(def->Key, def->ShiftFlags));
  }
}

void THldMenuBuilder::TagMenuItems(TMenu& Menu) {
  TcvMenuIterator walk;
  walk.Root = Menu.Items();
  walk.Iterate(
      nullptr,
      [](void*, TMenuItem* Item, void*, void*) -> void* {
        // The order of the tests matters: an item with children is tagged as a submenu even if it
        // also has an action, and a line is recognised before its action is looked at.
        if (Item->Count() > 0)
          Item->SetTag(MenuTagSubMenu);
        else if (Item->IsLine())
          Item->SetTag(MenuTagSeparator);
        else if (Item->Action() != nullptr)
          Item->SetTag(Item->Action()->Tag());
        else
          Item->SetTag(MenuTagNoAction);
        return nullptr;
      },
      nullptr);
}

// Gives buttons the same tags as menu items, so that both can be found by command id; separators
// are tested first and get 0 whatever action they hold.
void THldMenuBuilder::TagToolButtons(TToolBar& Bar) {
  for (int32_t i = 0; i < Bar.ButtonCount(); ++i) {
    TToolButton& button = Bar.Buttons(i);
    if (button.Separator)
      button.Tag = 0;
    else
      button.Tag = button.Action != nullptr ? button.Action->Tag() : MenuTagNoAction;
  }
}
