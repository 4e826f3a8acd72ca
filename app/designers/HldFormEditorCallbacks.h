// The callbacks the form editor hands to the controls it designs (and to
// the grid columns dialog): the macro list of the inspector, a new macro,
// the formula assistant, the text entry, the compile checks of typed
// expressions and conditions, and the project's forms and tables.
//
// The editor owns one object per hosted data window and sets its host
// events; every callback works on that window, its form module and the
// project.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/forms/HldMaskControl.h"

class QDialog;
class THldDataWindow;
struct THldGridDesignerCallbacks;
class THldProject;
class THldProjectFamily;
class TKdbEasyScripting;
class TStringList;
namespace KdbDataSet {
class TKdbTable;
}

class THldFormEditorCallbacks {
public:
  explicit THldFormEditorCallbacks(THldDataWindow& Window);

  // --- Set by the editor ---
  THldProject* Project = nullptr;          // not owned
  TKdbEasyScripting* Scripting = nullptr;  // not owned
  // The open table component of a family's table file name; null for none.
  std::function<KdbDataSet::TKdbTable*(const std::string& TableFileName)> OnGetTable;
  // Adds a procedure to the form's module under Name (changed when taken).
  std::function<void(std::string& Name)> OnNewMacro;
  // The form was changed (the editor marks it modified).
  std::function<void()> OnModified;
  // Runs the modal dialogs of the callbacks and the property editors (the
  // editor's own runner, which tests script); true on OK.  Unset, a dialog
  // runs its own loop.
  std::function<bool(QDialog& Dialog)> ExecuteDialog;
  bool RunDialog(QDialog& Dialog) const;

  // --- The callbacks ---
  // "", "<Neues Makro>", "<Formel-Assistent>", then the procedures of the
  // project's modules, family by family with the form's own first, each
  // family's names sorted.  A family adds nothing without OnGetTable, a
  // table for it or a scripting host.
  void GetMacroList(TObject* Sender, TStringList*& List);
  void NewMacro(TObject* Sender, std::string& Name);
  // The formula assistant over the window's module and cursor; true and
  // the edited text on OK.
  bool EditFormula(TObject* Sender, bool IsCondition, std::u16string& Text);
  // The text entry dialog; true and the text on OK.
  bool EditText(TObject* Sender, std::string& Text);
  // True when Text compiles in the window's context; otherwise the error
  // is shown (the expression error dialog, or a "Fehler" box) and false.
  bool CheckExpression(TObject* Sender, const std::u16string& ElementName, const std::u16string& Text,
                       const std::u16string& PropertyLabel);
  bool CheckCondition(TObject* Sender, const std::u16string& ElementName, const std::u16string& Text,
                      const std::u16string& PropertyLabel);
  // One entry per form of the family of TableName: the form file's base
  // name as name, the form element's name as value.
  std::unique_ptr<TStringList> GetFormsOfTable(const std::string& TableName);
  // Each family's table file name without its extension.
  std::unique_ptr<TStringList> GetTableNames();

  // --- Handing them out ---
  // Macro list, new macro, formula and text: every control in design.
  void SetDesignerCallbacks(IHldMaskControl& Control);
  // The two checks: the control selected.
  void SetCheckCallbacks(IHldMaskControl& Control);
  // All six, for the grid columns dialog.
  THldGridDesignerCallbacks GridCallbacks();

private:
  // The procedures of a family's modules, sorted; FormModuleFile's plain.
  void AddFamilyProcedures(const THldProjectFamily& Family, const std::string& FormModuleFile, TStringList& List);
  void Modified();

  THldDataWindow& FWindow;
};
