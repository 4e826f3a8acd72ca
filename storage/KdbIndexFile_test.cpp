#include "storage/KdbIndexFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/EasyTypes.h"
#include "foundation/Precondition.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbKeyLayout.h"
#include "storage/tests/support/PageCacheFixture.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// Name (String of 20 characters, column 1), then No (LongInt, column 2)
// descending: 29-byte keys.
const TKdbIndexDef NameNoDef = IndexDefOf({{1, 21, ctString}, {0x8002, 4, ctLongInt}});

TKdbIndexDef Expression(const std::string& Text) {
  TKdbIndexDef def{};
  SetIndexDefExpression(def, Text, 21, ctString);
  return def;
}

// A definition of Count LongInt fields on columns 1, 2, ...
TKdbIndexDef LongInts(int32_t Count) {
  TKdbIndexDef def{};
  for (int32_t i = 0; i < Count; ++i) SetIndexDefField(def, i, uint16_t(i + 1), 4, ctLongInt);
  return def;
}

std::string HexText(const std::string& Text) {
  std::string hex;
  for (unsigned char c : Text) hex += ToHex(&c, 1) + " ";
  return hex;
}

std::string Utf16Hex(const std::string& Text) {
  std::string hex;
  for (unsigned char c : Text) hex += ToHex(&c, 1) + " 00 ";
  return hex;
}

std::string Zeros(size_t Count) {
  std::string hex;
  for (size_t i = 0; i < Count; ++i) hex += "00 ";
  return hex;
}

// Tree headers of empty trees, written from the tree's layout: page size,
// key length 29 (entry 31 or 33) or 260 (entry 262 or 264), depth 0, page
// count 0, half and maximum of the page.
const std::string Level3Tree4096 = "00 10 1D 00 1F 00 00 00 00 00 42 00 84 00 ";
const std::string Level3Tree512 = "00 02 1D 00 1F 00 00 00 00 00 08 00 10 00 ";
const std::string Level2Tree4096Expr = "00 10 04 01 06 01 00 00 00 00 07 00 0E 00 ";
const std::string Level3Tree1024Expr = "00 04 04 01 06 01 00 00 00 00 01 00 02 00 ";
const std::string Level4Tree4096 =
    "AF 37 E5 00 04 00 00 10 00 00 1D 00 21 00 00 00 00 00 00 00 3D 00 7A 00 00 00 00 00 00 00 ";
const std::string Level4Tree512 =
    "AF 37 E5 00 04 00 00 02 00 00 1D 00 21 00 00 00 00 00 00 00 07 00 0E 00 00 00 00 00 00 00 ";
const std::string Level4Tree1024Expr =
    "AF 37 E5 00 04 00 00 04 00 00 04 01 08 01 00 00 00 00 00 00 01 00 02 00 00 00 00 00 00 00 ";
const std::string Level5Tree4096Expr =
    "AF 37 E5 00 05 00 00 10 00 00 04 01 08 01 00 00 00 00 00 00 07 00 0E 00 00 00 00 00 00 00 ";

// Owner's areas.  Below level 4: 50 definition bytes, keys distinct, key
// count, key length.
const std::string NameNoEntries = "01 00 15 00 01  02 80 04 00 10 ";
const std::string UniqueMarker = "00 00 00 00 FF ";
const std::string OldUniqueNameNoArea = NameNoEntries + Zeros(35) + UniqueMarker + "01  00 00 00 00  1D 00";
std::string ByteHex(size_t Value) {
  const uint8_t byte = uint8_t(Value);
  return ToHex(&byte, 1) + " ";
}
std::string OldExpressionArea(const std::string& Text, bool Unique, const std::string& Tail) {
  return "FF FF 15 00 01  00 00 00 00 00 " + ByteHex(Text.size()) + HexText(Text) +
         Zeros(39 - Text.size() - (Unique ? 5 : 0)) + (Unique ? UniqueMarker : "") + Tail;
}
// From level 4: key count, keys distinct, expression and unique flags,
// field count, the entries or the expression, key length.
const std::string NewNameNoArea = "00 00 00 00  01  00  00  02 00 " + NameNoEntries + "1D 00";
std::string NewExpressionArea(const std::string& Text, const std::string& Head, bool Unique) {
  return Head + "01 " + ByteHex(Unique ? 1 : 0) + "01 00  01  15 00 " + ByteHex(Text.size()) + "00 " + Utf16Hex(Text) +
         "04 01";
}

class IndexFileTest : public PageCacheTest {
protected:
  TTestRelation& Relation(int16_t Level) {
    FRelations.push_back(std::make_unique<TTestRelation>(FServices, Level));
    TTestRelation& r = *FRelations.back();
    r.AddColumn(ctString, "Name", 0, 20);
    r.AddColumn(ctLongInt, "No");
    r.OpenForTest();
    return r;
  }

  // An index object on Name with the callbacks of the test; the order of
  // Relation when given.
  std::unique_ptr<TKdbIndexFile> Index(int16_t Level, const std::string& Name, TKdbRelation* R = nullptr) {
    auto index = std::make_unique<TKdbIndexFile>(Client(Name));
    index->SetTableLevel(Level);
    index->SetIndexName(Name);
    index->SetFileName(Utf8ToWide(Name));
    if (R) index->SetCompare(RelationKeyCompare(*R));
    index->OnBeginAccess = [this](bool Write) {
      Events.push_back(Write ? "W" : "R");
      return LockResult;
    };
    index->OnEndAccess = [this](bool Write) { Events.push_back(Write ? "end W" : "end R"); };
    index->OnReportError = [this](int32_t Code, const std::string& Name) {
      Events.push_back("report " + std::to_string(Code) + " " + Name);
    };
    return index;
  }

  // A new file Name of PageSize for Definition, flushed and closed.
  void Create(int16_t Level, const std::string& Name, const TKdbIndexDef& Definition, bool Unique,
              int32_t PageSize) {
    auto index = Index(Level, Name);
    ASSERT_EQ(index->SetDefinition(Definition), 0);
    if (Unique) {
      ASSERT_EQ(index->SetUnique(), 0);
    }
    ASSERT_EQ(index->CreateFile(PageSize), 0);
    ASSERT_EQ(index->Flush(), 0);
    ASSERT_EQ(index->Close(), 0);
  }

  // Writes a file of PageSize bytes that begins with HeaderHex.
  void WriteFile(const std::string& Name, const std::string& HeaderHex, size_t PageSize,
                 const std::vector<std::pair<size_t, std::string>>& Changes = {}) {
    TBytes bytes = Hex(HeaderHex);
    bytes.resize(PageSize, 0);
    for (const auto& [offset, hex] : Changes) Put(bytes, offset, Hex(hex));
    WriteWholeFile(Path(Name), bytes);
  }

  TKdbIndexKey Key(TTestRelation& R, const std::string& Name, int32_t No, int32_t RecNo) {
    R.SetString(R.RecordBuffer(), 1, Name, false);
    R.SetLongInt(R.RecordBuffer(), 2, No, false);
    TKdbIndexKey key;
    R.BuildKey(R.RecordBuffer(), NameNoDef, key, RecNo);
    return key;
  }

  std::vector<std::string> TakeEvents() { return std::exchange(Events, {}); }

  TKdbServices FServices{1};
  std::vector<std::unique_ptr<TTestRelation>> FRelations;
  std::vector<std::string> Events;
  TKdbResult LockResult = 0;
};

// ---------------------------------------------------------------------------
// Headers

// A new file's header, byte for byte, at each layout: a unique plain index
// below level 4 (marker in entry 10), a plain one from level 4, and
// expression indexes of both layouts.
TEST_F(IndexFileTest, NewFilesHaveTheHeaderOfTheirLevel) {
  struct Case {
    int16_t Level;
    TKdbIndexDef Definition;
    bool Unique;
    int32_t PageSize;
    std::string Header;
  };
  const Case cases[] = {
      {3, NameNoDef, true, 4096, Level3Tree4096 + OldUniqueNameNoArea},
      {4, NameNoDef, false, 4096, Level4Tree4096 + NewNameNoArea},
      {2, Expression("Upper(Name)"), false, 4096,
       Level2Tree4096Expr + OldExpressionArea("Upper(Name)", false, "01  00 00 00 00  04 01")},
      {5, Expression("Upper(Name)"), true, 4096,
       Level5Tree4096Expr + NewExpressionArea("Upper(Name)", "00 00 00 00  01  ", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.Level));
    const std::string name = "New" + std::to_string(c.Level) + ".ind";
    Create(c.Level, name, c.Definition, c.Unique, c.PageSize);
    const TBytes file = ReadWholeFile(Path(name));
    const TBytes expected = Hex(c.Header);
    EXPECT_EQ(HexAt(file, 0, expected.size()), ToHex(expected.data(), expected.size()));
    EXPECT_EQ(HexAt(file, expected.size(), 16), HexAt(TBytes(16, 0), 0, 16)) << "nothing after the area";

    auto index = Index(c.Level, name);
    ASSERT_EQ(index->Open(), 0);
    EXPECT_EQ(index->GetDefinition(), c.Definition);
    EXPECT_EQ(index->IsUnique(), c.Unique);
    EXPECT_EQ(index->GetUserAreaSize(), c.Level < 4 ? 57 : int32_t(expected.size()) - 30);
  }
}

// Hand-made files of each layout are read with their definition, flags,
// key count and keys-distinct flag.
TEST_F(IndexFileTest, HandMadeHeadersAreRead) {
  struct Case {
    int16_t Level;
    std::string Header;
    size_t PageSize;
    TKdbIndexDef Definition;
    bool Unique;
    int32_t KeyCount;
    bool Distinct;
  };
  const Case cases[] = {
      {1, Level3Tree512 + NameNoEntries + Zeros(35) + UniqueMarker + "00  07 00 00 00  1D 00", 512, NameNoDef, true,
       7, false},
      {3, Level3Tree512 + NameNoEntries + Zeros(40) + "01  2A 01 00 00  1D 00", 512, NameNoDef, false, 298, true},
      {4, Level4Tree512 + "05 00 00 00  00  00  01  02 00 " + NameNoEntries + "1D 00", 512, NameNoDef, true, 5,
       false},
      {4, Level4Tree1024Expr + NewExpressionArea("Upper(Name)", "00 01 00 00  01  ", true), 1024,
       Expression("Upper(Name)"), true, 256, true},
      {3, Level3Tree1024Expr + OldExpressionArea("Upper(Name)", true, "01  03 00 00 00  04 01"), 1024,
       Expression("Upper(Name)"), true, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.Level) + " " + (IsExpressionIndexDef(c.Definition) ? "expression" : ""));
    WriteFile("Old.ind", c.Header, c.PageSize);
    auto index = Index(c.Level, "Old.ind");
    EXPECT_EQ(index->GetFieldType(1), KdbNoFieldType) << "closed";
    EXPECT_EQ(index->GetFieldSize(1), -1) << "closed";
    ASSERT_EQ(index->Open(), 0);
    EXPECT_EQ(index->GetDefinition(), c.Definition);
    EXPECT_EQ(index->IsUnique(), c.Unique);
    EXPECT_EQ(index->GetKeyCount(), c.KeyCount);
    EXPECT_EQ(index->GetKeysDistinct(), c.Distinct);
    const bool expression = IsExpressionIndexDef(c.Definition);
    EXPECT_EQ(index->IsExpressionIndex(), expression);
    EXPECT_EQ(index->GetFieldCount(), expression ? 1 : 2);
    EXPECT_EQ(index->GetKeyLength(), expression ? 260 : 29);
    EXPECT_EQ(index->GetExpressionText(), expression ? u"Upper(Name)" : u"");
    EXPECT_EQ(index->GetFieldType(0), 157);
    EXPECT_EQ(index->GetFieldSize(257), -1);
    EXPECT_EQ(index->GetFieldType(1), ctString);
    EXPECT_EQ(index->GetFieldSize(1), 21);
    EXPECT_TRUE(index->IsAscendingField(1));
    EXPECT_EQ(index->IsAscendingField(2), expression) << "No is descending; an expression has no field 2";
    EXPECT_EQ(IndexDefColumn(*index, 2), expression ? 0 : 2);
    EXPECT_EQ(index->GetUserAreaSize(), c.Level < 4 ? 57 : expression ? 38 : 21);
    index->Close();
  }
}

// Every header value is checked against the others, the tree's key length
// and the page: a header that does not add up is defective (95, reported
// with the index name), never read past.
TEST_F(IndexFileTest, DamagedHeadersMakeTheIndexDefective) {
  const std::string oldPlain = Level3Tree512 + OldUniqueNameNoArea;
  const std::string oldExpr = Level3Tree1024Expr + OldExpressionArea("Upper(Name)", false, "01  00 00 00 00  04 01");
  const std::string newPlain = Level4Tree512 + NewNameNoArea;
  const std::string newExpr = Level4Tree1024Expr + NewExpressionArea("Upper(Name)", "00 00 00 00  01  ", false);
  struct Case {
    const char* What;
    int16_t Level;
    const std::string& Header;
    size_t PageSize;
    std::vector<std::pair<size_t, std::string>> Changes;
    TKdbResult Expected;
  };
  const Case cases[] = {
      {"sound, below level 4", 3, oldPlain, 512, {}, 0},
      {"no fields", 3, oldPlain, 512, {{14, "00 00 00 00 00"}}, -95},
      {"keys distinct 2", 3, oldPlain, 512, {{64, "02"}}, -95},
      {"key count below 0", 3, oldPlain, 512, {{65, "00 00 00 80"}}, -95},
      {"key length not the definition's", 3, oldPlain, 512, {{69, "21 00"}}, -95},
      {"expression of 39 characters", 3, oldExpr, 1024, {{24, "27"}}, 0},
      {"expression of 40 characters", 3, oldExpr, 1024, {{24, "28"}}, -95},
      {"unique expression of 34 characters", 3, oldExpr, 1024, {{24, "22"}, {59, UniqueMarker}}, 0},
      {"unique expression of 35 characters", 3, oldExpr, 1024, {{24, "23"}, {59, UniqueMarker}}, -95},
      {"expression value of 0 bytes", 3, oldExpr, 1024, {{16, "00 00"}}, -95},
      {"sound, from level 4", 4, newPlain, 512, {}, 0},
      {"key count below 0", 4, newPlain, 512, {{30, "FF FF FF FF"}}, -95},
      {"keys distinct 2", 4, newPlain, 512, {{34, "02"}}, -95},
      {"expression flag 2", 4, newPlain, 512, {{35, "02"}}, -95},
      {"unique flag 7", 4, newPlain, 512, {{36, "07"}}, -95},
      {"no fields", 4, newPlain, 512, {{37, "00 00"}}, -95},
      {"257 fields", 4, newPlain, 512, {{37, "01 01"}}, -95},
      {"field count -1", 4, newPlain, 512, {{37, "FF FF"}}, -95},
      {"fields beyond the page", 4, newPlain, 512, {{37, "C8 00"}}, -95},
      {"field count past the entries", 4, newPlain, 512, {{37, "03 00"}}, -95},
      {"expression mark on a later field", 4, newPlain, 512, {{44, "FF FF"}}, -95},
      {"key length not the definition's", 4, newPlain, 512, {{49, "1E 00"}}, -95},
      {"key length not the tree's", 4, newPlain, 512, {{10, "1E 00"}, {12, "22 00"}}, -95},
      {"expression with two fields", 4, newPlain, 512, {{35, "01"}, {37, "02 00"}}, -95},
      {"sound expression", 4, newExpr, 1024, {}, 0},
      {"expression of 256 characters", 4, newExpr, 1024, {{42, "00 01"}}, -95},
      {"expression longer than written", 4, newExpr, 1024, {{42, "0C 00"}}, -95},
      {"expression value of 0 bytes", 4, newExpr, 1024, {{40, "00 00"}}, -95},
      {"expression value of 257 bytes", 4, newExpr, 1024, {{40, "01 01"}}, -95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.What) + " at level " + std::to_string(c.Level));
    WriteFile("Damaged.ind", c.Header, c.PageSize, c.Changes);
    auto index = Index(c.Level, "Damaged.ind");
    EXPECT_EQ(index->Open(), c.Expected);
    EXPECT_EQ(index->IsOpen(), c.Expected == 0);
    EXPECT_EQ(index->OpenFailed(), c.Expected != 0);
    if (c.Expected != 0) {
      EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"R", "report 95 Damaged.ind", "end R"}));
      TKdbIndexKey key(29, 0);
      EXPECT_EQ(index->FirstKey(key), -1) << "not open";
    }
    index->Close();
    Events.clear();
  }
}

// Below level 4 the header has 50 bytes for the definition, and a unique
// index gives entry 10 to its marker: what does not fit is refused when it
// is set (and again by CreateFile), the definition and flags staying as
// they were.
TEST_F(IndexFileTest, DefinitionsTheOldHeaderCannotHoldAreRefused) {
  const TKdbIndexDef ten = LongInts(10), nine = LongInts(9), eleven = LongInts(11);
  const std::string text39(39, 'x'), text40(40, 'x'), text34(34, 'x'), text35(35, 'x');
  struct Case {
    const char* What;
    int16_t Level;
    bool UniqueFirst;
    TKdbIndexDef Definition;
    TKdbResult SetResult;
    TKdbResult UniqueResult;
  };
  const Case cases[] = {
      {"10 fields", 3, false, ten, 0, -61},
      {"10 fields of a unique index", 3, true, ten, -61, 0},
      {"9 fields of a unique index", 3, true, nine, 0, 0},
      {"11 fields", 2, false, eleven, -61, 0},
      {"11 fields from level 4", 4, true, eleven, 0, 0},
      {"expression of 39 characters", 3, false, Expression(text39), 0, -60},
      {"expression of 40 characters", 1, false, Expression(text40), -60, 0},
      {"unique expression of 34 characters", 3, true, Expression(text34), 0, 0},
      {"unique expression of 35 characters", 3, true, Expression(text35), -60, 0},
      {"expression of 255 characters from level 4", 5, true, Expression(std::string(255, 'x')), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.What) + " at level " + std::to_string(c.Level));
    auto index = Index(c.Level, "Limits.ind");
    if (c.UniqueFirst) {
      ASSERT_EQ(index->SetUnique(), 0);
    }
    EXPECT_EQ(index->SetDefinition(c.Definition), c.SetResult);
    if (c.SetResult != 0) {
      EXPECT_EQ(index->GetDefinition(), TKdbIndexDef{}) << "kept";
      continue;
    }
    if (!c.UniqueFirst) {
      EXPECT_EQ(index->SetPrimary(), c.UniqueResult);
      EXPECT_EQ(index->IsUnique(), c.UniqueResult == 0);
      EXPECT_EQ(index->IsPrimary(), c.UniqueResult == 0);
    }
    // What was accepted is written and read back whole.
    ASSERT_EQ(index->CreateFile(8192), 0);
    ASSERT_EQ(index->Flush(), 0);
    index->Close();
    auto again = Index(c.Level, "Limits.ind");
    ASSERT_EQ(again->Open(), 0);
    EXPECT_EQ(again->GetDefinition(), c.Definition);
    EXPECT_EQ(again->IsUnique(), c.UniqueFirst || c.UniqueResult == 0);
  }

  // A definition set before the level is known meets the check at CreateFile.
  auto late = Index(0, "Late.ind");
  ASSERT_EQ(late->SetDefinition(ten), 0);
  ASSERT_EQ(late->SetUnique(), 0);
  late->SetTableLevel(3);
  EXPECT_EQ(late->CreateFile(4096), -61);
  EXPECT_FALSE(late->IsOpen());
  EXPECT_FALSE(FFileSystem.FileExists("Late.ind"));
  auto empty = Index(4, "Empty.ind");
  EXPECT_EQ(empty->CreateFile(4096), -98) << "no fields";
}

// ---------------------------------------------------------------------------
// Keys

// Keys go in, are found, walked and deleted in the relation's key order
// (names ignoring case, then No descending, then the record number), with
// the key count and the keys-distinct flag kept in the header.
TEST_F(IndexFileTest, KeysFollowTheRelationOrder) {
  for (int16_t level : {int16_t(3), int16_t(4)}) {
    SCOPED_TRACE("level " + std::to_string(level));
    TTestRelation& r = Relation(level);
    const std::string name = "Keys" + std::to_string(level) + ".ind";
    auto index = Index(level, name, &r);
    ASSERT_EQ(index->SetDefinition(NameNoDef), 0);
    ASSERT_EQ(index->CreateFile(512), 0);

    // Enough keys for a tree of three levels, in a scrambled order.
    struct Entry {
      std::string Name;
      int32_t No;
      int32_t RecNo;
    };
    std::vector<Entry> entries;
    for (int32_t i = 0; i < 300; ++i) {
      const int32_t k = (i * 37) % 300;
      entries.push_back({std::string(1, char((k % 2 ? 'a' : 'A') + k % 26)) + "x", k, k + 1});
    }
    for (const Entry& e : entries) ASSERT_EQ(index->InsertKey(Key(r, e.Name, e.No, e.RecNo)), 0) << e.RecNo;
    EXPECT_GE(index->Tree().GetDepth(), 3);
    EXPECT_EQ(index->GetKeyCount(), 300);
    EXPECT_TRUE(index->GetKeysDistinct()) << "no two keys with equal values yet";

    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      const int32_t byName = CompareText(a.Name, b.Name);
      if (byName != 0) return byName < 0;
      if (a.No != b.No) return a.No > b.No;
      return a.RecNo < b.RecNo;
    });
    ASSERT_EQ(index->GetKeyBuffer(0).size(), 29u);
    TKdbIndexKey key(29, 0);
    std::vector<int32_t> forward, backward;
    for (TKdbResult result = index->FirstKey(key); result == 0; result = index->NextKey(key))
      forward.push_back(KeyRecNo(key));
    for (TKdbResult result = index->LastKey(key); result == 0; result = index->PriorKey(key))
      backward.insert(backward.begin(), KeyRecNo(key));
    std::vector<int32_t> expected;
    for (const Entry& e : entries) expected.push_back(e.RecNo);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);

    // A search key with record number 0 finds the first key of its values;
    // one above every key finds nothing.
    TKdbIndexKey search = Key(r, "CX", 5, 0);
    ASSERT_EQ(index->FindKey(search), 0);
    const auto first = std::find_if(entries.begin(), entries.end(), [](const Entry& e) {
      return CompareText(e.Name, "cx") > 0 || (CompareText(e.Name, "cx") == 0 && e.No <= 5);
    });
    EXPECT_EQ(KeyRecNo(search), first->RecNo);
    search = Key(r, "zz", 0, 0);
    EXPECT_EQ(index->FindKey(search), 1);

    // Equal values under another record number go in and clear the flag;
    // the same key again is refused and changes nothing.
    const TKdbIndexKey twin = Key(r, "AX", 0, 1000);
    const TKdbIndexKey stored = Key(r, entries[0].Name, entries[0].No, entries[0].RecNo);
    EXPECT_EQ(index->InsertKey(stored), 1);
    EXPECT_TRUE(index->GetKeysDistinct()) << "a refused key brings no equal values";
    EXPECT_EQ(index->GetKeyCount(), 300);
    EXPECT_EQ(index->InsertKeyLocked(twin), 0);
    EXPECT_FALSE(index->GetKeysDistinct());
    EXPECT_EQ(index->GetKeyCount(), 301);

    // Deletes: a stored key goes, a missing one leaves the count.
    EXPECT_EQ(index->DeleteKey(twin), 0);
    EXPECT_EQ(index->DeleteKey(twin), 1);
    EXPECT_EQ(index->GetKeyCount(), 300);
    for (size_t i = 0; i < entries.size(); i += 2)
      ASSERT_EQ(index->DeleteKey(Key(r, entries[i].Name, entries[i].No, entries[i].RecNo)), 0);
    EXPECT_EQ(index->GetKeyCount(), 150);
    forward.clear();
    for (TKdbResult result = index->FirstKey(key); result == 0; result = index->NextKey(key))
      forward.push_back(KeyRecNo(key));
    ASSERT_EQ(forward.size(), 150u);
    for (size_t i = 0; i < forward.size(); ++i) EXPECT_EQ(forward[i], entries[2 * i + 1].RecNo);

    // Written, read back by another object: the same keys and header.
    ASSERT_EQ(index->Flush(), 0);
    ASSERT_EQ(index->Close(), 0);
    auto again = Index(level, name, &r);
    EXPECT_EQ(again->FirstKey(key), 0) << "opened on demand";
    EXPECT_EQ(KeyRecNo(key), forward[0]);
    EXPECT_EQ(again->GetKeyCount(), 150);
    EXPECT_FALSE(again->GetKeysDistinct());
    ASSERT_EQ(again->Clear(), 0);
    EXPECT_EQ(again->GetKeyCount(), 0);
    EXPECT_TRUE(again->GetKeysDistinct());
    EXPECT_EQ(again->FirstKey(key), 1);
    again->Close();
  }
}

// Key changes keep the key count and keys-distinct flag in the object: the
// file's header gets them at the flush (level 4: count at 30, flag at 34),
// and a reload that discards the changes discards them too.
TEST_F(IndexFileTest, KeyCountAndFlagReachTheHeaderAtTheFlush) {
  TTestRelation& r = Relation(4);
  Create(4, "Held.ind", NameNoDef, false, 512);
  auto index = Index(4, "Held.ind", &r);
  ASSERT_EQ(index->Open(), 0);
  const auto header = [&] { return HexAt(ReadWholeFile(Path("Held.ind")), 30, 5); };
  ASSERT_EQ(header(), "00 00 00 00 01");

  for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(index->InsertKeyLocked(Key(r, "A", i, i)), 0);
  ASSERT_EQ(index->InsertKeyLocked(Key(r, "A", 1, 9)), 0);
  EXPECT_EQ(index->GetKeyCount(), 4);
  EXPECT_FALSE(index->GetKeysDistinct());
  EXPECT_EQ(header(), "00 00 00 00 01") << "nothing written before the flush";
  ASSERT_EQ(index->Flush(), 0);
  EXPECT_EQ(header(), "04 00 00 00 00");

  // Changes discarded with their count; a later change reads the header.
  ASSERT_EQ(index->DeleteKey(Key(r, "A", 2, 2)), 0);
  EXPECT_EQ(index->GetKeyCount(), 3);
  ASSERT_EQ(index->Reload(), 0);
  EXPECT_EQ(index->GetKeyCount(), 4);
  ASSERT_EQ(index->DeleteKey(Key(r, "A", 3, 3)), 0);
  EXPECT_EQ(index->GetKeyCount(), 3);

  // Written and closed: another object reads them back.
  ASSERT_EQ(index->Flush(), 0);
  ASSERT_EQ(index->Close(), 0);
  EXPECT_EQ(header(), "03 00 00 00 00");
  auto again = Index(4, "Held.ind", &r);
  ASSERT_EQ(again->Open(), 0);
  EXPECT_EQ(again->GetKeyCount(), 3);
  EXPECT_FALSE(again->GetKeysDistinct());
}

// Reads and InsertKey take the read lock, InsertKeyLocked and DeleteKey the
// write lock, each for one operation; a refused lock is returned with
// nothing done, and an empty index answers reads without locking.
TEST_F(IndexFileTest, OperationsTakeTheTablesLocks) {
  TTestRelation& r = Relation(4);
  auto index = Index(4, "Locks.ind", &r);
  ASSERT_EQ(index->SetDefinition(NameNoDef), 0);
  ASSERT_EQ(index->CreateFile(4096), 0);
  TKdbIndexKey key = Key(r, "Anna", 1, 1);
  EXPECT_EQ(index->FirstKey(key), 1);
  EXPECT_EQ(index->FindKey(key), 1);
  // An empty index is found empty under the lock: taking it may reread a
  // tree another program has filled.
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"R", "end R", "R", "end R"})) << "empty";

  EXPECT_EQ(index->InsertKey(key), 0);
  EXPECT_EQ(index->InsertKeyLocked(Key(r, "Bert", 1, 2)), 0);
  EXPECT_EQ(index->FirstKey(key), 0);
  EXPECT_EQ(index->DeleteKey(Key(r, "Bert", 1, 2)), 0);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"R", "end R", "W", "end W", "R", "end R", "W", "end W"}));

  LockResult = -104;
  EXPECT_EQ(index->InsertKey(Key(r, "Carl", 1, 3)), -104);
  EXPECT_EQ(index->DeleteKey(key), -104);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"R", "W"}));
  EXPECT_EQ(index->GetKeyCount(), 1);
  LockResult = 0;

  // A key buffer shorter than the key length is a caller's error.
  TKdbIndexKey shortKey(28, 0);
  EXPECT_THROW(index->FirstKey(shortKey), EcvPreconditionFailed);
}

// Tree errors are reported with the index name: 91 for reads, 90 for
// changes; an index that cannot be opened gives -1 to key operations.
TEST_F(IndexFileTest, TreeErrorsAreReported) {
  TTestRelation& r = Relation(3);
  TKdbIndexKey key = Key(r, "Anna", 1, 1);
  auto missing = Index(3, "Missing.ind", &r);
  EXPECT_EQ(missing->FirstKey(key), -1);
  EXPECT_TRUE(missing->OpenFailed());
  EXPECT_EQ(missing->Open(), -2);
  TakeEvents();

  {
    auto index = Index(3, "Errors.ind", &r);
    ASSERT_EQ(index->SetDefinition(NameNoDef), 0);
    ASSERT_EQ(index->CreateFile(512), 0);
    ASSERT_EQ(index->InsertKey(key), 0);
    ASSERT_EQ(index->Flush(), 0);
    index->Close();
  }
  TakeEvents();
  auto readOnly = Index(3, "Errors.ind", &r);
  readOnly->SetReadOnly(true);
  EXPECT_EQ(readOnly->InsertKey(Key(r, "Bert", 1, 2)), -3);
  EXPECT_EQ(readOnly->GetKeyCount(), 1);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"R", "end R", "R", "report 90 Errors.ind", "end R"}));
  readOnly->Close();

  // Page 1 claims more entries than a page holds.
  TBytes file = ReadWholeFile(Path("Errors.ind"));
  Put(file, 512 + 2, Hex("FF 00"));
  WriteWholeFile(Path("Errors.ind"), file);
  auto damaged = Index(3, "Errors.ind", &r);
  EXPECT_EQ(damaged->FirstKey(key), -2);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"R", "end R", "R", "report 91 Errors.ind", "end R"}));
}

}  // namespace
