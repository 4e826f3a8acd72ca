/*
 * Writes the starting files for new project elements: job, module, report and form, and the module
 * that belongs to a form. The text templates are put together in memory as Windows-1252 with CR LF
 * line ends and written in one go. Job, module and report pass through WriteNewFile, which turns a
 * failed write into an EInOutError; the form goes through SaveFormFile. EnsureFormModule stands
 * apart, as it repairs an existing form's module and creates its file only if there is none.
 */
#include "app/shell/HldTemplates.h"

#include <cerrno>
#include <initializer_list>
#include <string_view>

#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/project/HldProjectElement.h"
#include "app/reports/HldReport.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

// ---- Form modules ----

std::string FormModuleText(const std::string& FormName) {
  // The umlauts are written as Windows-1252 bytes, since this text does not pass through
  // Utf8ToAnsi. The literal is split after \xFC because the "f" of "fung" is a hex digit and would
  // be read as part of the escape.
  return "..formulargebundenes Modul f\xFCr Formular " + FormName +
         "\r\n.SV 1\r\n..Strenge Typ-Pr\xFC" "fung bei Zuweisung an Variable\r\n";
}

// Gives the form's module a name, a file name and a file, each only where it is lacking, and
// returns true if anything was added. A second call on a complete module changes nothing. The form
// must have a module object, as the pointer is used unchecked.
bool EnsureFormModule(THldProjectForm& Form) {
  THldProjectModule& module = *Form.GetFormModule();
  bool changed = false;
  if (module.Name().empty()) {
    module.SetName("Modul_" + Form.Name());
    changed = true;
  }
  // Catches an empty file name as well as a wrong extension, while ".MOD" passes. The new name
  // puts "Modul_" before the form's own file name and stays in the form's folder.
  if (!LowerCase(module.FileName()).ends_with(".mod")) {
    std::string folder, base, extension;
    SplitShortFileName(Form.FileName(), folder, base, extension);
    module.SetFileName(JoinFileName(folder, "Modul_" + base, ".mod"));
    changed = true;
  }
  // A file that is already there keeps its contents; the template is only for a missing one.
  if (!SysFileExists(module.FileName())) {
    if (!SysReplaceFileContents(module.FileName(), FormModuleText(Form.Name())))
      throw EInOutError("Die Datei " + module.FileName() + " kann nicht geschrieben werden.", errno);
    changed = true;
  }
  return changed;
}

// ---- New elements ----

namespace {

void WriteNewFile(const std::string& FileName, std::string_view Bytes) {
  if (!SysReplaceFileContents(FileName, Bytes)) {
    // The error code is fetched first, before building the message can change it.
    const int32_t code = SysGetLastError();
    throw EInOutError(Format("Cannot create file \"%s\". %s", {FileName, SysErrorMessage(code)}), code);
  }
}

// UTF-8 lines of the source as Windows-1252 text, each line ended by CR LF.
std::string AnsiLines(std::initializer_list<std::string_view> Lines, const std::string& Tail = {},
                      size_t TailLine = 0) {
  std::string text;
  size_t n = 0;
  for (std::string_view line : Lines) {
    text += Utf8ToAnsi(line);
    // TailLine counts from 1, so the default 0 matches no line and Tail is left out. Tail is added
    // without conversion and therefore has to be Windows-1252 already.
    if (++n == TailLine) text += Tail;
    text += "\r\n";
  }
  return text;
}

// Lines ended by LF, CR LF or CR, each ended anew by CR LF.
std::string WithCrLf(std::string_view Text) {
  // "a\n\nb" becomes "a", an empty line and "b", each with CR LF; a last line without an end gets
  // one too. Empty text stays empty.
  std::string text;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    text.append(Text.substr(start, end - start)).append("\r\n");
    // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty line.
    if (end < Text.size() && Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return text;
}

}  // namespace

// A file "new.job" in the program's folder takes the place of the built-in template. It is used
// with only its line ends changed, so FamilyName does not appear in it.
void WriteNewJob(const std::string& FileName, const std::string& FamilyName) {
  std::string dir, name;
  SplitFilePath(SysProgramFileName(), dir, name);
  std::string own;
  // dir is joined to the name without a separator, so it has to end with one. If the file is
  // missing or cannot be read, the built-in template below is written.
  if (!dir.empty() && SysFileExists(dir + "new.job") && ReadWholeFile(dir + "new.job", 16 << 20, own)) {
    WriteNewFile(FileName, WithCrLf(own));
    return;
  }
  WriteNewFile(FileName,
               AnsiLines({".REPORT",
                          "..Datenbankjob für Tabelle ",
                          "..Setzen Sie an den mit => markierten Stellen Ihren Text ein.",
                          "..",
                          "..Hier fügen Sie die Voreinstellungen ein.",
                          "..Schriftart für Überschrift 1.Stufe (Header 1)",
                          ".FONT Üs1=Arial,24,b",
                          ".FONT Std=Arial,12,n",
                          "..Linker Rand (page offset) 10 Zeichen, oberer Rand (margin top) 5 Zeilen",
                          ".PO 10, MT 5, MR 10, MB 10",
                          "..",
                          ".PROLOG",
                          "..Ausgaben, die nur zu Beginn gedruckt werden sollen.",
                          ".SETFONT Üs1",
                          "=>Überschrift",
                          "",
                          "..",
                          ".KOPF",
                          "..Kopfzeile oben auf jeder Seite",
                          ".SETFONT Std",
                          "",
                          "..",
                          "=>Kopfzeile",
                          ".Fuß",
                          "..Fußzeile unten auf jeder Seite",
                          "=>Seite $Seite",
                          "",
                          "..",
                          ".DATEN",
                          "..Ausgabebereich für jeden Datensatz",
                          "..Standard-Schrift einstellen",
                          ".SETFONT Std",
                          "..Die ersten zwei Datenfelder auflisten (Statt der Feldnummern können Sie auch die "
                          "Feldnamen verwenden.)",
                          "=>Daten: $1 $2",
                          "..",
                          ".EPILOG",
                          "..Ausgaben, die nur einmal am Ende gedruckt werden sollen.",
                          "=>Zusammenfassung"},
                         FamilyName, 2));
}

void WriteNewModule(const std::string& FileName, const std::string& FamilyName) {
  WriteNewFile(FileName, AnsiLines({"..Modul für Tabelle ", ".SV 1", "..Strenge Typ-Prüfung bei Zuweisung an Variable"},
                                   FamilyName, 1));
}

// An empty report is eight bytes: six letters and the format version in two bytes, low byte first.
// A version of 258 would be stored as 2, 1.
void WriteNewReport(const std::string& FileName) {
  std::string bytes = "WKDBRP";
  bytes += char(HldReportVersion & 0xFF);
  bytes += char((HldReportVersion >> 8) & 0xFF);
  WriteNewFile(FileName, bytes);
}

// The form is built as an object from the columns and saved by the same code that writes form
// files, so no template text has to follow that format.
void WriteNewForm(const std::string& FileName, const std::vector<THldColumnDef>* Columns) {
  THldMask form;
  CreateDefaultEntryForm(form, Columns);
  SaveFormFile(form, FileName);
}
