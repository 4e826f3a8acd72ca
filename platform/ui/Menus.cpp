#include "platform/ui/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPoint>
#include <QWidget>
#include <algorithm>

#include "platform/ui/Actions.h"
#include "platform/ui/CommandActions.h"
#include "platform/ui/UiStrings.h"

namespace {

// True when a key of an item below Parent would reach no command while
// Parent's menu is not filled: an item's own key, or an action's key that
// no window holds.  Submenus wait for their opening unless this holds.
bool KeysNeedTheMenu(const TMenuItem& Parent) {
  for (int32_t i = 0; i < Parent.Count(); ++i) {
    const TMenuItem* item = Parent.Items(i);
    if (item->IsLine()) continue;
    // A key further down counts for this level too: filling this menu calls QtAction on the nested
    // item, which then fills its own submenu, and so on down to the key.
    if (KeysNeedTheMenu(*item)) return true;
    TAction* action = item->Action();
    if (action == nullptr) {
      if (item->ShortCut() != 0) return true;
      continue;
    }
    if (action->ShortCut() == 0 && action->SecondaryShortCuts().empty()) continue;
    // A window holding the action takes its keys as the menu would.
    const QList<QObject*> holders = action->QtAction()->associatedObjects();
    // A QMenu is a window to Qt as well, hence the explicit exclusion. An action without holders
    // also ends here, because none_of is true for an empty list.
    if (std::none_of(holders.begin(), holders.end(), [](QObject* Holder) {
          auto* widget = qobject_cast<QWidget*>(Holder);
          return widget != nullptr && widget->isWindow() && qobject_cast<QMenu*>(widget) == nullptr;
        }))
      return true;
  }
  return false;
}

}  // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  Destroying();
  // The children go while FItems is still intact, since each one removes itself from it. Only then
  // does this item leave its own parent and drop its link to the action.
  Clear();
  if (FParent != nullptr) FParent->Remove(this);
  SetAction(nullptr);
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int32_t Index, TMenuItem* Item) {
  if (Item == nullptr || Item == this) return;
  // Leaving the old parent comes before the clamp because a move within one parent shortens the
  // list: with three items, Add of the first asks for index 3, which becomes 2, the new end.
  if (Item->FParent != nullptr) Item->FParent->Remove(Item);
  Index = std::clamp<int32_t>(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* Item) {
  const int32_t index = IndexOf(Item);
  // An item that belongs to another parent is not found here and so keeps its FParent.
  if (index < 0) return;
  FItems.erase(FItems.begin() + index);
  Item->FParent = nullptr;
}

int32_t TMenuItem::IndexOf(const TMenuItem* Item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Item) return static_cast<int32_t>(i);
  return -1;
}

void TMenuItem::Clear() {
  // Each item leaves the list in its destructor.
  while (!FItems.empty()) delete FItems.back();
}

void TMenuItem::SetCaption(const std::string& Caption) {
  if (Caption == FCaption) return;
  FCaption = Caption;
  SyncOwnAction();
}

void TMenuItem::SetEnabled(bool Enabled) {
  if (Enabled == FEnabled) return;
  FEnabled = Enabled;
  SyncOwnAction();
}

void TMenuItem::SetChecked(bool Checked) {
  if (Checked == FChecked) return;
  FChecked = Checked;
  SyncOwnAction();
}

void TMenuItem::SetVisible(bool Visible) {
  if (Visible == FVisible) return;
  FVisible = Visible;
  SyncOwnAction();
}

void TMenuItem::SetShortCut(TShortCut ShortCut) {
  if (ShortCut == FShortCut) return;
  FShortCut = ShortCut;
  SyncOwnAction();
}

void TMenuItem::SetHint(const std::string& Hint) {
  if (Hint == FHint) return;
  FHint = Hint;
  SyncOwnAction();
}

void TMenuItem::SetAction(TAction* Action) {
  if (Action == FAction) return;
  if (FAction != nullptr) RemoveFreeNotification(FAction);
  FAction = Action;
  if (Action != nullptr) {
    // Asks to be told when the action is freed; Notification then clears FAction before it can
    // dangle.
    FreeNotification(Action);
    // The item takes the action's look, as a menu shows it.
    FCaption = Action->Caption();
    // These are copies taken at linking, and setting one later on the item does not reach the
    // action. The tag is not copied, so FindByTag works as before.
    FEnabled = Action->Enabled();
    FChecked = Action->Checked();
    FVisible = Action->Visible();
    FShortCut = Action->ShortCut();
    FHint = Action->Hint();
  }
}

void TMenuItem::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent == FAction) FAction = nullptr;
  TComponent::Notification(AComponent, Operation);
}

void TMenuItem::Click() {
  if (FAction != nullptr)
    FAction->Execute();
  else if (FEnabled && OnClick)
    OnClick(this);
}

TMenuItem* TMenuItem::FindByTag(int32_t Tag) {
  // A match does not end the walk; later ones overwrite it. If a submenu and an item in it both
  // have tag 200, the item below is returned.
  TMenuItem* found = FTag == Tag ? this : nullptr;
  for (TMenuItem* item : FItems)
    if (TMenuItem* below = item->FindByTag(Tag)) found = below;
  return found;
}

QAction* TMenuItem::QtAction() {
  // Children take precedence over a linked action: such an item opens its submenu and shows its
  // own caption and states.
  if (!FItems.empty()) {
    if (!FSubMenu) {
      FSubMenu = std::make_unique<QMenu>();
      QObject::connect(FSubMenu.get(), &QMenu::aboutToShow, [this] { Guarded([&] { FillMenu(FSubMenu.get()); }); });
      // Decided once, when the submenu is made. A key given to an item added afterwards has to
      // wait for the next fill.
      if (KeysNeedTheMenu(*this)) FillMenu(FSubMenu.get());
    }
    QAction* action = FSubMenu->menuAction();
    action->setText(AnsiToQString(FCaption));
    action->setEnabled(FEnabled);
    action->setVisible(FVisible);
    return action;
  }
  if (FAction != nullptr) return FAction->QtAction();
  if (!FOwnAction) {
    FOwnAction = MakeCommandAction([this] { return FChecked; }, [this] { Click(); });
    SyncOwnAction();
  }
  return FOwnAction.get();
}

void TMenuItem::SyncOwnAction() {
  // A submenu shown in a bar follows its item at once, not at its next fill.
  if (FSubMenu) {
    QAction* action = FSubMenu->menuAction();
    action->setText(AnsiToQString(FCaption));
    action->setEnabled(FEnabled);
    action->setVisible(FVisible);
  }
  // Nothing to update until QtAction has made the action; it calls this right afterwards, which
  // brings in the values set earlier.
  if (!FOwnAction) return;
  TCommandLook look;
  look.Caption = FCaption;
  look.Enabled = FEnabled;
  look.Checked = FChecked;
  look.Visible = FVisible;
  look.ShortCuts.push_back(FShortCut);
  look.Hint = FHint;
  ShowCommandLook(*FOwnAction, look);
}

void TMenuItem::FillMenu(QMenu* Menu) {
  // Qt deletes the actions the menu itself owns, here the separators, while the items' own actions
  // and submenus are merely detached and can be added again.
  Menu->clear();
  Menu->setTitle(AnsiToQString(FCaption));
  for (TMenuItem* item : FItems) {
    // A hidden item bound to an action stays out even while the action shows.
    if (!item->Visible() && item->Action() != nullptr) continue;
    if (item->IsLine())
      Menu->addSeparator()->setVisible(item->Visible());
    else
      Menu->addAction(item->QtAction());
  }
}

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {}

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}

void TMainMenu::FillMenuBar(QMenuBar* Bar) {
  Bar->clear();
  for (int32_t i = 0; i < Items()->Count(); ++i) {
    TMenuItem* item = Items()->Items(i);
    // Lines are left out, so a position in the bar can be lower than the item's index in the tree.
    if (!item->IsLine()) Bar->addAction(item->QtAction());
  }
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

TPopupMenu::~TPopupMenu() = default;

QMenu* TPopupMenu::QtMenu() {
  if (!FMenu) FMenu = std::make_unique<QMenu>();
  return FMenu.get();
}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  if (OnPopup) Guarded([&] { OnPopup(this); });
  // Filling after the handler lets its changes to the tree show in this popup. QtMenu also creates
  // FMenu, which the next line uses directly.
  Items()->FillMenu(QtMenu());
  FMenu->popup(QPoint(X, Y));
}
