// The source editor's dialogs; see SourceEditorDialogs.h.
#include "app/shell/SourceEditorDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

// "OK" (default) and "Abbrechen" under a dialog.
QDialogButtonBox* OkCancel(QDialog* Dialog) {
  // The role decides which signal a click raises, and the two connections turn those signals into
  // the dialog's result. The button box is a child of Dialog and is deleted with it.
  auto* Buttons = new QDialogButtonBox(Dialog);
  Buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  Buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  QObject::connect(Buttons, &QDialogButtonBox::accepted, Dialog, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, Dialog, &QDialog::reject);
  return Buttons;
}

}  // namespace

// As a Popup the window closes when the user clicks outside it, which ends a running exec as a
// rejection, just like Escape.
TSymbolChoiceDialog::TSymbolChoiceDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SymbolChoiceDialog"));
  setAutoFillBackground(true);
  SymbolListBox = new QListWidget(this);
  SymbolListBox->setObjectName(QStringLiteral("SymbolListBox"));
  DescriptionLabel = new QLabel(this);
  DescriptionLabel->setObjectName(QStringLiteral("DescriptionLabel"));
  DescriptionLabel->setWordWrap(true);
  // A label normally lets its parent show through; the white Window colour set below is painted
  // because auto fill is on.
  DescriptionLabel->setAutoFillBackground(true);
  QPalette White = DescriptionLabel->palette();
  White.setColor(QPalette::Window, Qt::white);
  DescriptionLabel->setPalette(White);
  DescriptionLabel->setMargin(4);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  // The stretch of 1 gives spare height to the list, while the label takes what its wrapped help
  // text needs.
  Layout->addWidget(SymbolListBox, 1);
  Layout->addWidget(DescriptionLabel);
  resize(300, 220);
  connect(SymbolListBox, &QListWidget::currentRowChanged, this, [this] { UpdateDescription(); });
  connect(SymbolListBox, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  // Activation brings in the Return key. Where the style also activates on a double click, accept
  // runs twice with the same result.
  connect(SymbolListBox, &QListWidget::itemActivated, this, [this] { accept(); });
}

void TSymbolChoiceDialog::SetSymbols(const std::vector<std::string>& Names) {
  SymbolListBox->clear();
  for (const std::string& Name : Names) SymbolListBox->addItem(AnsiToQString(Name));
  if (!Names.empty()) SymbolListBox->setCurrentRow(0);
  // Called here as well because filling an empty list with no names changes no row, so the signal
  // alone would not refresh the label.
  UpdateDescription();
}

std::string TSymbolChoiceDialog::SelectedSymbol() const {
  // With no current item, as in an empty list, the result is "", which callers have to tell apart
  // from a choice.
  const QListWidgetItem* Item = SymbolListBox->currentItem();
  return Item ? QStringToAnsi(Item->text()) : std::string();
}

void TSymbolChoiceDialog::UpdateDescription() {
  const std::string Name = SelectedSymbol();
  // Without a module or a selected name the label is emptied, so no help of an earlier entry stays
  // behind.
  DescriptionLabel->setText(Module && !Name.empty() ? AnsiToQString(Module->GetSymbolHelp(Name)) : QString());
}

THldGotoLineNoDialog::THldGotoLineNoDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("HldGotoLineNoDialog"));
  setWindowTitle(QStringLiteral("Gehe zu Zeile"));
  LineNoEdit = new QLineEdit(QStringLiteral("1"), this);
  LineNoEdit->setObjectName(QStringLiteral("LineNoEdit"));
  // The upper limit of nine digits stays below the int32_t maximum of 2147483647, so LineNo cannot
  // overflow on accepted input.
  LineNoEdit->setValidator(new QIntValidator(0, 999999999, LineNoEdit));
  // The preset 1 is selected, so the first digit typed replaces it.
  LineNoEdit->selectAll();
  auto* Form = new QFormLayout;
  Form->addRow(QStringLiteral("Zeilen-Nummer:"), LineNoEdit);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addWidget(OkCancel(this));
}

int32_t THldGotoLineNoDialog::LineNo() const {
  bool Ok = false;
  // The validator does not keep the OK button from accepting an empty edit; that case ends up as
  // 0.
  const int32_t N = LineNoEdit->text().toInt(&Ok);
  return Ok ? N : 0;
}

THldSourceEditorOptionsDialog::THldSourceEditorOptionsDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("HldSourceEditorOptionsDialog"));
  setWindowTitle(QStringLiteral("Editor Einstellungen"));
  TabWidthEdit = new QSpinBox(this);
  // The spin boxes clamp whatever SetValues puts in, so the getters return numbers within these
  // ranges.
  TabWidthEdit->setRange(1, 20);
  FontNameBox = new QComboBox(this);
  for (const std::string& Name : FixedPitchFontNames()) FontNameBox->addItem(QString::fromStdString(Name));
  FontSizeEdit = new QSpinBox(this);
  FontSizeEdit->setRange(1, 1000);
  auto* Form = new QFormLayout;
  Form->addRow(QStringLiteral("Tabulator"), TabWidthEdit);
  Form->addRow(QStringLiteral("Schriftart"), FontNameBox);
  Form->addRow(QStringLiteral("Schriftgrad"), FontSizeEdit);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addWidget(OkCancel(this));
}

void THldSourceEditorOptionsDialog::SetValues(const std::string& FontName, const std::string& FontSize,
                                              const std::string& TabWidth) {
  const QString Face = QString::fromStdString(FontName);
  // A face that is not fixed-pitch (or not installed) is still shown.
  if (FontNameBox->findText(Face) < 0) FontNameBox->addItem(Face);
  // This box is not editable, so setCurrentText can only pick an entry that exists; the face has
  // to be added first.
  FontNameBox->setCurrentText(Face);
  // Text that is no number reads as 0 and is raised to 1 by the range. A tab width of "25"
  // likewise becomes 20.
  FontSizeEdit->setValue(QString::fromStdString(FontSize).toInt());
  TabWidthEdit->setValue(QString::fromStdString(TabWidth).toInt());
}

std::string THldSourceEditorOptionsDialog::FontName() const { return FontNameBox->currentText().toStdString(); }
// Plain decimal text, which the editor frame turns back with std::stoi.
std::string THldSourceEditorOptionsDialog::FontSize() const { return std::to_string(FontSizeEdit->value()); }
std::string THldSourceEditorOptionsDialog::TabWidth() const { return std::to_string(TabWidthEdit->value()); }
