/*
 * Turns a colour into text by exact match against a fixed table, with hex as the fallback; clNone
 * has no row and so gives "$FF000000".
 */
#include "platform/classlib/Graphics.h"

#include <cstdio>

std::string ColorToString(TColor Color) {
  struct TNamed {
    TColor Color;
    const char* Name;
  };
  static constexpr TNamed Names[] = {
      {clBlack, "clBlack"},   {clMaroon, "clMaroon"}, {clGreen, "clGreen"},   {clOlive, "clOlive"},
      {clNavy, "clNavy"},     {clPurple, "clPurple"}, {clTeal, "clTeal"},     {clGray, "clGray"},
      {clSilver, "clSilver"}, {clRed, "clRed"},       {clLime, "clLime"},     {clYellow, "clYellow"},
      {clBlue, "clBlue"},     {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"},   {clWhite, "clWhite"},
      {clWindow, "clWindow"}, {clBtnFace, "clBtnFace"}, {clDefault, "clDefault"},
  };
  for (const TNamed& Named : Names)
    if (Named.Color == Color) return Named.Name;
  char Buffer[12];
  // Needs ten bytes: "$", eight digits, the most a 32-bit value can fill, and the terminating
  // zero.
  std::snprintf(Buffer, sizeof Buffer, "$%08X", static_cast<unsigned>(Color));
  return Buffer;
}
