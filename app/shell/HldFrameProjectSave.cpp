// Saving the project and the checks around opening and closing it: the
// project file with the engine's static links, the element windows, the
// element files on disk, the master and administrator passwords.
#include <QCoreApplication>
#include <QString>

#include "access/KdbDatabase.h"
#include "access/KdbSessionCalls.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/ui/MessageBoxes.h"

namespace {

// The highest file version this program writes: 20 can still be saved, 21 is refused.
constexpr int16_t NewestProjectVersion = 20;
// Characters tried first, without the closing null. A longer text costs a second call to the
// engine.
constexpr int32_t LinksFirstTry = 255;

const char* const CannotSave = "Die Projektdatei kann nicht gespeichert werden.\r\n";

// Equal ignoring case as the user's locale sees it.
bool SameTextLocale(const std::string& A, const std::string& B) {
  // Converting first lets the folding reach letters beyond ASCII, so umlauts match in either case
  // just as "ABC" matches "abc".
  return QString::compare(AnsiToQString(A), AnsiToQString(B), Qt::CaseInsensitive) == 0;
}

bool IsSourceElement(const THldProjectElement& Element) {
  return dynamic_cast<const THldProjectModule*>(&Element) != nullptr ||
         dynamic_cast<const THldProjectJob*>(&Element) != nullptr;
}

}  // namespace

// Takes the current links from the engine session into the project, then writes the file. Each
// failure after the project check shows its own box and returns false with the modified flag
// untouched.
bool THldFrame::SaveProjectFile() {
  if (!FProject) return false;
  // A newer program stored more than this one knows: writing would lose it.
  if (FProject->FileVersion > NewestProjectVersion) {
    ShowErrorBox(AnsiToWide(std::string(CannotSave) + "Sie wurde mit einer neueren Version erstellt."));
    return false;
  }
  std::u16string links(size_t(LinksFirstTry) + 1, u'\0');
  TKdbResult length = KdbGetTableLinks(FProjectDb->SessionHandle(), links.data(), int32_t(links.size()));
  if (length > LinksFirstTry) {
    // The first call returned the full length, so the second buffer fits exactly: 318 characters
    // need 319 with the null.
    links.assign(size_t(length) + 1, u'\0');
    length = KdbGetTableLinks(FProjectDb->SessionHandle(), links.data(), int32_t(links.size()));
  }
  // Checked after both calls, so an error from either one ends here; a negative first result skips
  // the retry.
  if (length < 0) {
    ShowErrorBox(AnsiToWide(std::string(CannotSave) +
                            "Fehler in den statischen Tabellen-Verkn\xFCpfungen. Siehe Datenmodell/Tabelle/Verkn\xFCpfungen..."));
    return false;
  }
  links.resize(std::min(size_t(length), links.size()));
  // Kept so that a failed write leaves the project in memory with the links it had before.
  const std::string previous = FProject->TableLinks;
  FProject->TableLinks = WideToAnsi(links.c_str());
  try {
    FProject->SaveToFile();
  } catch (const Exception& E) {
    FProject->TableLinks = previous;
    ShowErrorBox(AnsiToWide(std::string(CannotSave) + WideToAnsi(E.Message())));
    return false;
  }
  SetProjectModified(false);
  return true;
}

// True also means there was nothing to save. The window is saved first and the modified flag read
// afterwards, so a change that saving makes to the flag still counts.
bool THldFrame::SaveActive() {
  if (!FProject || !FObjectModelRegistered) return true;
  THldStandardForm* active = GetActiveElementWindow();
  if (active != nullptr && active->DesignFlag != 0 && active->IsModified()) active->Save();
  if (!ProjectModified()) return true;
  const bool saved = SaveProjectFile();
  SaveConfiguration();
  return saved;
}

bool THldFrame::SaveAll() {
  if (!FProject || !FObjectModelRegistered) return false;
  // Outside design mode the project file is not written, and that counts as success.
  const bool saved = FUserMode != umDesign || SaveProjectFile();
  SaveConfiguration();
  // The windows come first in this expression: with the operands swapped, a failed project save
  // would skip them.
  return SaveElementWindows() && saved;
}

bool THldFrame::SaveElementWindows() {
  for (THldStandardForm* window : ElementWindows()) window->Save();
  return true;
}

// Stops at the first source found on disk. A form's own module hangs on the form rather than in
// the family's list, so it is looked up separately.
bool THldFrame::HasModuleSources() const {
  if (!FProject) return false;
  for (int32_t f = 0; f < FProject->GetFamilyCount(); ++f) {
    const THldProjectFamily* family = FProject->GetFamily(f);
    for (int32_t e = 0; e < family->GetElementCount(); ++e) {
      const THldProjectElement* element = family->GetElement(e);
      if (IsSourceElement(*element) && SysFileExists(element->FileName())) return true;
      if (auto* form = dynamic_cast<const THldProjectForm*>(element))
        if (form->GetFormModule() != nullptr && SysFileExists(form->GetFormModule()->FileName())) return true;
    }
  }
  return false;
}

// True means the caller may go on: nothing was changed, the save succeeded or the changes were
// given up. A failed save counts like Cancel.
bool THldFrame::QuerySaveProject() {
  if (!ProjectModified()) return true;
  switch (MessageBox(u"\u00C4nderungen am Projekt speichern?", u"Best\u00E4tigen", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      return SaveProjectFile();
    case IDNO:
      // Without this, the next call would ask about the same changes again.
      SetProjectModified(false);
      return true;
    default:
      return false;
  }
}

bool THldFrame::CheckElementFile(THldProjectElement& Element, bool Ask) {
  if (SysFileExists(Element.FileName())) return true;
  // Outside design mode a module or job may lack its source file without any message.
  if (FUserMode != umDesign && IsSourceElement(Element)) return true;
  AddMessage("Datei '" + Element.FileName() + "' f\xFCr Projektelement '" + Element.Name() +
             "' konnte nicht gefunden werden!");
  if (!Ask) return false;
  const std::string complete = Element.CompleteName();
  const std::string text = "Datei '" + Element.FileName() + "' f\xFCr Projektelement '" + complete +
                           "' konnte nicht gefunden werden!\r\nProjektelement aus dem Projekt entfernen?";
  // No is the default button, so a hasty Enter keeps the element.
  if (MessageBox(AnsiToWide(text), AnsiToWide(ApplicationTitle()), MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) ==
      IDYES) {
    AddMessage("Projektelement '" + complete + "' wurde aus dem Projekt entfernt.");
    Element.Family()->RemoveElement(&Element);
  }
  // False even after the removal: the result tells that the file was missing, not whether the
  // project still names it.
  return false;
}

bool THldFrame::CheckElementFiles() {
  if (!FProject) return false;
  bool all = true;
  for (int32_t f = 0; f < FProject->GetFamilyCount(); ++f) {
    THldProjectFamily* family = FProject->GetFamily(f);
    // Runs backwards because the check may remove the element: taking out index 1 of 3 moves the
    // last one to 1, which has already been visited.
    for (int32_t e = family->GetElementCount() - 1; e >= 0; --e)
      if (!CheckElementFile(*family->GetElement(e), true)) all = false;
  }
  return all;
}

// Asks until the password matches or the dialog is cancelled; only cancelling returns false. Needs
// an open project.
bool THldFrame::QueryMasterPassword() {
  for (;;) {
    THldPasswordRequest request;
    request.Comment = "Das Projekt ist gesch\xFCtzt. Bitte geben Sie Master-Passwort und Schl\xFCssel ein.";
    if (!HldShellDialogs::PasswordInput(request)) return false;
    if (SameTextLocale(request.Password, FProject->GetMasterPassword())) {
      int32_t key = 0;
      // The key plays no part in the match: "7" is stored as 7, and text that is no number as 0.
      if (!TryStrToInt(request.Key, key)) key = 0;
      FProject->SetMasterKey(uint32_t(key));
      return true;
    }
  }
}

// One attempt only; a cancelled dialog and a wrong password give the same false.
bool THldFrame::CheckAdministratorPassword() {
  std::string password;
  if (!HldShellDialogs::AdministratorPassword(password)) return false;
  return SameTextLocale(password, FProject->GetAdminPassword());
}

// The table window goes first, even with FormsOnly set or a family the project doesn't know. The
// first window that refuses ends the run, and those closed before it stay closed.
bool THldFrame::CloseFamilyWindows(const std::string& FamilyName, bool FormsOnly) {
  if (!FProject) return true;
  if (THldStandardForm* table = FindElementWindow(FamilyName, wkTable, false))
    if (!CloseWindow(table)) return false;
  THldProjectFamily* family = FProject->FindFamily(FamilyName);
  if (family == nullptr) return true;
  bool result = true;
  for (int32_t e = 0; e < family->GetElementCount(); ++e) {
    const THldProjectElement* element = family->GetElement(e);
    // Stays in force for an element that is no form, job or report.
    int32_t kind = wkModule;
    if (dynamic_cast<const THldProjectForm*>(element) != nullptr)
      kind = wkForm;
    else if (FormsOnly)
      continue;
    else if (dynamic_cast<const THldProjectJob*>(element) != nullptr)
      kind = wkJob;
    else if (dynamic_cast<const THldProjectReport*>(element) != nullptr)
      kind = wkReport;
    const std::string name = element->CompleteName();
    THldStandardForm* window = FindElementWindow(name, kind, false);
    if (window == nullptr) {
      // Tried only when the first lookup finds nothing; a window found this way is activated
      // before it is closed.
      window = FindElementWindow(name, kind, true);
      if (window != nullptr) ActivateWindow(window);
    }
    if (window == nullptr) continue;
    result = CloseWindow(window);
    if (!result) return false;
  }
  return result;
}
