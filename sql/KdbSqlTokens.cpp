// The SQL vocabulary tables.
#include "sql/KdbSqlTokens.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "foundation/Collation.h"
#include "platform/classlib/CodePages.h"

// Turns SQL words into token, data type and function codes, and turns codes back into text for
// messages. A looked-up word is first folded to ASCII upper case and hashed by TUpperWord, then
// probed in a TSqlNameIndex that yields a row number of the constant table, from which the wrapper
// reads the code. Each index is built on first use and not changed afterwards. Searches by code,
// and the encryption names, scan their small tables from the top, so row order decides which of
// several matching rows answers. The assertion pins selected token positions, so an insertion that
// shifts one of them stops the build.
static_assert(stAsterisk == 8 && stComma == 17 && stDataType == 24 && stSlash == 31 && stEndOfStatement == 37 &&
              stExclamation == 43 && stGreater == 52 && stIdentifier == 55 && stLeftParen == 67 && stMinus == 72 &&
              stNotEqual == 77 && stNumber == 79 && stParameter == 84 && stPlus == 87 && stName == 91 &&
              stRightParen == 95 && stString == 101 && stWhere == 113 && stWhere + 1 == SqlTokenCount);

// Alphabetical, except that DIV precedes DISTINCT and ENCRYPTION precedes ELSE.
const TSqlKeyword SqlKeywordTable[SqlKeywordCount] = {
    {"ACTION", stAction}, {"ADD", stAdd}, {"ALL", stAll}, {"ALTER", stAlter}, {"AND", stAnd},
    {"ANY", stAny}, {"AS", stAs}, {"ASC", stAsc}, {"ASCENDING", stAsc}, {"AT", stAt},
    {"BETWEEN", stBetween}, {"BOTH", stBoth}, {"BY", stBy}, {"CASCADE", stCascade}, {"CASE", stCase},
    {"CHECK", stCheck}, {"COLUMN", stColumn}, {"CONSTRAINT", stConstraint}, {"CONTAINS", stContains},
    {"CONTAINING", stContaining}, {"CORRESPONDING", stCorresponding}, {"CREATE", stCreate}, {"DAT", stDat},
    {"DEFAULT", stDefault}, {"DELETE", stDelete}, {"DESC", stDesc}, {"DESCENDING", stDesc},
    {"DICTIONARY", stDictionary}, {"DIV", stDiv}, {"DISTINCT", stDistinct}, {"DROP", stDrop},
    {"ENCRYPTION", stEncryption}, {"ELSE", stElse}, {"END", stEnd}, {"ESCAPE", stEscape}, {"EXCEPT", stExcept},
    {"EXISTS", stExists}, {"FALSE", stFalse}, {"FOR", stFor}, {"FOREIGN", stForeign}, {"FROM", stFrom},
    {"FULL", stFull}, {"FULLTEXTINDEX", stFulltextIndex}, {"GROUP", stGroup}, {"HAS", stHas},
    {"HAVING", stHaving}, {"IN", stIn}, {"INDEX", stIndex}, {"INNER", stInner}, {"INSERT", stInsert},
    {"INTERSECT", stIntersect}, {"INTO", stInto}, {"IS", stIs}, {"JOIN", stJoin}, {"KEY", stKey},
    {"LANGUAGE", stLanguage}, {"LEADING", stLeading}, {"LEFT", stLeft}, {"LEVEL", stLevel}, {"LIKE", stLike},
    {"MOD", stMod}, {"MODIFY", stModify}, {"NO", stNo}, {"NOT", stNot}, {"NULL", stNull},
    {"NUMERIC", stNull}, {"ON", stOn}, {"OR", stOr}, {"ORDER", stOrder}, {"OUTER", stOuter},
    {"PASSWORD", stPassword}, {"PRECISION", stPrecision}, {"PRIMARY", stPrimary}, {"RASTER", stRaster},
    {"REFERENCES", stReferences}, {"RENAME", stRename}, {"RIGHT", stRight}, {"SELECT", stSelect},
    {"SET", stSet}, {"SOME", stSome}, {"STEP", stStep}, {"TABLE", stTable}, {"THEN", stThen}, {"TO", stTo},
    {"TOP", stTop}, {"TRAILING", stTrailing}, {"TRUE", stTrue}, {"UNION", stUnion}, {"UNIQUE", stUnique},
    {"UPDATE", stUpdate}, {"VALUES", stValues}, {"WHEN", stWhen}, {"WHERE", stWhere}};

namespace {

struct TSqlTokenText {
  TSqlToken Token;
  const char* Text;
};

// Kinds of token that have no fixed spelling; the angle brackets set them apart from literal SQL
// text in a message.
const TSqlTokenText SqlTokenNameTable[] = {
    {stDataType, "<data type>"}, {stEndOfStatement, "<end of statement>"}, {stIdentifier, "<identifier>"},
    {stName, "<name of table, index, column etc.>"}, {stString, "<string>"}, {stNumber, "<number>"}};

const TSqlTokenText SqlOperatorTable[] = {
    {stLeftParen, "("}, {stRightParen, ")"}, {stComma, ","}, {stSemicolon, ";"}, {stAsterisk, "*"},
    {stDot, "."}, {stEqual, "="}, {stNotEqual, "!="}, {stPlus, "+"}, {stMinus, "-"}, {stSlash, "/"},
    {stExclamation, "!"}, {stGreater, ">"}, {stGreaterEqual, ">="}, {stLess, "<"}, {stLessEqual, "<="},
    {stBar, "|"}, {stParameter, ":"}};

// Indexed directly by SQL type code, so the entries must stay in code order. Entry 0 belongs to no
// type and holds 255. Several codes may share a column type: sqlChar (5) and sqlVarChar (6) both
// give 1, sqlWChar (14) and sqlVarWChar (15) both give 18.
const uint8_t SqlTypeToColumnTypeTable[SqlTypeCodeCount] = {255, 16, 2, 4, 3, 1, 1, 13, 6, 17, 5,
                                                            9,   7,  11, 18, 18, 19, 20, 10, 12, 8, 21};

struct TSqlEncryption {
  const char* Name;
  int32_t Method;
};
// Different names may share a method: Classic and Fast both give 3, AES and Rijndael both give 6.
const TSqlEncryption SqlEncryptionTable[] = {{"Default", 0}, {"None", 1},     {"Protection", 2}, {"Classic", 3},
                                             {"Fast", 3},    {"Blowfish", 5}, {"AES", 6},        {"Rijndael", 6}};

// Independent of the locale; bytes outside a to z, including those above 0x7F, pass through
// unchanged.
char AsciiUpper(char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; }

// Longer than every name of the tables below; a longer word is no name.
constexpr size_t SqlNameMax = 32;

// FNV-1a, one letter at a time.
constexpr uint32_t SqlNameHashStart = 2166136261u;
// The cast to uint8_t keeps a byte above 0x7F from being sign-extended where char is signed, which
// would alter the upper hash bits. The multiplication wraps modulo 2^32 by design.
constexpr uint32_t SqlNameHashStep(uint32_t Hash, char C) { return (Hash ^ uint8_t(C)) * 16777619u; }

// A word in ASCII upper case, in a buffer of its own, and its hash; empty
// when it is too long to be a name.  Wide words are taken as their
// single-byte text.
class TUpperWord {
public:
  // A word of exactly 32 characters still fits. A longer one returns before FSize is set, so
  // Text() is empty and Find reports a miss.
  explicit TUpperWord(std::string_view Word) {
    if (Word.size() > SqlNameMax) return;
    for (size_t i = 0; i < Word.size(); ++i) Put(i, AsciiUpper(Word[i]));
    FSize = Word.size();
  }
  explicit TUpperWord(std::u16string_view Word) {
    if (Word.size() > SqlNameMax) return;
    for (size_t i = 0; i < Word.size(); ++i) {
      const char16_t c = Word[i];
      // Units below 0x80 skip the code page conversion. A converted unit is folded afterwards,
      // since its single-byte form is what gets compared with the table names.
      Put(i, c >= u'a' && c <= u'z' ? char(c - u'a' + u'A') : c < 0x80 ? char(c) : AsciiUpper(char(WideCharToAnsi(c))));
    }
    FSize = Word.size();
  }
  // The view points into this object's buffer and is valid only while the object lives.
  std::string_view Text() const { return {FText, FSize}; }
  size_t Hash() const { return FHash; }

private:
  // Must be called for rising positions without gaps, because the hash depends on the order of the
  // letters.
  void Put(size_t At, char C) {
    FText[At] = C;
    FHash = SqlNameHashStep(FHash, C);
  }

  char FText[SqlNameMax];
  // Set only after the whole word is stored; FText is not initialised, so bytes beyond this length
  // must not be read.
  size_t FSize = 0;
  uint32_t FHash = SqlNameHashStart;
};

// The rows of a name table by their names in upper case: an open-addressed
// hash table built once, so that a lookup neither scans the table nor
// allocates, and hashes a word with a few operations per letter.  Equal
// names keep their table order, so the first row wins.
class TSqlNameIndex {
public:
  // Name is called with a row and returns its text. The names are copied in upper case, so the
  // source table may be written in any case.
  template <typename Row, typename NameOf>
  TSqlNameIndex(const Row* Rows, int32_t Count, NameOf Name) {
    FEntries.reserve(size_t(Count));
    for (int32_t row = 0; row < Count; ++row) {
      std::string upper(Name(Rows[row]));
      for (char& c : upper) c = AsciiUpper(c);
      // Such a row could never be found: Find treats an empty text as a miss, and TUpperWord
      // empties a word that is too long.
      if (upper.empty() || upper.size() > SqlNameMax) throw std::logic_error("SQL name table: " + upper);
      FEntries.push_back({std::move(upper), row});
    }
    // The slot count stays a power of two so that a mask can replace the modulo, and at least four
    // times the entries, so free slots always remain to end a probe. 93 keywords need 372 slots
    // and get 512; 24 data types get 128.
    size_t slots = 16;
    while (slots < FEntries.size() * 4) slots *= 2;
    FSlots.assign(slots, -1);
    for (size_t entry = 0; entry < FEntries.size(); ++entry) {
      const std::string_view name = FEntries[entry].Name;
      size_t slot = HashOf(name) & (slots - 1);
      bool known = false;
      // Walks to the first free slot of the chain and notes on the way whether an equal name is
      // already there. A later duplicate gets no slot, which leaves the earlier row as the answer.
      for (; FSlots[slot] >= 0; slot = (slot + 1) & (slots - 1))
        known = known || FEntries[size_t(FSlots[slot])].Name == name;
      if (!known) FSlots[slot] = int32_t(entry);
    }
  }
  TSqlNameIndex(const TSqlNameIndex&) = delete;
  TSqlNameIndex& operator=(const TSqlNameIndex&) = delete;
  // The table row of Word; -1 when no row has that name.
  int32_t Find(const TUpperWord& Word) const {
    const std::string_view text = Word.Text();
    if (text.empty()) return -1;
    const size_t mask = FSlots.size() - 1;
    // Follows the same linear probing as the constructor, wrapping at the end of the table. A free
    // slot proves the name absent, since insertion would have used it. Full names are compared
    // because different names can meet in one chain.
    for (size_t slot = Word.Hash() & mask; FSlots[slot] >= 0; slot = (slot + 1) & mask) {
      const TEntry& entry = FEntries[size_t(FSlots[slot])];
      if (entry.Name == text) return entry.Row;
    }
    return -1;
  }

private:
  struct TEntry {
    std::string Name;
    int32_t Row;
  };
  // The hash TUpperWord gives.
  static size_t HashOf(std::string_view Text) {
    uint32_t hash = SqlNameHashStart;
    for (const char c : Text) hash = SqlNameHashStep(hash, c);
    return hash;
  }
  std::vector<TEntry> FEntries;
  // Entry numbers by hash, -1 for a free slot; the first of equal names.
  std::vector<int32_t> FSlots;
};

}  // namespace

// DECIMAL, DOUBLE, FLOAT and REAL share one code; DECIMAL comes first and is therefore the name
// SqlDataTypeName returns for it.
const TSqlDataType SqlDataTypeTable[SqlDataTypeCount] = {
    {"AUTOINC", sqlAutoInc},       {"BIGINT", sqlBigInt},         {"BOOLEAN", sqlBoolean},
    {"BYTE", sqlByte},             {"CHAR", sqlChar},             {"DATE", sqlDate},
    {"DECIMAL", sqlDecimal},       {"DOUBLE", sqlDecimal},        {"ENUM", sqlEnum},
    {"FLOAT", sqlDecimal},         {"GUID", sqlGuid},             {"INTEGER", sqlInteger},
    {"LINK", sqlLink},             {"LONGVARBINARY", sqlLongVarBinary}, {"LONGVARCHAR", sqlLongVarChar},
    {"LONGVARWCHAR", sqlLongVarWChar}, {"REAL", sqlDecimal},      {"RELATION", sqlRelation},
    {"SMALLINT", sqlSmallInt},     {"TIME", sqlTime},             {"TIMESTAMP", sqlTimeStamp},
    {"VARCHAR", sqlVarChar},       {"VARWCHAR", sqlVarWChar},     {"WCHAR", sqlWChar}};

// FindSqlFunction hands out positions in this table, so inserting or moving a row changes them.
const TSqlFunctionEntry SqlFunctionTable[SqlFunctionCount] = {
    {"ARCTAN", 40, 1},  {"AVG", 7, 1},           {"CAST", 36, 1},         {"CEILING", 9, 1},
    {"CHAR_LENGTH", 47, 1}, {"COS", 39, 1},      {"COUNT", 10, 1},        {"CURRENT_DATE", 48, 0},
    {"CURRENT_TIME", 49, 0}, {"CURRENT_TIMESTAMP", 50, 0}, {"EXP", 41, 1}, {"EXTRACT", 14, 1},
    {"FIRST", 5, 1},    {"FLOOR", 25, 1},        {"FRAC", 42, 1},         {"FULLTEXTRANK", 26, 2},
    {"INT", 43, 1},     {"LAST", 6, 1},          {"LEN", 37, 1},          {"LOG", 27, 1},
    {"LOWER", 13, 1},   {"MAKEDATEX", 28, 3},    {"MAKEDATETIMEX", 29, 7}, {"MAKETIMEX", 30, 4},
    {"MAX", 1, 1},      {"MIN", 2, 1},           {"MAXN", 3, 2},          {"MINN", 4, 2},
    {"PICK", 11, 2},    {"SIN", 38, 1},          {"SQRT", 44, 1},         {"SUM", 8, 1},
    {"SUBSTRING", 31, 0}, {"TRIM", 32, 1},       {"UPPER", 12, 1}};

namespace {

// The local static is built on the first call, and C++ makes that initialisation thread-safe. A
// bad table row therefore throws from the first lookup, not at program start.
const TSqlNameIndex& KeywordIndex() {
  static const TSqlNameIndex index(SqlKeywordTable, SqlKeywordCount, [](const TSqlKeyword& K) { return K.Text; });
  return index;
}

const TSqlNameIndex& DataTypeIndex() {
  static const TSqlNameIndex index(SqlDataTypeTable, SqlDataTypeCount, [](const TSqlDataType& T) { return T.Name; });
  return index;
}

const TSqlNameIndex& FunctionIndex() {
  static const TSqlNameIndex index(SqlFunctionTable, SqlFunctionCount,
                                   [](const TSqlFunctionEntry& F) { return F.Name; });
  return index;
}

// Token is left untouched when the word is no keyword.
bool FindKeyword(const TUpperWord& Word, TSqlToken& Token) {
  const int32_t row = KeywordIndex().Find(Word);
  if (row < 0) return false;
  Token = SqlKeywordTable[row].Token;
  return true;
}

// 0 can stand for a miss because the type codes start at 1.
uint8_t FindDataType(const TUpperWord& Word) {
  const int32_t row = DataTypeIndex().Find(Word);
  return row < 0 ? 0 : SqlDataTypeTable[row].SqlType;
}

int16_t FindFunction(const TUpperWord& Word) {
  const int32_t row = FunctionIndex().Find(Word);
  return row < 0 ? 0 : SqlFunctionTable[row].Code;
}

}  // namespace

bool LookupSqlKeyword(std::string_view Word, TSqlToken& Token) { return FindKeyword(TUpperWord(Word), Token); }

bool LookupSqlKeyword(std::u16string_view Word, TSqlToken& Token) { return FindKeyword(TUpperWord(Word), Token); }

// Keywords are searched first, and the first row with the code wins: stAsc gives "ASC", not
// "ASCENDING". A value found in none of the three tables gives an empty string.
std::string SqlTokenName(int32_t Token) {
  for (const TSqlKeyword& k : SqlKeywordTable)
    if (k.Token == Token) return k.Text;
  for (const TSqlTokenText& t : SqlTokenNameTable)
    if (t.Token == Token) return t.Text;
  for (const TSqlTokenText& t : SqlOperatorTable)
    if (t.Token == Token) return t.Text;
  return {};
}

uint8_t LookupSqlDataType(std::string_view Name) { return FindDataType(TUpperWord(Name)); }

uint8_t LookupSqlDataType(std::u16string_view Name) { return FindDataType(TUpperWord(Name)); }

std::string SqlDataTypeName(int32_t SqlType) {
  for (const TSqlDataType& t : SqlDataTypeTable)
    if (t.SqlType == SqlType) return t.Name;
  return {};
}

// Both bounds are checked before indexing, so a negative code also gives 255.
uint8_t SqlTypeToColumnType(int32_t SqlType) {
  return SqlType >= 0 && SqlType < SqlTypeCodeCount ? SqlTypeToColumnTypeTable[SqlType] : 255;
}

// Compares through the collation instead of the ASCII folding used by the other lookups. A miss is
// -1 because 0 is the method of "Default".
int32_t LookupSqlEncryption(std::string_view Name) {
  for (const TSqlEncryption& e : SqlEncryptionTable)
    if (CollateCompareStr(Name, e.Name) == 0) return e.Method;
  return -1;
}

int16_t LookupSqlFunction(std::string_view Name) { return FindFunction(TUpperWord(Name)); }

int16_t LookupSqlFunction(std::u16string_view Name) { return FindFunction(TUpperWord(Name)); }

// The reverse of LookupSqlFunction, but it yields a row, not a code: 40 gives 0, the row of
// ARCTAN, which is why a miss has to be -1.
int32_t FindSqlFunction(int16_t Code) {
  for (int32_t i = 0; i < SqlFunctionCount; ++i)
    if (SqlFunctionTable[i].Code == Code) return i;
  return -1;
}
