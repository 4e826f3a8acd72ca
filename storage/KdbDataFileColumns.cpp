/*
 * Decides whether a column may join a table at a given level, builds the definition it is stored
 * with, and judges whether the bytes of a record fit their columns. A new column has to pass
 * NewColumnError, which also applies IsValidColumnName, before MakeNewColumn builds it, because
 * MakeNewColumn does not repeat those checks. NewColumnError does not parse range bounds;
 * ParseRangeText does that separately. IsPlausibleRecord works on finished definitions, and
 * nothing is kept between calls.
 */
#include "storage/KdbDataFileColumns.h"

#include <algorithm>
#include <cmath>

#include "foundation/CharRules.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/Paths.h"
#include "foundation/Tokens.h"
#include "platform/classlib/CodePages.h"

namespace {

// The Link columns that count against the limit of nine.
constexpr int32_t kMaxIndexedLinks = 9;

// The finite test reads Value, so it must come after a successful conversion. The magnitude limit
// applies at level 1 only: 2e38 is refused there and accepted at level 2.
bool ParseBound(std::u16string_view Text, int16_t Level, double& Value) {
  if (!TryStrToFloat(WideToAnsi(TrimW(Text)), Value) || !std::isfinite(Value)) return false;
  return Level > 1 || std::fabs(Value) < 1.7e38;
}

// The value texts of a comma list, at most 15.
bool ParseEnumValues(const std::string& Text, TColumnDefinition& Def) {
  std::string item;
  int32_t pos = 1;
  int32_t count = 0;
  while (NextToken(Text, ',', '"', item, pos)) {
    if (count == KdbMaxEnumValues) return false;
    if (count > 0) Def.EnumValues += u'\n';
    Def.EnumValues += AnsiToWide(item);
    // Precision is updated after each value, so it is also right when the list is cut off: a
    // sixteenth value returns false with 15 values and Precision 15. "offen,bezahlt" gives two
    // lines and Precision 2.
    Def.Precision = int16_t(++count);
  }
  return true;
}

}  // namespace

bool IsValidColumnName(const std::string& Name, int16_t Level) {
  if (Name.empty() || !IsPrintableChar(Name[0])) return false;
  if (Level >= 4) return std::all_of(Name.begin(), Name.end(), IsPrintableChar);
  if (!IsGermanLetter(Name[0])) return false;
  return std::all_of(Name.begin() + 1, Name.end(), [](char c) { return IsGermanLetter(c) || IsNameChar(c); });
}

// The first check that fails supplies the number, so the order decides what a column with several
// faults reports.
int32_t NewColumnError(const TTableDefinition& Columns, int16_t Level, const std::string& Name, uint8_t Type,
                       int32_t Size, int32_t Flags, const std::u16string& CalcText) {
  const bool range = (Flags & KdbColRangeCheck) != 0;
  if (Columns.size() >= size_t(KdbMaxColumns)) return KdbErrorTooManyColumns;
  // Direct and HLine columns are dropped whenever a header is read: they
  // cannot be stored.
  if (Type > ctLastColumnType || Type == ctDirect || Type == ctHLine) return KdbErrorUnknownColumnType;
  if (IsStringType(Type) && Size > MaxStringLength(Type, Level)) return KdbErrorLevelFeature;
  if (IsStringType(Type) && Size <= 0) return KdbErrorZeroSizeColumn;
  if (TypeNeedsLevel3(Type) && Level < 3) return KdbErrorLevelFeature;
  if (Type == ctLink && !(Flags & KdbColSpecial)) {
    const auto counted = std::count_if(Columns.begin(), Columns.end(), [](const TColumnDefinition& d) {
      return d.Type == ctLink && !(d.Flags & KdbColSpecial);
    });
    // Nine counted links refuse a tenth. Links flagged KdbColSpecial are neither counted nor
    // limited.
    if (counted >= kMaxIndexedLinks) return KdbErrorTooManyLinkColumns;
  }
  // With flag 2 the text holds the bounds of a range check, which every
  // level stores; below level 4 a calculation needs flag 1 and fits 255
  // characters.
  if (Level < 4 && !range && !CalcText.empty() && !(Flags & KdbColCalculated)) return KdbErrorLevelFeature;
  // 255 characters still pass, 256 do not.
  if (Level < 4 && !range && CalcText.size() > 255) return KdbErrorLevelFeature;
  if (!range && !CalcText.empty() && (Type == ctMemo || Type == ctBlob || Type == ctRelation || Type == ctWideMemo))
    return KdbErrorLevelFeature;
  if (!IsValidColumnName(Name, Level)) return KdbErrorInvalidIdentifier;
  if (FindColumn(Columns, Name) >= 0) return KdbErrorDuplicateName;
  return 0;
}

TKdbNewColumn MakeNewColumn(int32_t Number, int16_t Level, const std::string& Name, uint8_t Type, int32_t Size,
                            int32_t Flags, const std::string& LinkOrEnumText, const std::u16string& CalcText) {
  TKdbNewColumn column;
  TColumnDefinition& def = column.Def;
  def.FirstByte = 1;
  def.ColumnNo = uint8_t(Number);
  def.Name = ColumnName(Name);
  def.Type = Type;
  if (IsLinkType(Type)) def.LinkedTable = ColumnName(ExtractFileNameNoExt(LinkOrEnumText));
  int32_t flags = Flags;
  if (!TypeCanBeNull(Type, Level)) flags &= ~KdbColNullable;
  if (!TypeHasNullByte(Type, Level)) flags &= ~KdbColNullByte;
  // The flags are settled before the width is computed, since the null byte adds to it. A nullable
  // WideString given 0x20 at level 5 becomes 0x28, while an Enum stays 0x20 because it has no null
  // byte.
  if ((flags & KdbColNullable) && TypeHasNullByte(Type, Level)) flags |= KdbColNullByte;
  def.Flags = flags;

  int32_t timePrecision = 2;
  switch (Type) {
    case ctString:
    case ctWideString:
      def.Precision = int16_t(std::min(Size, 40));
      break;
    case ctFloat:
      def.Precision = int16_t(Size & 0x0F);
      break;
    case ctTime:
      // Size 0 selects the level's default; other sizes are forced into 1 to 4, so 9 becomes 4.
      timePrecision = Size == 0 ? (Level < 4 ? 2 : 3) : std::clamp(Size, 1, 4);
      def.Precision = int16_t(timePrecision);
      break;
    case ctEnum:
      column.TooManyValues = !ParseEnumValues(LinkOrEnumText, def);
      break;
    case ctRecordId:
      // A start of -1 gives Precision 0, RecordIdStart 1 and IsRecordIdColumn false.
      def.Precision = Size >= 0 ? 10 : 0;
      column.RecordIdStart = Size >= 0 ? Size : 1;
      column.IsRecordIdColumn = Size >= 0;
      break;
    case ctLink:
      def.Precision = 1;
      break;
    case ctRelation:
      def.Precision = 0;
      break;
    default:
      def.Precision = 2;
  }
  column.Width = NewColumnWidth(Type, Size, timePrecision, Level) + ((flags & KdbColNullByte) ? 1 : 0);
  // Size is one less than the whole width: 63 gives 62, and a Relation of width 0 gives -1.
  def.Size = int16_t(column.Width - 1);
  // Range bounds are not copied into the definition. Below level 5 a leading "@" is dropped, so
  // "@Summe" is kept as "Summe".
  if (!(Flags & KdbColRangeCheck) && !CalcText.empty())
    def.CalcText = Level < 5 && CalcText[0] == u'@' ? CalcText.substr(1) : CalcText;
  return column;
}

// The text is split at its first semicolon; without one the result is false. Lower may already be
// overwritten when the upper bound fails.
bool ParseRangeText(std::u16string_view Text, int16_t Level, double& Lower, double& Upper) {
  const size_t semicolon = Text.find(u';');
  return semicolon != Text.npos && ParseBound(Text.substr(0, semicolon), Level, Lower) &&
         ParseBound(Text.substr(semicolon + 1), Level, Upper);
}

bool IsPlausibleRecord(const TTableDefinition& Columns, const std::vector<int32_t>& Offsets, const uint8_t* Record,
                       int16_t Level) {
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TColumnDefinition& def = Columns[i];
    const uint8_t* p = Record + Offsets[i];
    // Values are read from the column's offset on, so the null byte only has to come off the
    // width.
    const int32_t width = ColumnWidth(def) - ((def.Flags & KdbColNullByte) ? 1 : 0);
    // A column narrower than its type's minimum is not judged, which keeps the fixed-size reads
    // below inside the column.
    if (width < MinimumColumnWidth(def.Type, 0, Level)) continue;
    switch (def.Type) {
      case ctString:
        if (width > 1 && p[0] > def.Size) return false;
        break;
      case ctWideString:
        if (TcvMemory::ReadInt16(p, 0) > (def.Size + 1) / 2) return false;
        break;
      case ctEnum:
        if (p[0] > KdbMaxEnumValues) return false;
        break;
      case ctTime:
        // Up to precision 2 a Time is read as 16 bits, above that as 32 bits, and then only if the
        // column has four bytes.
        if (def.Precision <= 2 ? TcvMemory::ReadInt16(p, 0) < 0 : width >= 4 && TcvMemory::ReadInt32(p, 0) < 0)
          return false;
        break;
      case ctTimeStamp:
        if (TcvMemory::ReadInt32(p, 4) < 0) return false;
        break;
      case ctLink:
      case ctRecordId:
        if (TcvMemory::ReadInt32(p, 0) < 0) return false;
        break;
      default:
        break;
    }
  }
  return true;
}
