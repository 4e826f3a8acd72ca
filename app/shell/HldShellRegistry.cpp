/*
 * Holds one registry, created on first use, and routes dialog calls through the functions
 * registered in it. Each wrapper looks up its entry at the moment of the call, so registering or
 * resetting takes effect on the next call. An empty entry leads to a fallback: a message box, plus
 * a cancel result where the wrapper returns a value. Element windows are kept apart from the
 * dialogs, in a map keyed by kind and design flag.
 */
#include "app/shell/HldShellRegistry.h"

#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {
// The pointer sits in a function-local static, so it exists before its first use, whatever the
// start-up order of other globals.
std::unique_ptr<THldShellRegistry>& Slot() {
  static std::unique_ptr<THldShellRegistry> registry;
  return registry;
}
}  // namespace

THldShellRegistry& THldShellRegistry::Instance() {
  if (!Slot()) Slot() = std::make_unique<THldShellRegistry>();
  return *Slot();
}

// References from Instance and pointers from ElementWindowMaker dangle after this; the next
// Instance call starts with an empty registry.
void THldShellRegistry::Reset() { Slot().reset(); }

void THldShellRegistry::RegisterElementWindow(int32_t Kind, bool Design, THldElementWindowMaker Maker) {
  // A second registration for the same kind and flag replaces the first.
  FWindows[{Kind, Design}] = std::move(Maker);
}

const THldElementWindowMaker* THldShellRegistry::ElementWindowMaker(int32_t Kind, bool Design) const {
  auto it = FWindows.find({Kind, Design});
  // An empty function counts as unregistered, so a non-null result can be called. It points into
  // the map and stays valid while other kinds are registered.
  return it == FWindows.end() || !it->second ? nullptr : &it->second;
}

namespace HldShellDialogs {

void ShowNotAvailable(const std::string& Caption) {
  // The literal holds ANSI bytes (\xFC is "ü"), so Caption must be ANSI too before the joint
  // conversion.
  MessageBox(AnsiToWide(Caption + " ist noch nicht verf\xFC" "gbar."), u"Information", MB_OK | MB_ICONINFORMATION);
}

namespace {
const THldShellDialogs& Dialogs() { return THldShellRegistry::Instance().Dialogs; }
}  // namespace

bool PasswordInput(THldPasswordRequest& Request) {
  if (Dialogs().PasswordInput) return Dialogs().PasswordInput(Request);
  ShowNotAvailable("Die Passworteingabe");
  return false;
}

bool AdministratorPassword(std::string& Password) {
  if (Dialogs().AdministratorPassword) return Dialogs().AdministratorPassword(Password);
  ShowNotAvailable("Die Eingabe des Administrator-Passworts");
  return false;
}

bool Settings(THldNetworkSettings& Settings) {
  if (Dialogs().Settings) return Dialogs().Settings(Settings);
  ShowNotAvailable("Anwender und Netzwerk Einstellungen");
  return false;
}

void InfoBox(const THldInfoBoxTexts& Texts) {
  if (Dialogs().InfoBox) return Dialogs().InfoBox(Texts);
  ShowNotAvailable(Texts.Caption);
}

int32_t YesNoAll(const std::string& Text) {
  if (Dialogs().YesNoAll) return Dialogs().YesNoAll(Text);
  ShowNotAvailable("Die Abfrage Ja/Nein/Alle");
  // Cancel rather than IDNO, so a loop over several items can stop instead of asking again for
  // each one.
  return IDCANCEL;
}

int32_t Procedures(const std::vector<std::string>& Procedures, std::string& Chosen) {
  if (Dialogs().Procedures) return Dialogs().Procedures(Procedures, Chosen);
  ShowNotAvailable("Die Prozedurliste");
  // 2 is the cancel code of this dialog; Chosen keeps what the caller passed in.
  return 2;
}

void KestrelPLError(const std::string& Text) {
  if (Dialogs().KestrelPLError) return Dialogs().KestrelPLError(Text);
  ShowErrorBox(AnsiToWide(Text));
}

void CompileError(const THldCompileErrorReport& Report) {
  if (Dialogs().CompileError) return Dialogs().CompileError(Report);
  // Report.Column and Report.Code appear only in the registered dialog, not in this text.
  ShowErrorBox(AnsiToWide(Report.Title + "\r\n" + Report.Module + ", Zeile " + std::to_string(Report.Line) + ": " +
                          Report.ErrorLine + "\r\n" + Report.Reason));
}

bool PrintTarget(THldPrintTarget& Target) {
  if (Dialogs().PrintTarget) return Dialogs().PrintTarget(Target);
  ShowNotAvailable("Die Auswahl des Druckziels");
  return false;
}

bool ProjectPasswords(THldProjectPasswords& Passwords) {
  if (Dialogs().ProjectPasswords) return Dialogs().ProjectPasswords(Passwords);
  ShowNotAvailable("Die Eingabe der Projekt-Passw\xF6rter");
  return false;
}

bool FormulaAssistant(KdbDataSet::TKdbDataSet* Table, TKdbEasyModule* Module, std::string& Formula) {
  if (Dialogs().FormulaAssistant) return Dialogs().FormulaAssistant(Table, Module, Formula);
  ShowNotAvailable("Der Formel-Assistent");
  return false;
}

bool TableList(const std::string& Caption, const std::vector<std::string>& Tables, int32_t& Index) {
  if (Dialogs().TableList) return Dialogs().TableList(Caption, Tables, Index);
  ShowNotAvailable("Die Tabellenliste");
  return false;
}

bool TextEditor(std::string& Text) {
  if (Dialogs().TextEditor) return Dialogs().TextEditor(Text);
  ShowNotAvailable("Die Texteingabe");
  return false;
}

bool NewProject(THldNewProjectChoice& Choice) {
  if (Dialogs().NewProject) return Dialogs().NewProject(Choice);
  ShowNotAvailable("Das Anlegen eines Projekts");
  return false;
}

void DatabaseExplorer(KdbDataSet::TKdbDatabase& Database, const std::string& TableName) {
  if (Dialogs().DatabaseExplorer) return Dialogs().DatabaseExplorer(Database, TableName);
  // There is no result here, so the caller cannot tell that only the notice was shown.
  ShowNotAvailable("Der Datenbank-Explorer");
}

}  // namespace HldShellDialogs
