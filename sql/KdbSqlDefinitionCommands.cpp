// The data-definition statements and the field record of a column.
#include "sql/KdbSqlDefinitionCommands.h"

#include <cstring>

#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlExpressions.h"
#include "sql/KdbSqlTokens.h"
#include "storage/KdbColumnDef.h"

namespace {

// Writes Text zero-terminated at Offset; a text that does not fit is
// refused, so that no column gets another name or default than it says.
void PutFieldText(TKdbFieldSpec& Record, size_t Offset, size_t Field, const std::string& Text, int32_t Code,
                 const std::string& Argument) {
  // The terminating zero needs a byte inside the field, so the longest accepted text has Field - 1
  // characters. The test comes before the copy, because a longer text would run into the next
  // field of the record.
  if (Text.size() >= Field) RaiseSqlCommandError(Code, Argument);
  std::memcpy(Record.Bytes.data() + Offset, Text.data(), Text.size());
  Record.Bytes[Offset + Text.size()] = 0;
}

void PutLong(TKdbFieldSpec& Record, size_t Offset, int32_t Value) {
  const uint32_t v = uint32_t(Value);
  // Writes the low byte first whatever the byte order of the machine: 20 becomes 14 00 00 00 in
  // hex.
  for (size_t i = 0; i < 4; ++i) Record.Bytes[Offset + i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Each field is checked only when its turn comes, so an error leaves the record partly filled and
// the caller must discard it.
void TKdbSqlColumnDefinition::ToFieldSpec(int16_t Level, TKdbFieldSpec& Record) const {
  PutFieldText(Record, TKdbFieldSpec::NameOffset, TKdbFieldSpec::NameField, Name, KdbErrorInvalidIdentifier, Name);
  // The detour through int8_t extends the sign: a type byte of 255 would be stored as FF FF, not
  // as FF 00.
  const int16_t type = int16_t(int8_t(SqlTypeToColumnType(SqlType)));
  Record.Bytes[TKdbFieldSpec::TypeOffset] = uint8_t(type);
  Record.Bytes[TKdbFieldSpec::TypeOffset + 1] = uint8_t(uint16_t(type) >> 8);
  std::string extra;
  switch (SqlType) {
    case sqlDecimal:
    case sqlTime:
      PutLong(Record, TKdbFieldSpec::LengthOffset, Precision);
      break;
    case sqlChar:
    case sqlVarChar:
    case sqlWChar:
    case sqlVarWChar:
      PutLong(Record, TKdbFieldSpec::LengthOffset, Length);
      break;
    case sqlAutoInc:
      PutLong(Record, TKdbFieldSpec::LengthOffset, Precision);
      if (Text.empty()) {
        extra = "$1";
      } else {
        // Turns the column references of the display text into calculation form: "[Name]-[Nr]"
        // becomes "${Name}-${Nr}". Each "[" adds a character, and the length check below sees the
        // longer text.
        for (char c : Text) extra += c == '[' ? std::string("${") : c == ']' ? std::string("}") : std::string(1, c);
      }
      break;
    case sqlLink:
    case sqlRelation:
    case sqlEnum:
      extra = Text;
      break;
    // These types write no size and rely on the record being zero there already.
    default:
      break;
  }
  PutFieldText(Record, TKdbFieldSpec::ExtraTextOffset, TKdbFieldSpec::TextField, extra, KdbErrorTextTooLong, "");
  Record.Bytes[TKdbFieldSpec::FlagsOffset] = Nullable == 1 ? 0x20 : 0;
  if (Default) {
    // Tables above level 4 read a calculation as SQL unless it starts
    // with "@".
    const std::string text = std::string(Level >= 5 ? "@" : "").append(WideToAnsi(Default->GetKplText()));
    // The "@" counts towards the limit, so from level 5 on the default itself may be one character
    // shorter.
    PutFieldText(Record, TKdbFieldSpec::CalcTextOffset, TKdbFieldSpec::TextField, text, KdbErrorTextTooLong, "");
  }
}

TKdbSqlTableDefinitionCommand::~TKdbSqlTableDefinitionCommand() = default;

TKdbSqlCreateTableCommand::TKdbSqlCreateTableCommand(TKdbLocalSession* Session_)
    : TKdbSqlTableDefinitionCommand(Session_) {
  // These values stand unless the statement sets others. At level 4 defaults are written without
  // the "@".
  Level = 4;
  Encryption = 0;
  Capacity = 1000000;
}

void TKdbSqlCreateTableCommand::GetColumnSpec(int32_t Column, TKdbFieldSpec& Record) const {
  // Column must lie in 1 to GetColumnCount(); it is not checked here.
  Columns[size_t(Column - 1)]->ToFieldSpec(Level, Record);
}

TKdbSqlAlterTableCommand::TKdbSqlAlterTableCommand(TKdbLocalSession* Session_)
    : TKdbSqlTableDefinitionCommand(Session_) {
  // With no LEVEL clause the level stays 0, so column records are written with the level the
  // caller passes in.
  Level = 0;
  Encryption = 1;
}

void TKdbSqlAlterTableCommand::GetColumnSpec(int32_t Index, int16_t Level_, TKdbFieldSpec& Record) const {
  // The entry must hold a definition. The entry of a DROP is null and has to be passed over by the
  // caller.
  ColumnChanges[size_t(Index)]->ToFieldSpec(Level_, Record);
}

std::string TKdbSqlAlterTableCommand::GetChangeName(int32_t Index) const {
  const auto& change = ColumnChanges[size_t(Index)];
  // Gives the new name for a RENAME and an empty one for a DROP, which has no definition.
  return change ? change->Name : std::string();
}

std::string TKdbSqlCreateIndexCommand::GetIndexText() const {
  std::string text;
  for (int32_t i = 0; i < Columns.GetCount(); ++i) {
    const TKdbSqlSortSpecification* column = Columns.GetItem(i);
    // The sign stands outside the braces: a descending a followed by an ascending b gives
    // "-{a},{b}".
    text += std::string(i ? "," : "") + (column->Ascending ? "" : "-") + "{" + column->Column + "}";
  }
  return text;
}
