/*
 * Builds, copies, streams and describes column definitions, and holds the rules on types that go
 * with them. CreateColumnDef picks the class for a type code; ReadColumnDef uses it to get an
 * object of the right class and then lets that object load the rest, so each LoadFromStream must
 * read exactly what its SaveToStream wrote after the type. The size of a definition includes its
 * null byte, which ties size and flags together wherever either is set. ColumnDefToInfo flattens a
 * definition into the fixed byte block of TKdbFieldSpec, whose accessors read and write single
 * fields of it.
 */
#include "storage/KdbColumnDef.h"

#include <algorithm>

#include "foundation/Collation.h"
#include "foundation/FieldText.h"
#include "foundation/LanguageServices.h"
#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "foundation/SeamRegistry.h"
#include "foundation/StreamStrings.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Names, enum values, id definitions and linked table names all pass through here, whether they
// come from a caller or from a stream, so none is longer than KdbShortStringLength.
std::string ShortString(std::string_view S) { return FirstChars(S, KdbShortStringLength); }

// --- Stream form -------------------------------------------------------------

void WriteInt16(TStream& Stream, int16_t Value) {
  uint8_t b[2];
  TcvMemory::WriteInt16(b, 0, Value);
  Stream.WriteBuffer(b, 2);
}

void WriteInt32(TStream& Stream, int32_t Value) {
  uint8_t b[4];
  TcvMemory::WriteInt32(b, 0, Value);
  Stream.WriteBuffer(b, 4);
}

int16_t ReadInt16(TStream& Stream) {
  uint8_t b[2];
  Stream.ReadBuffer(b, 2);
  return TcvMemory::ReadInt16(b, 0);
}

int32_t ReadInt32(TStream& Stream) {
  uint8_t b[4];
  Stream.ReadBuffer(b, 4);
  return TcvMemory::ReadInt32(b, 0);
}

// Texts are single-byte in memory but wide in the stream; ReadShortText is the way back.
void WriteText(TStream& Stream, std::string_view Text) { WriteStr32W(Stream, AnsiToWide(Text)); }

// A wide text of the stream as single-byte text of at most 255 characters.
std::string ReadShortText(TStream& Stream) { return ShortString(WideToAnsi(ReadStr32W(Stream))); }

// --- Sizes --------------------------------------------------------------------

int32_t NullByteOf(int32_t Flags) { return (Flags & KdbColNullByte) ? 1 : 0; }

// The size of a text column of Length characters, Length kept within what
// one record can hold.
int32_t TextColumnSize(int16_t Type, int32_t Length, int32_t Flags) {
  // The null byte shares the record with the data, so it comes off before the length is limited.
  const int32_t room = KdbMaxRecordSize - NullByteOf(Flags);
  switch (Type) {
    case ctChar:
      return 1 + NullByteOf(Flags);
    case ctWideString:
      // A 16-bit count and 2 bytes for each character: 80 characters take 162 bytes, or 163 with a
      // null byte.
      Length = std::clamp(Length, 0, (room - 2) / 2);
      return 2 * Length + 2 + NullByteOf(Flags);
    default:
      // The length takes one byte up to 255 characters and two from 256 on, so 255 characters need
      // 256 bytes and 256 need 258. The limit always reserves two bytes, which keeps either form
      // within the record.
      Length = std::clamp(Length, 0, room - 2);
      return (Length < 256 ? Length + 1 : Length + 2) + NullByteOf(Flags);
  }
}

bool IsTextLike(int32_t T) {
  return T == ctChar || T == ctString || T == ctMemo || T == ctWideString || T == ctWideMemo;
}

bool IsIntegerLike(int32_t T) {
  return T == ctSmallInt || T == ctByte || T == ctEnum || T == ctRecordId || T == ctLink || T == ctLongInt ||
         T == ctHugeInt;
}

void PutZText(TKdbFieldSpec& Info, size_t Offset, size_t Field, std::string_view Text) {
  WriteFieldText(Info.Bytes.data(), Offset, Field, Text);
}

std::string GetZText(const TKdbFieldSpec& Info, size_t Offset, size_t Field) {
  return ReadFieldText(Info.Bytes.data(), Offset, Field);
}

}  // namespace

// ---------------------------------------------------------------------------
// Type rules

int32_t TextColumnLength(const TKdbColumnDef& Def) {
  // A Char has no length in front of its character, so the rule for the other texts does not fit
  // it.
  if (Def.Type() == ctChar) return 1;
  // The width is passed without the null byte: 81 bytes with one are 80 bytes of data, which is a
  // length byte and 79 characters in a String column.
  return TextLengthOfWidth(uint8_t(Def.Type()), Def.Size() - NullByteOf(Def.Flags()));
}

bool IsScalarType(int32_t Type) {
  return Type != ctMemo && Type != ctBlob && Type != ctRelation && Type != ctWideMemo;
}

bool ColumnTypesCompatible(int32_t A, int32_t B) {
  // The answer can change when A and B are swapped: Float accepts LongInt, but LongInt does not
  // accept Float. Float also refuses Enum, although Enum counts as an integer among the others.
  // Types that no case names, such as Relation, are not compatible even with themselves.
  if (IsTextLike(A)) return IsTextLike(B);
  if (IsIntegerLike(A)) return IsIntegerLike(B);
  switch (A) {
    case ctFloat:
      return B == ctFloat || (IsIntegerLike(B) && B != ctEnum);
    case ctBoolean:
    case ctDate:
    case ctBlob:
    case ctTime:
    case ctTimeStamp:
    case ctGuid:
      return B == A;
    default:
      return false;
  }
}

bool IsAssignable(TKdbServices& Services, int32_t ColumnType, int32_t ValueType) {
  // Decided before the solver is asked, so a string for one of these columns is accepted in a
  // session without a solver too. All other pairs need the solver and raise when there is none.
  if ((ColumnType == ctEnum || ColumnType == ctLink || ColumnType == ctRelation) && ValueType == KdbVtString)
    return true;
  IKdbSolverServices* solver = Services.Solver();
  if (!solver) RaiseKdbEngineError(KdbErrorNotSupported, u"no KestrelPL solver in this session");
  return solver->IsTypeCompatible(ColumnTypeToEasyType(ColumnType), ValueType, false);
}

std::string ColumnTypeName(int32_t Type) {
  // The position in the array is the type number. The two empty names keep the later ones in their
  // places, so a new type can only be added at the end, together with ctLastColumnType.
  static const char* const names[] = {"Char",     "String", "Int16",   "Float",    "Byte",       "Boolean",
                                      "Date",     "Memo",   "Enum",    "RecordId", "Link",       "Blob",
                                      "Relation", "Time",   "",        "",         "LongInt",    "DateTime",
                                      "WideString", "WideMemo", "Int64", "Guid"};
  if (Type < 0 || Type > ctLastColumnType) return {};
  return names[Type];
}

// ---------------------------------------------------------------------------
// TKdbColumnDef

TKdbColumnDef::TKdbColumnDef(std::string_view Name, int32_t Flags, int16_t Type)
    : FName(ShortString(Name)), FNameKey(CollateNameKey(FName)), FType(Type), FFlags(Flags) {
  // The size of the type without regard to a table level, plus the null byte if Flags has it. Text
  // and time definitions replace it in their own constructors.
  SetSize(DefaultColumnSize(Type, KdbAnyTableLevel) + NullByteOf(Flags));
}

// The calculation is left out on purpose of ownership: it belongs to one definition only, so a
// copy starts without one and has to be given its own.
TKdbColumnDef::TKdbColumnDef(const TKdbColumnDef& Other)
    : TObject(),
      FName(Other.FName),
      FNameKey(Other.FNameKey),
      FType(Other.FType),
      FSize(Other.FSize),
      FFlags(Other.FFlags),
      FOffset(Other.FOffset) {}

TKdbColumnDef::~TKdbColumnDef() = default;

std::unique_ptr<TKdbColumnDef> TKdbColumnDef::CreateColumnDef(int32_t TypeCode, std::string_view Name,
                                                              int32_t Flags) {
  // Codes outside the range and the two types that have no definition give nullptr; the caller has
  // to test for it, as ReadColumnDef does.
  if (TypeCode < 0 || TypeCode > ctLastColumnType || TypeCode == ctDirect || TypeCode == ctHLine) return nullptr;
  const int16_t type = int16_t(TypeCode);
  // The flag must be set before the object is made, because the constructors count the null byte
  // into the size from Flags.
  if ((Flags & KdbColNullable) && NeedsNullByte(type, KdbAnyTableLevel)) Flags |= KdbColNullByte;
  switch (type) {
    case ctChar:
      return std::make_unique<TKdbStringColumnDef>(Name, Flags, type, 1);
    case ctString:
    case ctWideString:
      // The last arguments here are starting values: 80 characters, 2 decimals, precision 4, no
      // enum values or names. ReadColumnDef overwrites them by loading.
      return std::make_unique<TKdbStringColumnDef>(Name, Flags, type, 80);
    case ctFloat:
      return std::make_unique<TKdbNumberColumnDef>(Name, Flags, type, 2);
    case ctEnum:
      return std::make_unique<TKdbEnumColumnDef>(Name, Flags, type, TStringList());
    case ctRecordId:
      return std::make_unique<TKdbRecordIdColumnDef>(Name, Flags, type, "");
    case ctLink:
    case ctRelation:
      return std::make_unique<TKdbAdlColumnDef>(Name, Flags, type, "");
    case ctTime:
      return std::make_unique<TKdbTimeColumnDef>(Name, Flags, type, 4);
    default:
      return std::make_unique<TKdbColumnDef>(Name, Flags, type);
  }
}

std::unique_ptr<TKdbColumnDef> TKdbColumnDef::ReadColumnDef(TStream& Stream) {
  // The type is taken here because it decides the class. LoadFromStream therefore begins with the
  // name, although SaveToStream writes the type first.
  const int16_t type = ReadInt16(Stream);
  std::unique_ptr<TKdbColumnDef> def = CreateColumnDef(type, "", 0);
  if (!def) throw EReadError(Format("Unknown column type %d", {int32_t(type)}));
  def->LoadFromStream(Stream);
  return def;
}

std::unique_ptr<TKdbColumnDef> TKdbColumnDef::Clone() const {
  // Copies only the base part, so a subclass with fields of its own must override this or its
  // clones lose them.
  return std::unique_ptr<TKdbColumnDef>(new TKdbColumnDef(*this));
}

void TKdbColumnDef::SaveToStream(TStream& Stream) const {
  // The order is the stream format: type, name, flags, size, then what a subclass adds. The offset
  // and the calculation are not written.
  WriteInt16(Stream, FType);
  WriteText(Stream, FName);
  WriteInt32(Stream, FFlags);
  WriteInt16(Stream, FSize);
}

void TKdbColumnDef::LoadFromStream(TStream& Stream) {
  FName = ReadShortText(Stream);
  // The key is derived from the name and has to be renewed with every change of it, or lookups by
  // key would still find the old name.
  FNameKey = CollateNameKey(FName);
  FFlags = ReadInt32(Stream);
  const int16_t size = ReadInt16(Stream);
  // A damaged stream is reported as a read error that names the column, before the size is used.
  if (size < 0) throw EReadError(Format("Column \"%s\" has the size %d", {FName, int32_t(size)}));
  FSize = size;
}

// Takes ownership and frees the calculation that was there; a null pointer just removes it.
void TKdbColumnDef::SetCalculation(std::unique_ptr<TKdbCalculation> C) { FCalculation = std::move(C); }

void TKdbColumnDef::SetName(std::string_view Name) {
  FName = ShortString(Name);
  FNameKey = CollateNameKey(FName);
}

void TKdbColumnDef::SetSize(int32_t Size) {
  // Tested before the cast, so the stored 16-bit size is the one that was asked for.
  CheckPrecondition(Size >= 0 && Size <= KdbMaxRecordSize, "A column size lies within a record");
  FSize = int16_t(Size);
}

void TKdbColumnDef::SetOffset(int32_t Offset) {
  CheckPrecondition(Offset >= 0, "A column offset is not negative");
  FOffset = Offset;
}

uint8_t TKdbColumnDef::CalculationKind() const {
  // Without a calculation the kind is 0 whatever the flags say. With one it is 1 when the
  // calculated flag is off, otherwise 2 or 4 by the second flag.
  if (!FCalculation) return 0;
  if (!HasFlag(KdbColCalculated)) return 1;
  return HasFlag(KdbColCalculation2) ? 2 : 4;
}

bool TKdbColumnDef::SetNullable(bool Nullable, int16_t Level) {
  // Reports to the caller whether the type needs a null byte at this level, also when the column
  // is being made not nullable.
  const bool needs = NeedsNullByte(FType, Level);
  if (Nullable) {
    FFlags |= KdbColNullable;
    // Size and flag change together, and only when the flag is off, so a second call does not add
    // another byte: size 4 becomes 5 and stays 5. Making the column not nullable brings it back to
    // 4.
    if (needs && !HasNullByte()) {
      SetSize(FSize + 1);
      FFlags |= KdbColNullByte;
    }
  } else {
    FFlags &= ~KdbColNullable;
    if (HasNullByte()) {
      FFlags &= ~KdbColNullByte;
      // The limit at 0 keeps a definition of size 0 that carries the flag from failing the
      // precondition in SetSize.
      SetSize(std::max(FSize - 1, 0));
    }
  }
  return needs;
}

// ---------------------------------------------------------------------------
// Subclasses

TKdbStringColumnDef::TKdbStringColumnDef(std::string_view Name, int32_t Flags, int16_t Type, int32_t Length)
    : TKdbColumnDef(Name, Flags, Type) {
  CheckPrecondition(Type == ctChar || Type == ctString || Type == ctWideString, "A text column definition");
  // Replaces the default size the base constructor has set; a length beyond the record is
  // shortened, not refused.
  SetSize(TextColumnSize(Type, Length, Flags));
}

int32_t TKdbStringColumnDef::GetLength() const { return TextColumnLength(*this); }

std::unique_ptr<TKdbColumnDef> TKdbStringColumnDef::Clone() const {
  return std::unique_ptr<TKdbColumnDef>(new TKdbStringColumnDef(*this));
}

TKdbNumberColumnDef::TKdbNumberColumnDef(std::string_view Name, int32_t Flags, int16_t Type, int16_t Decimals)
    : TKdbColumnDef(Name, Flags, Type), FDecimals(Decimals) {}

std::unique_ptr<TKdbColumnDef> TKdbNumberColumnDef::Clone() const {
  return std::unique_ptr<TKdbColumnDef>(new TKdbNumberColumnDef(*this));
}

void TKdbNumberColumnDef::SaveToStream(TStream& Stream) const {
  TKdbColumnDef::SaveToStream(Stream);
  WriteInt16(Stream, FWidth);
  WriteInt16(Stream, FDecimals);
}

void TKdbNumberColumnDef::LoadFromStream(TStream& Stream) {
  TKdbColumnDef::LoadFromStream(Stream);
  // It must still be read, or its two bytes would be taken for the decimals.
  ReadInt16(Stream);  // the width is always 15
  FDecimals = ReadInt16(Stream);
}

TKdbTimeColumnDef::TKdbTimeColumnDef(std::string_view Name, int32_t Flags, int16_t Type, int32_t Precision)
    : TKdbColumnDef(Name, Flags, Type) {
  // Must come before the size, which depends on the precision as corrected: 1 and 2 take 2 bytes,
  // 3 and 4 take 4, plus the null byte.
  ApplyPrecision(Precision);
  SetSize((FPrecision <= 2 ? 2 : 4) + NullByteOf(Flags));
}

void TKdbTimeColumnDef::ApplyPrecision(int32_t Precision) {
  // Anything outside 1 to 4 becomes 2, so 0 and 7 both give 2. Loading goes through here as well.
  FPrecision = int16_t(Precision >= 1 && Precision <= 4 ? Precision : 2);
}

std::unique_ptr<TKdbColumnDef> TKdbTimeColumnDef::Clone() const {
  return std::unique_ptr<TKdbColumnDef>(new TKdbTimeColumnDef(*this));
}

void TKdbTimeColumnDef::SaveToStream(TStream& Stream) const {
  TKdbColumnDef::SaveToStream(Stream);
  WriteInt16(Stream, FPrecision);
}

void TKdbTimeColumnDef::LoadFromStream(TStream& Stream) {
  TKdbColumnDef::LoadFromStream(Stream);
  // Sets the precision alone; the size is the one the base class has just read from the stream.
  ApplyPrecision(ReadInt16(Stream));
}

TKdbEnumColumnDef::TKdbEnumColumnDef(std::string_view Name, int32_t Flags, int16_t Type, const TStringList& Values)
    : TKdbColumnDef(Name, Flags, Type) {
  for (const std::string& v : Values.Strings()) FValues.push_back(ShortString(v));
}

std::string TKdbEnumColumnDef::GetValue(int32_t N) const {
  // Values are numbered from 1, so value 1 is the first entry of the list. 0 and numbers past the
  // end give an empty text.
  if (N < 1 || N > ValueCount()) return {};
  return FValues[size_t(N - 1)];
}

std::string TKdbEnumColumnDef::JoinValues(char Separator) const {
  std::string r;
  for (size_t i = 0; i < FValues.size(); ++i) {
    if (i > 0) r += Separator;
    r += FValues[i];
  }
  return r;
}

int32_t TKdbEnumColumnDef::ValueOf(std::string_view Text) const {
  // A single character whose code is within the enum range is the number itself: the character
  // with code 3 gives 3. This comes before the names, so it wins over a value name of that same
  // character, and it does not ask whether the list has so many values.
  if (Text.size() == 1 && uint8_t(Text[0]) >= 1 && uint8_t(Text[0]) <= KdbMaxEnumValues) return uint8_t(Text[0]);
  // The comparison is exact, upper and lower case included. Of equal names the first gives the
  // number, and 0 means that there is no such value.
  for (size_t i = 0; i < FValues.size(); ++i)
    if (FValues[i] == Text) return int32_t(i + 1);
  return 0;
}

std::unique_ptr<TKdbColumnDef> TKdbEnumColumnDef::Clone() const {
  return std::unique_ptr<TKdbColumnDef>(new TKdbEnumColumnDef(*this));
}

void TKdbEnumColumnDef::SaveToStream(TStream& Stream) const {
  TKdbColumnDef::SaveToStream(Stream);
  // The count and the loop below stop at the same limit of 32767, so the reader finds as many
  // texts as the count promises.
  WriteInt16(Stream, int16_t(std::min<size_t>(FValues.size(), INT16_MAX)));
  for (size_t i = 0; i < FValues.size() && i < INT16_MAX; ++i) WriteText(Stream, FValues[i]);
}

void TKdbEnumColumnDef::LoadFromStream(TStream& Stream) {
  TKdbColumnDef::LoadFromStream(Stream);
  const int16_t count = ReadInt16(Stream);
  if (count < 0) throw EReadError(Format("Column \"%s\" has %d values", {Name(), int32_t(count)}));
  // Loading replaces the list; without this the values would be added to those the object already
  // had.
  FValues.clear();
  for (int16_t i = 0; i < count; ++i) FValues.push_back(ReadShortText(Stream));
}

TKdbRecordIdColumnDef::TKdbRecordIdColumnDef(std::string_view Name, int32_t Flags, int16_t Type,
                                             std::string_view IdDefinition)
    : TKdbColumnDef(Name, Flags, Type), FIdDefinition(ShortString(IdDefinition)) {}

void TKdbRecordIdColumnDef::SetIdDefinition(std::string_view Text) { FIdDefinition = ShortString(Text); }

std::unique_ptr<TKdbColumnDef> TKdbRecordIdColumnDef::Clone() const {
  return std::unique_ptr<TKdbColumnDef>(new TKdbRecordIdColumnDef(*this));
}

void TKdbRecordIdColumnDef::SaveToStream(TStream& Stream) const {
  TKdbColumnDef::SaveToStream(Stream);
  WriteText(Stream, FIdDefinition);
}

void TKdbRecordIdColumnDef::LoadFromStream(TStream& Stream) {
  TKdbColumnDef::LoadFromStream(Stream);
  FIdDefinition = ReadShortText(Stream);
}

TKdbAdlColumnDef::TKdbAdlColumnDef(std::string_view Name, int32_t Flags, int16_t Type, std::string_view LinkedTable)
    : TKdbColumnDef(Name, Flags, Type), FLinkedTable(ShortString(LinkedTable)) {}

void TKdbAdlColumnDef::SetLinkedTable(std::string_view Name) { FLinkedTable = ShortString(Name); }

std::unique_ptr<TKdbColumnDef> TKdbAdlColumnDef::Clone() const {
  // The table numbers and the index slot are not carried over. The copy has only the name of the
  // linked table and must have them set anew.
  auto copy = std::unique_ptr<TKdbAdlColumnDef>(new TKdbAdlColumnDef(*this));
  copy->FLinkedTableNo = 0;
  copy->FPartnerTableNo = 0;
  copy->FIndexSlot = 0;
  copy->FReserved = 0;
  return copy;
}

void TKdbAdlColumnDef::SaveToStream(TStream& Stream) const {
  TKdbColumnDef::SaveToStream(Stream);
  // Only the name goes into the stream, so the table numbers have to be found again after loading.
  WriteText(Stream, FLinkedTable);
}

void TKdbAdlColumnDef::LoadFromStream(TStream& Stream) {
  TKdbColumnDef::LoadFromStream(Stream);
  FLinkedTable = ReadShortText(Stream);
}

// ---------------------------------------------------------------------------
// Lists and checks

int32_t TKdbColumnDefs::Add(std::unique_ptr<TKdbColumnDef> Def) {
  // Asked before the release, after which Def is empty. A null definition may be added and does
  // not count as a blob column.
  const bool blob = Def && IsBlobColumnType(Def->Type());
  const int32_t index = FItems.Add(Def.release());
  // Counted after the list has taken the item, so an exception from Add leaves the count right.
  if (blob) ++FBlobColumns;
  return index;
}

TKdbCheckDef::TKdbCheckDef(std::string_view Name, std::unique_ptr<TKdbCondition> Condition)
    : TKdbNamedDef(Name), FCondition(std::move(Condition)) {}

std::unique_ptr<TKdbNamedDef> TKdbCheckDef::Clone() const {
  // The condition is cloned as well, so each check owns its own, and the new one is not prepared.
  // A check without a condition stays without one.
  return std::make_unique<TKdbCheckDef>(Name(), FCondition ? FCondition->Clone() : nullptr);
}

// ---------------------------------------------------------------------------
// Column information

int16_t TKdbFieldSpec::ColumnNo() const { return TcvMemory::ReadInt16(Bytes.data(), 0); }
std::string TKdbFieldSpec::Name() const { return GetZText(*this, NameOffset, NameField); }
std::string TKdbFieldSpec::CalcText() const { return GetZText(*this, CalcTextOffset, TextField); }
std::string TKdbFieldSpec::ExtraText() const { return GetZText(*this, ExtraTextOffset, TextField); }
int16_t TKdbFieldSpec::Type() const { return TcvMemory::ReadInt16(Bytes.data(), TypeOffset); }
int32_t TKdbFieldSpec::Length() const { return TcvMemory::ReadInt32(Bytes.data(), LengthOffset); }
// The two bytes are unsigned: an offset of 40000 is stored as -25536, and the cast gives 40000
// back.
uint16_t TKdbFieldSpec::RecordOffset() const { return uint16_t(TcvMemory::ReadInt16(Bytes.data(), RecordOffsetOffset)); }
int16_t TKdbFieldSpec::Size() const { return TcvMemory::ReadInt16(Bytes.data(), SizeOffset); }
void TKdbFieldSpec::SetName(std::string_view Name) { PutZText(*this, NameOffset, NameField, Name); }
void TKdbFieldSpec::SetExtraText(std::string_view Text) { PutZText(*this, ExtraTextOffset, TextField, Text); }
void TKdbFieldSpec::SetColumnNo(int16_t ColumnNo) { TcvMemory::WriteInt16(Bytes.data(), 0, ColumnNo); }
void TKdbFieldSpec::SetCalcText(std::string_view Text) { PutZText(*this, CalcTextOffset, TextField, Text); }
void TKdbFieldSpec::SetType(int16_t Type) { TcvMemory::WriteInt16(Bytes.data(), TypeOffset, Type); }
void TKdbFieldSpec::SetLength(int32_t Length) { TcvMemory::WriteInt32(Bytes.data(), LengthOffset, Length); }
void TKdbFieldSpec::SetRecordOffset(uint16_t Offset) {
  TcvMemory::WriteInt16(Bytes.data(), RecordOffsetOffset, int16_t(Offset));
}
void TKdbFieldSpec::SetSize(int16_t Size) { TcvMemory::WriteInt16(Bytes.data(), SizeOffset, Size); }

void ColumnDefToInfo(int16_t Number, TKdbColumnDef& Def, TKdbFieldSpec& Info, int16_t Level) {
  uint8_t* bytes = Info.Bytes.data();
  TcvMemory::WriteInt16(bytes, 0, Number);
  PutZText(Info, TKdbFieldSpec::NameOffset, TKdbFieldSpec::NameField, Def.Name());
  // The block has one byte for the flags, so only the lowest 8 of them reach the reader.
  bytes[TKdbFieldSpec::FlagsOffset] = uint8_t(Def.Flags() & 0xFF);

  std::string calcText;
  if (const TKdbCalculation* c = Def.Calculation()) {
    calcText = WideToAnsi(c->Text());
    // From level 5 on a text without "@" would be read as SQL, so the mark that was removed at
    // creation is put back: "Price * 2" becomes "@Price * 2". At lower levels it is not needed.
    if (Level >= 5 && !c->IsSql()) calcText.insert(0, 1, '@');
  }
  PutZText(Info, TKdbFieldSpec::CalcTextOffset, TKdbFieldSpec::TextField, calcText);

  std::string extra;
  // The extra text depends on the class: the enum values joined by commas, the id definition or
  // the linked table. Other columns write an empty text, which replaces what the block held
  // before.
  if (const auto* e = dynamic_cast<const TKdbEnumColumnDef*>(&Def))
    extra = e->JoinValues(',');
  else if (const auto* r = dynamic_cast<const TKdbRecordIdColumnDef*>(&Def))
    extra = r->IdDefinition();
  else if (const auto* a = dynamic_cast<const TKdbAdlColumnDef*>(&Def))
    extra = a->LinkedTable();
  PutZText(Info, TKdbFieldSpec::ExtraTextOffset, TKdbFieldSpec::TextField, extra);

  // A Char column is shown as a String of length 1, so a reader of the block never sees the type
  // ctChar.
  TcvMemory::WriteInt16(bytes, TKdbFieldSpec::TypeOffset, Def.Type() == ctChar ? ctString : Def.Type());
  // The length field means different things: characters for texts, decimals for Float, precision
  // for Time. Types without a case leave it as the caller passed it, so a block that is used again
  // keeps the old number there.
  switch (Def.Type()) {
    case ctChar:
    case ctRecordId:
      TcvMemory::WriteInt32(bytes, TKdbFieldSpec::LengthOffset, 1);
      break;
    case ctString:
    case ctWideString:
      TcvMemory::WriteInt32(bytes, TKdbFieldSpec::LengthOffset, TextColumnLength(Def));
      break;
    case ctFloat:
      if (const auto* n = dynamic_cast<const TKdbNumberColumnDef*>(&Def))
        TcvMemory::WriteInt32(bytes, TKdbFieldSpec::LengthOffset, n->Decimals());
      break;
    case ctTime:
      if (const auto* t = dynamic_cast<const TKdbTimeColumnDef*>(&Def))
        TcvMemory::WriteInt32(bytes, TKdbFieldSpec::LengthOffset, t->Precision());
      break;
    default:
      break;
  }
  TcvMemory::WriteInt16(bytes, TKdbFieldSpec::RecordOffsetOffset, int16_t(uint16_t(Def.Offset() & 0xFFFF)));
  TcvMemory::WriteInt16(bytes, TKdbFieldSpec::SizeOffset, Def.Size());
  // This changes the definition itself, which is why Def is not const. It comes after the flags
  // were copied, so the block still shows them as they were before.
  Def.SetFlags(Def.Flags() & ~KdbColRangeCheck);
}
