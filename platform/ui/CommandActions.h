// The QAction behind an action or a menu item: both show a command the
// same way and run it through the exception guard.
#pragma once

#include <QAction>
#include <QList>
#include <QKeySequence>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Keys.h"

// How a command looks; texts in Windows-1252.
struct TCommandLook {
  std::string Caption;
  bool Enabled = true;
  bool Checkable = false;
  bool Checked = false;
  bool Visible = true;
  std::vector<TShortCut> ShortCuts;  // the first is the main one; 0 entries are skipped
  std::string Hint;
};

void ShowCommandLook(QAction& Action, const TCommandLook& Look);

// A QAction whose trigger runs Run through the guard.  Qt flips a checkable
// action on a click; the command decides, so the trigger first puts back
// the state that Checked reports.
std::unique_ptr<QAction> MakeCommandAction(std::function<bool()> Checked, std::function<void()> Run);
