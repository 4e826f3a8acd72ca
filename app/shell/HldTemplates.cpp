#include "app/shell/HldTemplates.h"

// ---- Form modules ----

#include "app/project/HldProjectElement.h"
#include <cerrno>

#include "foundation/Paths.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"

std::string FormModuleText(const std::string& FormName) {
  return "..formulargebundenes Modul f\xFCr Formular " + FormName +
         "\r\n.SV 1\r\n..Strenge Typ-Pr\xFC" "fung bei Zuweisung an Variable\r\n";
}

bool EnsureFormModule(THldProjectForm& Form) {
  THldProjectModule& module = *Form.GetFormModule();
  bool changed = false;
  if (module.Name().empty()) {
    module.SetName("Modul_" + Form.Name());
    changed = true;
  }
  if (!LowerCase(module.FileName()).ends_with(".mod")) {
    std::string folder, base, extension;
    SplitShortFileName(Form.FileName(), folder, base, extension);
    module.SetFileName(JoinFileName(folder, "Modul_" + base, ".mod"));
    changed = true;
  }
  if (!SysFileExists(module.FileName())) {
    if (!SysReplaceFileContents(module.FileName(), FormModuleText(Form.Name())))
      throw EInOutError("Die Datei " + module.FileName() + " kann nicht geschrieben werden.", errno);
    changed = true;
  }
  return changed;
}

// ---- New elements ----
