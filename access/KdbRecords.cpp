/*
 * Gives named access to fixed-size byte records and converts keys, checks and integrity rules
 * between such records and definition objects. The getters and setters keep no state of their own:
 * they read or write the record's Bytes buffer at an offset constant, so a set value is visible to
 * the matching getter at once, and text getters return their own copy. The conversion functions at
 * the end are built on these accessors. Going from record to definition, a new object is created
 * for each record; going back, the target record is zeroed first and then filled field by field.
 */
#include "access/KdbRecords.h"

#include <algorithm>

#include "foundation/FieldText.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbCalculation.h"

// Accessors address the data by byte offset, so each struct must be exactly as large as its
// declared RecordSize. An added member or compiler padding would change the size and stop the
// build here instead of shifting records at run time.
static_assert(sizeof(TKdbTableSpec) == TKdbTableSpec::RecordSize);
static_assert(sizeof(TKdbFieldSpec) == TKdbFieldSpec::RecordSize);
static_assert(sizeof(TKdbKeySpec) == TKdbKeySpec::RecordSize);
static_assert(sizeof(TKdbCheckSpec) == TKdbCheckSpec::RecordSize);
static_assert(sizeof(TKdbIntegrityRuleSpec) == TKdbIntegrityRuleSpec::RecordSize);
static_assert(sizeof(TKdbIndexInfo) == TKdbIndexInfo::RecordSize);
static_assert(sizeof(TKdbFulltextIndexInfo) == TKdbFulltextIndexInfo::RecordSize);
static_assert(sizeof(TKdbSessionConfig) == TKdbSessionConfig::RecordSize);
static_assert(sizeof(TKdbTableStatistics) == TKdbTableStatistics::RecordSize);
static_assert(sizeof(TKdbKeywordIndexSpec) == TKdbKeywordIndexSpec::RecordSize);
static_assert(sizeof(TKdbFullTextSearchBlock) == TKdbFullTextSearchBlock::RecordSize);

namespace {

// The flags of the keyword index builder, set by the option bytes.
constexpr int16_t KdbKeywordOption0Flag = 0x01;
// This bit has the opposite sense to the other four: it is set when option byte 1 is zero.
constexpr int16_t KdbKeywordOption1ClearFlag = 0x02;
// Bit order does not follow option order from here on. Option 4 takes 0x04, while options 2 and 3
// take 0x08 and 0x10, so a flag can't be computed by shifting 1 by the option index.
constexpr int16_t KdbKeywordOption4Flag = 0x04;
constexpr int16_t KdbKeywordOption2Flag = 0x08;
constexpr int16_t KdbKeywordOption3Flag = 0x10;

}  // namespace

// ---------------------------------------------------------------------------
// TKdbTableSpec

std::string TKdbTableSpec::TableName() const { return ReadFieldText(Bytes.data(), TableNameOffset, TableNameField); }
// Getter and setter must use the same offset and field constant. The same pairing holds for the
// text accessors of the other records below.
void TKdbTableSpec::SetTableName(std::string_view Name) {
  WriteFieldText(Bytes.data(), TableNameOffset, TableNameField, Name);
}
int16_t TKdbTableSpec::Level() const { return TcvMemory::ReadInt16(Bytes.data(), LevelOffset); }
void TKdbTableSpec::SetLevel(int16_t Level) { TcvMemory::WriteInt16(Bytes.data(), LevelOffset, Level); }
std::string TKdbTableSpec::LanguageDriver() const { return ReadFieldText(Bytes.data(), DriverOffset, DriverField); }
void TKdbTableSpec::SetLanguageDriver(std::string_view Name) {
  WriteFieldText(Bytes.data(), DriverOffset, DriverField, Name);
}
uint8_t TKdbTableSpec::Encryption() const { return Bytes[EncryptionOffset]; }
// The byte is stored as given, with no check of its range.
void TKdbTableSpec::SetEncryption(uint8_t Kind) { Bytes[EncryptionOffset] = Kind; }
int32_t TKdbTableSpec::Capacity() const { return TcvMemory::ReadInt32(Bytes.data(), CapacityOffset); }
void TKdbTableSpec::SetCapacity(int32_t Capacity) { TcvMemory::WriteInt32(Bytes.data(), CapacityOffset, Capacity); }

// ---------------------------------------------------------------------------
// TKdbKeySpec

bool TKdbKeySpec::IsPrimary() const { return Bytes[PrimaryOffset] != 0; }
// Writes exactly 1 or 0, while IsPrimary accepts any nonzero byte. A record that arrives with 5
// here reads as primary, and setting that result back turns the 5 into 1.
void TKdbKeySpec::SetPrimary(bool Primary) { Bytes[PrimaryOffset] = Primary ? 1 : 0; }
std::string TKdbKeySpec::Name() const { return ReadFieldText(Bytes.data(), NameOffset, NameField); }
void TKdbKeySpec::SetName(std::string_view Name) { WriteFieldText(Bytes.data(), NameOffset, NameField, Name); }
std::string TKdbKeySpec::Columns() const { return ReadFieldText(Bytes.data(), ColumnsOffset, ColumnsField); }
// The column list is one text in one field. It is neither split nor checked here, and KeySpecToDef
// passes it on in the same form.
void TKdbKeySpec::SetColumns(std::string_view Columns) {
  WriteFieldText(Bytes.data(), ColumnsOffset, ColumnsField, Columns);
}

// ---------------------------------------------------------------------------
// TKdbCheckSpec

std::string TKdbCheckSpec::Name() const { return ReadFieldText(Bytes.data(), NameOffset, NameField); }
void TKdbCheckSpec::SetName(std::string_view Name) { WriteFieldText(Bytes.data(), NameOffset, NameField, Name); }
// The condition is wide text, unlike the narrow name in the same record, so it needs the W
// variants of the field helpers.
std::u16string TKdbCheckSpec::Condition() const {
  return ReadFieldTextW(Bytes.data(), ConditionOffset, ConditionField);
}
void TKdbCheckSpec::SetCondition(std::u16string_view Text) {
  WriteFieldTextW(Bytes.data(), ConditionOffset, ConditionField, Text);
}

// ---------------------------------------------------------------------------
// TKdbIntegrityRuleSpec

std::string TKdbIntegrityRuleSpec::Name() const { return ReadFieldText(Bytes.data(), NameOffset, NameField); }
void TKdbIntegrityRuleSpec::SetName(std::string_view Name) {
  WriteFieldText(Bytes.data(), NameOffset, NameField, Name);
}
std::string TKdbIntegrityRuleSpec::ParentTable() const {
  return ReadFieldText(Bytes.data(), ParentTableOffset, ParentTableField);
}
void TKdbIntegrityRuleSpec::SetParentTable(std::string_view Name) {
  WriteFieldText(Bytes.data(), ParentTableOffset, ParentTableField, Name);
}
std::string TKdbIntegrityRuleSpec::ParentColumns() const {
  return ReadFieldText(Bytes.data(), ParentColumnsOffset, ColumnsField);
}
// Parent and child column lists share the ColumnsField constant and differ only in offset, so a
// change to that constant affects both.
void TKdbIntegrityRuleSpec::SetParentColumns(std::string_view Columns) {
  WriteFieldText(Bytes.data(), ParentColumnsOffset, ColumnsField, Columns);
}
std::string TKdbIntegrityRuleSpec::ChildColumns() const {
  return ReadFieldText(Bytes.data(), ChildColumnsOffset, ColumnsField);
}
void TKdbIntegrityRuleSpec::SetChildColumns(std::string_view Columns) {
  WriteFieldText(Bytes.data(), ChildColumnsOffset, ColumnsField, Columns);
}
int16_t TKdbIntegrityRuleSpec::ReportedUpdateAction() const {
  return TcvMemory::ReadInt16(Bytes.data(), ReportedUpdateOffset);
}
// This is a separate 16-bit copy of the update action. Setting it does not change what
// UpdateAction returns, so code that fills a record must set both, as ForeignKeyDefToSpec does.
void TKdbIntegrityRuleSpec::SetReportedUpdateAction(int16_t Action) {
  TcvMemory::WriteInt16(Bytes.data(), ReportedUpdateOffset, Action);
}
uint8_t TKdbIntegrityRuleSpec::UpdateAction() const { return Bytes[UpdateActionOffset]; }
// Writes two bytes starting at the offset from which UpdateAction reads one. The getter's result
// is therefore limited to 0 to 255, and the byte after the offset is overwritten too.
// SetDeleteAction works the same way.
void TKdbIntegrityRuleSpec::SetUpdateAction(int16_t Action) {
  TcvMemory::WriteInt16(Bytes.data(), UpdateActionOffset, Action);
}
uint8_t TKdbIntegrityRuleSpec::DeleteAction() const { return Bytes[DeleteActionOffset]; }
void TKdbIntegrityRuleSpec::SetDeleteAction(int16_t Action) {
  TcvMemory::WriteInt16(Bytes.data(), DeleteActionOffset, Action);
}

// ---------------------------------------------------------------------------
// TKdbIndexInfo

void TKdbIndexInfo::Clear() { Bytes.fill(0); }
std::string TKdbIndexInfo::Name() const { return ReadFieldText(Bytes.data(), NameOffset, NameField); }
void TKdbIndexInfo::SetName(std::string_view Name) { WriteFieldText(Bytes.data(), NameOffset, NameField, Name); }
int16_t TKdbIndexInfo::KeyLength() const { return TcvMemory::ReadInt16(Bytes.data(), KeyLengthOffset); }
void TKdbIndexInfo::SetKeyLength(int16_t Length) { TcvMemory::WriteInt16(Bytes.data(), KeyLengthOffset, Length); }
int16_t TKdbIndexInfo::Order() const { return TcvMemory::ReadInt16(Bytes.data(), OrderOffset); }
void TKdbIndexInfo::SetOrder(int16_t Order) { TcvMemory::WriteInt16(Bytes.data(), OrderOffset, Order); }
int16_t TKdbIndexInfo::Depth() const { return TcvMemory::ReadInt16(Bytes.data(), DepthOffset); }
void TKdbIndexInfo::SetDepth(int16_t Depth) { TcvMemory::WriteInt16(Bytes.data(), DepthOffset, Depth); }
int64_t TKdbIndexInfo::Capacity() const { return TcvMemory::ReadInt64(Bytes.data(), CapacityOffset); }
// Capacity is 64 bits wide here but 32 bits in TKdbTableSpec, so a value can't be moved from this
// record to that one without a range check.
void TKdbIndexInfo::SetCapacity(int64_t Capacity) { TcvMemory::WriteInt64(Bytes.data(), CapacityOffset, Capacity); }
int32_t TKdbIndexInfo::PageSize() const { return TcvMemory::ReadInt32(Bytes.data(), PageSizeOffset); }
void TKdbIndexInfo::SetPageSize(int32_t Size) { TcvMemory::WriteInt32(Bytes.data(), PageSizeOffset, Size); }

// ---------------------------------------------------------------------------
// TKdbFulltextIndexInfo

std::string TKdbFulltextIndexInfo::Name() const { return ReadFieldText(Bytes.data(), NameOffset, NameField); }
void TKdbFulltextIndexInfo::SetName(std::string_view Name) {
  WriteFieldText(Bytes.data(), NameOffset, NameField, Name);
}
std::string TKdbFulltextIndexInfo::Columns() const {
  return ReadFieldText(Bytes.data(), ColumnsOffset, ColumnsField);
}
void TKdbFulltextIndexInfo::SetColumns(std::string_view Columns) {
  WriteFieldText(Bytes.data(), ColumnsOffset, ColumnsField, Columns);
}
std::string TKdbFulltextIndexInfo::Dictionary() const {
  return ReadFieldText(Bytes.data(), DictionaryOffset, DictionaryField);
}
void TKdbFulltextIndexInfo::SetDictionary(std::string_view Name) {
  WriteFieldText(Bytes.data(), DictionaryOffset, DictionaryField, Name);
}

// ---------------------------------------------------------------------------
// TKdbSessionConfig

std::string TKdbSessionConfig::FirstKeptText() const {
  return ReadFieldText(Bytes.data(), FirstTextOffset, KeptTextField);
}
// The first and second kept texts are independent fields at different offsets that share one field
// constant.
void TKdbSessionConfig::SetFirstKeptText(std::string_view Text) {
  WriteFieldText(Bytes.data(), FirstTextOffset, KeptTextField, Text);
}
std::string TKdbSessionConfig::PrivateDir() const {
  return ReadFieldText(Bytes.data(), PrivateDirOffset, PrivateDirField);
}
void TKdbSessionConfig::SetPrivateDir(std::string_view Folder) {
  WriteFieldText(Bytes.data(), PrivateDirOffset, PrivateDirField, Folder);
}
int32_t TKdbSessionConfig::ConnectionNo() const { return TcvMemory::ReadInt32(Bytes.data(), ConnectionNoOffset); }
void TKdbSessionConfig::SetConnectionNo(int32_t Number) {
  TcvMemory::WriteInt32(Bytes.data(), ConnectionNoOffset, Number);
}
std::string TKdbSessionConfig::ConnectionName() const {
  return ReadFieldText(Bytes.data(), ConnectionNameOffset, ConnectionNameField);
}
void TKdbSessionConfig::SetConnectionName(std::string_view Name) {
  WriteFieldText(Bytes.data(), ConnectionNameOffset, ConnectionNameField, Name);
}
std::string TKdbSessionConfig::SecondKeptText() const {
  return ReadFieldText(Bytes.data(), SecondTextOffset, KeptTextField);
}
void TKdbSessionConfig::SetSecondKeptText(std::string_view Text) {
  WriteFieldText(Bytes.data(), SecondTextOffset, KeptTextField, Text);
}

// ---------------------------------------------------------------------------
// TKdbTableStatistics

int32_t TKdbTableStatistics::RecordCount() const { return TcvMemory::ReadInt32(Bytes.data(), RecordCountOffset); }
void TKdbTableStatistics::SetRecordCount(int32_t Count) {
  TcvMemory::WriteInt32(Bytes.data(), RecordCountOffset, Count);
}
int16_t TKdbTableStatistics::ColumnCount() const { return TcvMemory::ReadInt16(Bytes.data(), ColumnCountOffset); }
void TKdbTableStatistics::SetColumnCount(int16_t Count) {
  TcvMemory::WriteInt16(Bytes.data(), ColumnCountOffset, Count);
}
// This value comes from the record's data. It is not the RecordSize constant, which is the size of
// this statistics struct itself.
int16_t TKdbTableStatistics::RecordLength() const { return TcvMemory::ReadInt16(Bytes.data(), RecordSizeOffset); }
void TKdbTableStatistics::SetRecordLength(int16_t Size) {
  TcvMemory::WriteInt16(Bytes.data(), RecordSizeOffset, Size);
}
int32_t TKdbTableStatistics::DataFileKB() const { return TcvMemory::ReadInt32(Bytes.data(), DataFileKBOffset); }
void TKdbTableStatistics::SetDataFileKB(int32_t KB) { TcvMemory::WriteInt32(Bytes.data(), DataFileKBOffset, KB); }
int32_t TKdbTableStatistics::TableKB() const { return TcvMemory::ReadInt32(Bytes.data(), TableKBOffset); }
void TKdbTableStatistics::SetTableKB(int32_t KB) { TcvMemory::WriteInt32(Bytes.data(), TableKBOffset, KB); }
uint8_t TKdbTableStatistics::TableStateClear() const { return Bytes[TableStateOffset]; }
// Both state bytes are kept raw, not reduced to 0 or 1, so the getters return the exact byte that
// was set.
void TKdbTableStatistics::SetTableStateClear(uint8_t Flag) { Bytes[TableStateOffset] = Flag; }
uint8_t TKdbTableStatistics::BlobStateClear() const { return Bytes[BlobStateOffset]; }
void TKdbTableStatistics::SetBlobStateClear(uint8_t Flag) { Bytes[BlobStateOffset] = Flag; }

// ---------------------------------------------------------------------------
// TKdbKeywordIndexSpec

std::u16string TKdbKeywordIndexSpec::KeywordTable() const {
  return ReadFieldTextW(Bytes.data(), KeywordTableOffset, KeywordTableField);
}
void TKdbKeywordIndexSpec::SetKeywordTable(std::u16string_view Name) {
  WriteFieldTextW(Bytes.data(), KeywordTableOffset, KeywordTableField, Name);
}
std::u16string TKdbKeywordIndexSpec::RelationColumn() const {
  return ReadFieldTextW(Bytes.data(), RelationColumnOffset, RelationColumnField);
}
void TKdbKeywordIndexSpec::SetRelationColumn(std::u16string_view Name) {
  WriteFieldTextW(Bytes.data(), RelationColumnOffset, RelationColumnField, Name);
}
// The names are held as a list packed into a single wide text field, and each call unpacks it into
// a new vector. Keep the result instead of calling this repeatedly in a loop.
std::vector<std::u16string> TKdbKeywordIndexSpec::Columns() const {
  return ReadFieldTextListW(Bytes.data(), ColumnsOffset, LongField);
}
// Hands back the list writer's result unchanged, so a caller that needs to know how the write went
// has to look at it.
size_t TKdbKeywordIndexSpec::SetColumns(const std::vector<std::u16string>& Names) {
  return WriteFieldTextListW(Bytes.data(), ColumnsOffset, LongField, Names);
}
std::u16string TKdbKeywordIndexSpec::WordChars() const {
  return ReadFieldTextW(Bytes.data(), WordCharsOffset, LongField);
}
void TKdbKeywordIndexSpec::SetWordChars(std::u16string_view Chars) {
  WriteFieldTextW(Bytes.data(), WordCharsOffset, LongField, Chars);
}
std::u16string TKdbKeywordIndexSpec::StopWords() const {
  return ReadFieldTextW(Bytes.data(), StopWordsOffset, LongField);
}
void TKdbKeywordIndexSpec::SetStopWords(std::u16string_view Text) {
  WriteFieldTextW(Bytes.data(), StopWordsOffset, LongField, Text);
}
std::u16string TKdbKeywordIndexSpec::KeywordColumn() const {
  return ReadFieldTextW(Bytes.data(), KeywordColumnOffset, KeywordColumnField);
}
void TKdbKeywordIndexSpec::SetKeywordColumn(std::u16string_view Name) {
  WriteFieldTextW(Bytes.data(), KeywordColumnOffset, KeywordColumnField, Name);
}
int32_t TKdbKeywordIndexSpec::FirstSetting() const { return TcvMemory::ReadInt32(Bytes.data(), FirstSettingOffset); }
void TKdbKeywordIndexSpec::SetFirstSetting(int32_t Value) {
  TcvMemory::WriteInt32(Bytes.data(), FirstSettingOffset, Value);
}
int32_t TKdbKeywordIndexSpec::SecondSetting() const {
  return TcvMemory::ReadInt32(Bytes.data(), SecondSettingOffset);
}
void TKdbKeywordIndexSpec::SetSecondSetting(int32_t Value) {
  TcvMemory::WriteInt32(Bytes.data(), SecondSettingOffset, Value);
}
// An index at or beyond OptionCount gives 0, which a caller can't tell apart from an option that
// is stored as zero.
uint8_t TKdbKeywordIndexSpec::Option(size_t I) const { return I < OptionCount ? Bytes[OptionsOffset + I] : 0; }
// An index out of range is ignored without any report, so nothing outside the option bytes is
// touched.
void TKdbKeywordIndexSpec::SetOption(size_t I, uint8_t Value) {
  if (I < OptionCount) Bytes[OptionsOffset + I] = Value;
}
// Derives the flag word from the option bytes on each call; nothing is stored. For options 0 to 4
// holding 1, 0, 1, 0, 0 the result is 0x01 + 0x02 + 0x08 = 0x0B. For 1, 1, 0, 0, 1 it is 0x01 +
// 0x04 = 0x05.
int16_t TKdbKeywordIndexSpec::BuilderFlags() const {
  int16_t flags = 0;
  if (Option(0) != 0) flags |= KdbKeywordOption0Flag;
  // The test is inverted, so a record whose options are all zero yields 0x02 and not 0.
  if (Option(1) == 0) flags |= KdbKeywordOption1ClearFlag;
  if (Option(2) != 0) flags |= KdbKeywordOption2Flag;
  if (Option(3) != 0) flags |= KdbKeywordOption3Flag;
  if (Option(4) != 0) flags |= KdbKeywordOption4Flag;
  return flags;
}
// Counts are consecutive 32-bit values, hence the step of 4: index 2 is read from CountsOffset +
// 8. An index out of range gives 0, the same as a stored zero.
int32_t TKdbKeywordIndexSpec::Count(size_t I) const {
  return I < CountCount ? TcvMemory::ReadInt32(Bytes.data(), CountsOffset + 4 * I) : 0;
}
// The bound check keeps a bad index from writing into bytes past the counts; such a call changes
// nothing.
void TKdbKeywordIndexSpec::SetCount(size_t I, int32_t Value) {
  if (I < CountCount) TcvMemory::WriteInt32(Bytes.data(), CountsOffset + 4 * I, Value);
}

// ---------------------------------------------------------------------------
// TKdbFullTextSearchBlock

std::u16string TKdbFullTextSearchBlock::RelationColumn() const {
  return ReadFieldTextW(Bytes.data(), RelationColumnOffset, RelationColumnField);
}
void TKdbFullTextSearchBlock::SetRelationColumn(std::u16string_view Name) {
  WriteFieldTextW(Bytes.data(), RelationColumnOffset, RelationColumnField, Name);
}
std::vector<std::u16string> TKdbFullTextSearchBlock::TableNames() const {
  return ReadFieldTextListW(Bytes.data(), TablesOffset, LongField);
}
// Packs the names the same way as the column list of TKdbKeywordIndexSpec and likewise returns the
// writer's result.
size_t TKdbFullTextSearchBlock::SetTableNames(const std::vector<std::u16string>& Names) {
  return WriteFieldTextListW(Bytes.data(), TablesOffset, LongField, Names);
}
std::u16string TKdbFullTextSearchBlock::Expression() const {
  return ReadFieldTextW(Bytes.data(), ExpressionOffset, LongField);
}
void TKdbFullTextSearchBlock::SetExpression(std::u16string_view Text) {
  WriteFieldTextW(Bytes.data(), ExpressionOffset, LongField, Text);
}

// ---------------------------------------------------------------------------
// Records and definitions

std::unique_ptr<TKdbCandidateKeyDef> KeySpecToDef(const TKdbKeySpec& Rec) {
  return std::make_unique<TKdbCandidateKeyDef>(Rec.Name(), Rec.IsPrimary(), Rec.Columns());
}

// Shared by the single and the list conversion. It takes the condition text separately from the
// record so that CheckSpecsToDefs can pass in converted text. Services and Level go straight to
// CreateCondition, which builds the condition object the definition is given.
std::unique_ptr<TKdbCheckDef> MakeCheckDef(std::string_view Name, const std::u16string& Condition,
                                           TKdbServices* Services, int16_t Level) {
  return std::make_unique<TKdbCheckDef>(Name, TKdbCondition::CreateCondition(Services, Condition, Level));
}

// Uses the condition exactly as stored in the record; a text conversion is available only through
// CheckSpecsToDefs.
std::unique_ptr<TKdbCheckDef> CheckSpecToDef(const TKdbCheckSpec& Rec, TKdbServices* Services, int16_t Level) {
  return MakeCheckDef(Rec.Name(), Rec.Condition(), Services, Level);
}

// The constructor takes the child columns before the parent table and parent columns. These are
// all texts, so swapped arguments would still compile. The actions come from the one-byte getters;
// the reported update action is not consulted.
std::unique_ptr<TKdbForeignKeyDef> IntegrityRuleSpecToDef(const TKdbIntegrityRuleSpec& Rec) {
  return std::make_unique<TKdbForeignKeyDef>(Rec.Name(), Rec.ChildColumns(), Rec.ParentTable(),
                                             Rec.ParentColumns(), Rec.UpdateAction(), Rec.DeleteAction());
}

// Adds to whatever Defs already holds, in record order, without clearing it first. An empty span
// leaves Defs as it was.
void KeySpecsToDefs(std::span<const TKdbKeySpec> Recs, TKdbNamedDefs& Defs) {
  for (const TKdbKeySpec& rec : Recs) Defs.Add(KeySpecToDef(rec));
}

// Like KeySpecsToDefs, this appends. If Convert or the building of a condition throws partway, the
// definitions added from earlier records stay in Defs.
void CheckSpecsToDefs(std::span<const TKdbCheckSpec> Recs, TKdbServices* Services, int16_t Level,
                      TKdbNamedDefs& Defs, const std::function<std::u16string(const std::u16string&)>& Convert) {
  for (const TKdbCheckSpec& rec : Recs) {
    // Convert is optional. Calling an empty std::function would throw, so without one the stored
    // text is used directly. Conversion has to come before MakeCheckDef, because the condition is
    // built from the text there.
    const std::u16string text = Convert ? Convert(rec.Condition()) : rec.Condition();
    Defs.Add(MakeCheckDef(rec.Name(), text, Services, Level));
  }
}

void IntegrityRuleSpecsToDefs(std::span<const TKdbIntegrityRuleSpec> Recs, TKdbNamedDefs& Defs) {
  for (const TKdbIntegrityRuleSpec& rec : Recs) Defs.Add(IntegrityRuleSpecToDef(rec));
}

// Only the name and condition text are written to the record. Level does not get stored; it just
// decides whether the text is given a marker.
void CheckDefToSpec(const TKdbCheckDef& Def, int16_t Level, TKdbCheckSpec& Rec) {
  // Clears whatever a reused record held, including bytes that the setters below don't cover.
  Rec.Bytes.fill(0);
  Rec.SetName(Def.Name());
  std::u16string text;
  // A definition may have no condition. The text then stays empty, and an empty condition is
  // written.
  if (const TKdbCondition* condition = Def.Condition()) {
    text = condition->Text();
    // Above level 4, a condition that is not SQL is marked with a leading @. At level 5 the
    // non-SQL text "A > 0" is stored as "@A > 0"; at level 4, or if it is SQL, it is stored
    // unchanged. The insert works on a local string, so the definition keeps its own text.
    if (Level > 4 && !condition->IsSql()) text.insert(0, 1, u'@');
  }
  Rec.SetCondition(text);
}

// Counterpart of IntegrityRuleSpecToDef, filling the same fields that function reads plus the
// reported update action.
void ForeignKeyDefToSpec(const TKdbForeignKeyDef& Def, TKdbIntegrityRuleSpec& Rec) {
  Rec.Bytes.fill(0);
  Rec.SetName(Def.Name());
  Rec.SetParentTable(Def.ParentTable());
  // The definition supplies its column names as wide text while the record field is narrow, so
  // both lists are converted before being written.
  Rec.SetParentColumns(WideToAnsi(Def.GetParentColumnNames()));
  Rec.SetChildColumns(WideToAnsi(Def.GetColumnNames()));
  // The update action goes into both of its slots, so that ReportedUpdateAction and UpdateAction
  // describe the same rule.
  Rec.SetReportedUpdateAction(Def.UpdateAction());
  Rec.SetUpdateAction(Def.UpdateAction());
  Rec.SetDeleteAction(Def.DeleteAction());
}
