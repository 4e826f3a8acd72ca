// Colours and fonts between the class library's values and Qt.
//
// A TColor is 00BBGGRR, a system colour FF0000nn (nn the Windows colour
// index, mapped to a role of the application's palette), 1FFFFFFF (the
// default: an invalid QColor, so the widget keeps its own) or FF000000 (no
// colour of its own: transparent).
//
// Forms name Windows faces.  The face map gives each the installed face
// with the same metrics (Liberation), so that texts keep their line
// breaks; the way back gives the Windows name again.  Text metrics come
// from a replaceable source, so tests can fix them.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <initializer_list>
#include <string>

#include "platform/classlib/Graphics.h"

constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clBtnText = 0xFF000012;

// The palette role of a system colour index; false for an index without one.
bool SystemColorRole(uint32_t Index, QPalette::ColorRole& Role);
QColor ColorToQColor(TColor Color);
// The plain 00BBGGRR value of a colour (alpha dropped).
TColor QColorToColor(const QColor& Color);

// The installed face for a Windows face name, and back; a name the map
// does not know stays as it is.
std::string MapFontFace(const std::string& WindowsFace);
std::string UnmapFontFace(const std::string& InstalledFace);

// Source with each colour set for its role in every colour group, as
// QPalette::setColor sets it.  The palette made last is kept, so that
// controls made one after another share it instead of each copying every
// brush.  For the GUI thread.
struct TRoleColor {
  QPalette::ColorRole Role;
  QColor Color;
};
QPalette PaletteWithColors(const QPalette& Source, std::initializer_list<TRoleColor> Colors);

QFont FontToQFont(const TFont& Font);
// The colour is not part of a QFont; it is passed in.
TFont QFontToFont(const QFont& Font, TColor Color = clBlack);

class IFontMetricSource {
public:
  virtual ~IFontMetricSource() = default;
  // Height of a line of text in pixels.
  virtual int32_t TextHeight(const TFont& Font) = 0;
  // Average character width in pixels.
  virtual int32_t AverageCharWidth(const TFont& Font) = 0;
  virtual int32_t TextWidth(const TFont& Font, const std::string& Text) = 0;
};

// The source in use (Qt's font metrics unless replaced).
IFontMetricSource& FontMetrics();
// Installs Source (not owned) and returns the one it replaces; null
// restores Qt's.
IFontMetricSource* SetFontMetricSource(IFontMetricSource* Source);
