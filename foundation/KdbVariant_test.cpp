/*
 * Checks the engine value and the evaluator stack through their public functions. Most value tests
 * are tables: a row's maker fills a fresh variant, the function under test runs on it, and the
 * row's name goes into the failure message. One table, StrCases, feeds the text, time stamp and
 * copy tests, so a row added there must hold for all three. ExpectOnlyOwnPayload follows many of
 * these calls to show that nothing of an earlier type stayed behind. Several tests start from an
 * integer list or a string for that reason: a fresh variant could not show a missed release.
 */
#include "foundation/KdbVariant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"

namespace {

// An object without behaviour of its own; the tests look only at its identity and its reference
// count.
class TTestDispatch : public IDispatch {};

using TMaker = std::function<void(TKdbVariant&)>;

// Make has to leave V complete, tag and payload, and may rely on V being empty unless the test
// filled it first.
struct TSample {
  const char* Name;
  TMaker Make;
};

// The time part counts milliseconds of the day: 3600000 + 120000 + 3000 + 4 = 3723004.
const TKdbTimeStamp SampleStamp{EncodeKdbDate(2024, 3, 5), 3723004};  // 05.03.2024 01:02:03.004
// This reference lives as long as the test program, so tests can only compare use counts before
// and after a step, not expect fixed numbers.
const std::shared_ptr<IDispatch> SampleDisp = std::make_shared<TTestDispatch>();

// Builds the list by hand, as the header declares no setter for tag 9. Clearing first matters,
// because some tests call it on a value that already holds something.
void MakeIntList(TKdbVariant& V) {
  KdbVarClear(V);
  IntListAdd(V.VIntList, 1);
  IntListAdd(V.VIntList, 2);
  V.VType = KdbVtIntList;
}

// Sets a bare tag with no payload, for tags that have no setter, such as 254 and the unassigned
// 10.
void MakeTag(TKdbVariant& V, TKdbValueType Tag) {
  KdbVarClear(V);
  V.VType = Tag;
}

// An odd number of bytes, so that the last UTF-16 unit is only half used.
const uint8_t SampleBlob[3] = {0x01, 0x02, 0x03};

// One value of every kind, with the texts KdbVarToStr gives for them.
struct TStrCase {
  TSample Sample;
  std::string Text;
};

// One hour is 36000000000 ticks, which makes 10000 ticks a millisecond. A time of -1 and day 0
// give an empty text rather than an exception; only values past the upper end raise one, as
// ToStrOfEveryKind shows.
std::vector<TStrCase> StrCases() {
  return {
      {{"empty", [](TKdbVariant&) {}}, ""},
      {{"integer", [](TKdbVariant& V) { KdbVarSetInt(V, false, 5); }}, "5"},
      {{"lowest integer", [](TKdbVariant& V) { KdbVarSetInt(V, false, INT64_MIN); }}, "-9223372036854775808"},
      {{"real", [](TKdbVariant& V) { KdbVarSetReal(V, false, 2.5); }}, "2.5"},
      {{"real 0.1", [](TKdbVariant& V) { KdbVarSetReal(V, false, 0.1); }}, "0.1"},
      {{"string", [](TKdbVariant& V) { KdbVarSetString(V, Utf8ToWide("Grüße"), false); }}, Utf8ToAnsi("Grüße")},
      {{"time", [](TKdbVariant& V) { KdbVarSetTime(V, 36000000000); }}, "01:00:00.000"},
      {{"negative time", [](TKdbVariant& V) { KdbVarSetTime(V, -1); }}, ""},
      {{"date", [](TKdbVariant& V) { KdbVarSetDate(V, 367); }}, "01.01.0001"},
      {{"date 0", [](TKdbVariant& V) { KdbVarSetDate(V, 0); }}, ""},
      {{"date-time", [](TKdbVariant& V) { KdbVarSetDateTime(V, SampleStamp); }}, "05.03.2024_01:02:03.004"},
      {{"object", [](TKdbVariant& V) { KdbVarSetObject(V, KdbVtObject, -5, false); }}, "-5"},
      {{"class 1000", [](TKdbVariant& V) { KdbVarSetObject(V, 1000, 42, false); }}, "42"},
      {{"negative class tag", [](TKdbVariant& V) { KdbVarSetObject(V, -3, 9, false); }}, "9"},
      {{"OLE object", [](TKdbVariant& V) { KdbVarSetOleObject(V, SampleDisp, false); }}, "<OleObject>"},
      {{"OLE nil", [](TKdbVariant& V) { KdbVarSetOleObject(V, nullptr, false); }}, "<Null>"},
      {{"null", [](TKdbVariant& V) { KdbVarSetNull(V); }}, "<null>"},
      {{"integer list", MakeIntList}, ""},
      {{"blob", [](TKdbVariant& V) { KdbVarSetBlob(V, SampleBlob, 3, false); }}, ""},
      {{"definition", [](TKdbVariant& V) { MakeTag(V, KdbVtDefinition); }}, ""},
      {{"unused tag 10", [](TKdbVariant& V) { MakeTag(V, 10); }}, ""},
  };
}

// Flattens the linked list so that two lists compare by values and order instead of by node
// address. An empty list gives an empty vector.
std::vector<int32_t> ListValues(const TKdbIntList& List) {
  std::vector<int32_t> values;
  for (const TKdbIntListNode* node = List.First; node != nullptr; node = node->Next) values.push_back(node->Value);
  return values;
}

// Every payload field but the one of V's tag must be zero.
void ExpectOnlyOwnPayload(const TKdbVariant& V, const char* Name) {
  // The field that belongs to the tag is skipped, so its value needs a check of its own. Empty,
  // null and definition own no field, and for them every check below applies.
  TKdbValueType t = V.VType;
  if (t != KdbVtInteger) {
    EXPECT_EQ(V.VInteger, 0) << Name;
  }
  if (t != KdbVtReal) {
    EXPECT_EQ(V.VReal, 0.0) << Name;
  }
  if (t != KdbVtTime) {
    EXPECT_EQ(V.VTicks, 0) << Name;
  }
  if (t != KdbVtDate) {
    EXPECT_EQ(V.VDayNo, 0) << Name;
  }
  if (t != KdbVtDateTime) {
    EXPECT_EQ(V.VTimeStamp, TKdbTimeStamp{}) << Name;
  }
  // Tag 7 and all class ids share VObject, so this asks the predicate rather than comparing with
  // one tag.
  if (!IsObjectTypeId(t)) {
    EXPECT_EQ(V.VObject, 0) << Name;
  }
  if (t != KdbVtIntList) {
    EXPECT_EQ(V.VIntList.First, nullptr) << Name;
  }
  if (t != KdbVtBlob) {
    EXPECT_EQ(V.VBlobSize, 0) << Name;
  }
  // Text is the one field with two owners: strings, and blobs for their bytes.
  if (t != KdbVtString && t != KdbVtBlob) {
    EXPECT_TRUE(V.Text.empty()) << Name;
  }
  if (t != KdbVtOleObject) {
    EXPECT_EQ(V.Disp, nullptr) << Name;
  }
}

}  // namespace

TEST(KdbVariantTest, ObjectTagsAreSevenAndClassIds) {
  struct Case {
    TKdbValueType Tag;
    bool Object;
  };
  // The negative tags test the unsigned reading: -1 is 65535 and -32768 is 32768, both at least
  // 1000. 999 is the last tag below the class ids.
  for (Case c : {Case{7, true}, Case{1000, true}, Case{32767, true}, Case{-1, true}, Case{-32768, true},
                 Case{999, false}, Case{0, false}, Case{8, false}, Case{254, false}, Case{255, false}})
    EXPECT_EQ(IsObjectTypeId(c.Tag), c.Object) << c.Tag;
}

TEST(KdbVariantTest, ToStrOfEveryKind) {
  for (const TStrCase& c : StrCases()) {
    // A new variant for each row, so that the payload check sees only what this maker did.
    TKdbVariant v;
    c.Sample.Make(v);
    EXPECT_EQ(KdbVarToStr(v), c.Text) << c.Sample.Name;
    ExpectOnlyOwnPayload(v, c.Sample.Name);
  }
  // Values outside the calendar have no text.
  TKdbVariant v;
  KdbVarSetDate(v, int64_t{1} << 40);
  EXPECT_THROW(KdbVarToStr(v), EConvertError);
  // 25 hours is more than a day, so it cannot be a time of day.
  KdbVarSetTime(v, 25 * KdbTicksPerHour);
  EXPECT_THROW(KdbVarToStr(v), EConvertError);
}

TEST(KdbVariantTest, ToFloatTakesNumbersOnly) {
  struct Case {
    TSample Sample;
    long double Value;
  };
  // The string "3" is expected as 0: text is not parsed, and dates do not count as numbers either.
  const Case cases[] = {
      {{"integer", [](TKdbVariant& V) { KdbVarSetInt(V, false, -7); }}, -7.0L},
      // Extended precision keeps every 64-bit integer.
      {{"2^53 + 1", [](TKdbVariant& V) { KdbVarSetInt(V, false, 9007199254740993); }}, 9007199254740993.0L},
      {{"real", [](TKdbVariant& V) { KdbVarSetReal(V, false, 2.5); }}, 2.5L},
      {{"string", [](TKdbVariant& V) { KdbVarSetString(V, u"3", false); }}, 0.0L},
      {{"date", [](TKdbVariant& V) { KdbVarSetDate(V, 400); }}, 0.0L},
      {{"null", [](TKdbVariant& V) { KdbVarSetNull(V); }}, 0.0L},
      {{"empty", [](TKdbVariant&) {}}, 0.0L},
  };
  for (const Case& c : cases) {
    TKdbVariant v;
    c.Sample.Make(v);
    // Exact comparison is fine here, since -7, 2.5 and 0 have exact binary forms.
    EXPECT_EQ(KdbVarToFloat(v), c.Value) << c.Sample.Name;
  }
}

TEST(KdbVariantTest, ToTimeStampOfTimesDatesAndDateTimes) {
  struct Case {
    TSample Sample;
    TKdbTimeStamp Stamp;
  };
  // Ticks are divided by 10000 and cut, not rounded: 36000000000 gives 3600000 ms and 19999 gives
  // 1.
  const Case cases[] = {
      {{"one hour", [](TKdbVariant& V) { KdbVarSetTime(V, 36000000000); }}, {0, 3600000}},
      {{"ticks below a millisecond", [](TKdbVariant& V) { KdbVarSetTime(V, 19999); }}, {0, 1}},
      {{"day 367", [](TKdbVariant& V) { KdbVarSetDate(V, 367); }}, {EncodeKdbDate(1, 1, 1), 0}},
      {{"day 0", [](TKdbVariant& V) { KdbVarSetDate(V, 0); }}, {0, 0}},
      {{"date-time", [](TKdbVariant& V) { KdbVarSetDateTime(V, SampleStamp); }}, SampleStamp},
  };
  for (const Case& c : cases) {
    TKdbVariant v;
    c.Sample.Make(v);
    // Starts from -1 in both fields because the row for day 0 expects zeros; with a zero start it
    // would pass even if nothing were written.
    TKdbTimeStamp stamp{-1, -1};
    KdbVarToTimeStamp(v, stamp);
    EXPECT_EQ(stamp, c.Stamp) << c.Sample.Name;
  }

  for (const TStrCase& c : StrCases()) {
    TKdbVariant v;
    c.Sample.Make(v);
    // Relies on time, date and date-time having the neighbouring tags 4, 5 and 6. These convert
    // and are covered above; all other kinds must raise.
    if (v.VType >= KdbVtTime && v.VType <= KdbVtDateTime) continue;
    try {
      TKdbTimeStamp stamp;
      KdbVarToTimeStamp(v, stamp);
      // Reached only if the call returned without an exception.
      ADD_FAILURE() << c.Sample.Name;
    } catch (const EConvertError&) {
      // This handler has to stand before the one for Exception: handlers are tried in order, and
      // the general one would take an EConvertError too. EXPECT_THROW with Exception could not
      // tell the two apart.
      ADD_FAILURE() << c.Sample.Name << ": the plain exception class is expected";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Variant is not a date/time value") << c.Sample.Name;
    }
  }

  TKdbVariant v;
  TKdbTimeStamp stamp;
  // One day below the range, one day above it, and 2^40, whose low 32 bits are zero: cut to 32
  // bits it would pass as the valid day 0.
  for (int64_t day : {int64_t{-1}, int64_t{KdbMaxDayNo} + 1, int64_t{1} << 40}) {
    KdbVarSetDate(v, day);
    EXPECT_THROW(KdbVarToTimeStamp(v, stamp), EConvertError) << day;
  }
  // The same value has an empty text in KdbVarToStr, but as a time stamp it is refused.
  KdbVarSetTime(v, -1);
  EXPECT_THROW(KdbVarToTimeStamp(v, stamp), EConvertError);
}

TEST(KdbVariantTest, KeyValueBytes) {
  struct Case {
    TSample Sample;
    int16_t KeyType;  // -7: left as it was
    bool IsNull;
    std::vector<uint8_t> Prefix;  // the bytes written from 0
    bool ZeroFill;                // the whole buffer zeroed
  };
  // A key string starts with its unit count and holds at most 255 units. 300 characters are
  // therefore cut to 255, stored as FF 00, and 2 + 255 * 2 = 512 bytes fill the buffer exactly.
  std::vector<uint8_t> longKey = {0xFF, 0x00};
  for (int i = 0; i < 255; ++i) longKey.insert(longKey.end(), {'x', 0x00});
  // Numbers are stored with the lowest byte first, and the string count is in units, so two
  // characters give 02 00. A date-time shares key type 2 with reals. Its date packs as year * 512
  // + month * 32 + day: 2024 * 512 + 3 * 32 + 5 = 0xFD065.
  const Case cases[] = {
      {{"empty", [](TKdbVariant&) {}}, 0, false, {}, true},
      {{"null", [](TKdbVariant& V) { KdbVarSetNull(V); }}, 255, true, {}, true},
      {{"integer", [](TKdbVariant& V) { KdbVarSetInt(V, false, 0x0102030405060708); }},
       1, false, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, false},
      {{"real", [](TKdbVariant& V) { KdbVarSetReal(V, false, 2.5); }},
       2, false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x40}, false},
      // Date 2024-03-05 packed is 0x000FD065, 01:02:03.004 is 0x0038CEFC ms.
      {{"date-time", [](TKdbVariant& V) { KdbVarSetDateTime(V, SampleStamp); }},
       2, false, {0x65, 0xD0, 0x0F, 0x00, 0xFC, 0xCE, 0x38, 0x00}, false},
      {{"string", [](TKdbVariant& V) { KdbVarSetString(V, u"a\u00DF", false); }},
       3, false, {0x02, 0x00, 'a', 0x00, 0xDF, 0x00}, false},
      {{"300 characters", [](TKdbVariant& V) { KdbVarSetString(V, std::u16string(300, u'x'), false); }},
       3, false, longKey, false},
      {{"time", [](TKdbVariant& V) { KdbVarSetTime(V, 5); }}, -7, true, {}, false},
      {{"date", [](TKdbVariant& V) { KdbVarSetDate(V, 5); }}, -7, true, {}, false},
      {{"object", [](TKdbVariant& V) { KdbVarSetObject(V, 7, 1, false); }}, -7, true, {}, false},
      {{"blob", [](TKdbVariant& V) { KdbVarSetBlob(V, SampleBlob, 3, false); }}, -7, true, {}, false},
      {{"integer list", MakeIntList}, -7, true, {}, false},
  };
  for (const Case& c : cases) {
    TKdbVariant v;
    c.Sample.Make(v);
    // The filler 0xAA differs from the zero fill, so both a missing write and a write too far show
    // up.
    std::vector<uint8_t> buffer(KdbKeyValueSize, 0xAA);
    int16_t keyType = -7;
    // Starts as true, so every supported kind but null has to set it to false, while unsupported
    // tags must leave it alone.
    bool isNull = true;
    KdbVarToKeyValue(v, keyType, buffer.data(), isNull);
    EXPECT_EQ(keyType, c.KeyType) << c.Sample.Name;
    EXPECT_EQ(isNull, c.IsNull) << c.Sample.Name;
    // Compares all 512 bytes: for an integer, 8 value bytes and then 504 untouched ones.
    std::vector<uint8_t> expected(KdbKeyValueSize, c.ZeroFill ? 0x00 : 0xAA);
    std::copy(c.Prefix.begin(), c.Prefix.end(), expected.begin());
    EXPECT_EQ(buffer, expected) << c.Sample.Name;
  }
}

TEST(KdbVariantTest, NegateNumbersAndNull) {
  struct Case {
    TSample Sample;
    bool Result;
    std::string After;
  };
  // The lowest integer has no positive counterpart in 64 bits and is expected to come back as
  // itself.
  const Case cases[] = {
      {{"integer", [](TKdbVariant& V) { KdbVarSetInt(V, false, 5); }}, true, "-5"},
      {{"lowest integer", [](TKdbVariant& V) { KdbVarSetInt(V, false, INT64_MIN); }}, true, "-9223372036854775808"},
      {{"real", [](TKdbVariant& V) { KdbVarSetReal(V, false, -2.5); }}, true, "2.5"},
      {{"null", [](TKdbVariant& V) { KdbVarSetNull(V); }}, true, "<null>"},
      {{"string", [](TKdbVariant& V) { KdbVarSetString(V, u"7", false); }}, false, "7"},
      {{"time", [](TKdbVariant& V) { KdbVarSetTime(V, 36000000000); }}, false, "01:00:00.000"},
      {{"empty", [](TKdbVariant&) {}}, false, ""},
  };
  for (const Case& c : cases) {
    TKdbVariant v;
    c.Sample.Make(v);
    // Remembered beforehand because negating must keep the type, also where it returns false.
    TKdbValueType tag = v.VType;
    EXPECT_EQ(KdbVarNegate(v), c.Result) << c.Sample.Name;
    EXPECT_EQ(v.VType, tag) << c.Sample.Name;
    EXPECT_EQ(KdbVarToStr(v), c.After) << c.Sample.Name;
  }
}

TEST(KdbVariantTest, CopyIsDeepAndIndependent) {
  for (const TStrCase& c : StrCases()) {
    const char* name = c.Sample.Name;
    TKdbVariant source;
    c.Sample.Make(source);
    TKdbVariant dest;
    MakeIntList(dest);  // released by the copy
    // Taken after the maker ran, so it already includes the reference held by source; the copy may
    // add exactly one.
    long uses = SampleDisp.use_count();
    KdbVarCopy(dest, source);
    // Tag 10 stands for the unknown tags, which copy as empty.
    bool unknown = source.VType == 10;
    EXPECT_EQ(dest.VType, unknown ? KdbVtEmpty : source.VType) << name;
    EXPECT_EQ(KdbVarToStr(dest), KdbVarToStr(source)) << name;
    EXPECT_EQ(dest.Text, source.Text) << name;
    EXPECT_EQ(dest.VBlobSize, source.VBlobSize) << name;
    EXPECT_EQ(dest.Disp, source.Disp) << name;
    if (source.Disp) {
      EXPECT_EQ(SampleDisp.use_count(), uses + 1) << name;
    }
    EXPECT_EQ(ListValues(dest.VIntList), ListValues(source.VIntList)) << name;
    ExpectOnlyOwnPayload(dest, name);

    // Notes what dest holds, then clears source. Any storage shared between the two would show as
    // a change in dest.
    std::string text = KdbVarToStr(dest);
    std::u16string units = dest.Text;
    std::vector<int32_t> values = ListValues(dest.VIntList);
    KdbVarClear(source);
    EXPECT_EQ(KdbVarToStr(dest), text) << name;
    EXPECT_EQ(dest.Text, units) << name;
    EXPECT_EQ(ListValues(dest.VIntList), values) << name;

    // Releasing the target before reading the source would lose the value here.
    KdbVarCopy(dest, dest);  // onto itself: unchanged
    EXPECT_EQ(dest.Text, units) << name;
    EXPECT_EQ(ListValues(dest.VIntList), values) << name;
  }
}

TEST(KdbVariantTest, InitAsTypeGivesZeroValues) {
  struct Case {
    TKdbValueType Tag, ResultTag;
    std::string Text;
  };
  // Tag 254 turns into an integer 0. A zero date has no text, while a zero date-time shows only
  // its time part. Tags 9, 10 and 253 leave the value alone, so the starting string survives.
  const Case cases[] = {
      {0, 0, ""},       {1, 1, "0"},        {2, 2, "0"},        {3, 3, ""},
      {4, 4, "00:00:00.000"},               {5, 5, ""},         {6, 6, "00:00:00.000"},
      {7, 7, "0"},      {8, 8, "<Null>"},   {11, 11, ""},       {254, 1, "0"},
      {255, 255, "<null>"},                 {1000, 1000, "0"},  {-2, -2, "0"},
      {9, 3, "keep"},   {10, 3, "keep"},    {253, 3, "keep"},
  };
  for (const Case& c : cases) {
    TKdbVariant v;
    // The starting text tells a value left unchanged from one that was reset.
    KdbVarSetString(v, u"keep", false);
    KdbVarInitAsType(v, c.Tag);
    EXPECT_EQ(v.VType, c.ResultTag) << c.Tag;
    EXPECT_EQ(KdbVarToStr(v), c.Text) << c.Tag;
    ExpectOnlyOwnPayload(v, "zero value");
    // ExpectOnlyOwnPayload skips the tag's own field, so the zero of an integer or a date-time is
    // checked here. Strings are left out, as the unchanged rows still hold "keep".
    if (c.ResultTag != 3) {
      EXPECT_EQ(v.VInteger, 0);
      EXPECT_EQ(v.VTimeStamp, TKdbTimeStamp{});
      EXPECT_TRUE(v.Text.empty());
    }
  }
}

TEST(KdbVariantTest, NullFlagsMakeNull) {
  // Each setter gets a real value along with the null flag, so the flag has to win. KdbVarSetBlob
  // still returns the size it was given, 3.
  const TSample samples[] = {
      {"integer", [](TKdbVariant& V) { KdbVarSetInt(V, true, 5); }},
      {"real", [](TKdbVariant& V) { KdbVarSetReal(V, true, 5); }},
      {"string", [](TKdbVariant& V) { KdbVarSetString(V, u"x", true); }},
      {"object", [](TKdbVariant& V) { KdbVarSetObject(V, 7, 5, true); }},
      {"OLE object", [](TKdbVariant& V) { KdbVarSetOleObject(V, SampleDisp, true); }},
      {"blob", [](TKdbVariant& V) { EXPECT_EQ(KdbVarSetBlob(V, SampleBlob, 3, true), 3); }},
      {"blob text", [](TKdbVariant& V) { KdbVarSetBlobText(V, u"ab", u'P', true, 4); }},
  };
  for (const TSample& s : samples) {
    TKdbVariant v;
    MakeIntList(v);  // released by the setter
    s.Make(v);
    EXPECT_TRUE(KdbVarIsNull(v)) << s.Name;
    ExpectOnlyOwnPayload(v, s.Name);
  }
}

TEST(KdbVariantTest, BlobsKeepTheirBytesInUnits) {
  TKdbVariant v;
  KdbVarSetString(v, u"a longer text to reuse", false);
  EXPECT_EQ(KdbVarSetBlob(v, SampleBlob, 3, false), 3);
  EXPECT_EQ(v.VType, KdbVtBlob);
  // Bytes 01 02 become 0x0201; the lone 03 fills a lower byte and the upper one stays 0.
  EXPECT_EQ(v.Text, (std::u16string{0x0201, 0x0003}));
  EXPECT_EQ(v.VBlobSize, 3);

  KdbVarSetBlobText(v, u"ab", u'P', false, 4);
  EXPECT_EQ(v.Text, u"Pab");
  EXPECT_EQ(v.VBlobSize, 6);
  // The view points into the text being replaced, so the new text must be built before the old one
  // goes. All units are kept, but only 5 + 2 = 7 bytes count.
  KdbVarSetBlobText(v, v.Text, u'Q', false, 5);  // from its own text, odd length
  EXPECT_EQ(v.Text, u"QPab");
  EXPECT_EQ(v.VBlobSize, 7);
  // Two units hold 4 bytes, so 5 is over the limit. The calls after it refuse negative sizes and a
  // null pointer with a size above 0.
  EXPECT_THROW(KdbVarSetBlobText(v, u"ab", u'P', false, 5), EcvPreconditionFailed);
  EXPECT_THROW(KdbVarSetBlobText(v, u"ab", u'P', false, -1), EcvPreconditionFailed);
  EXPECT_THROW(KdbVarSetBlob(v, SampleBlob, -1, false), EcvPreconditionFailed);
  EXPECT_THROW(KdbVarSetBlob(v, nullptr, 2, false), EcvPreconditionFailed);

  // A copy takes the bytes the payload counts.
  KdbVarSetBlobText(v, u"a\u1234", u'Q', false, 3);
  EXPECT_EQ(v.VBlobSize, 5);
  TKdbVariant copy;
  KdbVarCopy(copy, v);
  // 5 bytes cover two units and the lower byte of the third, so 0x1234 arrives as 0x0034.
  EXPECT_EQ(copy.Text, (std::u16string{u'Q', u'a', 0x0034}));
  EXPECT_EQ(copy.VBlobSize, 5);

  MakeIntList(v);
  // With size 0 a null pointer is allowed, and the result is an empty blob, not null.
  KdbVarSetBlob(v, nullptr, 0, false);
  EXPECT_EQ(v.VType, KdbVtBlob);
  ExpectOnlyOwnPayload(v, "empty blob");
}

TEST(KdbVariantTest, SettersOfTheSameTagOverwriteInPlace) {
  TKdbVariant v;
  KdbVarSetString(v, u"gone", false);
  // A change of tag must drop the old text; only a second call with the same tag may write
  // straight over the payload.
  KdbVarSetTime(v, 10);
  ExpectOnlyOwnPayload(v, "time");
  KdbVarSetTime(v, 20);
  EXPECT_EQ(v.VTicks, 20);
  KdbVarSetDate(v, 30);
  ExpectOnlyOwnPayload(v, "date");
  KdbVarSetDateTime(v, SampleStamp);
  ExpectOnlyOwnPayload(v, "date-time");
  EXPECT_EQ(v.VTimeStamp, SampleStamp);

  auto first = std::make_shared<TTestDispatch>();
  auto second = std::make_shared<TTestDispatch>();
  KdbVarSetOleObject(v, first, false);
  // One reference is the local variable, the other the variant's.
  EXPECT_EQ(first.use_count(), 2);
  KdbVarSetOleObject(v, second, false);  // the old reference is released
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(second.use_count(), 2);
  KdbVarClear(v);
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_TRUE(KdbVarIsEmpty(v));

  KdbVarSetString(v, u"self", false);
  // The text parameter is taken by value, so it is copied before the old content is released.
  KdbVarSetString(v, v.Text, false);
  EXPECT_EQ(v.Text, u"self");

  // The first unit is the count, 2, so h and i are taken and the x behind them is not.
  uint8_t counted[8] = {0x02, 0x00, 'h', 0x00, 'i', 0x00, 'x', 0x00};
  TKdbWShortStr s(counted, 3);
  KdbVarSetWShortStr(v, s);
  EXPECT_EQ(v.VType, KdbVtString);
  EXPECT_EQ(v.Text, u"hi");

  EXPECT_THROW(KdbVarSetObject(v, KdbVtString, 1, false), EcvPreconditionFailed);
}

TEST(KdbVariantTest, MovedValuesKeepTheirLists) {
  std::vector<TKdbVariant> values;
  // Forty appends make the vector move its items to larger storage several times, and each move
  // has to hand over the list nodes intact.
  for (int i = 0; i < 40; ++i) {
    values.emplace_back();
    MakeIntList(values.back());
  }
  for (const TKdbVariant& v : values) EXPECT_EQ(ListValues(v.VIntList), (std::vector<int32_t>{1, 2}));
  TKdbVariant taken = std::move(values[0]);
  // Reading a moved-from value is intended: the move promises to leave it empty.
  EXPECT_TRUE(KdbVarIsEmpty(values[0]));
  EXPECT_EQ(ListValues(taken.VIntList), (std::vector<int32_t>{1, 2}));
}

TEST(KdbVariantStackTest, GrowsByTenAndKeepsFreeItemsEmpty) {
  TKdbVariantStack stack;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 11; ++i) {
    TKdbVariant* item = stack.Push();
    EXPECT_TRUE(KdbVarIsEmpty(*item));
    // The pointer is used before the next Push, which may move the items.
    KdbVarSetString(*item, u"item", false);
    capacities.push_back(stack.Capacity());
  }
  // The first push takes the capacity from 0 to 10, the eleventh to 20.
  EXPECT_EQ(capacities, (std::vector<int32_t>{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20}));
  EXPECT_EQ(stack.Top(), stack.Item(10));

  // Marks index 8. Dropping 2 of 11 items clears 10 and 9, so the marked one must become the top.
  KdbVarSetInt(*stack.Item(8), false, 8);
  stack.Drop(2);
  EXPECT_EQ(stack.Count(), 9);
  EXPECT_EQ(KdbVarToStr(*stack.Top()), "8");
  EXPECT_TRUE(KdbVarIsEmpty(*stack.Push()));  // dropped items were cleared
  EXPECT_TRUE(KdbVarIsEmpty(*stack.Push()));
  stack.Drop(stack.Count());
  EXPECT_EQ(stack.Count(), 0);
}

TEST(KdbVariantStackTest, GrowReachesAnyRequestedSize) {
  struct Case {
    int32_t Pushed, Requested, Capacity;
  };
  // A request within the current capacity changes nothing: 15 pushes gave 20, so 20 stays.
  // Otherwise the larger of the request and Count + 10 is taken: 21 with 15 items gives 25, and 40
  // with 3 items gives 40.
  for (Case c : {Case{0, 5, 10}, Case{0, 25, 25}, Case{3, 8, 10}, Case{3, 40, 40}, Case{15, 21, 25},
                 Case{15, 20, 20}}) {
    TKdbVariantStack stack;
    for (int i = 0; i < c.Pushed; ++i) stack.Push();
    stack.Grow(c.Requested);
    EXPECT_EQ(stack.Capacity(), c.Capacity) << c.Pushed << " " << c.Requested;
  }
}

TEST(KdbVariantStackTest, MisuseIsRefused) {
  TKdbVariantStack stack;
  EXPECT_THROW(stack.Top(), EcvPreconditionFailed);
  EXPECT_THROW(stack.Drop(1), EcvPreconditionFailed);
  stack.Push();
  stack.Push();
  EXPECT_THROW(stack.Drop(-1), EcvPreconditionFailed);
  // The capacity is 10 here, so index 2 exists in the array; the limit is Count.
  EXPECT_THROW(stack.Item(2), EcvPreconditionFailed);
  EXPECT_THROW(stack.SetCapacity(1), EcvPreconditionFailed);
  // Shrinking from 10 down to exactly Count is allowed.
  stack.SetCapacity(2);
  EXPECT_EQ(stack.Capacity(), 2);
  MakeIntList(*stack.Top());  // released with the stack
}
