// The print-out's font table: named styles, their definitions and their
// selection.
#include <algorithm>
#include <cmath>

#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/printout/PrintSlots.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Defined at every reset, in this order.
constexpr const char16_t* DefaultFonts[] = {
    u"h1=Times New Roman,24,b", u"h2=Arial,16,b",       u"n1=Times New Roman,12,n",
    u"n2=Arial,12,n",           u"f1=Courier New,12,n", u"f2=FixedSys,9,b",
};

constexpr int16_t DefaultFontSize = 12;

std::u16string_view TrimLeft(std::u16string_view S) {
  while (!S.empty() && S.front() == u' ') S.remove_prefix(1);
  return S;
}

std::u16string_view TrimRight(std::u16string_view S) {
  while (!S.empty() && S.back() == u' ') S.remove_suffix(1);
  return S;
}

std::u16string Cut(std::u16string_view S, size_t MaxLength) { return std::u16string(S.substr(0, MaxLength)); }

// The size text of a definition; a text that is no size in range gives
// the default size.
int16_t ParseFontSize(std::u16string_view Text) {
  Text = TrimRight(TrimLeft(Text));
  if (Text.empty() || Text.size() > 5) return DefaultFontSize;
  int32_t value = 0;
  for (char16_t ch : Text) {
    if (ch < u'0' || ch > u'9') return DefaultFontSize;
    value = value * 10 + (ch - u'0');
  }
  return value >= 1 && value <= 32767 ? static_cast<int16_t>(value) : DefaultFontSize;
}

}  // namespace

int32_t TKdbPrintOut::DefineFont(std::u16string_view Definition) {
  size_t equals = Definition.find(u'=');
  if (equals == std::u16string_view::npos) return 2;
  TKdbPrintStyle style;
  style.Name = Cut(TrimRight(TrimLeft(Definition.substr(0, equals))), KdbMaxStyleNameLength);
  std::u16string_view rest = TrimLeft(Definition.substr(equals + 1));
  std::u16string_view emphasis;
  size_t comma = rest.find(u',');
  style.FontName = std::u16string(TrimRight(Cut(rest.substr(0, comma), KdbMaxStyleNameLength)));
  if (comma != std::u16string_view::npos) {
    std::u16string_view tail = rest.substr(comma + 1);
    size_t second = tail.find(u',');
    if (second != std::u16string_view::npos) {
      style.FontSize = ParseFontSize(tail.substr(0, second));
      emphasis = tail.substr(second + 1);
    } else {
      // Without a second comma the text after the face is the style, even
      // when it is a size.
      emphasis = tail;
    }
  }
  std::u16string upper = UpperCaseW(emphasis);
  style.Bold = upper.find_first_of(u"BF") != std::u16string::npos;
  style.Italic = upper.find_first_of(u"IK") != std::u16string::npos;
  style.Underline = upper.find(u'U') != std::u16string::npos;

  for (TKdbPrintStyle& entry : FStyles)
    if (entry.Name == style.Name) {
      entry = std::move(style);
      return 0;
    }
  if (static_cast<int32_t>(FStyles.size()) >= KdbMaxPrintStyles) return 1;
  FStyles.push_back(std::move(style));
  return 0;
}

void TKdbPrintOut::ResetFonts() {
  FStyles.clear();
  for (const char16_t* definition : DefaultFonts) DefineFont(definition);
}

const TKdbPrintStyle* TKdbPrintOut::FindStyle(std::u16string_view Name) const {
  for (const TKdbPrintStyle& style : FStyles)
    if (SameTextW(style.Name, Name)) return &style;
  return nullptr;
}

void TKdbPrintOut::ClearCurrentStyle() {
  FCurrentStyle.clear();
  FFontMeasure = KdbDefaultFontMeasure;
}

void TKdbPrintOut::SelectStyle(std::u16string_view Name, bool Apply) {
  // The entry is copied: the table may not change under a host call, but
  // the name may point into it.
  const TKdbPrintStyle* found = FindStyle(Name);
  if (found) {
    TKdbPrintStyle style = *found;
    if (Apply && FOutputDepth > 0) {
      if (!FFile) {
        PrintSlots()->SetFont(style.FontName, style.FontSize, style.Italic ? 1 : 0, style.Bold ? 1 : 0,
                              style.Underline ? 1 : 0);
        Measure();
      } else if (!SameTextW(style.Name, FCurrentStyle)) {
        FFile->WriteStyle(style);
      }
    }
    FFontMeasure = static_cast<int16_t>(std::min<long>(std::lround(style.FontSize * 5.7), 32767));
  }
  FCurrentStyle = std::u16string(Name);
}
