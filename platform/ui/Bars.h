// Tool bars of action buttons and status bars with panels of fixed width.
#pragma once

#include <QStatusBar>
#include <QToolBar>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QLabel;
class TAction;

// One button of a tool bar: it shows and runs its action; a separator has
// none.
struct TToolButton {
  TAction* Action = nullptr;
  int32_t Tag = 0;
  int32_t ImageIndex = -1;
  bool Separator = false;
};

class TToolBar : public TWidgetComponent<QToolBar> {
public:
  explicit TToolBar(TComponent* AOwner);

  // A button for Action (its Tag becomes the button's).
  TToolButton& AddButton(TAction* Action, int32_t ImageIndex = -1);
  void AddSeparator();
  int32_t ButtonCount() const { return static_cast<int32_t>(FButtons.size()); }
  const TToolButton& Buttons(int32_t Index) const { return FButtons.at(static_cast<size_t>(Index)); }

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  std::vector<TToolButton> FButtons;
};

class TStatusBar : public TWidgetComponent<QStatusBar> {
public:
  explicit TStatusBar(TComponent* AOwner);

  // Appends a panel Width pixels wide; returns its index.
  int32_t AddPanel(int32_t Width);
  int32_t PanelCount() const { return static_cast<int32_t>(FPanels.size()); }
  // Windows-1252 texts.
  std::string PanelText(int32_t Index) const;
  void SetPanelText(int32_t Index, const std::string& Text);
  int32_t PanelWidth(int32_t Index) const;

private:
  std::vector<QLabel*> FPanels;  // children of the bar
};
