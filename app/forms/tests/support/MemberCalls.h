// Member calls on a control as the language host makes them, and a font
// metric source with a fixed text height, for the control tests.
#pragma once

#include <cstdint>
#include <string>

#include "app/forms/HldMaskControl.h"
#include "platform/ui/UiGraphics.h"

struct TMemberResult {
  int16_t Status = 0;
  int64_t Number = 0;
  std::u16string Text;
};

// Reads Member (operation 233); the result cell holds a text for a text member.
TMemberResult ReadMember(IHldMaskControl& Control, uint16_t Member, bool TextResult);
// Writes Member (operation 235) with a number or a text argument.
TMemberResult WriteMember(IHldMaskControl& Control, uint16_t Member, int64_t Value);
TMemberResult WriteMember(IHldMaskControl& Control, uint16_t Member, const std::u16string& Value);

// Every font is TextHeight pixels high and each character 7 wide while the
// source is installed.
class TFixedFontMetrics : public IFontMetricSource {
public:
  explicit TFixedFontMetrics(int32_t TextHeight) : FHeight(TextHeight) { FPrevious = SetFontMetricSource(this); }
  ~TFixedFontMetrics() override { SetFontMetricSource(FPrevious); }
  int32_t TextHeight(const TFont&) override { return FHeight; }
  int32_t AverageCharWidth(const TFont&) override { return 7; }
  int32_t TextWidth(const TFont&, const std::string& Text) override { return 7 * static_cast<int32_t>(Text.size()); }

private:
  int32_t FHeight;
  IFontMetricSource* FPrevious = nullptr;
};
