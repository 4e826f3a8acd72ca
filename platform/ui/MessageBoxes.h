// Message boxes: one service shows a text with a caption, an icon and a set
// of buttons and answers with the button pressed.  Tests replace the
// service by a scripted double (tests/support/ScriptedMessageBoxes.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QMessageBox;

// Button sets, icons and the default-button flag, combined with "|" as the
// system passes them.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;

// The answers.
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

enum class TMsgButtons { OK, OKCancel, YesNo, YesNoCancel };
enum class TMsgIcon { None, Error, Question, Warning, Information };

// One box as the service receives it.  DefaultButton counts from 1.
struct TMessageBoxRequest {
  std::u16string Text;
  std::u16string Caption;
  TMsgIcon Icon = TMsgIcon::None;
  TMsgButtons Buttons = TMsgButtons::OK;
  int32_t DefaultButton = 1;
};

// The request that the flags describe (unknown button sets give OK).
TMessageBoxRequest MakeMessageBoxRequest(std::u16string Text, std::u16string Caption, uint32_t Flags);
// The answer of the button at Position (from 1) of a set: OK 1; Cancel 2;
// Yes 6; No 7.
int32_t ButtonAnswer(TMsgButtons Buttons, int32_t Position);
// The answer when the box is closed without a button: Cancel where the set
// has one, No for Yes + No, OK for OK.
int32_t EscapeAnswer(TMsgButtons Buttons);

class IMessageBoxService {
public:
  virtual ~IMessageBoxService() = default;
  virtual int32_t Show(const TMessageBoxRequest& Request) = 0;
};

// The service in use; the Qt one unless another was installed.
IMessageBoxService& MessageBoxService();
// Installs Service (not owned) and returns the one it replaces; null
// restores the Qt service.
IMessageBoxService* SetMessageBoxService(IMessageBoxService* Service);

// The Qt box for a request: its buttons carry the texts "OK", "Abbrechen",
// "Ja" and "Nein", the default and the escape button are set.  The Qt
// service runs it modally; a caller may also show it without waiting.
std::unique_ptr<QMessageBox> CreateMessageBoxWidget(const TMessageBoxRequest& Request);
// The answer of the button that closed Box; the escape answer when none did.
int32_t MessageBoxWidgetAnswer(const QMessageBox& Box, TMsgButtons Buttons);

// Shows a box: Flags combine a button set, an icon and MB_DEFBUTTON2.
// Answers IDOK, IDCANCEL, IDYES or IDNO.
int32_t MessageBox(const std::u16string& Text, const std::u16string& Caption, uint32_t Flags);
// The exception box: caption "Fehler", error icon, OK.
void ShowErrorBox(const std::u16string& Text);
