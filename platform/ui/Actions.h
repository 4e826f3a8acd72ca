// Actions: the commands of a window, each with a caption, a command id
// (Tag), shortcuts, the states enabled, checked and visible, a group, a hint
// and the handler that runs it.  Menu items and tool buttons show an action
// through its QAction, which is made on first use and changed only when a
// state really changes, so an update pass that changes nothing costs no Qt
// signal.
//
// Update handlers run in one idle pass when the event queue has emptied
// (RunIdleActions, hooked to the event dispatcher's aboutToBlock): each
// action of every action list that is not suspended, once.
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
class TActionList;

class TAction : public TComponent {
public:
  // An action owned by an action list joins that list.
  explicit TAction(TComponent* AOwner);
  ~TAction() override;

  TActionList* ActionList() const { return FActionList; }
  void SetActionList(TActionList* List);

  const std::string& Caption() const { return FCaption; }  // Windows-1252, "&" marks the access key
  void SetCaption(const std::string& Caption);
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Tag) { FTag = Tag; }
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut ShortCut);
  const std::vector<TShortCut>& SecondaryShortCuts() const { return FSecondaryShortCuts; }
  void SetSecondaryShortCuts(std::vector<TShortCut> ShortCuts);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Enabled);
  // Checking an action of a group (GroupIndex > 0) unchecks the others of
  // that group in its list.
  bool Checked() const { return FChecked; }
  void SetChecked(bool Checked);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Visible);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t GroupIndex);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Hint);

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  // Runs OnExecute when the action is enabled; true when a handler ran.
  // Exceptions pass to the caller (a menu click runs it through the guard).
  bool Execute();
  // Runs OnUpdate; true when there is one.
  bool Update();

  // The QAction that menus and tool bars show, made on first use.
  QAction* QtAction();

private:
  void SyncQtAction();

  TActionList* FActionList = nullptr;
  std::string FCaption;
  int32_t FTag = 0;
  TShortCut FShortCut = 0;
  std::vector<TShortCut> FSecondaryShortCuts;
  bool FEnabled = true;
  bool FChecked = false;
  bool FVisible = true;
  int32_t FGroupIndex = 0;
  std::string FHint;
  std::unique_ptr<QAction> FQtAction;
};

enum class TActionListState { asNormal, asSuspended };

class TActionList : public TComponent {
public:
  explicit TActionList(TComponent* AOwner);
  ~TActionList() override;

  int32_t ActionCount() const { return static_cast<int32_t>(FActions.size()); }
  TAction* Actions(int32_t Index) const { return FActions.at(static_cast<size_t>(Index)); }
  // The first action with that Tag, or null.
  TAction* FindByTag(int32_t Tag) const;

  TActionListState State() const { return FState; }
  void SetState(TActionListState State) { FState = State; }

  // Runs every action's update handler once, each through the guard.
  void UpdateActions();

private:
  friend class TAction;
  std::vector<TAction*> FActions;
  TActionListState FState = TActionListState::asNormal;
  // Cleared when the list goes, so a pass over it notices when one of its
  // own handlers freed it.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The idle pass: every action list that is not suspended updates its
// actions.  A pass started while one runs (from a nested event loop) does
// nothing.
void RunIdleActions();
