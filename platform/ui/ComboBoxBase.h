// A combo box: the edit base with a drop-down button that opens the list
// of items under the control.  In the edit-list style the user may type
// any text; in the fixed-list style the text is always an item (or empty),
// chosen in the list, by Up and Down, or by typing an item's first letter.
//
// In the open list a click or Enter chooses the item; Tab chooses the
// highlighted item, commits it and moves on to the next control; Escape
// closes the list and keeps the value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/EditBase.h"

class QListWidget;

enum class TComboBoxStyle : uint8_t { csDropDown, csDropDownList };

class TComboBoxBase : public TEditBase {
public:
  explicit TComboBoxBase(QWidget* Parent = nullptr);
  ~TComboBoxBase() override;

  // The items, Windows-1252.
  const std::vector<std::string>& Items() const { return FItems; }
  void SetItems(std::vector<std::string> Items);
  TComboBoxStyle ComboStyle() const { return FStyle; }
  void SetComboStyle(TComboBoxStyle Value);
  // The item equal to the text shown; -1 for none.
  int32_t ItemIndex() const;
  // Shows item Index; -1 (or any index out of the list) empties the text.
  void SetItemIndex(int32_t Index);

  void DropDown() override;
  void CloseUp() override;
  bool DroppedDown() const override;
  // The list; made on the first drop-down.
  QListWidget* List() const { return FList; }

protected:
  bool InnerKeyPress(QKeyEvent* Event) override;
  // The user is about to choose an item; false refuses it.
  virtual bool CanChoose() { return true; }
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void MakeList();
  // The user chose item Index: shown and reported as a change.
  void Choose(int32_t Index);
  bool ListKeyPress(QKeyEvent* Event);

  std::vector<std::string> FItems;
  TComboBoxStyle FStyle = TComboBoxStyle::csDropDown;
  QListWidget* FList = nullptr;
};
