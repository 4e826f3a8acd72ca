/*
 * Shows an expression error in a dialog with read-only fields, whose caption and help topic both
 * come from the stored error number. The setters fill the fields or rebuild the caption, and
 * Execute then runs the dialog modally or hands it to an installed runner. Since one shared
 * instance serves all callers of KestrelExpressionErrorDialog, values set for one error stay until
 * they are overwritten or the instance is reset.
 */
#include "app/datawindows/HldKestrelExpressionErrorDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/datawindows/HldSharedDialog.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/UiStrings.h"

THldKestrelExpressionErrorDialog::THldKestrelExpressionErrorDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldKestrelExpressionErrorDialog");
  setWindowTitle("Kestrel Expression Fehler");
  ReasonMemo = new QPlainTextEdit(this);
  ReasonMemo->setObjectName("ReasonMemo");
  ReasonMemo->setReadOnly(true);
  ReasonMemo->setFrameShape(QFrame::NoFrame);
  ReasonMemo->setStyleSheet("QPlainTextEdit { background: white; }");
  ReasonMemo->setFixedHeight(90);
  auto line = [this](const char* Name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(Name);
    edit->setReadOnly(true);
    return edit;
  };
  // This field has no setter; callers write it through the public pointer.
  ElementEdit = line("ElementEdit");
  ErrorLineEdit = line("ErrorLineEdit");
  ModulEdit = line("ModulEdit");
  CloseButton = new QPushButton(QString::fromUtf8("Schließen"), this);
  CloseButton->setObjectName("CloseButton");
  CloseButton->setDefault(true);
  HelpButton = new QPushButton("Hilfe", this);
  HelpButton->setObjectName("HelpButton");
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
  // The topic is worked out at the click, so it follows the number set last.
  connect(HelpButton, &QPushButton::clicked, this, [this] { HelpRouter::ShowTopic(HelpTopic()); });

  auto* fields = new QFormLayout;
  fields->addRow("Element", ElementEdit);
  fields->addRow("Ausdruck", ErrorLineEdit);
  fields->addRow("Hinter", ModulEdit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CloseButton);
  buttons->addWidget(HelpButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ReasonMemo);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  resize(480, 260);
}

void THldKestrelExpressionErrorDialog::UpdateCaption() {
  // The number is widened before it is negated, because the smallest 32-bit value has no positive
  // counterpart in 32 bits. An error number of -61 shows as "[61]", a positive 5 would show as
  // "[-5]".
  setWindowTitle(AnsiToQString(FTitle + " [" + std::to_string(-static_cast<int64_t>(FErrorNumber)) + "]"));
}

void THldKestrelExpressionErrorDialog::SetTitle(const std::string& Text) {
  FTitle = Text;
  UpdateCaption();
}

void THldKestrelExpressionErrorDialog::SetErrorNumber(int32_t Number) {
  FErrorNumber = Number;
  UpdateCaption();
}

void THldKestrelExpressionErrorDialog::SetReason(const std::string& Text) {
  // Each CR LF pair becomes a single LF, the line end that the memo's plain text gives back.
  ReasonMemo->setPlainText(AnsiToQString(Text).replace("\r\n", "\n"));
}

void THldKestrelExpressionErrorDialog::SetExpressionText(const std::string& Text) {
  ErrorLineEdit->setText(AnsiToQString(Text));
}

void THldKestrelExpressionErrorDialog::SetBehindText(const std::string& Text) {
  ModulEdit->setText(AnsiToQString(Text));
}

std::string THldKestrelExpressionErrorDialog::HelpTopic() const {
  // The precision pads with zeros but does not cut: -7 gives "ctxErr007" and -1234 gives
  // "ctxErr1234".
  return Format("ctxErr%.3d", {-static_cast<int64_t>(FErrorNumber)});
}

namespace {
// Holds the installed runner in a local static, made on the first call, so it is ready even if it
// is used during static initialisation.
TExpressionErrorRunner& Runner() {
  static TExpressionErrorRunner runner;
  return runner;
}
}  // namespace

TExpressionErrorRunner SetExpressionErrorRunner(TExpressionErrorRunner Runner) {
  // The parameter hides the function of the same name, hence the leading "::". The old runner is
  // returned so that the caller can put it back.
  return std::exchange(::Runner(), std::move(Runner));
}

void THldKestrelExpressionErrorDialog::Execute() {
  // An empty runner must not be called, as std::function would throw; it stands for the modal
  // loop.
  if (Runner())
    Runner()(*this);
  else
    exec();
}

THldKestrelExpressionErrorDialog& KestrelExpressionErrorDialog() { return THldSharedDialog<THldKestrelExpressionErrorDialog>::Get(); }

// References taken from KestrelExpressionErrorDialog earlier must not be used after this call.
void ResetKestrelExpressionErrorDialog() { THldSharedDialog<THldKestrelExpressionErrorDialog>::Reset(); }
