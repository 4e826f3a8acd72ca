// Colours, fonts and the keyboard shift state as plain values.  The widget
// layer maps them to its own types; nothing here draws.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// A colour: 00BBGGRR, or a system colour FF0000nn, or one of the marks below.
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clDefault = 0x1FFFFFFF;
// No colour of its own: the parent's colour, or transparent.
constexpr TColor clNone = 0xFF000000;

// The constant's name for the sixteen basic colours, clWindow, clBtnFace and
// clDefault; "$" and eight upper-case hex digits for any other colour.
std::string ColorToString(TColor Color);

// A small set of flags over an enumeration.
template <typename E>
class TFlagSet {
public:
  constexpr TFlagSet() = default;
  constexpr TFlagSet(std::initializer_list<E> Items) {
    for (E Item : Items) Include(Item);
  }
  constexpr bool Contains(E Item) const { return (FBits & Bit(Item)) != 0; }
  constexpr void Include(E Item) { FBits |= Bit(Item); }
  constexpr void Exclude(E Item) { FBits &= ~Bit(Item); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TFlagSet&) const = default;

private:
  static constexpr uint32_t Bit(E Item) { return uint32_t(1) << static_cast<int>(Item); }
  uint32_t FBits = 0;
};

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TFlagSet<TFontStyle>;

// A font as a value: face, size in points, styles, colour and character set.
struct TFont {
  std::string Name = "Arial";
  int32_t Size = 10;
  TFontStyles Style;
  TColor Color = clBlack;
  uint8_t Charset = 1;  // the default character set
  bool operator==(const TFont&) const = default;
};

enum class TShiftStateItem { ssShift, ssAlt, ssCtrl };
using TShiftState = TFlagSet<TShiftStateItem>;
