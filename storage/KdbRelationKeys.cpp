// The relation's side of index keys: building a key from a record or from
// texts and values, reading values back out of a key, comparing keys, and
// the relation's index definitions as text.  The key layout itself is in
// KdbKeys.h, the definition's in KdbIndexDef.h.
#include "storage/KdbRelation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/Guids.h"
#include "foundation/LanguageServices.h"
#include "foundation/Memory.h"
#include "foundation/NumberText.h"
#include "foundation/Precondition.h"
#include "foundation/SeamRegistry.h"
#include "foundation/TextScan.h"
#include "foundation/TextSearch.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbKeyLayout.h"

namespace {

// Link texts looked up in a linked table may name a table whose Id texts
// are links again; the lookups stop at this depth.
constexpr int32_t KdbMaxLinkTextDepth = 8;

// Counts the LinkTextToRecordId calls now nested on this thread. Being thread-local, a lookup on
// one thread does not use up the depth allowed on another.
thread_local int32_t LinkTextDepth = 0;

bool IsTextType(int32_t Type) { return Type == ctString || Type == ctWideString; }

// Copies a wide text out of a key field. The first two bytes are the count and the UTF-16 units
// follow from byte 2, so unit 3 is read at byte 8. Data is the field's size, which
// KeyFieldWideCount uses along with the stored count.
std::u16string KeyWideString(const uint8_t* Field, int32_t Data) {
  const int32_t count = KeyFieldWideCount(Field, Data);
  std::u16string text(size_t(count), u'\0');
  for (int32_t i = 0; i < count; ++i) text[size_t(i)] = char16_t(TcvMemory::ReadInt16(Field, 2 + 2 * size_t(i)));
  return text;
}

// The largest magnitude a 6-byte real holds.
double MaxReal48() { return std::ldexp(2.0 - std::ldexp(1.0, -39), 126); }

}  // namespace

// ---------------------------------------------------------------------------
// Key layouts

void TKdbKeyLayoutDelete::operator()(TKdbKeyLayout* Layout) const noexcept { delete Layout; }

// Returns the cached comparison layout, rebuilding it when another definition is asked for. A
// single layout is held, so the returned reference ends with the next rebuild; finish with it
// before calling this for a different definition.
const TKdbKeyLayout& TKdbRelation::KeyLayoutOf(const TKdbIndexDef& Definition) {
  const size_t used = FLayoutBytes.size();
  // The address alone is not enough, since a definition can be changed in place or a new one can
  // be put at the same address. The bytes that decide the layout are therefore compared too. The
  // address test comes first and skips the comparison when it already fails.
  if (FLayoutDefinition != &Definition || std::memcmp(Definition.data(), FLayoutBytes.data(), used) != 0) {
    FLayout.reset(new TKdbKeyLayout(*this, Definition));
    // Keeps just the bytes that bear on the layout, so a change elsewhere in the definition does
    // not force a rebuild.
    FLayoutBytes.assign(Definition.begin(), Definition.begin() + IndexDefLayoutBytes(Definition));
    FLayoutDefinition = &Definition;
  }
  return *FLayout;
}

// Finds or makes the plan by which BuildKey fills a key. The plan is handed out as a shared
// pointer, so a caller in the middle of a key keeps its plan alive even when the slot is given to
// another definition meanwhile.
std::shared_ptr<const TKdbKeyPlan> TKdbRelation::KeyPlanOf(const TKdbIndexDef& Definition) {
  constexpr size_t slots = 8;
  for (const TKeyPlanSlot& slot : FKeyPlans)
    if (slot.Definition == &Definition && std::memcmp(Definition.data(), slot.Bytes.data(), slot.Bytes.size()) == 0)
      return slot.Plan;
  if (FKeyPlans.size() < slots) FKeyPlans.emplace_back();
  TKeyPlanSlot& slot = FKeyPlans.size() < slots ? FKeyPlans.back() : FKeyPlans[FNextKeyPlan++ % slots];
  slot.Definition = &Definition;
  slot.Bytes.assign(Definition.begin(), Definition.begin() + IndexDefLayoutBytes(Definition));
  slot.Plan = std::make_shared<const TKdbKeyPlan>(MakeKeyPlan(Definition));
  return slot.Plan;
}

// ---------------------------------------------------------------------------
// Field places

TKdbFieldPlace TKdbRelation::KeyFieldPlace(const TKdbIndexDef& Definition, int32_t Index) {
  // Says where field Index lies in a key and in which form: offset, size, table level and whether
  // a null byte belongs to it. Reading, writing and comparing code should all take its places from
  // here, since a different idea of the null byte would shift the value by one byte.
  const int16_t level = GetTableLevel();
  const TKdbIndexField field = IndexDefField(Definition, Index);
  TKdbFieldPlace place{IndexDefFieldOffset(Definition, Index), field.Size, level, false};
  if (field.IsExpression()) place.Size = std::min(place.Size, KdbExpressionKeyData);
  if (level >= 4) place.HasNullByte = KeyFieldHasNullByte(field);
  // Below level 4 texts in keys are short strings, whatever the field size.
  if (level < 4 && field.Type == ctString) place.Size = std::min(place.Size, 256);
  return place;
}

// Decides whether a key field starts out with room for a null byte. Link-order fields and fields
// whose column number is out of range have none; for ordinary columns the column's own null
// indicator decides.
bool TKdbRelation::KeyFieldHasNullByte(const TKdbIndexField& Field) {
  // A computed value carries a null byte when its field has room for one.
  if (Field.IsExpression() || Field.IsVariable())
    return Field.Size > KeyFieldValueSize(Field.Type, GetTableLevel());
  // The range test must stand before HasNullIndicator, which is asked about existing columns
  // alone.
  const int32_t column = Field.Column();
  return Field.Type != ctLinkOrder && column >= 1 && column <= GetColumnCount() && HasNullIndicator(column);
}

namespace {

// True when a value of Type fits Place in the codec's form.
bool PlaceHolds(const TKdbFieldPlace& Place, int32_t Type) {
  // A need of zero or less marks a type that has no key form, so it fits nowhere. Otherwise the
  // null byte is taken off first: a value needing 4 bytes fits a place of 5 with a null byte, but
  // not a place of 4 with one, because 4 - 1 is less than 4.
  const int32_t need = KeyFieldValueSize(Type, Place.Level);
  return need > 0 && Place.Size - (Place.HasNullByte ? 1 : 0) >= need;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building keys

void TKdbRelation::BuildKey(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, TKdbIndexKey& Key,
                            int32_t RecNo) {
  // Held by value for the whole build. Computing a field can run an expression, and the plan has
  // to outlast whatever that does to the plan cache.
  const std::shared_ptr<const TKdbKeyPlan> plan = KeyPlanOf(Definition);
  // The key starts as zeros, and a field that cannot be computed, converted or placed is simply
  // skipped later. Such a field thus holds zero bytes rather than remains of the key that was in
  // this buffer before.
  Key.assign(size_t(plan->KeyLength), 0);
  SetKeyRecNo(Key, RecNo);
  // From level 4 on a field may carry a null byte and a column can be copied whole; below that the
  // null byte has to be left out, which is why the two forms have separate builders.
  if (GetTableLevel() >= 4)
    BuildKeyNew(Buffer, Definition, *plan, Key);
  else
    BuildKeyOld(Buffer, Definition, Key);
}

// Converts Value in place to the value type that belongs to a field type. Nulls and values already
// of that type pass untouched, so the solver is needed, and its absence raised as an error, just
// when a real conversion is due.
bool TKdbRelation::CastToField(TKdbVariant& Value, int32_t Type, bool AllowNull) {
  const auto target = TKdbValueType(ColumnTypeToEasyType(Type));
  if (KdbVarIsNull(Value) || Value.VType == target) return true;
  IKdbSolverServices* solver = FServices.Solver();
  if (!solver) RaiseKdbEngineError(KdbErrorNotSupported, u"no KestrelPL solver to convert a key value");
  return solver->CastValue(Value, Value, AllowNull, target) >= 0;
}

// Applies the caret swap to a text value when the service setting asks for it. PutKeyValue calls
// it on the way into a key and KeyToRecord on the way out, so both directions must keep using it
// together.
void TKdbRelation::PrepareKeyText(TKdbVariant& Value, int32_t Type) {
  if (FServices.SwapCaretParts() && IsTextType(Type) && Value.VType == KdbVtString) SwapCaretPartsW(Value.Text);
}

// Computes an expression index's value for the record in Buffer. The source is compiled anew on
// each call and then run against that record; false means that it did not compile or did not
// evaluate, and the caller then leaves the key field at zero.
bool TKdbRelation::EvaluateKeyExpression(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, bool Condition,
                                         TKdbVariant& Value) {
  IKdbCoderServices* coder = FServices.Coder();
  IKdbSolverServices* solver = FServices.Solver();
  if (!coder || !solver) RaiseKdbEngineError(KdbErrorNotSupported, u"no KestrelPL coder for an expression index");
  std::string text = IndexDefExpression(Definition);
  // A leading '@' is not part of the source to compile and is dropped.
  if (!text.empty() && text[0] == '@') text.erase(0, 1);
  const std::u16string source = AnsiToWide(text);
  TKdbByteSet tables{};
  TKdbCode code;
  TKdbResult compiled;
  // The two key forms compile differently: BuildKeyNew asks for a condition, BuildKeyOld for a
  // plain expression that is given this table as a one-member set. Condition arrives here as
  // ComputedFieldValue's NewForm.
  if (Condition) {
    compiled = coder->CompileCondition(0, FTableNo, source, tables, code);
  } else {
    int32_t position = 1;
    compiled = coder->Compile(0, FTableNo, position, source, tables, code, ByteSetOf(FTableNo));
  }
  if (compiled < 0) return false;
  uint16_t level = 0;
  return solver->EvaluateOnRecord(FTableNo, Buffer.data(), Value, code, level) == 0;
}

// Supplies the value of a field that is not a column: an expression is evaluated on the record,
// anything else is read as a variable by its number. The callers have already checked that the
// field is one of the two.
bool TKdbRelation::ComputedFieldValue(TKdbConstBytes Buffer, const TKdbIndexDef& Definition,
                                      const TKdbIndexField& Field, bool NewForm, TKdbVariant& Value) {
  if (Field.IsExpression()) return EvaluateKeyExpression(Buffer, Definition, NewForm, Value);
  uint16_t level = 0;
  return FServices.Variables().ReadVariable(Field.Number(), 0, level, Value) >= 0;
}

// Stores a value that had to be converted. It returns without a word when the place is too small
// or the cast fails, and the field keeps the zeros from BuildKey. The cast must come before the
// caret swap, because the swap looks at the value's type and a number may have just become a text.
void TKdbRelation::PutKeyValue(TKdbIndexKey& Key, const TKdbIndexField& Field, const TKdbFieldPlace& Place,
                               TKdbVariant& Value, bool AllowNull) {
  if (!PlaceHolds(Place, Field.Type) || !CastToField(Value, Field.Type, AllowNull)) return;
  PrepareKeyText(Value, Field.Type);
  FieldPutVariant(Key, Field.Type, Place, Value);
}

// Gives the relation that a link column points to, or null when the column number is out of range,
// the column is not a link, or SessionRelation has none to give.
TKdbRelation* TKdbRelation::LinkOrderPartner(int32_t Column) const {
  if (Column < 1 || Column > GetColumnCount()) return nullptr;
  const auto* link = dynamic_cast<const TKdbAdlColumnDef*>(&GetColumnDef(Column));
  return link ? SessionRelation(link->LinkedTableNo()) : nullptr;
}

// Writes the position of the linked record in its own table instead of the link's id, so that the
// index sorts by the order of the linked table.
void TKdbRelation::PutLinkOrder(TKdbConstBytes Buffer, const TKdbIndexField& Field, TKdbBytes Target) {
  if (Target.size() < 4) return;
  const int32_t column = Field.Number();
  // Link ids are read as consecutive 4-byte numbers, one for each column from the first on: column
  // 3 is read at byte (3 - 1) * 4 = 8. A column that is out of range or lies past the buffer
  // counts as id 0.
  const size_t at = size_t(std::max(column - 1, 0)) * 4;
  const int32_t id = column >= 1 && at + 4 <= Buffer.size() ? TcvMemory::ReadInt32(Buffer.data(), at) : 0;
  // Two fallbacks keep unresolved links at the end. Without a partner relation the largest number
  // stays; with one that lacks the id, the number is one past its record count, so among 500
  // linked records an unknown id sorts as 501.
  int32_t recNo = std::numeric_limits<int32_t>::max();
  if (TKdbRelation* partner = LinkOrderPartner(column)) {
    const TKdbResult found = partner->FindRecNoInInr(id);
    recNo = found > 0 ? found : partner->GetRecordCount() + 1;
  }
  TcvMemory::WriteInt32(Target.data(), 0, recNo);
}

// Fills a key of level 4 or above, field by field, at the offsets in the plan. A column goes by
// one of two ways: a straight copy of its stored bytes, or a trip through a variant when type,
// size or caret order differ.
void TKdbRelation::BuildKeyNew(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, const TKdbKeyPlan& Plan,
                               TKdbIndexKey& Key) {
  const bool caret = FServices.SwapCaretParts();
  const int32_t count = int32_t(Plan.Fields.size());
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = Plan.Fields[size_t(i)].Entry;
    const int32_t offset = Plan.Fields[size_t(i)].Offset;
    if (field.Type == ctLinkOrder) {
      PutLinkOrder(Buffer, field, TKdbBytes(Key).subspan(size_t(offset), size_t(field.Size)));
      continue;
    }
    if (field.IsExpression() || field.IsVariable()) {
      TKdbVariant value;
      if (ComputedFieldValue(Buffer, Definition, field, true, value))
        PutKeyValue(Key, field, KeyFieldPlace(Definition, i), value, true);
      continue;
    }
    const int32_t column = field.Column();
    if (column < 1 || column > GetColumnCount()) continue;
    const TKdbColumnDef& def = GetColumnDef(column);
    // Equal type and size mean that the stored bytes, null byte included, are already the key's
    // bytes. A text under the caret swap is excluded, since its characters have to change. A text
    // cut short in the key, say 21 bytes of a 31-byte column, also fails here and is shortened by
    // the codec below.
    if (def.Type() == field.Type && def.Size() == field.Size && !(caret && IsTextType(field.Type))) {
      CheckPrecondition(int64_t(def.Offset()) + def.Size() <= int64_t(Buffer.size()),
                        "A column lies outside its record");
      std::copy_n(Buffer.begin() + def.Offset(), def.Size(), Key.begin() + offset);
      continue;
    }
    TKdbVariant value;
    GetAsVariant(Buffer, column, value);
    // The column's own null byte decides whether the cast may yield null.
    PutKeyValue(Key, field, KeyFieldPlace(Definition, i), value, def.HasNullByte());
  }
}

// Fills a key below level 4, where values stand without a null byte. A column of the same type is
// copied and then trimmed in place; everything else becomes a variant and is stored by PutKeyValue
// at the end of the loop.
void TKdbRelation::BuildKeyOld(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, TKdbIndexKey& Key) {
  const int32_t count = IndexDefFieldCount(Definition);
  const bool caret = FServices.SwapCaretParts();
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(Definition, i);
    const TKdbFieldPlace place = KeyFieldPlace(Definition, i);
    uint8_t* target = Key.data() + place.Offset;
    if (field.Type == ctLinkOrder) {
      PutLinkOrder(Buffer, field, TKdbBytes(Key).subspan(size_t(place.Offset), size_t(field.Size)));
      continue;
    }
    TKdbVariant value;
    if (field.IsExpression() || field.IsVariable()) {
      if (!ComputedFieldValue(Buffer, Definition, field, false, value)) continue;
    } else {
      const int32_t column = field.Column();
      if (column < 1 || column > GetColumnCount()) continue;
      const TKdbColumnDef& def = GetColumnDef(column);
      if (def.Type() != field.Type) {
        GetAsVariant(Buffer, column, value);
      } else {
        // The stored bytes without the null byte, cut to the field.
        const int32_t data = def.Size() - (def.HasNullByte() ? 1 : 0);
        CheckPrecondition(def.Offset() >= 0 && int64_t(def.Offset()) + def.Size() <= int64_t(Buffer.size()),
                          "A column lies outside its record");
        std::copy_n(Buffer.begin() + def.Offset(), std::min(data, field.Size), target);
        if (field.Type == ctString && field.Size >= 1) {
          // The copied length byte may still count characters that were cut off. With a 21-byte
          // field and a stored text of 30 characters it is lowered to 20, so later readers stay
          // inside the field.
          target[0] = uint8_t(std::min<int32_t>(target[0], place.Size - 1));
          if (caret) {
            std::string text(KeyFieldText(target, place.Size, false));
            SwapCaretParts(text);
            // Just the characters are written back, after the length byte, so the swap must not be
            // given text beyond the trimmed length.
            std::copy(text.begin(), text.end(), target + 1);
          }
        } else if (field.Type == ctWideString && field.Size >= 2) {
          // The count is taken against the field's size and written back, because the copy above
          // may have cut the text while the copied count still told its old length. It has to be
          // right before KeyWideString reads the text again.
          const int32_t units = KeyFieldWideCount(target, field.Size);
          TcvMemory::WriteInt16(target, 0, int16_t(units));
          if (caret) {
            std::u16string text = KeyWideString(target, field.Size);
            SwapCaretPartsW(text);
            TcvMemory::WriteStr16W(target, 0, units, text);
          }
        }
        continue;
      }
    }
    PutKeyValue(Key, field, place, value, true);
  }
}

// ---------------------------------------------------------------------------
// Search keys

TKdbResult TKdbRelation::VariantsToKey(int32_t Slot, const TKdbVariant* Values, int32_t Count, TKdbIndexKey& Key,
                                       int32_t RecNo) {
  // Builds a search key from typed values, one for each index field in order. Values of a column
  // index first go into the shared record buffer, and BuildKey then makes the key from it, so
  // search keys get the same cuts, conversions and null bytes as keys of stored records. The
  // buffer's earlier contents in those columns are lost.
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  if (!definition) return Fail(KdbErrorIndexMissing, std::string("#").append(IntToStr(Slot)));
  ResetKey(Key, *definition, RecNo);
  if (IsExpressionIndexDef(*definition)) {
    const TKdbIndexField field = IndexDefField(*definition, 0);
    // An expression has no column to pass through, so its value goes straight into the key. With
    // no value given, or no room for one, the key stays as ResetKey made it and the call still
    // succeeds.
    if (Count < 1 || !PlaceHolds(KeyFieldPlace(*definition, 0), field.Type)) return 0;
    return FieldPutVariant(Key, field.Type, KeyFieldPlace(*definition, 0), Values[0]);
  }
  // Surplus values are ignored, and index fields beyond Count are not written here.
  const int32_t count = std::min(Count, IndexDefFieldCount(*definition));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t column = IndexDefField(*definition, i).Column();
    if (column < 1 || column > GetColumnCount()) continue;
    const TKdbResult stored = FieldPutVariant(RecordBuffer(), GetColumnType(column), ColumnPlace(column), Values[i]);
    if (stored < 0) return stored;
  }
  BuildKey(RecordBuffer(), *definition, Key, RecNo);
  return 0;
}

TKdbResult TKdbRelation::ExpressionTextToKey(const TKdbIndexDef& Definition, std::u16string_view Text,
                                             TKdbIndexKey& Key) {
  // Turns search text into the one value of an expression key. Texts and the two wide number types
  // are handled; for other types the key is left as it was reset and 0 is returned.
  const TKdbIndexField field = IndexDefField(Definition, 0);
  const TKdbFieldPlace place = KeyFieldPlace(Definition, 0);
  if (!PlaceHolds(place, field.Type)) return 0;
  switch (field.Type) {
    case ctString:
      FieldPutString(Key, place, WideToAnsi(Text.substr(0, KdbShortStringLength)), false);
      return 0;
    case ctWideString:
      FieldPutWideString(Key, place, Text.substr(0, 256), false);
      return 0;
    case ctFloat:
    case ctHugeInt: {
      double real = 0;
      int64_t integer = 0;
      const int32_t kind = TextToKeyNumber(Text, real, integer);
      // Text that is no number is reported for a huge integer, but for a float it leaves the field
      // as reset and counts as success.
      if (kind < 0) return field.Type == ctHugeInt ? kind : 0;
      if (field.Type == ctFloat) {
        const double value = kind == 1 ? double(integer) : real;
        // Below level 2 the field is a 6-byte real, so a value at or beyond that range is not
        // stored at all.
        if (place.Level >= 2 || std::fabs(value) < MaxReal48()) FieldPutFloat(Key, place, value, false);
        return 0;
      }
      // A fraction searches from the next whole number on.
      if (kind == 0) {
        // Rounding goes upwards for both signs: 2.5 searches from 3 and -2.5 from -2. The ends are
        // clamped before the cast, as casting a double outside the 64-bit range is undefined in
        // C++; the upper literal is rounded to 2 to the 63rd, so the test has to include equality.
        const double up = std::ceil(real);
        integer = up >= 9223372036854775807.0    ? std::numeric_limits<int64_t>::max()
                  : up <= -9223372036854775808.0 ? std::numeric_limits<int64_t>::min()
                                                 : int64_t(up);
      }
      FieldPutHugeInt(Key, place, integer, false);
      return 0;
    }
    default:
      return 0;
  }
}

// Replaces the text of a linked record with that record's id, by searching the linked table's Id
// index. When there is no such index, no match or the depth is used up, Value stays as typed and 0
// is returned; a negative result of the search itself is passed on.
TKdbResult TKdbRelation::LinkTextToRecordId(int32_t Column, std::u16string& Value) {
  const TKdbAdlColumnDef* link = LinkColumnDef(Column);
  TKdbRelation* other = link ? SessionRelation(link->LinkedTableNo()) : nullptr;
  if (!other || other->SysIdSlot() >= 0x80 || LinkTextDepth >= KdbMaxLinkTextDepth) return 0;
  ++LinkTextDepth;
  // The destructor lowers the depth on each return below, and also when an exception leaves the
  // function. The increment has to stay outside the early return above, which leaves the count
  // alone.
  struct TDepth {
    ~TDepth() { --LinkTextDepth; }
  } depth;
  TKdbIndexKey key;
  TKdbIndexFile* index = other->OpenedIndex(other->SysIdSlot());
  // This can come back to LinkTextToRecordId when the linked table's Id is itself a link, which is
  // how tables linking in a circle would recurse without the depth limit. Record number 0 makes
  // omitted ascending or descending fields take their lowest value.
  if (!index || other->TextToKey(other->SysIdSlot(), Value, key, u',', 0) < 0) return 0;
  const TKdbResult found = index->FindKey(key);
  if (found < 0) return found;
  if (found != 0) return 0;
  const TKdbResult id = other->GetRecordIdOfRecord(KeyRecNo(key));
  if (id > 0) Value = AnsiToWide(IntToStr(id));
  return 0;
}

// Stores the lowest or highest value of a column's type in the record buffer it is given. For
// texts and chars the length passed on is in characters, for other types it is the stored size.
void TKdbRelation::PutBoundValue(TKdbBytes Buffer, int32_t Column, bool Highest) {
  const TKdbColumnDef& def = GetColumnDef(Column);
  const int32_t length = def.Type() == ctChar || IsTextType(def.Type()) ? TextColumnLength(def) : def.Size();
  TKdbVariant value;
  if (Highest)
    GetHighestValue(def.Type(), length, value);
  else
    GetLowestValue(def.Type(), length, value, def.HasNullByte());
  FieldPutVariant(Buffer, def.Type(), ColumnPlace(Column), value);
}

// Builds a search key from text with one part per index field. Each part is set as text in the
// shared record buffer and the key is built from there. RecNo does double duty: it goes into the
// key and also tells which bound fills the omitted fields.
TKdbResult TKdbRelation::TextToKey(int32_t Slot, std::u16string_view Text, TKdbIndexKey& Key, char16_t Separator,
                                   int32_t RecNo) {
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  if (!definition) {
    // Even on failure the caller gets a key long enough to hold a record number.
    Key.assign(size_t(KdbKeyRecNoSize), 0);
    return -KdbErrorIndexDefinition;
  }
  ResetKey(Key, *definition, RecNo);
  if (IsExpressionIndexDef(*definition)) {
    const TKdbResult result = ExpressionTextToKey(*definition, Text, Key);
    return result > 0 ? 0 : result;
  }
  // Parts are read for the first ten fields; later fields are treated like omitted ones.
  constexpr int32_t maxTextFields = 10;
  const int32_t count = IndexDefFieldCount(*definition);
  size_t pos = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(*definition, i);
    std::u16string value;
    if (i < maxTextFields && pos < Text.size()) {
      // Blanks after a separator are skipped, but those before the first part are kept as part of
      // its value.
      if (i > 0)
        while (pos < Text.size() && Text[pos] == u' ') ++pos;
      size_t end;
      // A part in parentheses may contain separators. In "(1,2), 5" with a comma the depth returns
      // to 0 at position 4, the value is "(1,2)", the separator is found at 5 and the next part
      // starts at 6, where the blank is skipped. Without a closing parenthesis the part runs to
      // the end of the text.
      if (pos < Text.size() && Text[pos] == u'(') {
        int32_t depth = 0;
        end = pos;
        while (end < Text.size()) {
          if (Text[end] == u'(') ++depth;
          if (Text[end] == u')' && --depth == 0) break;
          ++end;
        }
        end = std::min(end + 1, Text.size());
        value = Text.substr(pos, end - pos);
        const size_t separator = Text.find(Separator, end);
        pos = separator == std::u16string_view::npos ? Text.size() : separator + 1;
      } else {
        end = Text.find(Separator, pos);
        if (end == std::u16string_view::npos) end = Text.size();
        value = Text.substr(pos, end - pos);
        // May land one past the end after the last part; the test at the top of the loop then
        // treats the remaining fields as omitted.
        pos = end + 1;
      }
      while (!value.empty() && value.back() == u' ') value.pop_back();
    }
    const int32_t column = field.Column();
    if (column < 1 || column > GetColumnCount()) continue;
    // An omitted first field is set from the empty text, while later ones are filled with a bound
    // so that the key embraces all their values.
    if (value.empty() && i > 0) {
      const bool ascending = !field.IsDescending();
      // The highest record number marks an upper bound and 1 a lower one. For an upper bound an
      // ascending field takes its highest value, whereas a descending field takes its lowest,
      // which comes last in its order. For a lower bound it is the other way round.
      PutBoundValue(RecordBuffer(), column, (ascending && RecNo == KdbHighestRecNo) || (!ascending && RecNo == 1));
      continue;
    }
    int32_t number;
    // Text in a link column that is not a number is looked up as the linked record's Id text. If
    // nothing is found it goes on unchanged to SetAsWideText, which has the last word.
    if (GetColumnType(column) == ctLink && !value.empty() && !TryStrToInt(WideToAnsi(value), number))
      if (const TKdbResult looked = LinkTextToRecordId(column, value); looked < 0) return looked;
    if (const TKdbResult stored = SetAsWideText(RecordBuffer(), column, false, value); stored < 0) return stored;
  }
  BuildKey(RecordBuffer(), *definition, Key, RecNo);
  return 0;
}

TKdbResult TKdbRelation::RangeTextToKey(int32_t Kind, int32_t Slot, bool Lower, char16_t Separator,
                                        TKdbIndexKey& Key, std::u16string_view Text) {
  // Makes one end of a range from text. In index order the text is split into fields and the
  // record number 1 or the highest one selects the lower or upper bound; in another order the text
  // is itself the record number.
  std::u16string text(Text);
  if (FServices.SwapCaretParts()) SwapCaretPartsW(text);
  if (Kind == KdbIndexOrder) {
    TextToKey(Slot, text, Key, Separator, Lower ? 1 : KdbHighestRecNo);
    return 0;
  }
  int32_t recNo;
  if (!TryStrToInt(WideToAnsi(text), recNo)) return KdbErrorNotANumber;
  // A longer key is kept as it is and has just its record number replaced.
  if (Key.size() < size_t(KdbKeyRecNoSize)) Key.resize(size_t(KdbKeyRecNoSize));
  SetKeyRecNo(Key, recNo);
  return 0;
}

// Keeps the first N fields of a key and widens the rest to their bounds. The key is unpacked into
// the shared record buffer, the later columns are overwritten and the key is built again. With N =
// 1 on three fields, the second and third become bounds. Expression keys are left alone.
void TKdbRelation::CompleteKey(TKdbIndexKey& Key, int32_t Slot, bool Upper, int32_t N) {
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  if (!definition || IsExpressionIndexDef(*definition)) return;
  KeyToRecord(Slot, Key, RecordBuffer());
  const int32_t count = IndexDefFieldCount(*definition);
  for (int32_t i = std::max(N, 0); i < count; ++i) {
    const TKdbIndexField field = IndexDefField(*definition, i);
    const int32_t column = field.Column();
    if (field.Type == ctLinkOrder || column < 1 || column > GetColumnCount()) continue;
    // Highest is wanted for the upper end of an ascending field and for the lower end of a
    // descending one, as a descending field's highest value sorts first.
    PutBoundValue(RecordBuffer(), column, Upper == !field.IsDescending());
  }
  // The record number is read before the call starts, so it survives although BuildKey clears the
  // same key.
  BuildKey(RecordBuffer(), *definition, Key, KeyRecNo(Key));
}

// Gives the value that stands for the low end of a type. Where a column has a null byte, from
// level 4 on, that is null; otherwise it is the least value of the type, or empty text. An unknown
// type gives a cleared value.
void TKdbRelation::GetLowestValue(int32_t Type, int32_t, TKdbVariant& Value, bool HasNullByte) {
  const int16_t level = GetTableLevel();
  if (level >= 4 && HasNullByte) {
    KdbVarSetNull(Value);
    return;
  }
  switch (Type) {
    case ctChar:
    case ctString:
    case ctWideString:
      KdbVarSetString(Value, std::u16string(), false);
      break;
    case ctSmallInt:
      KdbVarSetInt(Value, false, std::numeric_limits<int16_t>::min());
      break;
    case ctFloat:
      // A 6-byte real, used below level 2, cannot hold infinity, so its largest negative number
      // stands in.
      KdbVarSetReal(Value, false, level < 2 ? -MaxReal48() : -std::numeric_limits<double>::infinity());
      break;
    case ctByte:
    case ctBoolean:
    case ctEnum:
      KdbVarSetInt(Value, false, 0);
      break;
    case ctDate:
      KdbVarSetDate(Value, 0);
      break;
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case ctLinkOrder:
      KdbVarSetInt(Value, false, std::numeric_limits<int32_t>::min());
      break;
    case ctTime:
      KdbVarSetTime(Value, 0);
      break;
    case ctTimeStamp:
      KdbVarSetDateTime(Value, TKdbTimeStamp());
      break;
    case ctHugeInt:
      KdbVarSetInt(Value, false, std::numeric_limits<int64_t>::min());
      break;
    case ctGuid:
      KdbVarSetString(Value, AnsiToWide(GUIDToString(GetNullGuid())), false);
      break;
    default:
      KdbVarClear(Value);
  }
}

// The counterpart of GetLowestValue for the high end. Null is not among the results, so no null
// byte needs to be known. Length matters for the two string types, whose highest value is a text
// made to that length.
void TKdbRelation::GetHighestValue(int32_t Type, int32_t Length, TKdbVariant& Value) {
  const int16_t level = GetTableLevel();
  switch (Type) {
    case ctChar: {
      // Chars compare by their stored byte.
      const char last = level < 2 ? OemToAnsiChar(char(0xFF)) : char(0xFF);
      KdbVarSetString(Value, std::u16string(1, AnsiCharToWide(uint8_t(last))), false);
      break;
    }
    case ctString:
      KdbVarSetString(Value, AnsiToWide(FServices.MakeHighString(Length)), false);
      break;
    case ctWideString:
      KdbVarSetString(Value, FServices.MakeHighWideString(Length), false);
      break;
    case ctSmallInt:
      KdbVarSetInt(Value, false, std::numeric_limits<int16_t>::max());
      break;
    case ctFloat:
      KdbVarSetReal(Value, false, level < 2 ? MaxReal48() : std::numeric_limits<double>::infinity());
      break;
    case ctByte:
    case ctEnum:
      KdbVarSetInt(Value, false, 255);
      break;
    case ctBoolean:
      KdbVarSetInt(Value, false, 1);
      break;
    case ctDate:
      KdbVarSetDate(Value, KdbMaxDayNo);
      break;
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case ctLinkOrder:
      KdbVarSetInt(Value, false, std::numeric_limits<int32_t>::max());
      break;
    case ctTime:
      KdbVarSetTime(Value, KdbTicksPerDay);
      break;
    case ctTimeStamp:
      // The time part is handed over in milliseconds, hence the division; it stands for the end of
      // the day and not its start.
      KdbVarSetDateTime(Value, MakeKdbTimeStamp(EncodeKdbDate(9999, 12, 31), TKdbTime(KdbTicksPerDay / KdbTicksPerMSec)));
      break;
    case ctHugeInt:
      KdbVarSetInt(Value, false, std::numeric_limits<int64_t>::max());
      break;
    case ctGuid:
      KdbVarSetString(Value, u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", false);
      break;
    default:
      KdbVarClear(Value);
  }
}

// ---------------------------------------------------------------------------
// Keys back to records and texts

void TKdbRelation::KeyToRecord(int32_t Slot, TKdbConstBytes Key, TKdbBytes Buffer) {
  // Writes a key's values into the matching columns of a record buffer and leaves the other
  // columns as they are. What the key did not keep cannot come back: a text shortened in the key
  // arrives shortened, and link-order fields are skipped because they hold a position and not a
  // link.
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  if (!definition || IsExpressionIndexDef(*definition)) return;
  CheckPrecondition(Key.size() >= size_t(GetKeyLength(*definition)), "A key is shorter than its index's keys");
  const int32_t count = IndexDefFieldCount(*definition);
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(*definition, i);
    const int32_t column = field.Column();
    if (field.Type == ctLinkOrder || column < 1 || column > GetColumnCount()) continue;
    const TKdbFieldPlace place = KeyFieldPlace(*definition, i);
    if (!PlaceHolds(place, field.Type)) continue;
    TKdbVariant value;
    FieldGetVariant(Key, field.Type, place, value);
    PrepareKeyText(value, field.Type);
    // The column's own type and place are used here, as they may differ from the key field's.
    FieldPutVariant(Buffer, GetColumnType(column), ColumnPlace(column), value);
  }
}

int32_t TKdbRelation::GetKeyColumnValue(TKdbConstBytes Key, int32_t Slot, TKdbVariant& Value, int32_t Column,
                                        int32_t Kind) {
  // Reads one column straight from a key, without its record. The result is 1 when Value was set
  // and 0 otherwise. GetKeyFieldNo refuses a field whose size differs from the column's, so a text
  // shortened in the key is not passed off as the whole value.
  if (Kind != KdbIndexOrder) return 0;
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  int32_t offset;
  const int32_t number = definition ? GetKeyFieldNo(Column, Slot, offset) : -1;
  // A missing definition has made number -1, so the first test also guards the dereference in the
  // second.
  if (number < 1 || Key.size() < size_t(GetKeyLength(*definition))) return 0;
  const TKdbFieldPlace place = KeyFieldPlace(*definition, number - 1);
  const uint8_t type = IndexDefField(*definition, number - 1).Type;
  if (!PlaceHolds(place, type)) return 0;
  FieldGetVariant(Key, type, place, Value);
  return 1;
}

void TKdbRelation::GetKeyText(TKdbConstBytes Buffer, int32_t Slot, std::u16string& Text) {
  // Shows a record's index values as text. For an expression index the key is really built and its
  // value read back; for a column index the texts come from the record itself and at most ten
  // fields are shown.
  Text.clear();
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  if (!definition) return;
  if (IsExpressionIndexDef(*definition)) {
    TKdbIndexKey key;
    BuildKey(Buffer, *definition, key, 0);
    const TKdbIndexField field = IndexDefField(*definition, 0);
    const TKdbFieldPlace place = KeyFieldPlace(*definition, 0);
    if (!PlaceHolds(place, field.Type)) return;
    TKdbVariant value;
    FieldGetVariant(key, field.Type, place, value);
    if (value.VType == KdbVtString)
      Text = value.Text;
    else if (value.VType == KdbVtInteger || value.VType == KdbVtReal)
      Text = AnsiToWide(FloatToDecimalStr(4, double(KdbVarToFloat(value))));
    else
      Text = AnsiToWide(KdbVarToStr(value));
    return;
  }
  const int32_t count = std::min(IndexDefFieldCount(*definition), 10);
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(*definition, i);
    const int32_t column = field.Column();
    if (column < 1 || column > GetColumnCount()) continue;
    std::u16string part;
    GetAsWideString(Buffer, column, part);
    // A text of blanks alone gives npos here, which the minimum turns into the whole length, so it
    // becomes empty.
    part.erase(0, std::min(part.find_first_not_of(u' '), part.size()));
    // Cuts a string to what its field can keep beside the length byte: a field of 11 bytes shows
    // at most 10 characters.
    if (field.Type == ctString) part = part.substr(0, size_t(std::max(field.Size - 1, 0)));
    if (i > 0) Text += u", ";
    Text += part;
  }
}

// ---------------------------------------------------------------------------
// Comparing keys

int32_t TKdbRelation::CompareKeyField(const uint8_t* A, const uint8_t* B, bool HasNullByte, int32_t FieldSize,
                                      int32_t Type) {
  // Compares one field, with A and B pointing at the field itself, hence offset 0. The result is
  // in ascending sense whatever the index says, so a caller with a descending field must turn the
  // sign.
  const int16_t level = GetTableLevel();
  return CompareKeyFieldValues(MakeKeyField(0, FieldSize, Type, HasNullByte, false, level), level, FServices, A, B);
}

// Tells whether A sorts strictly before B. Fields are compared in index order and the first
// difference decides; equal fields leave it to the record number, which gives duplicates a fixed
// order. Distinct is cleared for equal values but not set otherwise, so the caller has to start it
// as true.
bool TKdbRelation::CompareKeys(TKdbConstBytes A, TKdbConstBytes B, bool& Distinct, const TKdbIndexDef& Definition) {
  const size_t length = size_t(GetKeyLength(Definition));
  CheckPrecondition(A.size() >= length && B.size() >= length, "A key is shorter than its index's keys");
  if (IsExpressionIndexDef(Definition)) {
    const TKdbIndexField field = IndexDefField(Definition, 0);
    const int32_t size = std::min(field.Size, KdbExpressionKeyData);
    if (const int32_t result = CompareKeyField(A.data() + KdbKeyRecNoSize, B.data() + KdbKeyRecNoSize, false, size,
                                               field.Type))
      return result < 0;
  } else {
    const int32_t count = IndexDefFieldCount(Definition);
    // The record number stands at the front of the key, and the fields follow it without gaps.
    size_t offset = KdbKeyRecNoSize;
    for (int32_t i = 0; i < count; ++i) {
      const TKdbIndexField field = IndexDefField(Definition, i);
      const int32_t column = field.Column();
      const bool nullByte = field.Type != ctLinkOrder && column >= 1 && column <= GetColumnCount() &&
                            HasNullIndicator(column);
      int32_t result = CompareKeyField(A.data() + offset, B.data() + offset, nullByte, field.Size, field.Type);
      if (field.IsDescending()) result = -result;
      if (result != 0) return result < 0;
      offset += size_t(field.Size);
    }
  }
  Distinct = false;
  return KeyRecNo(A) < KeyRecNo(B);
}

// Compares the field values and ignores the record numbers. Direction plays no part, since a
// descending field is equal in the same cases as an ascending one.
bool TKdbRelation::KeyValuesEqual(TKdbConstBytes A, TKdbConstBytes B, const TKdbIndexDef& Definition) {
  const size_t length = size_t(GetKeyLength(Definition));
  CheckPrecondition(A.size() >= length && B.size() >= length, "A key is shorter than its index's keys");
  const int16_t level = GetTableLevel();
  const bool expression = IsExpressionIndexDef(Definition);
  const int32_t count = IndexDefFieldCount(Definition);
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(Definition, i);
    const TKdbFieldPlace place = KeyFieldPlace(Definition, i);
    // An expression's definition may state a larger size than its key really has room for, so the
    // comparison is held to the data that is there.
    const int32_t size = expression ? std::min(field.Size, KdbExpressionKeyData) : field.Size;
    const int32_t column = field.Column();
    const bool nullByte = !expression && field.Type != ctLinkOrder && column >= 1 && column <= GetColumnCount() &&
                          HasNullIndicator(column);
    const TKdbKeyField compared = MakeKeyField(place.Offset, size, field.Type, nullByte, false, level);
    if (!SameKeyFieldValues(compared, level, FServices, A.data() + place.Offset, B.data() + place.Offset))
      return false;
  }
  return true;
}

bool TKdbRelation::SameKey(TKdbConstBytes A, TKdbConstBytes B, const TKdbIndexDef& Definition) {
  // Beyond equal values, B must carry a record number. The test looks at B alone, so the two
  // arguments cannot be exchanged freely.
  return KeyValuesEqual(A, B, Definition) && KeyRecNo(B) != 0;
}

// Returns 1 for a key before Lower or after Upper and 0 inside the range. A null bound leaves that
// side open. Less is strict, so a key equal to a bound, record number included, is still inside.
int32_t TKdbRelation::IsKeyOutsideRange(int32_t Slot, const TKdbIndexKey* Lower, TKdbConstBytes Key,
                                        const TKdbIndexKey* Upper) {
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  if (!definition) return 0;
  const TKdbKeyLayout& layout = KeyLayoutOf(*definition);
  const size_t length = size_t(layout.KeyLength());
  CheckPrecondition(Key.size() >= length && (!Lower || Lower->size() >= length) && (!Upper || Upper->size() >= length),
                    "A key is shorter than its index's keys");
  // Less wants this flag for reporting equal values; the range test has no use for it.
  bool distinct = true;
  if (Upper && layout.Less(Upper->data(), Key.data(), distinct)) return 1;
  if (Lower && layout.Less(Key.data(), Lower->data(), distinct)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Definitions of a relation

namespace {

// The size as the definition text shows it: characters for texts.
std::string FieldSizeText(int32_t Type, int32_t Size) {
  return IntToStr(Type == ctString || Type == ctWideString ? TextLengthOfWidth(uint8_t(Type), Size) : Size);
}

}  // namespace

std::string TKdbRelation::IndexDefToText(const TKdbIndexDef& Definition, bool UseNames, int32_t SizeMode,
                                         bool NumberForm) const {
  // Writes a definition as text, with fields parted by commas and a minus before descending ones.
  // For a descending column 2 called Name the result is "-${Name}", or "-Name" with UseNames;
  // NumberForm makes these "-$2" and "-2". A column number out of range is shown as a question
  // mark.
  if (IsExpressionIndexDef(Definition)) {
    const TKdbIndexField field = IndexDefField(Definition, 0);
    std::string text = std::string("(").append(IndexDefExpression(Definition)).append(")");
    if (SizeMode == 1 || SizeMode == 2) text.append(":").append(FieldSizeText(field.Type, field.Size));
    return text;
  }
  std::string text;
  const int32_t count = IndexDefFieldCount(Definition);
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(Definition, i);
    const int32_t column = field.ColumnWord & 0x7FFF;
    const bool known = column >= 1 && column <= GetColumnCount();
    if (i > 0) text += ", ";
    if (field.IsDescending()) text += "-";
    if (!known)
      text += "?";
    else if (NumberForm)
      text.append(UseNames ? "" : "$").append(IntToStr(column));
    else if (UseNames)
      text += GetColumnName(column);
    else
      text += "${" + GetColumnName(column) + "}";
    // Mode 2 adds the size to each field. Mode 1 adds it where the reader could not infer it: for
    // an unknown column, or when the field's size differs from the column's.
    if (SizeMode == 2 || (SizeMode == 1 && (!known || GetColumnSize(column) != field.Size)))
      text.append(":").append(FieldSizeText(field.Type, field.Size));
  }
  return text;
}

std::string TKdbRelation::IndexDefToTextEx(const TKdbIndexDef& Definition, bool UseNames, int32_t, int32_t SizeMode,
                                           bool NumberForm) const {
  return IndexDefToText(Definition, UseNames, SizeMode, NumberForm);
}

std::string TKdbRelation::GetIndexDefText(int32_t Slot, bool UseNames, int32_t SizeMode, bool NumberForm) {
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  // An index without an opened definition gives an empty text, not an error.
  return definition ? IndexDefToText(*definition, UseNames, SizeMode, NumberForm) : std::string();
}

// Checks a definition against this table's columns and level before its sizes are relied upon. An
// expression must be the sole field and fit the expression key's room; a column index needs each
// field to match its column, and the total to stay within the key limit.
bool TKdbRelation::IsValidIndexDef(const TKdbIndexDef& Definition) {
  const int16_t level = GetTableLevel();
  if (IsExpressionIndexDef(Definition)) {
    const TKdbIndexField field = IndexDefField(Definition, 0);
    const int32_t need = KeyFieldValueSize(field.Type, level);
    return field.Type != ctLinkOrder && need > 0 && field.Size >= need && field.Size <= KdbExpressionKeyData &&
           IndexDefField(Definition, 1).IsEnd() && KdbExpressionKeyData <= GetMaxKeySize();
  }
  const int32_t count = IndexDefFieldCount(Definition);
  if (count == 0 || count > GetMaxIndexFields()) return false;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(Definition, i);
    const int32_t need = KeyFieldValueSize(field.Type, level);
    if (field.IsExpression() || need == 0) return false;
    if (field.Type == ctLinkOrder) {
      // PutLinkOrder writes a 4-byte record number, so another size would not match the field.
      if (field.Size != 4) return false;
    } else {
      const int32_t column = field.Column();
      if (column < 1 || column > GetColumnCount()) return false;
      const TKdbColumnDef& def = GetColumnDef(column);
      // The null byte takes a byte of its own from level 4 on: a type needing 8 bytes then
      // requires a field of at least 9.
      const int32_t nullByte = level >= 4 && def.HasNullByte() ? 1 : 0;
      if (def.Type() != field.Type || field.Size < need + nullByte) return false;
      // Just the two string types may have a size other than their column's, because a text can be
      // shortened and still compare, while part of a number could not.
      if (field.Type != ctString && field.Type != ctWideString && field.Size != def.Size()) return false;
    }
    sum += field.Size;
  }
  // The sum is kept in 64 bits so that adding up field sizes cannot overflow before the limit is
  // tested. It must also agree with GetKeyLength, which counts the record number in front.
  return sum > 0 && sum <= GetMaxKeySize() && GetKeyLength(Definition) == sum + KdbKeyRecNoSize;
}

// Finds a column in an index and returns its field number counted from 1, or -1. Offset counts
// from the start of the key, record number included: behind a first field of 5 bytes, the second
// gives 2 and KdbKeyRecNoSize + 5. On failure Offset is -1 as well.
int32_t TKdbRelation::GetKeyFieldNo(int32_t Column, int32_t Slot, int32_t& Offset) {
  Offset = -1;
  const TKdbIndexDef* definition = OpenedIndexDef(Slot);
  if (!definition || IsExpressionIndexDef(*definition) || Column < 1 || Column > GetColumnCount()) return -1;
  const int32_t count = std::min(IndexDefFieldCount(*definition), 10);
  int32_t offset = KdbKeyRecNoSize;
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(*definition, i);
    if (field.Column() == Column && field.Type != ctLinkOrder) {
      // A field of another size holds no complete column value, so it counts as not found, and the
      // search does not go on to later fields.
      if (field.Size != GetColumnSize(Column)) return -1;
      Offset = offset;
      return i + 1;
    }
    offset += field.Size;
  }
  return -1;
}
