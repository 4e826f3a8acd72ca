/*
 * Copies a command's look onto a QAction and makes actions that run a command through the guard.
 */
#include "platform/ui/CommandActions.h"

#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/UiStrings.h"

void ShowCommandLook(QAction& Action, const TCommandLook& Look) {
  Action.setText(AnsiToQString(Look.Caption));
  QList<QKeySequence> keys;
  for (TShortCut shortCut : Look.ShortCuts)
    if (shortCut != 0) keys.append(ShortCutToKeySequence(shortCut));
  Action.setShortcuts(keys);
  Action.setEnabled(Look.Enabled);
  // Qt shows a check mark just on a checkable action, so a checked look implies checkable.
  Action.setCheckable(Look.Checkable || Look.Checked);
  Action.setChecked(Look.Checked);
  Action.setVisible(Look.Visible);
  // One text for both, converted once.
  const QString hint = AnsiToQString(Look.Hint);
  Action.setToolTip(hint);
  Action.setStatusTip(hint);
}

std::unique_ptr<QAction> MakeCommandAction(std::function<bool()> Checked, std::function<void()> Run) {
  auto action = std::make_unique<QAction>();
  QAction* raw = action.get();
  QObject::connect(raw, &QAction::triggered, [raw, Checked = std::move(Checked), Run = std::move(Run)] {
    // Restored before Run, so that Run may change the state itself. setChecked does not emit
    // triggered, so this cannot recurse.
    raw->setChecked(Checked());
    Guarded(Run);
  });
  return action;
}
