#include "app/forms/HldEditBase.h"

#include "app/forms/HldControlParts.h"

#include "platform/classlib/SysUtils.h"
#include "platform/ui/UiGraphics.h"

namespace {

bool ReadsAsInteger(const std::string& Text, int32_t& Value) { return TryStrToInt(Trim(Text), Value); }

bool ReadsAsNumber(const std::string& Text, double& Value) { return TryTextToFloat(Text, Value); }

}  // namespace

int32_t FitBorderHeight(THldFrameType Frame) {
  // The system's border height is 1 here; 3D borders take 8 of them, flat
  // ones 6.
  switch (Frame) {
    case THldFrameType::ftFlat:
    case THldFrameType::ftUltraFlat:
    case THldFrameType::ftNone: return 6;
    default: return 8;
  }
}

int32_t FittedHeight(THldFrameType Frame, int32_t Lines, const TFont& Font) {
  return FitBorderHeight(Frame) + Lines * FontMetrics().TextHeight(Font);
}

bool FitsHeightIn(QWidget* Parent) { return Parent != nullptr && !IsGridParent(Parent); }

bool IsTextColumnType(KdbDataSet::TKdbDataType Type) {
  return Type == KdbDataSet::dtString || Type == KdbDataSet::dtLink || Type == KdbDataSet::dtRelation;
}

void ReadRangeTexts(const THldInputField& Element, std::string& MinValue, std::string& MaxValue) {
  if (Element.CheckKind == ckIntRange) {
    MinValue = Element.MinInt == THldInputField::NoIntLimit ? "" : IntToStr(Element.MinInt);
    MaxValue = Element.MaxInt == THldInputField::NoIntLimit ? "" : IntToStr(Element.MaxInt);
  } else if (Element.CheckKind == ckFloatRange) {
    MinValue = Element.MinFloat == THldInputField::NoFloatLimit ? "" : FloatToStr(Element.MinFloat);
    MaxValue = Element.MaxFloat == THldInputField::NoFloatLimit ? "" : FloatToStr(Element.MaxFloat);
  }
}

void WriteEntryCheck(THldInputField& Element, const std::string& Constraint, const std::string& ErrorMessage,
                     const std::string& MinValue, const std::string& MaxValue, const std::string& Pattern) {
  Element.CheckKind = ckNone;
  if (!Constraint.empty()) {
    Element.CheckKind = ckCondition;
    Element.Constraint = Constraint;
    Element.ErrorMessage = ErrorMessage;
    return;
  }
  if (MinValue.empty() && MaxValue.empty()) {
    if (!Pattern.empty()) {
      Element.CheckKind = ckPattern;
      Element.Pattern = Pattern;
    }
    return;
  }
  int32_t minInt = THldInputField::NoIntLimit, maxInt = THldInputField::NoIntLimit;
  double minFloat = THldInputField::NoFloatLimit, maxFloat = THldInputField::NoFloatLimit;
  const bool minIsInt = ReadsAsInteger(MinValue, minInt);
  const bool maxIsInt = ReadsAsInteger(MaxValue, maxInt);
  const bool minIsNumber = ReadsAsNumber(MinValue, minFloat);
  const bool maxIsNumber = ReadsAsNumber(MaxValue, maxFloat);
  if (!minIsInt) minInt = THldInputField::NoIntLimit;
  if (!maxIsInt) maxInt = THldInputField::NoIntLimit;
  if (!minIsNumber) minFloat = THldInputField::NoFloatLimit;
  if (!maxIsNumber) maxFloat = THldInputField::NoFloatLimit;
  // A bound is never dropped for the other one's kind: 5 and 7,5 make a
  // real range, not an integer range without its maximum.
  const bool allInt = (MinValue.empty() || minIsInt) && (MaxValue.empty() || maxIsInt);
  const bool allNumbers = (MinValue.empty() || minIsNumber) && (MaxValue.empty() || maxIsNumber);
  if (allInt || (!allNumbers && (minIsInt || maxIsInt))) {
    Element.CheckKind = ckIntRange;
    minFloat = maxFloat = THldInputField::NoFloatLimit;
  } else if (allNumbers || minIsNumber || maxIsNumber) {
    Element.CheckKind = ckFloatRange;
    minInt = maxInt = THldInputField::NoIntLimit;
  }
  Element.MinInt = minInt;
  Element.MaxInt = maxInt;
  Element.MinFloat = minFloat;
  Element.MaxFloat = maxFloat;
}
