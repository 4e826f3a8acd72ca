// What the menus, tool bars and shortcuts built from a form's filters
// share: the user action, which runs a procedure of the form's module by
// name, a depth-first walk over a menu tree, and look-ups of menu items,
// actions and tool-button images by their command id (Tag).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Actions.h"

class TMenu;
class TMenuItem;
class TToolBar;

// An action that runs the procedure Command of the form's module; its
// creator gives it the handler that does so.
class TcvUserAction : public TAction {
public:
  explicit TcvUserAction(TComponent* AOwner) : TAction(AOwner) {}

  const std::string& Command() const { return FCommand; }
  void SetCommand(const std::string& Value) { FCommand = Value; }

private:
  std::string FCommand;
};

// Walks a menu tree from Root, each item before its children.  The
// callback's answer for an item is the parent result its children get.
class TcvMenuIterator {
public:
  using TCallback = std::function<void*(void* Context, TMenuItem* Item, void* Param, void* ParentResult)>;

  TMenuItem* Root = nullptr;

  // Nothing when Root or Callback is missing; Root gets a null parent result.
  void Iterate(void* Param, const TCallback& Callback, void* Context) const;
};

class TcvMenuUtils {
public:
  // The item whose Tag is Command at any level, the top included; of
  // several the last in walk order.  Null when none or without a menu.
  static TMenuItem* FindMenuItem(const TMenu* Menu, int32_t Command);
  // The first action of the list with that Tag; null when none or without
  // a list.
  static TAction* FindAction(const TActionList* List, int32_t Command);
  // The image index of the first button with that Tag; -1 when none or
  // without a tool bar.
  static int32_t FindToolButtonImage(const TToolBar* Bar, int32_t Command);
  // The first user action whose Command is Name, letter case counting;
  // null when none or without a list.
  static TcvUserAction* FindUserAction(const TActionList* List, const std::string& Name);
};
