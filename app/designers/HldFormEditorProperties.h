// The form editor's answers to the object inspector: which properties get
// the editor's own dialogs, what a changed value marks, and those dialogs
// (text formats, colours, value lists, grid columns).
//
// The form's custom colours travel to the colour dialog as the entries
// "ColorA" to "ColorP" holding the value in hexadecimal and come back by
// CustomColorFromEntry, so a colour returns unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Graphics.h"

class TComponent;
class THldDataWindow;
class THldFormEditorCallbacks;
class THldMask;

class THldFormEditorProperties {
public:
  THldFormEditorProperties(THldDataWindow& Window, THldFormEditorCallbacks& Callbacks);

  // --- Set by the editor ---
  // The instances the inspector shows: controls of the window, or the
  // window itself.
  std::function<std::vector<TComponent*>()> Selection;
  // The form was changed (the editor marks it modified).
  std::function<void()> OnModified;
  // The inspector lists the properties anew (a control's field changed).
  std::function<void()> OnRebuildInspector;
  // The grid columns dialog was confirmed.
  std::function<void()> OnGridColumnsEdited;

  // --- The inspector's callbacks ---
  static bool HasExternalEditor(const std::string& PropertyName);
  void PropertyChanged(const std::string& PropertyName, bool Changed);
  // Opens the editor's dialog for the first selected instance; Handled
  // tells the inspector that its own editor stays closed.  True when
  // something was changed.
  bool EditProperty(const std::string& PropertyName, bool& Handled);

  // --- The custom colour exchange ---
  // "ColorA=ff" ... "ColorP=..." of the form's 16 colours ("%x").
  static std::vector<std::string> CustomColorEntries(const THldMask& Form);
  // An entry's value back: lower case, zeros in front up to six digits,
  // the first and the last pair swapped, the pairs in text order into the
  // three low bytes of 16777215; a pair that is not hexadecimal ends it.
  static TColor CustomColorFromEntry(std::string_view Text);

private:
  bool EditFont(TComponent& Control);
  bool EditColor(TComponent& Instance, const std::string& PropertyName);
  // A picture file, embedded or linked; a file that does not load is
  // named in a box and the old picture stays.
  bool EditPicture(TComponent& Control);
  bool EditComboValueList(TComponent& Control);
  bool EditRadioValueList(TComponent& Control);
  bool EditGridColumns(TComponent& Grid);
  // Display texts of value=text lines; false when cancelled.
  bool EditAliases(std::vector<std::string>& Lines);
  // The text entry dialog over lines; false when cancelled.
  bool EditLines(std::vector<std::string>& Lines);
  void Modified();
  std::vector<TComponent*> Selected() const;

  THldDataWindow& FWindow;
  THldFormEditorCallbacks& FCallbacks;
};
