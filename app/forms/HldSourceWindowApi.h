// A window with a source editor (module window, job editor) as the main
// window sees it: the editor's font and tab width follow the settings, and
// the main window moves the editor to an error or a line.
#pragma once

#include <cstdint>
#include <string>

class IHldSourceWindow {
public:
  virtual ~IHldSourceWindow() = default;

  virtual std::string EditorFontName() const = 0;
  virtual int32_t EditorFontSize() const = 0;
  virtual int32_t EditorTabWidth() const = 0;
  // Takes the settings' editor font and tab width.
  virtual void SetEditorOptions(const std::string& FontName, int32_t FontSize, int32_t TabWidth) = 0;
  // Puts the caret on Line and Column (from 1) and shows it; CharPos is the
  // character offset of an error, -1 when unknown.
  virtual void ShowPosition(int32_t Line, int32_t Column, int32_t CharPos) = 0;
  // Gives the keyboard focus to the editor.
  virtual void FocusEditor() = 0;
};
