// The list of a form's text formats ("Schriftartenliste").  The dialog
// works on copies of the formats; OK hands them to the form's list, so
// Abbrechen leaves the form as it was.  "&Neu" asks a font and adds a
// format named as the form names new ones, "&Ändern" gives the selected
// format another font, "Umbenennen" asks its name, "&Löschen" removes it;
// the eight standard formats at the top stay, with their names.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

class QListWidget;
class QPushButton;
class QToolButton;
class THldFormat;
class THldInputDialog;

class THldMaskControlFontDialog : public QDialog {
public:
  using TFormatList = std::vector<std::unique_ptr<THldFormat>>;
  // The standard formats every form has in front of its own.
  static constexpr int32_t StandardFormatCount = 8;

  explicit THldMaskControlFontDialog(QWidget* Parent = nullptr);
  ~THldMaskControlFontDialog() override;

  // Keeps List (the form's own, not owned) and lists its formats.
  void SetFormats(TFormatList* List);
  // The format an entry of the list box stands for.
  THldFormat* EntryFormat(int32_t Index) const;
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Index);

  void NewFormat();
  void ChangeFormat();
  void DeleteFormat();
  void RenameFormat();

  QListWidget* ListBox;
  QToolButton* NewBtn;
  QToolButton* ChangeBtn;
  QToolButton* DeleteBtn;
  QToolButton* RenameBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  void done(int Result) override;

private:
  void FillList(int32_t Selected);
  void UpdateButtons();
  THldFormat* SelectedFormat() const;

  TFormatList* FList = nullptr;
  TFormatList FWork;
  THldInputDialog* FNameDialog = nullptr;
};
