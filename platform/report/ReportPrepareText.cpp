// Texts of a preparation: bracketed values through the value event and the
// display formats in which views print them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportPrepareRun.h"

namespace {

// A double with the decimal comma.
std::string GermanNumber(std::string Text) {
  for (char& c : Text) {
    if (c == '.') c = ',';
  }
  return Text;
}

std::string FixedNumber(double Value, int Decimals) {
  // The longest finite double has 309 digits before the point; with a sign, the point and the 15
  // decimals RpFormatValue allows, that is 326 characters, so the buffer holds it.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", Decimals, Value);
  std::string text = buffer;
  // No sign before a value that rounds to zero.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return GermanNumber(text);
}

// Only floating and currency values get the decimal comma; points in a string or a date stay as
// they are.
std::string DefaultText(const TVariant& Value) {
  switch (Value.VarType()) {
    case varSingle:
    case varDouble:
    case varCurrency: return GermanNumber(Value.AsString());
    default: return VarToStr(Value);
  }
}

// A wide string is taken directly, since a detour through the ANSI code page could lose
// characters; Ansi is then ignored.
std::u16string ToWide(const TVariant& Value, const std::string& Ansi) {
  return Value.VarType() == varOleStr ? Value.AsWideString() : AnsiToWide(Ansi);
}

}  // namespace

// Empty, null and array values print as nothing. A case that cannot apply its format breaks out of
// the switch, or raises EVariantError, and so reaches the default text at the end.
std::u16string RpFormatValue(const TVariant& Value, int32_t Kind, const std::string& FormatText) {
  if (Value.IsEmpty() || Value.IsNull()) return {};
  if (Value.IsArray()) return {};
  try {
    switch (Kind) {
      case dfNumber: {
        // strtol gives 0 for text without a number and saturates on overflow, so
        // "99999999999999999999" is clamped to 15 decimals.
        const long decimals = FormatText.empty() ? 2 : std::clamp(std::strtol(FormatText.c_str(), nullptr, 10), 0L, 15L);
        const double number = Value.AsDouble();
        if (std::isfinite(number)) return AnsiToWide(FixedNumber(number, static_cast<int>(decimals)));
        break;
      }
      case dfDateTime: {
        // Days of the years 1 to 9999 only.
        const TDateTime date = Value.AsDateTime();
        // NaN fails both comparisons, so it takes the default text like a date out of range.
        if (!FormatText.empty() && date >= -693593 && date < 2958466) {
          return AnsiToWide(FormatDateTime(FormatText, date));
        }
        break;
      }
      case dfBoolean: {
        const size_t semicolon = FormatText.find(';');
        const bool truth = Value.AsBoolean();
        // Without a semicolon the whole format is the text for true, and false prints nothing.
        if (semicolon == std::string::npos) return AnsiToWide(truth ? FormatText : std::string());
        return AnsiToWide(truth ? FormatText.substr(0, semicolon) : FormatText.substr(semicolon + 1));
      }
      default: break;
    }
  } catch (const EVariantError&) {
    // A value that is no number, date or Boolean prints as it is.
  }
  return ToWide(Value, DefaultText(Value));
}

// Trimming serves only the TOTALPAGES comparison; the event receives Name with its spaces. An
// unassigned value comes back empty and so prints as nothing.
TVariant TRpPrepareRun::Value(const std::string& Name, const TRpView* Object) {
  std::string trimmed = Name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
  if (CompareText(trimmed, "TOTALPAGES") == 0) return TVariant(FTotalPages);
  TVariant value;
  bool assigned = false;
  if (FReport.OnGetValue) {
    // The destructor clears CurrentView on every way out, also when something other than Exception
    // is thrown.
    struct TCurrent {
      TRpReport& Report;
      ~TCurrent() { Report.CurrentView = nullptr; }
    } current{FReport};
    FReport.CurrentView = Object;
    try {
      FReport.OnGetValue(Name, value, assigned);
    } catch (const Exception& E) {
      const std::string message = WideToAnsi(E.Message());
      FReport.SetError(Object ? "Object " + Object->Name + "\r" + message : message);
    }
  }
  return assigned ? value : TVariant();
}

std::u16string TRpPrepareRun::ExpandText(const std::string& Text, const TRpTextView* View, const TRpView* Object) {
  std::u16string result;
  size_t pos = 0;
  while (pos < Text.size()) {
    const size_t open = Text.find('[', pos);
    if (open == std::string::npos) break;
    // The matching bracket, nested brackets included.
    size_t close = open + 1;
    // For "[Werte[2]]" depth rises to 2 at the inner bracket and reaches 0 at the last one, giving
    // the name "Werte[2]".
    for (int depth = 1; close < Text.size(); ++close) {
      if (Text[close] == '[') ++depth;
      if (Text[close] == ']' && --depth == 0) break;
    }
    if (close >= Text.size()) break;  // "[x" prints as it stands
    result += AnsiToWide(std::string_view(Text).substr(pos, open - pos));
    const TVariant value = Value(Text.substr(open + 1, close - open - 1), Object);
    result += View ? RpFormatValue(value, View->FormatKind, View->FormatText) : RpFormatValue(value, dfDefault, {});
    // Scanning resumes behind the bracket in Text, so brackets inside a value are not expanded
    // again.
    pos = close + 1;
  }
  // After an unclosed bracket pos still stands behind the last expanded value, so the text before
  // that bracket is kept too.
  result += AnsiToWide(std::string_view(Text).substr(pos));
  return result;
}
