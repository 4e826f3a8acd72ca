// The commands of a data window: one action per command in the window's
// action list, each with its caption, its command id in Tag (by which the
// menus, tool bars and shortcuts built from a form's filters find it) and
// its shortcuts.  The window gives the actions their handlers; an action
// without one does nothing when it runs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ui/Keys.h"

class QWidget;
class TAction;
class TActionList;

struct THldActionDefinition {
  const char* Name;
  const char* Caption;  // UTF-8; "&" marks the access key, "&&" is an "&"
  int32_t CommandId;    // 0 for none
  // The shortcut, then a second one (Ctrl+E and Ctrl+Ä); 0 for none.
  std::array<TShortCut, 2> ShortCuts;
  bool HasHandler;
  bool Visible;
};

// Every command in the list's order.
std::span<const THldActionDefinition> DataWindowActionDefinitions();

// One action per definition in List, named after it, in the same order.
// Each action's QAction is added to Window, so that its shortcut works
// without a menu.
std::vector<TAction*> CreateDataWindowActions(TActionList& List, QWidget* Window);
