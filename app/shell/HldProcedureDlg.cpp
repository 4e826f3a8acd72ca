// The procedure list; see HldProcedureDlg.h.
#include "app/shell/HldProcedureDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/UiStrings.h"

// Decides which procedures of a module a user may start and offers them in a modal list.
// IsUserProcedure is the filter, with the two handler names compared ignoring case; UserProcedures
// applies it, and Fill uses the result each time the dialog is shown. The source must therefore be
// set before showing: a module if there is one, otherwise the names given to SetProcedures. The
// caller reads the end code from the dialog and the name from Chosen.
bool IsUserProcedure(TKdbEasyModule& Module, int32_t Index) {
  const std::string name = Module.GetProcedureName(Index);
  return Module.GetProcedureParams(Index).empty() && !SameText(name, "OnOpenProject") &&
         !SameText(name, "OnCloseProject");
}

std::vector<std::string> UserProcedures(TKdbEasyModule& Module) {
  std::vector<std::string> names;
  const int32_t count = Module.GetProcedureCount();
  for (int32_t i = 0; i < count; ++i)
    if (IsUserProcedure(Module, i)) names.push_back(Module.GetProcedureName(i));
  return names;
}

THldProcedureDialog::THldProcedureDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("ProcedureDialog"));
  setWindowTitle(QStringLiteral("Makros"));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Im Modul enthaltene Makros"), this));
  ProcedureListBox = new QListWidget(this);
  ProcedureListBox->setObjectName(QStringLiteral("ProcedureListBox"));
  layout->addWidget(ProcedureListBox, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  DebugButton = new QPushButton(QStringLiteral("&Debuggen"), this);
  StartButton = new QPushButton(QStringLiteral("&Starten"), this);
  CancelButton = new QPushButton(QStringLiteral("&Abbrechen"), this);
  StartButton->setDefault(true);
  // A run from this list is a plain run; the caller may make it a debug run.
  DebugButton->setEnabled(false);
  DebugButton->hide();
  for (QPushButton* button : {DebugButton, StartButton, CancelButton}) {
    // Push buttons in a Qt dialog are auto-default unless told otherwise, and a focused one would
    // then take the Enter key from the start button.
    button->setAutoDefault(button == StartButton);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  connect(DebugButton, &QPushButton::clicked, this, [this] { done(7); });
  connect(StartButton, &QPushButton::clicked, this, [this] { done(6); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(2); });
  connect(ProcedureListBox, &QListWidget::itemDoubleClicked, this, [this] { done(6); });
  resize(320, 260);
}

void THldProcedureDialog::SetModule(TKdbEasyModule* Module) { FModule = Module; }

void THldProcedureDialog::SetProcedures(std::vector<std::string> Names) {
  // Fill prefers a module over the names, so a module set earlier has to be dropped here.
  FModule = nullptr;
  FNames = std::move(Names);
}

std::string THldProcedureDialog::Chosen() const {
  const QListWidgetItem* item = ProcedureListBox->currentItem();
  // The current item can be unselected in Qt, so both are tested.
  return item != nullptr && item->isSelected() ? QStringToAnsi(item->text()) : std::string();
}

void THldProcedureDialog::showEvent(QShowEvent* Event) {
  Fill();
  QDialog::showEvent(Event);
}

void THldProcedureDialog::Fill() {
  ProcedureListBox->clear();
  std::vector<QString> names;
  for (const std::string& name : FModule != nullptr ? UserProcedures(*FModule) : FNames)
    names.push_back(AnsiToQString(name));
  // Names that differ only in case compare equal, and the stable sort keeps them in the order they
  // came.
  std::stable_sort(names.begin(), names.end(), [](const QString& A, const QString& B) {
    return QString::localeAwareCompare(A.toCaseFolded(), B.toCaseFolded()) < 0;
  });
  for (const QString& name : names) ProcedureListBox->addItem(name);
  // Selecting the first row lets Chosen answer at once; an empty list leaves it empty.
  if (ProcedureListBox->count() > 0) ProcedureListBox->setCurrentRow(0);
  ProcedureListBox->setFocus();
}
