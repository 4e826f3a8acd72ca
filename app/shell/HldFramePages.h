// The pages of the main window's bottom panel beside "Hinweise".
#pragma once

#include <QTabWidget>

class THldFrame;

// The bottom panel's pages.  Their frame is drawn as the style draws it,
// from a picture kept per process for the frame last drawn: the style
// draws its outlines pixel by pixel at every paint.
class TPageControl : public QTabWidget {
public:
  explicit TPageControl(QWidget* Parent = nullptr) : QTabWidget(Parent) {}
  // How often the kept picture was drawn anew in this process.
  static int PictureDrawings();

protected:
  void paintEvent(QPaintEvent* Event) override;
};

// Makes the hidden pages "Lokale Variablen", "Standard-Elemente" and
// "Tabellen-Element" in that order, once: a start shows none of them, a
// debug run or a form editor the ones it needs.
void MakeDebuggerPages(THldFrame& Frame);
