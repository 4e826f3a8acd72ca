// A designer window (form editor, report designer) as the main window sees
// it: while it is the active window it gets the element palettes and the
// project window's object inspector, whose events it answers.
#pragma once

#include <functional>
#include <string>

class TComponent;
class TInspector;
class THldProject;
class THldStandardForm;
class TKdbEasyScripting;
namespace KdbDataSet {
class TKdbDataSet;
}

class IHldDesignWindow {
public:
  virtual ~IHldDesignWindow() = default;

  // The base name of the table whose element palette the main window shows
  // beside the standard one; empty for a designer without one (reports).
  virtual std::string PaletteTableName() const = 0;
  // The table whose fields that palette offers; null for none.
  virtual KdbDataSet::TKdbDataSet* PaletteTable() { return nullptr; }
  // The inspector of the project window, or null when the designer loses it.
  virtual void SetInspector(TInspector* Inspector) = 0;
  // The inspector's events: a property editor asks to be called, a value
  // was changed, and whether the external editor of a property is offered.
  virtual void InspectorCallEditor(const std::string& PropertyName) = 0;
  virtual void InspectorValueChanged(const std::string& PropertyName) = 0;
  virtual bool InspectorExternalEditorEnabled(const std::string& PropertyName) = 0;
  // The edit area gets the keyboard focus (after the window was shown).
  virtual void FocusEditArea() = 0;
};

// The form editor as the main window opens it: the data window of the form
// is made by the editor, in design state inside its edit area, set up,
// loaded and opened by the main window, then handed to the editor.
class IHldFormEditorWindow {
public:
  virtual ~IHldFormEditorWindow() = default;

  // A new data window in the edit area; the editor frees it unless it is
  // handed back through HostDataWindow, when it keeps it.
  virtual THldStandardForm* NewDataWindow() = 0;
  virtual void HostDataWindow(THldStandardForm* Window) = 0;
  // After a successful save; the form's test run.
  virtual void SetFormEditorHooks(std::function<void()> Saved, std::function<void()> TestForm) = 0;
  // The project around the form: its scripting host, the open table
  // component of a family's table file, and a new event procedure of the
  // form's module (Name comes back as used; false when none was added).
  virtual void SetFormEditorHost(THldProject* Project, TKdbEasyScripting* Scripting,
                                 std::function<TComponent*(const std::string& TableFile)> GetTable,
                                 std::function<bool(std::string& Name)> NewMacro) {
    (void)Project, (void)Scripting, (void)GetTable, (void)NewMacro;
  }
  // Whether a save since the last ask confirmed the grid columns dialog.
  virtual bool GridColumnsWereEdited() const { return false; }
};
