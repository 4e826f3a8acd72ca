// Menus as trees of items.  An item has a caption ("-" makes a separator),
// a command id (Tag), the states enabled, checked and visible, a shortcut,
// a hint, a click handler, or a linked action that it shows and runs.  An
// item frees the items below it; an item freed on its own leaves its
// parent, so a tree and the items' owners never free an item twice.
//
// A main menu fills a QMenuBar, a popup menu a QMenu; each submenu is
// filled again whenever it opens, so items added later show up.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Components.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Keys.h"

class QAction;
class QMenu;
class QMenuBar;
class TAction;

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  // The tree.  Add and Insert take the item from its present parent.
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t Index) const { return FItems.at(static_cast<size_t>(Index)); }
  TMenuItem* Parent() const { return FParent; }
  void Add(TMenuItem* Item);
  void Insert(int32_t Index, TMenuItem* Item);
  // Takes Item out of the tree without freeing it.
  void Remove(TMenuItem* Item);
  int32_t IndexOf(const TMenuItem* Item) const;
  // Frees every item below this one.
  void Clear();

  const std::string& Caption() const { return FCaption; }  // Windows-1252
  void SetCaption(const std::string& Caption);
  bool IsLine() const { return FCaption == "-"; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Tag) { FTag = Tag; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Enabled);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Checked);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Visible);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut ShortCut);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Hint);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t GroupIndex) { FGroupIndex = GroupIndex; }

  // The linked action: the item shows its states and runs it.
  TAction* Action() const { return FAction; }
  void SetAction(TAction* Action);

  TNotifyEvent OnClick;
  // Runs the linked action, or else OnClick.  Exceptions pass to the caller.
  void Click();

  // The item with that Tag among this item and all below it, depth first,
  // parents before children; the last match met wins.  Null when none.
  TMenuItem* FindByTag(int32_t Tag);

  // The QAction that stands for the item in its parent's QMenu.
  QAction* QtAction();
  // Refills Menu with the items below this one.
  void FillMenu(QMenu* Menu);

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void SyncOwnAction();

  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  std::string FCaption;
  int32_t FTag = 0;
  bool FEnabled = true;
  bool FChecked = false;
  bool FVisible = true;
  TShortCut FShortCut = 0;
  std::string FHint;
  int32_t FGroupIndex = 0;
  TAction* FAction = nullptr;
  std::unique_ptr<QAction> FOwnAction;
  std::unique_ptr<QMenu> FSubMenu;
};

// The root of a menu tree.
class TMenu : public TComponent {
public:
  explicit TMenu(TComponent* AOwner);
  TMenuItem* Items() const { return FItems.get(); }
  // The item with that Tag at any level; the last one in walk order wins.
  TMenuItem* FindItemByTag(int32_t Tag) const { return FItems->FindByTag(Tag); }

private:
  std::unique_ptr<TMenuItem> FItems;
};

class TMainMenu : public TMenu {
public:
  explicit TMainMenu(TComponent* AOwner);
  // Fills Bar with the top-level items (again after the tree changed).
  void FillMenuBar(QMenuBar* Bar);
};

class TPopupMenu : public TMenu {
public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  // Runs OnPopup (through the guard), fills the menu and shows it at the
  // global position without waiting.
  void Popup(int32_t X, int32_t Y);
  // The menu that Popup shows.
  QMenu* QtMenu();

  TNotifyEvent OnPopup;

private:
  std::unique_ptr<QMenu> FMenu;
};
