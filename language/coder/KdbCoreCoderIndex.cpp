// Index definitions from text: a list of fields (each optionally "-" for
// descending, with a ":" key width) or one expression in parentheses,
// compiled and turned into the parsed entries and the built definitions
// that the table and index layers store.
#include <algorithm>
#include <memory>

#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbRelation.h"

namespace {

// The parsed entries are a flat byte array of 8-byte slots. A field list fills them from slot 0
// and ends at the first slot whose table byte is 0.
constexpr int32_t ParsedEntrySize = 8;
constexpr int32_t ParsedEntries = 256;
// An expression uses slot 0 for its type and width, leaves slot 1 zero and puts its text at byte 2
// * 8 = 16: one length byte, then the characters.
constexpr int32_t ParsedTextOffset = 16;

struct TParsedEntry {
  uint8_t Table = 0;
  uint16_t Column = 0;
  int16_t Width = 0;
  uint8_t Type = 0;
};

// Words go low byte first, and bytes 1 and 7 stay zero. Table 1, column 2 with the descending
// flag, width 21 and type 1 give 01 00 02 80 15 00 01 00.
void PutEntry(TKdbParsedIndexDef& Entries, int32_t Index, const TParsedEntry& Entry) {
  uint8_t* p = Entries.data() + Index * ParsedEntrySize;
  p[0] = Entry.Table;
  p[1] = 0;
  p[2] = uint8_t(Entry.Column & 0xFF);
  p[3] = uint8_t(Entry.Column >> 8);
  p[4] = uint8_t(uint16_t(Entry.Width) & 0xFF);
  p[5] = uint8_t(uint16_t(Entry.Width) >> 8);
  p[6] = Entry.Type;
  p[7] = 0;
}

TParsedEntry GetEntry(const TKdbParsedIndexDef& Entries, int32_t Index) {
  const uint8_t* p = Entries.data() + Index * ParsedEntrySize;
  return {p[0], uint16_t(p[2] | (p[3] << 8)), int16_t(p[4] | (p[5] << 8)), p[6]};
}

// A built entry: column word, width, type.
void PutPart(uint8_t* Part, uint16_t Column, int16_t Width, uint8_t Type) {
  // A built entry drops the table number, because the definition belongs to one table. Layout
  // changes here must keep to KdbKeyPartSize, by which BuildDefinition steps.
  Part[0] = uint8_t(Column & 0xFF);
  Part[1] = uint8_t(Column >> 8);
  Part[2] = uint8_t(uint16_t(Width) & 0xFF);
  Part[3] = uint8_t(uint16_t(Width) >> 8);
  Part[4] = Type;
}

// Columns of these types are refused as key fields by ParseIndexDefinition.
bool IsStoredInRecord(int16_t ColumnType) {
  return ColumnType != ctMemo && ColumnType != ctBlob && ColumnType != ctRelation && ColumnType != ctWideMemo;
}

// The key width of an expression value of a language type; 0 for a type
// that makes no key.
int16_t ExpressionWidth(uint16_t Type, int32_t Directive) {
  switch (Type) {
    case KdbVtInteger:
    case KdbVtReal:
    case KdbVtTime:
    case KdbVtDate:
    case KdbVtDateTime:
      return 8;
    case KdbVtString:
      // A string needs a bound for its key, so 256 stands in when no width directive is given.
      return int16_t(Directive > 0 ? Directive : 256);
    default:
      // Other types have no width of their own: the directive decides, and without one the result
      // is 0.
      return int16_t(Directive);
  }
}

// The position of the parenthesis that closes the one at Open; npos when
// none does.
size_t MatchingClose(const std::u16string& Text, size_t Open) {
  // Parentheses inside quotes are not counted, so in (A + ")") the match is the last character,
  // index 8, and not the quoted one at index 6.
  int32_t depth = 0;
  char16_t quote = 0;
  for (size_t i = Open; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')' && --depth == 0) {
      return i;
    }
  }
  return std::u16string::npos;
}

}  // namespace

TKdbResult TKdbCoreCoder::ParseIndexDefinition(const std::u16string& Text, int16_t TableNo,
                                               TKdbParsedIndexDef& Entries, const TKdbByteSet& OpenTables) {
  // The zero fill is also the end mark: BuildDefinition reads entries until it meets table 0.
  Entries.fill(0);
  const std::string argument = WideToAnsi(Text.substr(0, 255));
  // Errors are recorded as the positive message number and returned as its negative, so callers
  // test for a result below 0.
  auto fail = [&](int32_t Message, const std::string& Argument) -> TKdbResult {
    FServices.SetError(Message, Argument);
    return -Message;
  };
  if (Text.empty()) return fail(KdbErrorIncomplete, "");
  TKdbRelation* relation = Relation(TableNo);
  IKdbCompileTimeServices* solver = FCompileTime;
  auto compile = [&](const std::u16string& Source, TKdbCode& Code) -> TKdbResult {
    const bool includeSets = FIncludeDefSets;
    // With this flag on, EmitVariableRef would add the tables behind a formula to the table set.
    // It is switched off for this compilation only, and the former value is put back whether or
    // not it succeeds.
    FIncludeDefSets = false;
    TKdbByteSet tables{};
    int32_t pos = 1;
    const TKdbResult compiled = Compile(0, TableNo, pos, Source, tables, Code, OpenTables);
    FIncludeDefSets = includeSets;
    return compiled;
  };
  // Pos counts from 1 and is checked against the code's length before the byte is read. The result
  // is 0 when no directive stands there or no compile-time services exist.
  auto directive = [&](int32_t& Pos, const TKdbCode& Code) -> int32_t {
    if (!solver || Pos > int32_t(Code.size()) || uint8_t(Code[Pos - 1]) != ocPrintWidth) return 0;
    return solver->ReadCodeDirective(Pos, Code);
  };

  if (Text[0] == u'(') {
    const size_t close = MatchingClose(Text, 0);
    std::u16string expression = Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : std::u16string();
    // Both "()" and a lone "(" leave nothing between the parentheses and are refused here, which
    // also makes the look at expression[0] below possible.
    if (expression.empty()) return fail(KdbErrorFaultyIndexDef, argument);
    // Above table level 4 an expression must start with "@". The sign is removed only from the
    // text to compile; the stored text is cut from Text and keeps it, so "(@Nr * 2)" compiles "Nr
    // * 2" and stores "@Nr * 2".
    if (relation && relation->GetTableLevel() > 4) {
      if (expression[0] != u'@') return fail(KdbErrorExpected, "@");
      expression.erase(0, 1);
    }
    TKdbCode code;
    if (const TKdbResult compiled = compile(expression, code); compiled < 0) return compiled;
    if (!solver) return fail(KdbErrorNotSupported, argument);
    TKdbVariant value;
    // The expression is evaluated once just to learn the type of its value, from which the key
    // width and column type follow.
    if (const TKdbResult evaluated = solver->EvaluateIndexExpression(TableNo, code, value); evaluated < 0)
      return evaluated;
    std::u16string stored = close == std::u16string::npos ? Text.substr(1) : Text.substr(1, close - 1);
    // The length is stored in a single byte, so 255 characters is the longest text.
    if (stored.size() >= 256) return fail(KdbErrorExpressionTooLong, argument);
    int32_t width = 0;
    // A width directive is looked for in the last three bytes. For 10 bytes of code, at is 8,
    // which is index 7 when counted from 0.
    if (code.size() >= 3 && uint8_t(code.back()) != ocClose) {
      int32_t at = int32_t(code.size()) - 2;
      width = directive(at, code);
    }
    const uint16_t type = uint16_t(value.VType);
    // Table 0 together with KdbIndexExpression is how BuildDefinition tells an expression from a
    // field list.
    PutEntry(Entries, 0, {0, KdbIndexExpression, ExpressionWidth(type, width), uint8_t(EasyTypeToColumnType(type))});
    const std::string ansi = WideToAnsi(stored);
    Entries[ParsedTextOffset] = uint8_t(ansi.size());
    std::copy(ansi.begin(), ansi.end(), Entries.begin() + ParsedTextOffset + 1);
    return 0;
  }

  TKdbCode code;
  if (const TKdbResult compiled = compile(Text, code); compiled < 0) return compiled;
  // Code positions count from 1, hence the "- 1" at each access.
  int32_t pos = 1;
  int32_t count = 0;
  while (pos <= int32_t(code.size())) {
    if (count >= ParsedEntries) return fail(KdbErrorTooManyKeyFields, "");
    uint16_t flags = 0;
    if (uint8_t(code[pos - 1]) == ocMinus) {
      flags = KdbIndexDescending;
      ++pos;
    } else if (uint8_t(code[pos - 1]) == ocPlus) {
      ++pos;
    }
    // A sign at the very end of the code gives item 0, which falls through to the refusal below
    // instead of reading past the end.
    const uint8_t item = pos <= int32_t(code.size()) ? uint8_t(code[pos - 1]) : 0;
    TParsedEntry entry;
    if (item == ocVariable) {
      ++pos;
      uint16_t number = 0;
      if (ReadCodeWord(code, pos, number) != 0) return fail(KdbErrorFaultyIndexDef, argument);
      TKdbVariables* variables = Variables();
      const uint16_t type = variables ? variables->GetVariableType(number) : 0;
      const int32_t width = directive(pos, code);
      entry.Table = uint8_t(TableNo);
      // The mask confines the variable number to its own bits, so it cannot disturb the variable
      // and descending flags that share the word.
      entry.Column = uint16_t((number & KdbIndexNumberMask) | KdbIndexVariable | flags);
      entry.Type = uint8_t(EasyTypeToColumnType(type));
      // Floats take 8 bytes whatever the directive says, and strings without a directive take 255.
      // Other types use the directive's width, which is 0 when there is none.
      entry.Width = int16_t(entry.Type == ctFloat ? 8 : (type == KdbVtString && width == 0 ? 255 : width));
    } else if (item == ocField) {
      uint8_t table = 0;
      uint16_t column = 0;
      if (ReadCodeFieldRef(code, pos, table, column) != 0) return fail(KdbErrorFaultyIndexDef, argument);
      TKdbRelation* owner = Relation(table);
      // The column number is checked before the relation is asked about it.
      if (!owner || column < 1 || column > owner->GetColumnCount()) return fail(KdbErrorFaultyIndexDef, argument);
      const int16_t type = owner->GetColumnType(column);
      if (!IsStoredInRecord(type)) return fail(KdbErrorWrongColumnType, owner->GetColumnName(column));
      const int32_t width = directive(pos, code);
      const int16_t size = owner->GetColumnSize(column);
      entry.Table = table;
      entry.Column = uint16_t(column | flags);
      entry.Type = uint8_t(type);
      // The smaller of column size and directive wins, and a width of 0 or 1 counts as no
      // directive. With a size of 11 and a width of 21 the entry gets 11. Columns that are not
      // strings ignore the directive.
      if (type == ctString || type == ctWideString)
        entry.Width = int16_t(size < width || width <= 1 ? size : width);
      else
        entry.Width = size;
    } else {
      return fail(KdbErrorFaultyIndexDef, argument);
    }
    PutEntry(Entries, count++, entry);
    if (pos <= int32_t(code.size())) {
      // Only a comma may follow an entry. This is what turns away "Nr + 1": after the field Nr
      // comes a plus.
      if (uint8_t(code[pos - 1]) != ocComma) return fail(KdbErrorFaultyIndexDef, argument);
      ++pos;
    }
  }
  return 0;
}

// Parses Text for TableNo alone and writes up to MaxParts built entries
// (ExpressionBytes: the room for the expression text from entry 2 on).
static TKdbResult BuildDefinition(TKdbCoreCoder& Coder, TKdbServices& Services, TKdbRelation* Relation,
                                  const std::u16string& Text, int16_t TableNo, uint8_t* Parts, int32_t MaxParts,
                                  bool OldLayout) {
  std::fill(Parts, Parts + MaxParts * KdbKeyPartSize, uint8_t(0));
  TKdbByteSet only{};
  ByteSetInclude(only, TableNo);
  TKdbParsedIndexDef entries{};
  if (const TKdbResult parsed = Coder.ParseIndexDefinition(Text, TableNo, entries, only); parsed < 0) return parsed;
  const std::string argument = WideToAnsi(Text.substr(0, 255));
  // Without a relation the limits of level 5 apply.
  const int16_t level = Relation ? Relation->GetTableLevel() : 5;
  const TParsedEntry first = GetEntry(entries, 0);
  if (first.Table == 0 && first.Column == KdbIndexExpression) {
    const uint8_t length = entries[ParsedTextOffset];
    const int32_t room = (MaxParts - 2) * KdbKeyPartSize;
    // The text starts after two entries and needs one byte for its length, so the old layout
    // allows at most room - 1 characters, or fewer if the table level says so.
    const int32_t limit = OldLayout ? std::min(MaxIndexExprLengthOfLevel(level), room - 1) : 255;
    if (length > limit) {
      Services.SetError(KdbErrorExpressionTooLong, argument);
      return -KdbErrorExpressionTooLong;
    }
    PutPart(Parts, first.Column, first.Width, first.Type);
    uint8_t* text = Parts + 2 * KdbKeyPartSize;
    // The old layout copies just the length byte and the text. The other copies a block of up to
    // 256 bytes, whose tail is zero because the parsed entries were cleared first.
    const int32_t bytes = OldLayout ? length + 1 : std::min(256, room);
    std::copy_n(entries.begin() + ParsedTextOffset, bytes, text);
    return 0;
  }
  int32_t sum = 0;
  for (int32_t i = 0; i < ParsedEntries; ++i) {
    const TParsedEntry entry = GetEntry(entries, i);
    if (entry.Table == 0) break;
    if (i >= MaxParts) {
      Services.SetError(KdbErrorTooManyKeyFields, "");
      // The entries already written are wiped, so a refused definition does not leave a partial
      // one behind.
      std::fill(Parts, Parts + MaxParts * KdbKeyPartSize, uint8_t(0));
      return -KdbErrorTooManyKeyFields;
    }
    PutPart(Parts + i * KdbKeyPartSize, entry.Column, entry.Width, entry.Type);
    sum += entry.Width;
  }
  // The sum covers field lists only, since an expression has returned above.
  if (sum > MaxKeySizeOfLevel(level)) {
    Services.SetError(KdbErrorKeyTooLong, argument);
    std::fill(Parts, Parts + MaxParts * KdbKeyPartSize, uint8_t(0));
    return -KdbErrorKeyTooLong;
  }
  return 0;
}

// Same path as BuildOldIndexDefinition, but with KdbLongKeyParts entries and the 255-character
// limit for expression text.
TKdbResult TKdbCoreCoder::BuildIndexDefinition(const std::u16string& Text, int16_t TableNo,
                                               TKdbKeyPartArray& Definition) {
  return BuildDefinition(*this, FServices, Relation(TableNo), Text, TableNo, Definition.data(), KdbLongKeyParts,
                         false);
}

TKdbResult TKdbCoreCoder::BuildOldIndexDefinition(const std::u16string& Text, int16_t TableNo,
                                                  TKdbKeyPartList& Definition) {
  return BuildDefinition(*this, FServices, Relation(TableNo), Text, TableNo, Definition.data(), KdbShortKeyParts,
                         true);
}
