// A radio group: the group box with one radio button per item, laid out in
// Columns columns filled top to bottom, column by column.  At most one item
// is chosen (ItemIndex, -1 for none).  A click on an item, or an arrow key
// inside the group (Up and Left to the previous item, Down and Right to the
// next), chooses it unless the group is read-only.
#pragma once

#include <QRadioButton>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/Graphics.h"
#include "platform/ui/StdControls.h"

class TRadioGroupBase;

// One button of the group: a click asks the group instead of checking
// itself.
class TRadioGroupButton : public QRadioButton {
public:
  TRadioGroupButton(TRadioGroupBase* Group, int32_t Index);

protected:
  void nextCheckState() override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  TRadioGroupBase* FGroup;
  int32_t FIndex;
};

class TRadioGroupBase : public TGroupBoxBase {
public:
  struct TItem {
    std::string Caption;  // Windows-1252
    std::string Value;
  };

  explicit TRadioGroupBase(QWidget* Parent = nullptr);

  const std::vector<TItem>& Items() const { return FItems; }
  // New items keep no choice.
  void SetItems(std::vector<TItem> Items);
  int32_t Columns() const { return FColumns; }
  // At least 1.
  void SetColumns(int32_t Value);
  int32_t ItemIndex() const { return FItemIndex; }
  // Chooses item Index; -1 (or any index out of the list) chooses none.
  void SetItemIndex(int32_t Index);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // The background of an opaque group (clDefault: the window's).
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TRadioGroupButton* Button(int32_t Index) const { return FButtons.at(Index); }

  // The user chose an item.
  std::function<void()> OnChange;

  // Called by a button that was clicked.
  void ButtonClicked(int32_t Index);
  // An arrow key inside the group; false for any other key.
  bool ArrowKey(QKeyEvent* Event);

protected:
  // The user is about to choose an item; false refuses it.
  virtual bool CanChoose() { return true; }
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void CaptionChanged() override { LayoutButtons(); }
  void paintEvent(QPaintEvent* Event) override;

private:
  void LayoutButtons();
  void UserChoose(int32_t Index);

  std::vector<TItem> FItems;
  std::vector<TRadioGroupButton*> FButtons;
  int32_t FColumns = 1;
  int32_t FItemIndex = -1;
  bool FReadOnly = false;
  TColor FColor = clDefault;
};
