// The tab order of a form's controls ("Reihenfolge"): a list of the
// controls in the order of input, rearranged by dragging an entry or by
// the up and down buttons.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QListWidget;
class QPushButton;
class QToolButton;
class TComponent;

class THldTabOrderDialog : public QDialog {
public:
  explicit THldTabOrderDialog(QWidget* Parent = nullptr);

  // The entries: a text and the control it stands for.
  void Clear();
  void AddEntry(const std::string& Text, TComponent* Control);
  int32_t Count() const;
  std::string EntryText(int32_t Index) const;
  TComponent* EntryControl(int32_t Index) const;
  // The selected entry, -1 without one.
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Index);

  // Move the selected entry one place up or down; the selection follows.
  void MoveUp();
  void MoveDown();

  QListWidget* ListBox;
  QToolButton* UpBtn;
  QToolButton* DownBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

private:
  void MoveSelected(int32_t Delta);
  void UpdateButtons();
};
