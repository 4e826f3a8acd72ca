// What the form editor's copy and paste do with controls: the clipboard
// text of selected controls, and controls made from a text's elements on a
// data window.  The editor adds the pasted controls to its design
// (AddToWindow), selects them and makes the paste one change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/forms/model/HldElementClipboard.h"

class QWidget;
class TComponent;
class THldDataWindow;

// The clipboard text of Controls, from the last to the first; Window
// itself is left out.  A page control carries its sheets' controls.
std::string CopyControlsText(const std::vector<TComponent*>& Controls, const TComponent* Window);

// Name when no control of Window but Self bears it, else Name followed by
// the first of 1, 2, ... that none bears.
std::string FreeControlName(THldDataWindow& Window, const std::string& Name, const TComponent* Self = nullptr);

// A pasted control stands 10 down and 20 right of its copy; a top then
// below the parent's client height becomes 10, a left beyond its width 10.
void MovePastedControl(int32_t& Left, int32_t& Top, int32_t ClientWidth, int32_t ClientHeight);

struct THldPastedControls {
  std::vector<TComponent*> Controls;
  // The boxes to show ("Information", Windows-1252), in order.
  std::vector<std::string> Messages;
};

// One control per element of Contents on Parent of Window, made by the
// control factory on the window's data source and connected to it: its
// property lines set through the type information, a free name, moved by
// the position rule; a page control's sheets get their pages' controls.
// Elements the factory does not make, skipped types and a text that was
// cut give their messages.
THldPastedControls CreatePastedControls(THldDataWindow& Window, QWidget* Parent,
                                        const THldElementClipboardContents& Contents);
