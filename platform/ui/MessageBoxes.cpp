/*
 * Turns a text, a caption and flags into a message box, and the button pressed into an answer
 * number. MessageBox builds a request from the flags and passes it to the service in use, which is
 * the Qt one while no other is installed. The answer lists of SetAnswers are the common base: the
 * buttons made, the limit on the default button and the positions of ButtonAnswer follow them. On
 * the Qt side each button carries its answer as a property, which is read back after the box has
 * closed.
 */
#include "platform/ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UiStrings.h"

namespace {

// Links CreateMessageBoxWidget, which sets it, to MessageBoxWidgetAnswer, which reads it; the
// answer thus depends on neither the text nor the role of a button.
constexpr const char* AnswerProperty = "kdbAnswer";

// The answers of a set, in the order its buttons stand.
std::vector<int32_t> SetAnswers(TMsgButtons Buttons) {
  switch (Buttons) {
    case TMsgButtons::OK: return {IDOK};
    case TMsgButtons::OKCancel: return {IDOK, IDCANCEL};
    case TMsgButtons::YesNo: return {IDYES, IDNO};
    case TMsgButtons::YesNoCancel: return {IDYES, IDNO, IDCANCEL};
  }
  return {IDOK};
}

const char16_t* ButtonText(int32_t Answer) {
  switch (Answer) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Abbrechen";
    case IDYES: return u"Ja";
    case IDNO: return u"Nein";
  }
  return u"";
}

// Qt arranges buttons by role in the manner of the platform, so their order on the screen can
// differ from that of SetAnswers. Cancel takes the default branch.
QMessageBox::ButtonRole ButtonRole(int32_t Answer) {
  switch (Answer) {
    case IDOK: return QMessageBox::AcceptRole;
    case IDYES: return QMessageBox::YesRole;
    case IDNO: return QMessageBox::NoRole;
    default: return QMessageBox::RejectRole;
  }
}

QMessageBox::Icon QtIcon(TMsgIcon Icon) {
  switch (Icon) {
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// The boxes of Qt.  Without a screen (the offscreen platform) nobody could
// answer, so the box is written to the error output and closed at once.
class TQtMessageBoxService : public IMessageBoxService {
public:
  int32_t Show(const TMessageBoxRequest& Request) override {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      std::fprintf(stderr, "%s: %s\n", WideToUtf8(Request.Caption).c_str(), WideToUtf8(Request.Text).c_str());
      return EscapeAnswer(Request.Buttons);
    }
    std::unique_ptr<QMessageBox> box = CreateMessageBoxWidget(Request);
    box->exec();
    return MessageBoxWidgetAnswer(*box, Request.Buttons);
  }
};

TQtMessageBoxService& QtService() {
  static TQtMessageBoxService service;
  return service;
}

// Returns a reference to the pointer so that SetMessageBoxService can assign through it. Null
// stands for the Qt service.
IMessageBoxService*& CurrentService() {
  static IMessageBoxService* service = nullptr;
  return service;
}

}  // namespace

TMessageBoxRequest MakeMessageBoxRequest(std::u16string Text, std::u16string Caption, uint32_t Flags) {
  TMessageBoxRequest request;
  request.Text = std::move(Text);
  request.Caption = std::move(Caption);
  // The low four bits form one number, not separate flags. Flags of 0x134 give 4 here, Yes and No;
  // 0x30 below, the warning icon; and the bit 0x100, the second button as default.
  switch (Flags & 0xF) {
    case MB_OKCANCEL: request.Buttons = TMsgButtons::OKCancel; break;
    case MB_YESNOCANCEL: request.Buttons = TMsgButtons::YesNoCancel; break;
    case MB_YESNO: request.Buttons = TMsgButtons::YesNo; break;
    default: request.Buttons = TMsgButtons::OK; break;
  }
  // Compared as a whole because the values share bits: 0x30 is 0x10 and 0x20 together, so testing
  // single bits would take a warning for an error.
  switch (Flags & 0xF0) {
    case MB_ICONERROR: request.Icon = TMsgIcon::Error; break;
    case MB_ICONQUESTION: request.Icon = TMsgIcon::Question; break;
    case MB_ICONWARNING: request.Icon = TMsgIcon::Warning; break;
    case MB_ICONINFORMATION: request.Icon = TMsgIcon::Information; break;
    default: request.Icon = TMsgIcon::None; break;
  }
  const int32_t buttonCount = static_cast<int32_t>(SetAnswers(request.Buttons).size());
  // A set with one button ignores MB_DEFBUTTON2, so DefaultButton always names a button that
  // exists.
  request.DefaultButton = (Flags & MB_DEFBUTTON2) && buttonCount >= 2 ? 2 : 1;
  return request;
}

int32_t ButtonAnswer(TMsgButtons Buttons, int32_t Position) {
  const std::vector<int32_t> answers = SetAnswers(Buttons);
  // Positions outside the set give 0, which is none of the four answers.
  if (Position < 1 || Position > static_cast<int32_t>(answers.size())) return 0;
  return answers[static_cast<size_t>(Position - 1)];
}

int32_t EscapeAnswer(TMsgButtons Buttons) {
  switch (Buttons) {
    case TMsgButtons::OK: return IDOK;
    case TMsgButtons::YesNo: return IDNO;
    default: return IDCANCEL;
  }
}

std::unique_ptr<QMessageBox> CreateMessageBoxWidget(const TMessageBoxRequest& Request) {
  // NoButton keeps Qt from adding standard buttons, which would carry neither our texts nor the
  // answer property.
  auto box = std::make_unique<QMessageBox>(QtIcon(Request.Icon), WideToQString(Request.Caption),
                                           WideToQString(Request.Text), QMessageBox::NoButton);
  const std::vector<int32_t> answers = SetAnswers(Request.Buttons);
  for (size_t i = 0; i < answers.size(); ++i) {
    QPushButton* button = box->addButton(WideToQString(ButtonText(answers[i])), ButtonRole(answers[i]));
    button->setProperty(AnswerProperty, answers[i]);
    // The index counts from 0 and DefaultButton from 1, hence the added one.
    if (static_cast<int32_t>(i) + 1 == Request.DefaultButton) box->setDefaultButton(button);
    // The escape answer is a member of each set, so one button matches; with OK alone it is the
    // default button as well.
    if (answers[i] == EscapeAnswer(Request.Buttons)) box->setEscapeButton(button);
  }
  return box;
}

int32_t MessageBoxWidgetAnswer(const QMessageBox& Box, TMsgButtons Buttons) {
  QAbstractButton* clicked = Box.clickedButton();
  // No button has been clicked while the box has not been answered, and a button added elsewhere
  // has no answer property; both count as closing the box.
  if (clicked == nullptr || !clicked->property(AnswerProperty).isValid()) return EscapeAnswer(Buttons);
  return clicked->property(AnswerProperty).toInt();
}

IMessageBoxService& MessageBoxService() {
  IMessageBoxService* service = CurrentService();
  return service ? *service : QtService();
}

IMessageBoxService* SetMessageBoxService(IMessageBoxService* Service) {
  IMessageBoxService* previous = CurrentService();
  // The pointer is kept as it is, so Service must stay alive for as long as it is installed.
  CurrentService() = Service;
  return previous;
}

int32_t MessageBox(const std::u16string& Text, const std::u16string& Caption, uint32_t Flags) {
  // Lives until Show has returned, so it spans the whole time the box is up, and ends too if Show
  // throws.
  TApplicationModalScope modal;
  return MessageBoxService().Show(MakeMessageBoxRequest(Text, Caption, Flags));
}

void ShowErrorBox(const std::u16string& Text) { MessageBox(Text, u"Fehler", MB_OK | MB_ICONERROR); }
