/*
 * Describes each request of the pipe as data and moves any row's fields to and from bytes with one
 * writer and one reader. A caller looks up the row by opcode, then hands its request or response
 * field list to KdbWriteWireFields or KdbReadWireFields together with a list of values, matched to
 * the fields by index. Both walk the list from left to right, since a response field may depend on
 * the request's values or on the first result. The bytes carry no field tags, so two ends with
 * different rows would misread each other.
 */
#include "access/KdbRemoteOperations.h"

#include <algorithm>
#include <utility>

namespace {

using W = TKdbWire;
using F = TKdbWireField;

// These short names let a row of the table read like a signature. Size stays 0 and When stays
// Always unless a row spells the field out.
const F S{W::Session};
const F C{W::Cursor};
const F R{W::Relation};
const F T{W::Table};
const F H{W::Handle};
const F I16{W::Int16};
const F W16{W::Word};
const F I32{W::Int32};
const F Txt{W::Text};
const F WTxt{W::WideText};
const F ZTxt{W::ZText};
// Size 0 means that even a strict read takes a block of whatever length, as KdbPutRecord needs for
// its record.
const F Blk{W::Block};
const F Cursors{W::CursorList};
const F Handles{W::HandleBlock};
F Block(int32_t Size) { return {W::Block, Size}; }
// Size is that of one item, not of the whole field: three items of FieldRecord go as the int16 3,
// then three times an int32 count and 568 bytes, 1718 bytes in all.
F Blocks(int32_t Size) { return {W::Blocks, Size}; }

// Record sizes of the blocks.
constexpr int32_t TableRecord = 268;
// These sizes are part of the protocol: a strict read refuses a request block whose length
// differs, so both ends must change together.
constexpr int32_t FieldRecord = 568;
constexpr int32_t CheckRecord = 556;
constexpr int32_t ForeignKeyRecord = 604;
constexpr int32_t IndexInfoRecord = 162;
constexpr int32_t FulltextRecord = 1106;
constexpr int32_t ConfigRecord = 692;
constexpr int32_t StatisticsRecord = 18;
constexpr int32_t KeywordIndexRecord = 1820;
constexpr int32_t SearchRecord = 1636;

// Marks the rows whose positive first result is a handle that the session must convert. A row that
// returns a handle without this mark would give the caller the server's number.
constexpr auto Rel = TKdbWireResult::Relation;
constexpr auto Cur = TKdbWireResult::Cursor;

// Rows must stay in ascending opcode order, because the lookup is a binary search and could miss a
// row out of place. Every response must begin with a numeric field: the session takes its result
// from the first value without looking at the row. Call names may repeat, as for the blob rows;
// only the opcode identifies a row.
std::vector<TKdbRemoteOperation> MakeOperations() {
  // Two rows use conditions. KdbGetTableNames sends its text only for a capacity above 0, and
  // opcode 3501 sends raw bytes only after a result of 0 or more; the 2 in that row is the index
  // of the request field holding the length, not a length.
  return {
      // Connection and session calls
      {1, "connect", {Txt}, {I16}},
      {1000, "KdbCreateDatabase", {S, I16, Txt, I16, I16, WTxt}, {I16}},
      {1001, "KdbOpenDatabase", {S, Txt, WTxt, WTxt, W16}, {I16}},
      {1002, "KdbCloseDatabase", {S}, {I16}},
      {1003, "KdbCloseSession", {S}, {I16}},
      {1004, "KdbIsSingleFileDatabase", {S}, {I16}},
      {1006, "KdbGetTableNames", {S, I32}, {I32, {W::Text, 0, TKdbWireWhen::CapacityAbove0}}},
      {1008, "KdbSetPrimaryTable", {S, R}, {I16}},
      {1009, "KdbGetLastError", {S, I16}, {I16, I16, Txt}},
      {1010, "KdbGetErrorSource", {S, I16}, {I16, WTxt}},
      {1011, "KdbOpenTable", {S, WTxt, WTxt, W16, I16, I16}, {I16}, Rel},
      {1012, "KdbRenameTable", {S, WTxt, WTxt, WTxt}, {I16}},
      {1013, "KdbSetFileDefaults", {S, I32, I32}, {I16}},
      {1019, "KdbAddTableLink", {S, Txt}, {I16}},
      {1020, "KdbCloseUnusedTables", {S}, {I16}},
      {1021, "KdbDropTable", {S, WTxt, WTxt}, {I16}},
      {1022, "KdbTableExists", {S, Txt}, {I16}},
      {1026, "KdbGetSessionInfo", {S}, {I16, Block(4)}},
      {1027, "KdbGetTableLinks", {S}, {I16, WTxt}},
      {1030, "KdbCompileCondition", {S, Cursors, I16, WTxt, I32}, {I16, Txt}},
      {1031,
       "KdbCreateTable",
       {S, Block(TableRecord), Blocks(FieldRecord), Blocks(CheckRecord), Blocks(ForeignKeyRecord)},
       {I16}},
      {1033, "KdbGetIndexInfo", {R, Txt}, {I16, Block(IndexInfoRecord)}},
      {1039, "KdbSetSessionConfig", {S, Block(ConfigRecord)}, {I16}},
      {1040, "KdbFindTable", {S, WTxt}, {I16}, Rel},
      {1041, "KdbSetSessionOptions", {S, I16, I16, I32}, {I16}},
      {1050, "KdbCompileExpression", {S, I16, Handles, WTxt, I32}, {I16, Txt}},
      {1055, "KdbGetSessionConfig", {S}, {I16, Block(ConfigRecord)}},
      // Relation calls
      {2000, "KdbGetTableName", {T, I16, W16}, {I16, Txt}},
      {2001, "KdbGetMasterLink", {T, I16, I16}, {I16, Txt, Txt}},
      {2004,
       "KdbAlterTable",
       {R, Block(TableRecord), WTxt, Blocks(FieldRecord), Blocks(CheckRecord), Blocks(ForeignKeyRecord)},
       {I16}},
      {2005, "KdbGetCheckCount", {R}, {I16}},
      {2006, "KdbGetCheck", {R, I16}, {I16, Block(CheckRecord)}},
      {2007, "KdbGetFulltextIndexCount", {R}, {I16}},
      {2008, "KdbGetFulltextIndex", {R, I16}, {I16, Block(FulltextRecord)}},
      {2009, "KdbGetIndexNames", {R, I16}, {I16, Txt}},
      {2010, "KdbGetLinkedTableNames", {R, I16}, {I16, Txt}},
      {2011, "KdbGetIndexDefinition", {R, Txt, I16, I16, I16}, {I16, Txt}},
      {2012, "KdbCreateIndex", {R, Txt, Txt, I16}, {I16}},
      {2013, "KdbDropIndex", {R, Txt}, {I16}},
      {2015, "KdbGetTableInfo", {T}, {I16, Block(TableRecord)}},
      {2017, "KdbGetForeignKeyCount", {R}, {I16}},
      {2018, "KdbGetForeignKey", {R, I16}, {I16, Block(ForeignKeyRecord)}},
      {2019, "KdbGetLinkInfo", {R, R, I16, I16}, {I16, Txt, Txt}},
      {2020, "KdbRegenerateIndexes", {T, Txt}, {I16}},
      {2022, "KdbCreateKeywordIndex", {R, Block(KeywordIndexRecord)}, {I16, Block(KeywordIndexRecord)}},
      {2023, "KdbCreateFulltextIndex", {R, Txt, Txt, Txt}, {I16}},
      {2025, "KdbGetTableRecordCount", {R}, {I32}},
      {2026, "KdbGetRelationFieldNames", {R, R, I16}, {I16, Txt}},
      {2027, "KdbGetTableStatistics", {R}, {I16, Block(StatisticsRecord)}},
      {2028, "KdbCloseTable", {R}, {I16}},
      {2030, "KdbExpandTableFileName", {T, Txt, I16}, {I16, Txt}},
      // Cursor and statement calls
      {3000, "KdbOpenCursor", {R, Txt}, {I16}, Cur},
      {3001, "KdbCloseCursor", {C}, {I16}},
      {3002, "KdbInsert", {C}, {I16}},
      {3003, "KdbPostInsert", {C}, {I16}},
      {3004, "KdbCancelInsert", {C}, {I16}},
      {3005, "KdbDelete", {C}, {I16}},
      {3006, "KdbEdit", {C}, {I16}},
      {3007, "KdbPostEdit", {C}, {I16}},
      {3008, "KdbCancelEdit", {C}, {I16}},
      {3009, "KdbResolveLink", {C, I16, WTxt}, {I32, I16}},
      {3010, "KdbGetCurrentIndexName", {C}, {I16, Txt}},
      {3011, "KdbGetCurrentIndex", {C}, {I16}},
      {3014, "KdbGetFieldCount", {C}, {I16}},
      {3015, "KdbGetRecordCount", {C}, {I32}},
      {3019, "KdbFirst", {C}, {I32}},
      {3020, "KdbLast", {C}, {I32}},
      {3021, "KdbMoveBy", {C, I32}, {I32}},
      {3022, "KdbGetRecordNumber", {C}, {I32}},
      {3023, "KdbFindByCondition", {C, WTxt, I16}, {I32}},
      {3024, "KdbGotoRecordNumber", {C, I32}, {I32}},
      {3025, "KdbGetFieldDef", {C, I16}, {I16, Block(FieldRecord)}},
      {3028, "KdbInsertLinked", {C, C}, {I16}},
      {3033, "KdbCompareRecords", {C, Txt, I32, I32}, {I16}},
      {3034, "KdbMarkRecords", {C, Block(4), I32}, {I16}},
      {3037, "KdbFullTextSearch", {C, Txt, WTxt, I16}, {I16}},
      {3038, "KdbGetMarks", {I16, Block(4)}, {I32}},
      {3042, "KdbNextMarked", {C, I32, W16}, {I32}},
      {3043, "KdbExportKdbTable", {C, Txt, Handles, Txt}, {I32}},
      {3049, "KdbDeleteMarked", {C, W16}, {I16}},
      {3050, "KdbSetIndex", {C, Txt, W16}, {I16}},
      {3052, "KdbGetCursorRelation", {C}, {I16}, Rel},
      {3053, "KdbGetKeyText", {C, I16}, {I16, Txt}},
      {3055, "KdbReplaceCurrent", {C, Txt}, {I16}},
      {3056, "KdbReplaceAll", {C, Txt, Txt, W16}, {I32}},
      {3057, "KdbGetMarkCount", {C}, {I32}},
      {3058, "KdbLocateKey", {C, Txt, WTxt, Block(1)}, {I32, Block(1)}},
      {3059, "KdbLocateRecordKey", {C, Txt, I32, Blk, W16}, {I32, W16}},
      {3060, "KdbGetLockInfo", {C}, {I16, I32, Blk}},
      {3061, "KdbToggleMark", {C}, {I16}},
      {3063, "KdbClearMarks", {C}, {I16}},
      {3065, "KdbIsMarked", {C, I32}, {I16}},
      {3066, "KdbGetFieldNo", {C, Txt}, {I16}},
      {3067, "KdbOpenRelationCursor", {C, I32, Blk, Txt}, {I16}, Cur},
      {3069, "KdbCompileCursorExpression", {C, Txt, WTxt, I32}, {I16}},
      {3070, "KdbUpdateRelationLink", {C, I32, I32, I32}, {I16}},
      {3071, "KdbMarkDuplicates", {C}, {I32}},
      {3072, "KdbFullTextSearchTables", {C, Block(SearchRecord), W16}, {I32}},
      {3073, "KdbLinkToMaster", {C, C, I32, ZTxt, ZTxt}, {I16}, Cur},
      {3075, "KdbInsertCopy", {C}, {I16}},
      {3085, "KdbGetRecordSize", {C}, {I16}},
      {3086, "KdbGetRecord", {C, I32}, {I16, Blk}},
      {3088, "KdbPutRecord", {C, I32, Blk}, {I16}},
      {3089, "KdbEmptyTable", {C}, {I16}},
      {3090, "KdbGetEnumValue", {C, I16, I16, Txt}, {I16}},
      {3093, "KdbCanModify", {C}, {I16}},
      {3094, "KdbGetFieldType", {C, I16}, {I16}},
      {3096, "KdbAssignAutoInc", {C, I16}, {I16}},
      {3098, "KdbIsSequenced", {C}, {I16}},
      {3100, "KdbSetMarkFilter", {C, I16}, {I16}},
      {3108, "KdbSetSortIndex", {C, Txt}, {I16}},
      {3109, "KdbSetFilter", {C, WTxt, I16}, {I16}},
      {3110, "KdbGetSequenceNo", {C}, {I32}},
      {3111, "KdbSetSequenceNo", {C, I32}, {I32}},
      {3112, "KdbSortMarks", {C, Txt}, {I16}},
      {3115, "KdbGetTableLevel", {C}, {I16}},
      {3116, "KdbGetLinkText", {C, I16, I32, I16}, {I16, WTxt}},
      {3117, "KdbRefresh", {C, I16}, {I16}},
      {3500, "KdbOpenBlob", {C, I16, I32}, {I32, W16}},
      {3501, "KdbReadBlob", {C, I32, I32}, {I16, {W::Raw, 2, TKdbWireWhen::ResultOk}}},
      {3502, "KdbReadBlob", {C}, {I16}},
      {3503, "KdbWriteBlob", {C, I16, I32}, {I16}},
      {3504, "KdbWriteBlob", {C, I32, Blk}, {I16}},
      {3505, "KdbWriteBlob", {C}, {I16}},
      {4010, "KdbCloseStatement", {H}, {I16}},
      {30054, "KdbGetRecordId", {C}, {I32}},
  };
}

// Relies on the order of TKdbWire, where the handle kinds come first and end with Handle. A new
// kind inserted before Handle would be written as an int16 without reaching the switch.
bool IsHandle(TKdbWire Kind) { return Kind <= TKdbWire::Handle; }

// Whether a response field is there, by the request and the results before.
bool IsPresent(const TKdbWireField& Field, const TKdbWireValues* Request, const TKdbWireValues& Results) {
  // Writer and reader must come to the same answer here, or all fields after this one shift.
  switch (Field.When) {
    case TKdbWireWhen::CapacityAbove0:
      // Without a request the field counts as absent. For KdbGetTableNames with the values session
      // and 0 only the int32 is sent; with session and 100 the text follows it.
      return Request && Request->size() > 1 && (*Request)[1].Number > 0;
    case TKdbWireWhen::ResultOk:
      // The reader passes only the values read so far, so the test may look at no later field. A
      // first result of -1 means that nothing follows, while 0 still lets the field through.
      return !Results.empty() && Results[0].Number >= 0;
    default:
      return true;
  }
}

}  // namespace

// The overload decides which member is filled, and the writer looks only at the member that fits
// the field's kind. A wide string given for a Text field would therefore go out as an empty text.
TKdbWireValue TKdbWireValue::Of(std::string Bytes) {
  TKdbWireValue value;
  value.Bytes = std::move(Bytes);
  return value;
}

TKdbWireValue TKdbWireValue::Of(std::u16string Wide) {
  TKdbWireValue value;
  value.Wide = std::move(Wide);
  return value;
}

// The table is built on the first call and never changed afterwards, so references and row
// pointers taken from it stay valid.
const std::vector<TKdbRemoteOperation>& KdbRemoteOperations() {
  static const std::vector<TKdbRemoteOperation> operations = MakeOperations();
  return operations;
}

const TKdbRemoteOperation* KdbRemoteOperation(int16_t Opcode) {
  const auto& operations = KdbRemoteOperations();
  const auto found = std::lower_bound(operations.begin(), operations.end(), Opcode,
                                      [](const TKdbRemoteOperation& Op, int16_t Code) { return Op.Opcode < Code; });
  // lower_bound stops at the first opcode that is not smaller, which need not be the one asked
  // for: 1005 has no row and lands on 1006, so equality has to be tested. Past the last row there
  // is nothing to compare.
  return found != operations.end() && found->Opcode == Opcode ? &*found : nullptr;
}

// Does not report a mismatch between values and fields: missing values go out as 0 or empty,
// surplus ones are ignored, and numbers are cut to the width of their field.
void KdbWriteWireFields(TKdbFormatter& Formatter, const std::vector<TKdbWireField>& Fields,
                        const TKdbWireValues& Values, const TKdbWireValues* Request) {
  static const TKdbWireValue none;
  for (size_t i = 0; i < Fields.size(); ++i) {
    const TKdbWireField& field = Fields[i];
    const TKdbWireValue& value = i < Values.size() ? Values[i] : none;
    // An absent field writes nothing at all, not even a zero count. For a response the first
    // result must already be in Values, since the condition reads it there.
    if (!IsPresent(field, Request, Values)) continue;
    if (IsHandle(field.Kind) || field.Kind == W::Int16) {
      Formatter.WriteInt16(int16_t(value.Number));
      continue;
    }
    switch (field.Kind) {
      // The cast is unsigned, so flag words with the top bit set, such as 0x8000, keep their
      // value.
      case W::Word:
        Formatter.WriteWord(uint16_t(value.Number));
        break;
      case W::Int32:
        Formatter.WriteInt32(value.Number);
        break;
      case W::Text:
      case W::Block:
        Formatter.WriteText(value.Bytes);
        break;
      case W::WideText:
        Formatter.WriteWideText(value.Wide);
        break;
      case W::ZText:
        Formatter.WriteZStr(value.Bytes);
        break;
      // No length goes with the bytes: the reader takes as many as the request asked for. Bytes
      // must have exactly that size, or the reader fails or leaves a rest behind.
      case W::Raw:
        Formatter.WriteBytes(value.Bytes.data(), int32_t(value.Bytes.size()));
        break;
      // The number of items travels as an int16, which limits a field to 32767 blocks.
      case W::Blocks:
        Formatter.WriteInt16(int16_t(value.Items.size()));
        for (const std::string& item : value.Items) Formatter.WriteText(item);
        break;
      case W::CursorList:
        Formatter.WriteInt32(int32_t(value.Handles.size()));
        for (int16_t handle : value.Handles) Formatter.WriteInt16(handle);
        break;
      // Unlike a cursor list, this carries a second number, the byte length, which makes the rest
      // readable as an ordinary text. Three handles take 4 + 4 + 6 = 14 bytes here and 4 + 6 = 10
      // bytes in a cursor list.
      case W::HandleBlock:
        Formatter.WriteInt32(int32_t(value.Handles.size()));
        Formatter.WriteInt32(int32_t(value.Handles.size() * 2));
        for (int16_t handle : value.Handles) Formatter.WriteInt16(handle);
        break;
      default:
        break;
    }
  }
}

namespace {

// With Strict off a block of another length comes back as it is, so the caller must look at its
// size before copying it into a fixed record.
std::string ReadSizedBlock(TKdbFormatter& Formatter, int32_t Size, bool Strict) {
  std::string block = Formatter.ReadText();
  if (Strict && Size > 0 && int32_t(block.size()) != Size) throw EKdbFormatError();
  return block;
}

}  // namespace

// Returns one value per field, at the same index. A format error leaves the formatter somewhere
// inside the message, so reading cannot go on from there.
TKdbWireValues KdbReadWireFields(TKdbFormatter& Formatter, const std::vector<TKdbWireField>& Fields,
                                 const TKdbWireValues* Request, bool Strict) {
  TKdbWireValues values;
  values.reserve(Fields.size());
  for (const TKdbWireField& field : Fields) {
    TKdbWireValue value;
    // An absent field still gets an empty value, which keeps the later indexes right and lets
    // callers index the result without checking for presence.
    if (!IsPresent(field, Request, values)) {
      values.push_back(std::move(value));
      continue;
    }
    switch (field.Kind) {
      case W::Word:
        value.Number = Formatter.ReadWord();
        break;
      case W::Int32:
        value.Number = Formatter.ReadInt32();
        break;
      case W::Text:
        value.Bytes = Formatter.ReadText();
        break;
      case W::Block:
        value.Bytes = ReadSizedBlock(Formatter, field.Size, Strict);
        break;
      case W::WideText:
        value.Wide = Formatter.ReadWideText();
        break;
      case W::ZText:
        value.Bytes = Formatter.ReadZStr();
        break;
      case W::Raw: {
        // Size serves as an index into the request here. With the request values cursor, 0 and
        // 4096 and Size 2, the count is 4096; without a request, or with an index beyond it, the
        // count is 0.
        const int32_t count =
            Request && size_t(field.Size) < Request->size() ? (*Request)[size_t(field.Size)].Number : 0;
        // Tested before the resize, because a negative count would turn into a huge size_t and a
        // count beyond the message would reserve memory for bytes that never came.
        if (count < 0 || count > Formatter.Left()) throw EKdbFormatError();
        value.Bytes.resize(size_t(count));
        Formatter.ReadBytes(value.Bytes.data(), count);
        break;
      }
      case W::Blocks: {
        const int16_t count = Formatter.ReadInt16();
        // Each block needs its count at least.
        if (count < 0 || count > Formatter.Left() / 4) throw EKdbFormatError();
        for (int16_t i = 0; i < count; ++i) value.Items.push_back(ReadSizedBlock(Formatter, field.Size, Strict));
        break;
      }
      case W::CursorList: {
        const int32_t count = Formatter.ReadInt32();
        // Each handle takes two bytes, so 10 bytes left allow at most 5 handles. This bounds the
        // loop before anything is stored.
        if (count < 0 || count > Formatter.Left() / 2) throw EKdbFormatError();
        for (int32_t i = 0; i < count; ++i) value.Handles.push_back(Formatter.ReadInt16());
        break;
      }
      case W::HandleBlock: {
        const int32_t count = Formatter.ReadInt32();
        const std::string block = Formatter.ReadText();
        // The handle count and the block's length must agree, since the loop below indexes the
        // block by the count. The product is formed in 64 bits: a count of 1073741824 doubled does
        // not fit an int32.
        if (count < 0 || int64_t(block.size()) != int64_t(count) * 2) throw EKdbFormatError();
        // Each handle is put together low byte first: the bytes 5 and 1 give 1 * 256 + 5 = 261.
        // The uint8_t casts keep a byte of 0x80 or more from being sign-extended over the other
        // half.
        for (int32_t i = 0; i < count; ++i)
          value.Handles.push_back(int16_t(uint8_t(block[size_t(2 * i)]) | (uint8_t(block[size_t(2 * i + 1)]) << 8)));
        break;
      }
      default:  // handles and int16
        value.Number = Formatter.ReadInt16();
        break;
    }
    values.push_back(std::move(value));
  }
  return values;
}
