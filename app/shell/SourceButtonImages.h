// The glyphs of the module and job windows' tool bars and the debug bar: the data window's
// glyphs where the command is the same (clipboard, find), our own 20 x 20
// drawings for the rest.
#pragma once

#include <QImage>

class TAction;
class TToolBar;

enum class TSourceButton {
  Print, Undo, Redo, Cut, Copy, Paste, Delete, Find, FindNext, Replace, Compile, Run, Preview,
  // The debugger's.
  StepOver, StepInto, Evaluate, Continue, Pause, Reset
};

// The glyph on a transparent 20 x 20 image.
QImage SourceButtonImage(TSourceButton Button);
// A button for Action on Bar showing the glyph; the bar keeps the image in
// a list of its own.
void AddSourceButton(TToolBar& Bar, TAction* Action, TSourceButton Button);
