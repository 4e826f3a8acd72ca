#include "storage/KdbKeyLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/LanguageDoubles.h"
#include "storage/KdbKeys.h"
#include "storage/RelationList.h"
#include "storage/tests/support/TestRelation.h"

namespace {

struct TColumnKind {
  int16_t Type;
  int32_t Length;
};

// Columns of every type a key can hold (and a memo, which it cannot),
// texts short and long.
const TColumnKind kColumnKinds[] = {
    {ctChar, 0},      {ctString, 1},    {ctString, 12},   {ctString, 300},    {ctSmallInt, 0},
    {ctFloat, 0},     {ctByte, 0},      {ctBoolean, 0},   {ctDate, 0},        {ctEnum, 0},
    {ctLongInt, 0},   {ctTime, 0},      {ctTimeStamp, 0}, {ctWideString, 6},  {ctHugeInt, 0},
    {ctGuid, 0},      {ctLink, 0},      {ctMemo, 0},      {ctWideString, 1},  {ctRecordId, 0},
};

// Key bytes from a few values, so that fields often hold equal values,
// texts differ in case only, hold characters the collation folds (^, DEL,
// accents) or that lie between the cases (_), and null bytes are set and
// clear.
uint8_t KeyByte(std::mt19937& Random) {
  static const uint8_t values[] = {0,    1,    2,    3,    0x20, 0x41, 0x42, 0x5E, 0x5F,
                                   0x61, 0x62, 0x7F, 0x80, 0x8E, 0xDF, 0xE4, 0xFF};
  return values[Random() % std::size(values)];
}

}  // namespace

// The compiled order is the decoding order of the relation, result and
// distinct flag, and the compiled equality of values the relation's
// KeyValuesEqual under the collation flags, over random relations,
// definitions (also fields that do not fit their columns, descending, link
// order and expression fields) and keys.
TEST(KeyLayoutTest, CompiledOrderEqualsTheDecodingOrder) {
  constexpr uint32_t kSeed = 20261212;
  std::mt19937 random(kSeed);
  TTestLanguageCoreScope core;
  TKdbServices services{1};
  services.CreateCoderAndSolver();
  for (int32_t round = 0; round < 300; ++round) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
    const int16_t level = int16_t(1 + random() % 5);
    services.SetCollateFlags(TKdbCollateFlags(random() % 8));
    auto relation = std::make_unique<TTestRelation>(services, level);
    const int32_t columns = 1 + int32_t(random() % 6);
    for (int32_t c = 1; c <= columns; ++c) {
      TColumnKind kind = kColumnKinds[random() % std::size(kColumnKinds)];
      if (kind.Type == ctString && kind.Length > 255 && level < 4) kind.Length = 200;
      relation->AddColumn(kind.Type, "C" + std::to_string(c), random() % 2 ? KdbColNullable : 0, kind.Length);
    }
    relation->OpenForTest();

    TKdbIndexDef definition{};
    if (random() % 10 == 0) {
      const TColumnKind kind = kColumnKinds[random() % std::size(kColumnKinds)];
      SetIndexDefExpression(definition, "C1", 1 + int32_t(random() % 40), uint8_t(kind.Type));
    } else {
      const int32_t fields = 1 + int32_t(random() % 4);
      for (int32_t f = 0; f < fields; ++f) {
        const int32_t column = 1 + int32_t(random() % (columns + 1));
        uint8_t type = column <= columns ? uint8_t(relation->GetColumnType(column)) : uint8_t(ctLongInt);
        int32_t size = column <= columns ? relation->GetColumnSize(column) : 4;
        if (random() % 8 == 0) type = uint8_t(kColumnKinds[random() % std::size(kColumnKinds)].Type);
        if (random() % 8 == 0) type = uint8_t(ctLinkOrder);
        if (random() % 6 == 0) size = int32_t(random() % 12);
        const uint16_t word = uint16_t(column | (random() % 3 == 0 ? KdbIndexDescending : 0));
        SetIndexDefField(definition, f, word, size, type);
      }
    }
    const TKdbKeyLayout layout(*relation, definition);
    ASSERT_EQ(layout.KeyLength(), GetKeyLength(definition));
    TKdbKeyCompare treeCompare = RelationKeyCompare(*relation);

    std::vector<TKdbIndexKey> keys(12, TKdbIndexKey(size_t(layout.KeyLength())));
    for (size_t k = 0; k < keys.size(); ++k) {
      if (k > 0 && random() % 3 == 0) {
        keys[k] = keys[random() % k];
        keys[k][random() % keys[k].size()] = KeyByte(random);
      } else {
        for (uint8_t& byte : keys[k]) byte = KeyByte(random);
      }
    }
    for (const TKdbIndexKey& a : keys)
      for (const TKdbIndexKey& b : keys) {
        bool expectedDistinct = true, compiledDistinct = true, sortDistinct = true;
        const bool expected = relation->CompareKeys(a, b, expectedDistinct, definition);
        ASSERT_EQ(layout.Less(a.data(), b.data(), compiledDistinct), expected);
        ASSERT_EQ(compiledDistinct, expectedDistinct);
        uint8_t treeDistinct = 1;
        ASSERT_EQ(treeCompare(a.data(), b.data(), treeDistinct, &definition), expected);
        ASSERT_EQ(treeDistinct != 0, expectedDistinct);
        ASSERT_EQ(SortCompareRelationKeys(relation.get(), a.data(), b.data(), sortDistinct, &definition), expected);
        ASSERT_EQ(sortDistinct, expectedDistinct);
        ASSERT_EQ(layout.SameValues(a.data(), b.data()), relation->KeyValuesEqual(a, b, definition));
      }
  }
  services.FreeCoderAndSolver();
  ResetRelationList();
}

// Every pair of Keys orders under Layout as Relation decodes it, result
// and distinct flag.
static void ExpectDecodingOrder(TTestRelation& Relation, const TKdbIndexDef& Definition, const TKdbKeyLayout& Layout,
                         const std::vector<TKdbIndexKey>& Keys) {
  for (const TKdbIndexKey& a : Keys)
    for (const TKdbIndexKey& b : Keys) {
      bool expectedDistinct = true, compiledDistinct = true;
      const bool expected = Relation.CompareKeys(a, b, expectedDistinct, Definition);
      ASSERT_EQ(Layout.Less(a.data(), b.data(), compiledDistinct), expected);
      ASSERT_EQ(compiledDistinct, expectedDistinct);
      // The order a search takes once for all its comparisons.
      bool searchDistinct = true;
      const bool searched =
          Layout.WithOrder([&](auto&& Order) { return bool(Order(a.data(), b.data(), searchDistinct)); });
      ASSERT_EQ(searched, expected);
      ASSERT_EQ(searchDistinct, expectedDistinct);
    }
}

// Keys of one four-byte whole number or one short String, the commonest,
// take a short way through the comparison: at every level, with and
// without a null byte (set and clear), in every size they may be given,
// they order as the relation decodes.
TEST(KeyLayoutTest, OneWholeNumberOrShortTextFieldOrdersAsTheDecodingOrder) {
  TTestLanguageCoreScope core;
  TKdbServices services{1};
  const int32_t values[] = {INT32_MIN, -70000, -1, 0, 1, 2, 256, 65536, INT32_MAX};
  const std::string texts[] = {"", "a", "A", "ab", "aB", "b", "^a", "_", "\xE4", "\xC4x", "abcdefghij"};
  for (const int16_t type : {ctLongInt, ctDate, ctRecordId, ctLink, ctLinkOrder, ctString})
    for (int16_t level = 1; level <= 5; ++level)
      for (const uint16_t flags : {uint16_t(0), uint16_t(KdbColNullable)})
        for (const int32_t size : type == ctString ? std::vector<int32_t>{1, 6, 11, 12} : std::vector<int32_t>{3, 4, 5}) {
          SCOPED_TRACE("type " + std::to_string(type) + ", level " + std::to_string(level) + ", flags " +
                       std::to_string(flags) + ", size " + std::to_string(size));
          TTestRelation relation(services, level);
          relation.AddColumn(type == ctLinkOrder ? int16_t(ctLongInt) : type, "A", flags, type == ctString ? 10 : 0);
          relation.OpenForTest();
          const TKdbIndexDef definition = IndexDefOf({{1, size, uint8_t(type)}});
          const TKdbKeyLayout layout(relation, definition);
          std::vector<TKdbIndexKey> keys;
          const size_t count = type == ctString ? std::size(texts) : std::size(values);
          for (size_t v = 0; v < count; ++v)
            for (const uint8_t nullByte : {uint8_t(0), uint8_t(1)})
              for (const int32_t recNo : {1, 7}) {
                TKdbIndexKey key(size_t(layout.KeyLength()), 0);
                SetKeyRecNo(key, recNo);
                uint8_t* field = key.data() + KdbKeyRecNoSize;
                if (type == ctString) {
                  const std::string& text = texts[v];
                  field[0] = uint8_t(text.size());
                  std::copy_n(text.begin(), std::min<size_t>(text.size(), size_t(std::max(size - 1, 0))), field + 1);
                } else {
                  for (int32_t i = 0; i < std::min(size, 4); ++i) field[i] = uint8_t(uint32_t(values[v]) >> (8 * i));
                }
                if (size > (type == ctString ? 1 : 4)) field[size - 1] = nullByte;
                keys.push_back(key);
              }
          ExpectDecodingOrder(relation, definition, layout, keys);
        }
  ResetRelationList();
}

// A definition changed in place gets a new layout from KeyLayoutOf; the
// compare given to a B-tree decodes the definition it is handed.
TEST(KeyLayoutTest, LayoutsFollowChangedDefinitions) {
  TTestLanguageCoreScope core;
  TKdbServices services{1};
  TTestRelation relation(services, 5);
  relation.AddColumn(ctLongInt, "A");
  relation.AddColumn(ctLongInt, "B");
  relation.OpenForTest();
  TKdbIndexDef definition = IndexDefOf({{1, 4, ctLongInt}});
  TKdbIndexKey low(12, 0), high(12, 0);
  low[4] = 1, high[4] = 2;
  bool distinct = true;
  EXPECT_TRUE(relation.KeyLayoutOf(definition).Less(low.data(), high.data(), distinct));
  SetIndexDefField(definition, 0, 1 | KdbIndexDescending, 4, ctLongInt);
  EXPECT_FALSE(relation.KeyLayoutOf(definition).Less(low.data(), high.data(), distinct)) << "descending";
  SetIndexDefField(definition, 0, 1, 4, ctByte);
  EXPECT_EQ(relation.KeyLayoutOf(definition).Fields()[0].Type, ctByte);
  SetIndexDefField(definition, 1, 2, 4, ctLongInt);
  EXPECT_EQ(relation.KeyLayoutOf(definition).Fields().size(), 2u) << "a field added after the end";

  TKdbKeyCompare compare = RelationKeyCompare(relation);
  uint8_t flag = 1;
  TKdbIndexDef ascending = IndexDefOf({{1, 4, ctLongInt}});
  TKdbIndexDef descending = IndexDefOf({{1 | KdbIndexDescending, 4, ctLongInt}});
  EXPECT_TRUE(compare(low.data(), high.data(), flag, &ascending));
  EXPECT_FALSE(compare(low.data(), high.data(), flag, &descending));
  ResetRelationList();
}

// A String field orders its texts as the services' collation does (the
// comparison decides most pairs by their first differing byte itself),
// whatever characters they hold: case, characters the collation folds (^,
// DEL, accents, ß) and those between the cases.
TEST(KeyLayoutTest, StringFieldsOrderAsTheCollation) {
  constexpr uint32_t kSeed = 20261213;
  std::mt19937 random(kSeed);
  TKdbServices services{1};
  const char alphabet[] = {' ', '0', 'A', 'B', 'Z', '^', '_', 'a', 'b', 'z', '\x7F', '\x80', '\xC4', '\xDF', '\xE4'};
  const auto text = [&] {
    std::string t(random() % 6, ' ');
    for (char& c : t) c = alphabet[random() % std::size(alphabet)];
    return t;
  };
  for (const int16_t level : {int16_t(2), int16_t(5)}) {
    const TKdbKeyField field = MakeKeyField(0, 11, ctString, level >= 4, false, level);
    for (int32_t pair = 0; pair < 20000; ++pair) {
      const std::string a = text(), b = random() % 4 ? text() : a.substr(0, a.size() / 2) + text();
      std::vector<uint8_t> keyA(11, 1), keyB(11, 1);
      keyA[0] = uint8_t(a.size());
      keyB[0] = uint8_t(b.size());
      std::copy(a.begin(), a.end(), keyA.begin() + 1);
      std::copy(b.begin(), b.end(), keyB.begin() + 1);
      const int32_t expected = services.CollateShort(a, b, 0);
      ASSERT_EQ(CompareKeyFieldValues(field, level, services, keyA.data(), keyB.data()),
                expected < 0 ? -1 : expected > 0 ? 1 : 0)
          << "level " << level << ": \"" << a << "\" against \"" << b << "\"";
    }
  }
}

// Texts long enough for the first eight bytes to be compared in one step
// order as the collation does, whichever byte first differs: inside the
// first eight, at the eighth and ninth, further on, or none (one text a
// prefix of the other), and by a character the collation folds there.
TEST(KeyLayoutTest, LongStringFieldsOrderAsTheCollationWhereverTheyDiffer) {
  TKdbServices services{1};
  const std::string base = "Mkqzwerhabcdefghijklmn";
  const char changes[] = {'a', 'M', 'z', '^', '_', '\xE4', '\x7F', ' '};
  const TKdbKeyField field = MakeKeyField(0, 31, ctString, true, false, 5);
  for (size_t at = 0; at <= base.size(); ++at)
    for (const char change : changes)
      for (const size_t length : {at, at + 1, base.size()}) {
        std::string a = base, b = base;
        if (at < base.size()) b[at] = change;
        b.resize(std::max(length, std::min(at + 1, base.size())));
        std::vector<uint8_t> keyA(31, 1), keyB(31, 1);
        keyA[0] = uint8_t(a.size());
        keyB[0] = uint8_t(b.size());
        std::copy(a.begin(), a.end(), keyA.begin() + 1);
        std::copy(b.begin(), b.end(), keyB.begin() + 1);
        for (const bool swapped : {false, true}) {
          const int32_t expected = swapped ? services.CollateShort(b, a, 0) : services.CollateShort(a, b, 0);
          EXPECT_EQ(CompareKeyFieldValues(field, 5, services, swapped ? keyB.data() : keyA.data(),
                                          swapped ? keyA.data() : keyB.data()),
                    expected < 0 ? -1 : expected > 0 ? 1 : 0)
              << "\"" << a << "\" against \"" << b << "\", swapped " << swapped;
        }
      }
}
