// The KestrelPL error dialog; see HldKestrelPLErrorDlg.h.
#include "app/shell/HldKestrelPLErrorDlg.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "app/shell/HldShellRegistry.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/UiStrings.h"

// Shows an error in a dialog built in code and converts both a compile report and the wording of a
// run-time error into its fields. The setters can come in any order: title and code are stored
// apart and the caption is rebuilt from both, and line and column share one position label in the
// same way. A run-time text is first parsed into a report, and the fill function then passes
// either kind of report to the setters. Reports carry positive codes and the dialog negative ones,
// so the sign changes on the way in.
THldKestrelPLErrorDialog::THldKestrelPLErrorDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("KestrelPLErrorDialog"));
  setWindowTitle(QStringLiteral("KestrelPL Fehler"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  auto* band = new QWidget(this);
  band->setAutoFillBackground(true);
  // Both roles are needed: the band paints its background with Window, the text field inside it
  // with Base.
  QPalette white = band->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  band->setPalette(white);
  auto* bandLayout = new QVBoxLayout(band);
  ReasonMemo = new QPlainTextEdit(band);
  ReasonMemo->setObjectName(QStringLiteral("ReasonMemo"));
  ReasonMemo->setReadOnly(true);
  ReasonMemo->setFrameShape(QFrame::NoFrame);
  ReasonMemo->setPalette(white);
  QFont bold = ReasonMemo->font();
  bold.setBold(true);
  ReasonMemo->setFont(bold);
  ReasonMemo->setFixedHeight(64);
  bandLayout->addWidget(ReasonMemo);
  layout->addWidget(band);

  auto* grid = new QGridLayout;
  grid->setContentsMargins(8, 0, 8, 0);
  ModulEdit = new QLineEdit(this);
  ModulEdit->setObjectName(QStringLiteral("ModulEdit"));
  ModulEdit->setReadOnly(true);
  ErrorLineEdit = new QLineEdit(this);
  ErrorLineEdit->setObjectName(QStringLiteral("ErrorLineEdit"));
  ErrorLineEdit->setReadOnly(true);
  ErrorLineEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  PositionLabel = new QLabel(QStringLiteral("Position:"), this);
  PositionLabel->setObjectName(QStringLiteral("PositionLabel"));
  grid->addWidget(new QLabel(QStringLiteral("Modul"), this), 0, 0);
  grid->addWidget(ModulEdit, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Zeile"), this), 1, 0);
  grid->addWidget(ErrorLineEdit, 1, 1);
  grid->addWidget(PositionLabel, 2, 1);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  HelpButton = new QPushButton(QStringLiteral("Hilfe"), this);
  CloseButton = new QPushButton(QString::fromUtf8("Schließen"), this);
  CloseButton->setDefault(true);
  buttons->addWidget(HelpButton);
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);
  // The topic is worked out at the click, so it follows the code set last.
  connect(HelpButton, &QPushButton::clicked, this, [this] { HelpRouter::ShowTopic(GetHelpContext()); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { done(1); });
  resize(460, 240);
}

// FTitle keeps the bare title so that SetErrorCode can build the caption anew. With code -61,
// "Fehler" becomes "Fehler [61]"; before a code is set it reads "Fehler [0]".
void THldKestrelPLErrorDialog::SetTitle(const std::string& Title) {
  FTitle = Title;
  setWindowTitle(AnsiToQString(Title + Format(" [%d]", {-FErrorCode})));
}

void THldKestrelPLErrorDialog::SetReason(const std::string& Reason) {
  // Line breaks of any kind become lines of the memo.
  QString text = AnsiToQString(Reason);
  // The pair has to be replaced before the single \r, or each \r\n would end up as two breaks.
  // "a\r\nb\rc" gives three lines.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  ReasonMemo->setPlainText(text);
}

void THldKestrelPLErrorDialog::SetErrorLine(const std::string& Text) { ErrorLineEdit->setText(AnsiToQString(Text)); }
void THldKestrelPLErrorDialog::SetModule(const std::string& Module) { ModulEdit->setText(AnsiToQString(Module)); }

void THldKestrelPLErrorDialog::SetLine(int32_t Line) {
  FLine = Line;
  UpdatePosition();
}

void THldKestrelPLErrorDialog::SetColumn(int32_t Column) {
  FColumn = Column;
  UpdatePosition();
}

void THldKestrelPLErrorDialog::SetErrorCode(int32_t Code) {
  FErrorCode = Code;
  SetTitle(FTitle);
}

std::string THldKestrelPLErrorDialog::GetHelpContext() const {
  char topic[32];
  // The precision pads to three digits but does not cut: -5 gives ctxErr005, -1234 gives
  // ctxErr1234.
  std::snprintf(topic, sizeof topic, "ctxErr%.3d", -FErrorCode);
  return topic;
}

void THldKestrelPLErrorDialog::UpdatePosition() {
  PositionLabel->setText(AnsiToQString(Format("Zeile %d, Spalte %d", {FLine, FColumn})));
}

// SetTitle appends the code itself, so a title that already carries it would show it twice.
// "Fehler [61]" with code 61 is cut to "Fehler" and gets its " [61]" back from the dialog. A
// number in the title that differs from Code stays.
void FillKestrelPLErrorDialog(THldKestrelPLErrorDialog& Dialog, const THldCompileErrorReport& Report) {
  std::string title = Report.Title;
  const std::string suffix = Format(" [%d]", {Report.Code});
  if (title.size() >= suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
    title.resize(title.size() - suffix.size());
  Dialog.SetTitle(title);
  Dialog.SetReason(Report.Reason);
  Dialog.SetErrorLine(Report.ErrorLine);
  Dialog.SetModule(Report.Module);
  Dialog.SetColumn(Report.Column);
  Dialog.SetLine(Report.Line);
  Dialog.SetErrorCode(-Report.Code);
}

namespace {

// The result has at least one element, as empty text gives one empty line. A closing \r\n adds an
// empty last element, so four lines with a break at the end count as five and do not pass the form
// check below.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = Text.find("\r\n", start);
    lines.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

}  // namespace

THldCompileErrorReport KestrelPLErrorReportFromText(const std::string& Text) {
  THldCompileErrorReport report;
  const std::vector<std::string> lines = SplitLines(Text);
  int code = 0, line = 0, position = 0;
  char title[128] = {};
  // The search runs from the end, so a module path may itself contain ", Zeile ". In
  // "/p/Kunden.mod, Zeile 9, Position 3" it finds index 13, and the 13 characters before it are
  // the module.
  size_t comma = lines.size() == 4 ? lines[3].rfind(", Zeile ") : std::string::npos;
  // The tests run in this order because the lines may only be indexed once their number is known
  // to be four. The title is read up to the first parenthesis, at most 127 characters plus the
  // terminator: "Laufzeitfehler (5)" yields "Laufzeitfehler " and 5, and the blank is trimmed
  // later.
  if (comma == std::string::npos || std::sscanf(lines[0].c_str(), "%127[^(](%d)", title, &code) != 2 ||
      std::sscanf(lines[3].c_str() + comma, ", Zeile %d, Position %d", &line, &position) != 2) {
    report.Title = "Fehler";
    report.Reason = Text;
    return report;
  }
  report.Title = Trim(title);
  report.Code = code < 0 ? -code : code;
  report.Reason = lines[1];
  report.ErrorLine = Trim(lines[2]);
  report.Module = lines[3].substr(0, comma);
  report.Line = line;
  report.Column = position;
  return report;
}
