/*
 * Edits a list of formats in FWork, a vector of copies, and shows it in a list box whose entries
 * carry pointers to the formats. SetFormats has to come first, as it supplies the target list and
 * makes the copies. Each edit changes FWork and then calls FillList, which rebuilds the entries
 * and so renews their pointers. Accepting moves FWork into the target list and points the entries
 * at the formats there; rejecting leaves the target untouched.
 */
#include "app/designers/HldMaskControlFontDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/forms/HldInputDialog.h"
#include "app/forms/model/HldMask.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/DialogButtons.h"
#include "platform/ui/UiStrings.h"

namespace {

// Entries keep a plain pointer under this role and own nothing, so they must be rebuilt whenever a
// format is freed.
constexpr int FormatRole = Qt::UserRole;

// The captions contain umlauts in UTF-8, hence the explicit conversion.
QToolButton* SpeedButton(const char* Caption, const char* Name, QWidget* Parent) {
  auto* button = new QToolButton(Parent);
  button->setText(QString::fromUtf8(Caption));
  button->setObjectName(Name);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

}  // namespace

THldMaskControlFontDialog::THldMaskControlFontDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldMaskControlFontDialog");
  setWindowTitle("Schriftartenliste");
  ListBox = new QListWidget(this);
  ListBox->setObjectName("ListBox");
  NewBtn = SpeedButton("&Neu", "NewBtn", this);
  NewBtn->setToolTip("Create new font ");
  ChangeBtn = SpeedButton("&Ändern", "ChangeBtn", this);
  DeleteBtn = SpeedButton("&Löschen", "DeleteBtn", this);
  RenameBtn = SpeedButton("Umbenennen", "RenameBtn", this);
  const TDialogButtons closing = MakeDialogButtons(this, "Ok", "Abbrechen");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;
  // The name dialog is a child of this one, so Qt deletes it along with its parent.
  FNameDialog = new THldInputDialog(this);
  connect(NewBtn, &QToolButton::clicked, this, [this] { NewFormat(); });
  connect(ChangeBtn, &QToolButton::clicked, this, [this] { ChangeFormat(); });
  connect(DeleteBtn, &QToolButton::clicked, this, [this] { DeleteFormat(); });
  connect(RenameBtn, &QToolButton::clicked, this, [this] { RenameFormat(); });
  connect(ListBox, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  // A double click does the same as the change button, for standard formats too.
  connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { ChangeFormat(); });

  auto* actions = new QHBoxLayout;
  for (QToolButton* button : {NewBtn, ChangeBtn, DeleteBtn, RenameBtn}) actions->addWidget(button);
  actions->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(actions);
  layout->addWidget(ListBox, 1);
  layout->addLayout(closing.Row);
  resize(420, 320);
  // Until SetFormats is called there is no target list and no row, so this leaves all four action
  // buttons disabled.
  UpdateButtons();
}

// Defined here because FWork's unique_ptr needs the complete THldFormat to delete it, and the
// header only declares that class.
THldMaskControlFontDialog::~THldMaskControlFontDialog() = default;

// The list is kept by pointer and must outlive the dialog's use of it. A null list empties the box
// and disables the button for new formats; an empty one selects no row.
void THldMaskControlFontDialog::SetFormats(TFormatList* List) {
  FList = List;
  FWork.clear();
  if (FList)
    for (const auto& format : *FList) FWork.push_back(std::make_unique<THldFormat>(*format));
  FillList(FWork.empty() ? -1 : 0);
}

// QListWidget::item gives null for a row out of range, so -1, meaning no selection, yields null
// here as well.
THldFormat* THldMaskControlFontDialog::EntryFormat(int32_t Index) const {
  const QListWidgetItem* item = ListBox->item(Index);
  return item ? static_cast<THldFormat*>(item->data(FormatRole).value<void*>()) : nullptr;
}

int32_t THldMaskControlFontDialog::ItemIndex() const { return ListBox->currentRow(); }
void THldMaskControlFontDialog::SetItemIndex(int32_t Index) { ListBox->setCurrentRow(Index); }

THldFormat* THldMaskControlFontDialog::SelectedFormat() const { return EntryFormat(ListBox->currentRow()); }

// The selected format serves as the template, so the new one takes over its other settings as well
// as offering its font. Cancelling the font choice adds nothing. Appending at the end keeps the
// indices of the existing formats.
void THldMaskControlFontDialog::NewFormat() {
  if (!FList) return;
  const THldFormat* selected = SelectedFormat();
  auto format = std::make_unique<THldFormat>(selected ? *selected : THldFormat());
  TFont font = format->CreateFont();
  if (!FileDialogService().ChooseFont(font)) return;
  format->AssignFont(font);
  // The name is taken before the format is added, so its number equals the new index: with eight
  // formats it is DefaultFormatName(8).
  format->Name = DefaultFormatName(static_cast<int32_t>(FWork.size()));
  FWork.push_back(std::move(format));
  FillList(static_cast<int32_t>(FWork.size()) - 1);
}

void THldMaskControlFontDialog::ChangeFormat() {
  THldFormat* format = SelectedFormat();
  if (!format) return;
  TFont font = format->CreateFont();
  if (!FileDialogService().ChooseFont(font)) return;
  format->AssignFont(font);
  // The description shown depends on the font, so the entry's text has to be rebuilt.
  FillList(ListBox->currentRow());
}

// Having no selection (-1) is refused by the same test as a standard row. Afterwards the row
// number stays, now on the following format, unless the last one went: deleting row 9 of ten
// selects row 8.
void THldMaskControlFontDialog::DeleteFormat() {
  const int32_t row = ListBox->currentRow();
  if (row < StandardFormatCount || row >= static_cast<int32_t>(FWork.size())) return;
  FWork.erase(FWork.begin() + row);
  FillList(std::min(row, static_cast<int32_t>(FWork.size()) - 1));
}

void THldMaskControlFontDialog::RenameFormat() {
  const int32_t row = ListBox->currentRow();
  if (row < StandardFormatCount || row >= static_cast<int32_t>(FWork.size())) return;
  THldFormat& format = *FWork[static_cast<size_t>(row)];
  // The dialog edits a copy, so a cancelled or empty entry leaves the format's name as it was.
  std::string name = format.Name;
  FNameDialog->EditInput->setMaxLength(THldFormat::NameMaxLen);
  if (!FNameDialog->Execute("Umbenennen", "Name", name, false) || name.empty()) return;
  format.Name = name;
  FillList(row);
}

void THldMaskControlFontDialog::done(int Result) {
  // OK hands the edited formats to the form; the list box then names the
  // form's own formats, as its reader expects.
  if (Result == QDialog::Accepted && FList) {
    // The row is read before the list is rebuilt. Moving FWork into the target frees the formats
    // that were there, so pointers to them must be fetched anew after OK.
    const int32_t row = ListBox->currentRow();
    *FList = std::move(FWork);
    FWork.clear();
    for (const auto& format : *FList) FWork.push_back(std::make_unique<THldFormat>(*format));
    FillList(row);
    // FillList has just stored pointers to the fresh copies in FWork. Both vectors have the same
    // order, so entry i can be redirected to format i of the target list.
    for (int32_t i = 0; i < ListBox->count(); ++i)
      ListBox->item(i)->setData(FormatRole, QVariant::fromValue<void*>((*FList)[static_cast<size_t>(i)].get()));
  }
  QDialog::done(Result);
}

void THldMaskControlFontDialog::FillList(int32_t Selected) {
  ListBox->clear();
  for (const auto& format : FWork) {
    auto* item = new QListWidgetItem(AnsiToQString(format->GetDescription()));
    item->setData(FormatRole, QVariant::fromValue<void*>(format.get()));
    ListBox->addItem(item);
  }
  ListBox->setCurrentRow(Selected);
  // Setting the same row again sends no signal, for instance -1 on an empty list, so the buttons
  // are updated explicitly.
  UpdateButtons();
}

void THldMaskControlFontDialog::UpdateButtons() {
  const int32_t row = ListBox->currentRow();
  // Row 7 is the last standard format and row 8 the first that may be deleted or renamed.
  const bool own = row >= StandardFormatCount && row < ListBox->count();
  NewBtn->setEnabled(FList != nullptr);
  ChangeBtn->setEnabled(row >= 0);
  DeleteBtn->setEnabled(own);
  RenameBtn->setEnabled(own);
}
