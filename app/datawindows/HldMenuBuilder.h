// Turns a form's menu, tool-bar and shortcut filters into a real main
// menu, tool bar and action shortcuts, binding every entry to one of the
// data window's actions (by command id) or to a user action that runs a
// procedure of the form's module (by command name).  It also marks the
// items and buttons of the standard menus and bars with their command ids.
//
// Tags on menu items and tool buttons: the action's command id; -1 a
// submenu, -2 an entry bound to a user action, 0 a separator, -10 an entry
// without action.  The builder keeps no state between calls: the data
// window makes one per rebuild.
#pragma once

#include <cstdint>
#include <string>

#include "app/datawindows/CvMenuUtils.h"
#include "platform/ui/Actions.h"

class TAccelFilter;
class TMainMenu;
class TMenu;
class TMenuFilter;
class TMenuItem;
class TToolBar;
class TToolbarFilter;

constexpr int32_t MenuTagSubMenu = -1;
constexpr int32_t MenuTagUserAction = -2;
constexpr int32_t MenuTagSeparator = 0;
constexpr int32_t MenuTagNoAction = -10;

class THldMenuBuilder : public TComponent {
public:
  explicit THldMenuBuilder(TComponent* AOwner) : TComponent(AOwner) {}

  // The data window's actions; user actions made here join this list.
  TActionList* ActionList = nullptr;
  // The execute handler of every user action made here.
  TNotifyEvent OnUserCommand;

  // Target gets Filter's entries, or a copy of Standard when the filter
  // uses the standard menu.  Entries whose command id no action has are
  // left out.
  void BuildMenu(const TMenuFilter& Filter, TMenu& Target, const TMenu* Standard);
  // Target gets Filter's buttons in list order, or a copy of Standard.
  void BuildToolBar(const TToolbarFilter& Filter, TToolBar& Target, const TToolBar* Standard);
  // The actions get Filter's shortcuts; with the standard filter they keep
  // theirs.
  void BuildAccelerators(const TAccelFilter& Filter);

  static void TagMenuItems(TMenu& Menu);
  static void TagToolButtons(TToolBar& Bar);

  static TAction* FindAction(const TActionList* List, int32_t Command) {
    return TcvMenuUtils::FindAction(List, Command);
  }
  static int32_t FindToolButtonImage(const TToolBar* Bar, int32_t Command) {
    return TcvMenuUtils::FindToolButtonImage(Bar, Command);
  }
  static TMenuItem* FindMenuItem(const TMenu* Menu, int32_t Command) {
    return TcvMenuUtils::FindMenuItem(Menu, Command);
  }
  // The caption of the item with that id; empty when none.
  static std::string GetStandardCaption(const TMenu* Menu, int32_t Command);

  // "Modul.Zwei_Worte" -> "Zwei Worte": the part after the last full stop,
  // underscores as blanks.
  static std::string UserCommandHint(const std::string& Command);

private:
  // The user action running Command, made with Caption when missing.
  TcvUserAction* UserAction(const std::string& Command, const std::string& Caption);
  void BuildMenuItems(const TMenuFilter& Filter, TMenuItem& Parent, const TMenu* Standard);
};
