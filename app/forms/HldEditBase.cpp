/*
 * Holds the free functions that the input controls share for their height, look, column look-ups
 * and entry rules. Height fitting adds a border part to the measured text lines, and the Set
 * functions write the styles of the edit base and then report the change once. Column look-ups go
 * from a data source to its table's field definitions and give an empty result when either is
 * absent. WriteEntryCheck turns bound texts into an element's typed limits and ReadRangeTexts
 * turns them back, with NoIntLimit and NoFloatLimit marking an open end.
 */
#include "app/forms/HldEditBase.h"

#include <QKeyEvent>

#include "access/KdbDataSet.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldControlParts.h"
#include "foundation/Paths.h"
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

// Three lines of a font 13 pixels high in a standard frame come to 8 + 3 * 13 = 47.
int32_t FittedHeight(THldFrameType Frame, int32_t Lines, const TFont& Font) {
  return FitBorderHeight(Frame) + Lines * FontMetrics().TextHeight(Font);
}

bool FitsHeightIn(QWidget* Parent) { return Parent != nullptr && !IsGridParent(Parent); }

THldFrameType EditControlFrameType(const TEditBase& Edit) { return FrameTypeFromStyle(Edit.Style()); }

void SetEditControlFrameType(TEditBase& Edit, THldFrameType Value) {
  ApplyFrameTypeToStyle(Edit.Style(), Value);
  const TEditStyle& normal = Edit.Style();
  // Only the border fields are copied, so these three styles keep their own fonts and colours.
  for (TEditStyleKind kind : {TEditStyleKind::Disabled, TEditStyleKind::Focused, TEditStyleKind::Hot}) {
    TEditStyle& style = Edit.Style(kind);
    style.BorderStyle = normal.BorderStyle;
    style.Edges = normal.Edges;
    style.Kind = normal.Kind;
    style.NativeStyle = normal.NativeStyle;
  }
  Edit.StyleChanged();
}

void SetEditControlFont(TEditBase& Edit, const TFont& Value) {
  // The loop relies on the style kinds being numbered 0 to 3.
  for (int k = 0; k < 4; ++k) Edit.Style(static_cast<TEditStyleKind>(k)).Font = Value;
  Edit.StyleChanged();
}

TColor EditControlColor(const TEditBase& Edit) {
  // With the parent's colour the colour shown is answered, so that saving
  // keeps the look.
  if (Edit.ParentColor()) return QColorToColor(Edit.BackgroundColor());
  return Edit.Style().Color;
}

// The parent's colour has to be switched off here, or EditControlColor would go on answering the
// background instead of the stored colour. The focused style is left alone because it has its own
// setter.
void SetEditControlColor(TEditBase& Edit, TColor Value) {
  Edit.Style().Color = Value;
  Edit.Style(TEditStyleKind::Hot).Color = Value;
  Edit.Style(TEditStyleKind::Disabled).Color = Value;
  Edit.SetParentColor(false);
  Edit.StyleChanged();
}

void SetEditControlColorFocused(TEditBase& Edit, TColor Value) {
  Edit.Style(TEditStyleKind::Focused).Color = Value;
  Edit.StyleChanged();
}

void ReadEditControlColor(TEditBase& Edit, TColor Code) {
  if (Code == clNone) {
    Edit.Style().Color = clDefault;
    Edit.SetParentColor(true);
  } else {
    SetEditControlColor(Edit, Code);
  }
}

// A table in /data/Kunden.dat with the field Name gives Kunden.Name.
std::string QualifiedFieldName(TDataSource* Source, const std::string& Field) {
  if (Field.empty() || Source == nullptr) return {};
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(Source->DataSet());
  if (table == nullptr) return {};
  return ExtractFileNameNoExt(table->TableName()) + "." + Field;
}

std::unique_ptr<TStringList> ColumnNames(TDataSource* Source,
                                         const std::function<bool(KdbDataSet::TKdbDataType)>& Take) {
  auto list = std::make_unique<TStringList>();
  // dynamic_cast turns a null pointer into null, so the next check covers a missing source, a
  // missing data set and a data set of another kind.
  auto* dataSet = dynamic_cast<KdbDataSet::TKdbDataSet*>(Source != nullptr ? Source->DataSet() : nullptr);
  if (dataSet == nullptr || dataSet->GetFieldDefsKdb() == nullptr) return list;
  KdbDataSet::TKdbFieldDefs& defs = dataSet->FieldDefsKdb();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (Take(defs.Items(i)->DataTypeKdb())) list->Add(defs.Items(i)->Name());
  return list;
}

KdbDataSet::TKdbFieldDef* FindColumnDef(TDataSource* Source, const std::string& Field) {
  auto* dataSet = dynamic_cast<KdbDataSet::TKdbDataSet*>(Source != nullptr ? Source->DataSet() : nullptr);
  if (dataSet == nullptr || Field.empty()) return nullptr;
  try {
    KdbDataSet::TKdbFieldDefs* defs = dataSet->GetFieldDefsKdb();
    return defs != nullptr ? defs->Find(Field) : nullptr;
  } catch (const Exception&) {
    // A column that cannot be looked up is none.
    return nullptr;
  }
}

std::vector<std::string> EnumColumnValues(const KdbDataSet::TKdbFieldDef& Column) {
  TStringList values;
  values.SetCommaText(Column.TypeText());
  std::vector<std::string> result;
  for (int32_t i = 0; i < values.Count(); ++i) result.push_back(values.Get(i));
  return result;
}

// A break at the very end yields a last empty line, so "a", LF, "b", LF gives three lines. A CR is
// removed only where an LF follows it.
std::vector<std::string> ValueListLines(const std::string& Text) {
  std::vector<std::string> lines;
  if (Text.empty()) return lines;
  size_t start = 0;
  while (true) {
    const size_t end = Text.find('\n', start);
    std::string line = Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// No break follows the last line, so lines without CR or LF come back unchanged from
// ValueListLines. The exception is one single empty line, which joins to an empty text and reads
// back as no lines.
std::string JoinValueListLines(const std::vector<std::string>& Lines) {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += Lines[i];
  }
  return text;
}

// Paste and cut are matched as key sequences because the Ctrl test on typed characters would
// reject them. Return carries the character 0x0D, which is below 0x20, and so does not count.
bool KeyChangesText(const QKeyEvent& Event) {
  const QString typed = Event.text();
  return Event.key() == Qt::Key_Backspace || Event.key() == Qt::Key_Delete || Event.matches(QKeySequence::Paste) ||
         Event.matches(QKeySequence::Cut) ||
         (!typed.isEmpty() && typed[0].unicode() >= 0x20 && typed[0].unicode() != 0x7F &&
          (Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0);
}

bool IsTextColumnType(KdbDataSet::TKdbDataType Type) {
  return Type == KdbDataSet::dtString || Type == KdbDataSet::dtLink || Type == KdbDataSet::dtRelation;
}

// With any other check kind both texts stay as the caller passed them.
void ReadRangeTexts(const THldInputField& Element, std::string& MinValue, std::string& MaxValue) {
  if (Element.CheckKind == ckIntRange) {
    MinValue = Element.MinInt == THldInputField::NoIntLimit ? "" : IntToStr(Element.MinInt);
    MaxValue = Element.MaxInt == THldInputField::NoIntLimit ? "" : IntToStr(Element.MaxInt);
  } else if (Element.CheckKind == ckFloatRange) {
    MinValue = Element.MinFloat == THldInputField::NoFloatLimit ? "" : FloatToStr(Element.MinFloat);
    MaxValue = Element.MaxFloat == THldInputField::NoFloatLimit ? "" : FloatToStr(Element.MaxFloat);
  }
}

// The constraint and pattern paths return before the limits are written, so the element then keeps
// the limits it came with.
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
  // A failed read counts as an open end, whatever it left in the variable.
  if (!minIsInt) minInt = THldInputField::NoIntLimit;
  if (!maxIsInt) maxInt = THldInputField::NoIntLimit;
  if (!minIsNumber) minFloat = THldInputField::NoFloatLimit;
  if (!maxIsNumber) maxFloat = THldInputField::NoFloatLimit;
  // A bound is never dropped for the other one's kind: 5 and 7,5 make a
  // real range, not an integer range without its maximum.
  const bool allInt = (MinValue.empty() || minIsInt) && (MaxValue.empty() || maxIsInt);
  const bool allNumbers = (MinValue.empty() || minIsNumber) && (MaxValue.empty() || maxIsNumber);
  // 5 and abc are neither all integers nor all numbers, but 5 reads as an integer, so the range is
  // 5 to open. With abc and 2.5 no bound is an integer, and the next branch makes a real range
  // from open to 2.5.
  if (allInt || (!allNumbers && (minIsInt || maxIsInt))) {
    Element.CheckKind = ckIntRange;
    // The text 5 reads as an integer and as a number, so both pairs may be filled; the pair of the
    // kind not chosen is cleared.
    minFloat = maxFloat = THldInputField::NoFloatLimit;
  } else if (allNumbers || minIsNumber || maxIsNumber) {
    Element.CheckKind = ckFloatRange;
    minInt = maxInt = THldInputField::NoIntLimit;
  }
  // If no bound could be read, the kind is still ckNone and all four limits are open.
  Element.MinInt = minInt;
  Element.MaxInt = maxInt;
  Element.MinFloat = minFloat;
  Element.MaxFloat = maxFloat;
}
