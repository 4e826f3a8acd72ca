/*
 * Tests typed dataset fields: how a value written through one accessor is stored as bytes, read
 * back through others, shown as text, or refused. Most tests share a fixture whose AddField makes
 * a field and hands it to a TValueDataSet, and whose maps of values and blobs can be read or
 * filled directly, bypassing the accessors. Tables of cases drive the larger tests, one field per
 * row or one field reused. The last test instead runs a TMemoryDataSet through open, append, post,
 * close and reopen, where the editing state decides whether a write is accepted.
 */
#include "platform/data/Fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"
#include "platform/data/tests/support/MemoryDataSet.h"
#include "platform/data/tests/support/ValueDataSet.h"

namespace {

// Turns hex digits into bytes, two at a time, with spaces allowed between pairs for grouping. A
// lone last digit is dropped, because the loop needs a full pair.
std::vector<uint8_t> Hex(std::string_view Text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < Text.size(); i += 2) {
    if (Text[i] == ' ') {
      // Stepping back one before the loop adds two moves on by a single character: in "0200 6162"
      // the space at index 4 leads to index 5, the start of the next pair.
      --i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(Text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Gives each test its own empty dataset, since googletest builds a new fixture object per test.
// Fields added in one test therefore never clash with names used in another.
class FieldsTest : public ::testing::Test {
protected:
  // A field of Type in the dataset, named after its type unless given a name.
  TField* AddField(TFieldType Type, int32_t Size = 0, std::string Name = "") {
    // The type name is unique only while a test adds one unnamed field per type. Two fields of one
    // type need explicit names, as the field list refuses duplicates.
    if (Name.empty()) Name = FieldTypeName(Type);
    // The type must have a field class: for ftUnknown DefaultFieldClass gives nullptr, and there
    // would be nothing to call. The null owner leaves the dataset's list as the field's only
    // owner.
    std::unique_ptr<TField> field = DefaultFieldClass(Type)(nullptr);
    // One blob class serves several blob types, as in CreateField.
    if (auto* blob = dynamic_cast<TBlobField*>(field.get())) blob->SetBlobType(Type);
    // Zero keeps the size the class starts with. The guard matters because types of fixed size,
    // such as ftInteger, throw on SetSize.
    if (Size != 0) field->SetSize(Size);
    field->SetFieldName(Name);
    // May throw, for instance on a duplicate name. The unique_ptr still holds the field at this
    // point, so a refused field is freed and not leaked.
    field->SetDataSet(&DataSet);
    return field.release();  // the dataset's field list owns it now
  }
  // The bytes the dataset holds for Field: the record part or the blob.
  std::vector<uint8_t> Stored(const TField* Field) {
    // Blob contents are kept as a string and record values as a byte vector, so the blob is copied
    // into a vector to let both be compared with Hex output. Looking up a field with no entry adds
    // an empty one.
    if (Field->IsBlob()) return std::vector<uint8_t>(DataSet.Blobs[Field].begin(), DataSet.Blobs[Field].end());
    return DataSet.Values[Field];
  }
  // Puts bytes into the dataset behind the field's back, so that a following read tests decoding
  // alone and does not depend on the field's own write path.
  void Store(const TField* Field, const std::vector<uint8_t>& Bytes) {
    if (Field->IsBlob()) DataSet.Blobs[Field].assign(Bytes.begin(), Bytes.end());
    else DataSet.Values[Field] = Bytes;
  }

  // Holds the raw bytes in two maps keyed by field, Values for record data and Blobs for blob
  // data. It also owns the fields that AddField attaches.
  TValueDataSet DataSet{nullptr};
};

// Each field type written through an accessor lands in the dataset in its
// buffer format, and those bytes read back through the accessors.
TEST_F(FieldsTest, EachTypeWritesAndReadsItsBufferFormat) {
  // Day 40120 counted from 30 December 1899. The date rows below build on it.
  const TDateTime day = EncodeDate(2009, 11, 3);
  struct Case {
    TFieldType Type;
    int32_t Size;
    std::function<void(TField&)> Write;
    // The expected buffer, low byte first for numbers; spaces only mark its parts.
    std::string Native;  // hex
    std::string Text;
    TVariant Variant;
    // Left empty where text and variant already say enough.
    std::function<void(const TField&)> Check;  // further views of the value
  };
  // Some rows show a conversion. "abcdefg" in a string of size 5 is cut to five characters plus a
  // closing zero. A date is stored as a day count with 1 for 1 January of year 1: 40120 + 693594 =
  // 733714, or 0x000B3212, and the 0.75 is dropped. 13:45:10 is 49510000 milliseconds, 0x02F37670.
  // A date with time is a double holding 733714.5 * 86400000 milliseconds. VarBytes puts a
  // two-byte length before its four data bytes, so "ab" takes six bytes in all.
  const Case cases[] = {
      {ftString, 5, [](TField& f) { f.SetAsString("abcdefg"); }, "6162636465 00", "abcde", TVariant("abcde"), {}},
      {ftWideString, 3, [](TField& f) { f.SetAsWideString(u"\u00e4b"); }, "e400 6200 0000 0000",
       Utf8ToAnsi("\u00e4b"), TVariant(u"\u00e4b"), {}},
      {ftGuid, 0, [](TField& f) { f.SetAsString("{00000000-0000-0000-0000-000000000001}"); },
       "7b30303030303030302d303030302d303030302d303030302d3030303030303030303030317d 00",
       "{00000000-0000-0000-0000-000000000001}", TVariant("{00000000-0000-0000-0000-000000000001}"), {}},
      {ftSmallint, 0, [](TField& f) { f.SetAsInteger(-2); }, "feff", "-2", TVariant(-2),
       [](const TField& f) { EXPECT_EQ(f.AsFloat(), -2.0); }},
      {ftInteger, 0, [](TField& f) { f.SetAsString(" 123456 "); }, "40e20100", "123456", TVariant(123456),
       [](const TField& f) { EXPECT_EQ(f.AsLargeInt(), 123456); }},
      {ftWord, 0, [](TField& f) { f.SetAsInteger(65535); }, "ffff", "65535", TVariant(65535), {}},
      {ftAutoInc, 0, [](TField& f) { f.SetAsFloat(6.6); }, "07000000", "7", TVariant(7), {}},
      {ftLargeint, 0, [](TField& f) { f.SetAsLargeInt(0x123456789); }, "8967452301000000", "4886718345",
       TVariant(0x123456789LL), [](const TField& f) { EXPECT_EQ(f.AsFloat(), 4886718345.0); }},
      {ftFloat, 0, [](TField& f) { f.SetAsFloat(1.5); }, "000000000000f83f", "1,5", TVariant(1.5),
       [](const TField& f) { EXPECT_EQ(f.AsInteger(), 2); }},
      {ftCurrency, 0, [](TField& f) { f.SetAsString("2.25"); }, "0000000000000240", "2,25", TVariant(2.25), {}},
      {ftBCD, 0, [](TField& f) { f.SetAsInteger(3); }, "0000000000000840", "3", TVariant(3.0), {}},
      {ftBoolean, 0, [](TField& f) { f.SetAsBoolean(true); }, "0100", "True", TVariant(true),
       [](const TField& f) { EXPECT_TRUE(f.AsBoolean()); }},
      {ftDate, 0, [day](TField& f) { f.SetAsDateTime(day + 0.75); }, "12320b00", "03.11.2009",
       TVariant::FromDateTime(day), [day](const TField& f) { EXPECT_EQ(f.AsDateTime(), day); }},
      {ftTime, 0, [](TField& f) { f.SetAsString("13:45:10"); }, "7076f302", "13:45:10",
       TVariant::FromDateTime(EncodeTime(13, 45, 10, 0)), {}},
      {ftDateTime, 0, [day](TField& f) { f.SetAsVariant(TVariant::FromDateTime(day + 0.5)); }, "0000d39ee8d3cc42",
       "03.11.2009 12:00:00", TVariant::FromDateTime(day + 0.5),
       [day](const TField& f) { EXPECT_EQ(f.AsFloat(), day + 0.5); }},
      {ftBytes, 4, [](TField& f) { f.SetAsString(std::string("\x01\x02", 2)); }, "01020000",
       std::string("\x01\x02\x00\x00", 4), TVariant(std::string("\x01\x02\x00\x00", 4)), {}},
      {ftVarBytes, 4, [](TField& f) { f.SetAsString("ab"); }, "0200 6162 0000", "ab", TVariant("ab"), {}},
      {ftBlob, 0, [](TField& f) { f.SetAsString(std::string("\x00\xff", 2)); }, "00ff", std::string("\x00\xff", 2),
       TVariant(std::string("\x00\xff", 2)), {}},
      {ftMemo, 0, [](TField& f) { f.SetAsVariant(TVariant("memo")); }, "6d656d6f", "memo", TVariant("memo"), {}},
      {ftGraphic, 0, [](TField& f) { f.SetAsString("GIF"); }, "474946", "GIF", TVariant("GIF"), {}},
      {ftFmtMemo, 0, [](TField& f) { f.SetAsString("{\\rtf}"); }, "7b5c7274667d", "{\\rtf}", TVariant("{\\rtf}"), {}},
      {ftTypedBinary, 0, [](TField& f) { f.SetAsString("x"); }, "78", "x", TVariant("x"), {}},
      {ftWideMemo, 0, [](TField& f) { f.SetAsWideString(u"h\u20ac"); }, "6800 ac20", Utf8ToAnsi("h\u20ac"),
       TVariant(u"h\u20ac"), [](const TField& f) { EXPECT_EQ(f.AsWideString(), u"h\u20ac"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.Type));
    // Fields pile up in the dataset over the loop, which works because no type occurs twice in the
    // table and the names therefore differ.
    TField* field = AddField(c.Type, c.Size);
    EXPECT_EQ(field->DataType(), c.Type);
    // A field with nothing stored must be null in every view: a null variant and an empty text,
    // not a zero value.
    EXPECT_TRUE(field->IsNull());
    EXPECT_TRUE(field->AsVariant().IsNull());
    EXPECT_EQ(field->AsString(), "");

    c.Write(*field);
    const std::vector<uint8_t> native = Hex(c.Native);
    EXPECT_EQ(Stored(field), native);
    // Record fields must fill their buffer exactly, padding included. Blobs are left out because
    // their DataSize is 0 whatever they contain.
    if (!field->IsBlob()) {
      EXPECT_EQ(static_cast<int32_t>(native.size()), field->DataSize());
    }
    EXPECT_FALSE(field->IsNull());

    // Read the value from bytes put there by hand.
    DataSet.Values.clear();
    // Both maps are emptied so that the reads below can only succeed on the bytes stored next, not
    // on what the write left behind.
    DataSet.Blobs.clear();
    Store(field, native);
    EXPECT_EQ(field->AsString(), c.Text);
    EXPECT_EQ(field->AsVariant(), c.Variant);
    // Calling an empty std::function would throw, so rows without a further check are skipped.
    if (c.Check) c.Check(*field);

    // Writing a null variant has to clear the field, for record types and blobs alike.
    field->SetAsVariant(TVariant::Null());
    EXPECT_TRUE(field->IsNull());
  }
}

// Texts written into typed fields are parsed, and what does not fit the
// type or its buffer is refused with the field's name.
TEST_F(FieldsTest, RefusedValuesNameTheField) {
  struct Case {
    TFieldType Type;
    std::function<void(TField&)> Write;
    std::string Message;
  };
  // Two kinds of refusal are covered: a value the type cannot hold, and an accessor the type does
  // not support at all. The limits are tried just outside where possible: 1 << 31 is 2147483648,
  // one above the largest 32-bit integer, and -1 is one below the smallest word.
  const Case cases[] = {
      {ftInteger, [](TField& f) { f.SetAsString("12x"); }, "'12x' is not a valid integer value for field 'N'"},
      {ftSmallint, [](TField& f) { f.SetAsInteger(40000); },
       "40000 is not a valid value for field 'N'. The allowed range is -32768 to 32767"},
      {ftWord, [](TField& f) { f.SetAsInteger(-1); },
       "-1 is not a valid value for field 'N'. The allowed range is 0 to 65535"},
      {ftInteger, [](TField& f) { f.SetAsLargeInt(int64_t{1} << 31); },
       "2147483648 is not a valid value for field 'N'. The allowed range is -2147483648 to 2147483647"},
      {ftFloat, [](TField& f) { f.SetAsString("1.234,5"); },
       "'1.234,5' is not a valid floating point value for field 'N'"},
      {ftBoolean, [](TField& f) { f.SetAsString("ja"); }, "'ja' is not a valid boolean value for field 'N'"},
      {ftBoolean, [](TField& f) { f.SetAsDateTime(1.0); }, "Cannot access field 'N' as type DateTime"},
      {ftDate, [](TField& f) { f.SetAsInteger(1); }, "Cannot access field 'N' as type Integer"},
      {ftBlob, [](TField& f) { f.SetAsBoolean(true); }, "Cannot access field 'N' as type Boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    TField* field = AddField(c.Type, 0, "N");
    try {
      c.Write(*field);
      // Reached only if the write was accepted. Without this line a missing exception would go
      // unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    // A refused write must store nothing, so the field is as empty as before.
    EXPECT_TRUE(field->IsNull());
    // Every row names its field 'N'. Deleting it takes it out of the dataset's list, and without
    // that the next AddField would fail on a duplicate name.
    delete field;
  }
}

// A dataset may give a narrower value than the buffer holds (a byte column
// shown as a small integer): the rest of the buffer reads as zero.
TEST_F(FieldsTest, NarrowValuesReadWithoutLeftoverBytes) {
  TField* small = AddField(ftSmallint);
  // One byte for a two-byte type. Filled up with zero it reads as 0x00C8 = 200; extending the sign
  // of the byte would give -56.
  DataSet.Values[small] = {0xC8};
  EXPECT_EQ(small->AsInteger(), 200);
  TField* wide = AddField(ftWideString, 4);
  // Four of the ten bytes a wide string of size 4 takes. The zeros that fill the rest also end the
  // text after "ab".
  DataSet.Values[wide] = {'a', 0, 'b', 0};  // no closing zero
  EXPECT_EQ(wide->AsWideString(), u"ab");
}

TEST_F(FieldsTest, TextViewsOfTypedFields) {
  TField* b = AddField(ftBoolean, 0, "B");
  // Beginnings of "True" and "False" are accepted in either case, so "f" and "TR" work while "ja"
  // is refused in the test above.
  b->SetAsString("f");
  EXPECT_FALSE(b->AsBoolean());
  EXPECT_FALSE(b->IsNull());
  b->SetAsString("TR");
  EXPECT_EQ(b->AsString(), "True");
  // For a boolean field an empty text means no value, in contrast to the string field further
  // down.
  b->SetAsString("");
  EXPECT_TRUE(b->IsNull());

  TField* s = AddField(ftString, 10, "S");
  s->SetAsString("yes");
  EXPECT_TRUE(s->AsBoolean());
  // A string field writes numbers with a point, whereas a float field's own text uses the decimal
  // comma.
  s->SetAsFloat(0.1);
  EXPECT_EQ(s->AsString(), "0.1");
  s->SetAsInteger(-12);
  EXPECT_EQ(s->AsInteger(), -12);
  // An empty text is a value in a string field, not an empty field.
  s->SetAsString("");
  EXPECT_FALSE(s->IsNull());

  TField* d = AddField(ftDateTime, 0, "D");
  // A time of midnight is left out of the text, so a plain date comes back unchanged.
  d->SetAsString("03.11.2009");
  EXPECT_EQ(d->AsString(), "03.11.2009");
  // An impossible date raises EConvertError and not the EDatabaseError that a bad integer or
  // boolean text gives.
  EXPECT_THROW(d->SetAsString("32.01.2009"), EConvertError);
  // Before 30 December 1899 the fraction still adds the time.
  d->SetAsDateTime(-1.25);
  EXPECT_EQ(d->AsDateTime(), -1.25);
  // -1 is 29 December 1899 and .25 is a quarter of a day, 06:00. Treating the number as a plain
  // offset would give 18:00 on the 28th.
  EXPECT_EQ(d->AsString(), "29.12.1899 06:00:00");
}

// A float field's text has the decimal comma: with decimals set exactly
// that many places, without as many digits as the value needs (at most its
// precision); the text written back, with "," or ".", gives the value it
// shows.
TEST_F(FieldsTest, FloatTextsShowTheDecimalsAndReadBack) {
  struct Case {
    // -1 stands for no fixed number of places.
    int32_t Decimals;
    int32_t Precision;
    double Value;
    std::string Text;
  };
  // 0.1 + 0.2 is slightly more than 0.3 and shows as "0,3" at 15 digits; with precision 4, 1234.56
  // becomes "1235". Halves round away from zero: 0.125 at two places gives "0,13" and 12.5 at none
  // gives "13". Asking for 20 places yields only 15.
  const Case cases[] = {
      {-1, 15, 12.5, "12,5"},         {-1, 15, 1234.56, "1234,56"},  {-1, 15, 0.125, "0,125"},
      {-1, 15, 0.1 + 0.2, "0,3"},     {-1, 15, -2.0, "-2"},          {-1, 15, 1e20, "1E+20"},
      {-1, 4, 1234.56, "1235"},       {2, 15, 12.5, "12,50"},        {2, 15, 1234.56, "1234,56"},
      {2, 15, 0.125, "0,13"},         {0, 15, 12.5, "13"},           {3, 15, -0.5, "-0,500"},
      {20, 15, 0.5, "0,500000000000000"},
  };
  // One field serves all rows, so each row must set both decimals and precision or it would
  // inherit them from the row before.
  auto* field = dynamic_cast<TFloatField*>(AddField(ftFloat, 0, "F"));
  ASSERT_NE(field, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    field->SetDecimals(c.Decimals);
    field->SetPrecision(c.Precision);
    field->SetAsFloat(c.Value);
    EXPECT_EQ(field->AsString(), c.Text);
    double shown = 0;
    // The text may be rounded, so the value read back is compared with what the text says: "0,13"
    // must give 0.13, not the 0.125 first written.
    ASSERT_TRUE(TryTextToFloat(c.Text, shown));
    field->SetAsString(c.Text);
    EXPECT_EQ(field->AsFloat(), shown);
    EXPECT_EQ(field->AsString(), c.Text);
  }
  // A point reads as well as a comma.
  field->SetAsString("1234.5");
  EXPECT_EQ(field->AsFloat(), 1234.5);
}

// What a grid shows of each field: its display text and alignment.  A float
// field's display format "0." with n zeros gives n places with the decimal
// comma; every blob shows "(Blob)" while empty and "(BLOB)" with bytes.
TEST_F(FieldsTest, DisplayTextsAndAlignments) {
  struct Case {
    TFieldType Type;
    std::string Format;  // float fields only
    std::function<void(TField*)> Set;
    std::string Text;
    TAlignment Alignment;
  };
  const auto L = TAlignment::taLeftJustify;
  const auto R = TAlignment::taRightJustify;
  // "0." has a point but no places, so 2.5 shows as "3". Without a format the field's normal text
  // is used, and a cleared field shows nothing even with one. A blob holding a single zero byte
  // counts as filled, because length decides and not content.
  const Case cases[] = {
      {ftFloat, "0.00", [](TField* f) { f->SetAsFloat(250); }, "250,00", R},
      {ftFloat, "0.00", [](TField* f) { f->SetAsFloat(0.125); }, "0,13", R},
      {ftFloat, "0.000", [](TField* f) { f->SetAsFloat(-99.5); }, "-99,500", R},
      {ftFloat, "0.", [](TField* f) { f->SetAsFloat(2.5); }, "3", R},
      {ftFloat, "0", [](TField* f) { f->SetAsFloat(1234.4); }, "1234", R},
      {ftFloat, "", [](TField* f) { f->SetAsFloat(99.5); }, "99,5", R},
      {ftFloat, "0.00", [](TField* f) { f->Clear(); }, "", R},
      {ftCurrency, "0.0", [](TField* f) { f->SetAsFloat(7); }, "7,0", R},
      {ftInteger, "", [](TField* f) { f->SetAsInteger(-42); }, "-42", R},
      {ftSmallint, "", [](TField* f) { f->SetAsInteger(7); }, "7", R},
      {ftString, "", [](TField* f) { f->SetAsString("Meyer"); }, "Meyer", L},
      {ftDate, "", [](TField* f) { f->SetAsDateTime(EncodeDate(2025, 2, 3)); }, "03.02.2025", L},
      {ftBoolean, "", [](TField* f) { f->SetAsBoolean(true); }, "True", L},
      {ftMemo, "", [](TField* f) { f->Clear(); }, "(Blob)", L},
      {ftMemo, "", [](TField* f) { f->SetAsString("Notiz"); }, "(BLOB)", L},
      {ftGraphic, "", [](TField* f) { f->Clear(); }, "(Blob)", L},
      {ftGraphic, "", [](TField* f) { f->SetAsString("GIF89a"); }, "(BLOB)", L},
      {ftBlob, "", [](TField* f) { f->SetAsString(std::string("\0", 1)); }, "(BLOB)", L},
      {ftWideMemo, "", [](TField* f) { f->Clear(); }, "(Blob)", L},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Types repeat in this table, so a running number keeps the names apart.
    TField* field = AddField(c.Type, 0, "F" + std::to_string(n++));
    // The cast is not checked at run time. A format may therefore be given only in rows whose
    // field is a TFloatField, here ftFloat and ftCurrency.
    if (!c.Format.empty()) static_cast<TFloatField*>(field)->SetDisplayFormat(c.Format);
    c.Set(field);
    EXPECT_EQ(field->DisplayText(), c.Text);
    EXPECT_EQ(field->Alignment(), c.Alignment);
  }
}

// Formats other than fixed places are refused and leave the old one.
TEST_F(FieldsTest, UnknownDisplayFormatsAreRefused) {
  auto* field = static_cast<TFloatField*>(AddField(ftFloat, 0, "F"));
  field->SetDisplayFormat("0.0");
  // Accepted is a single 0, optionally followed by a point and zeros. Each of these breaks that in
  // one way, such as a second leading zero, a comma for the point or a trailing letter.
  for (const char* format : {"#,##0.00", "0.0#", "00", "0,00", ".00", "0.00x"}) {
    SCOPED_TRACE(format);
    EXPECT_THROW(field->SetDisplayFormat(format), EDatabaseError);
  }
  EXPECT_EQ(field->DisplayFormat(), "0.0");
  field->SetAsFloat(1.25);
  // 1.25 at one place proves that "0.0" is still in force, as the value itself would show two
  // places.
  EXPECT_EQ(field->DisplayText(), "1,3");
  field->SetAlignment(TAlignment::taCenter);
  EXPECT_EQ(field->Alignment(), TAlignment::taCenter);
}

// OnValidate sees the new value through the field; raising keeps the old.
TEST_F(FieldsTest, ValidateShowsTheNewValueAndCanRefuseIt) {
  TField* field = AddField(ftInteger, 0, "N");
  std::vector<std::string> seen;
  // The text is recorded before the throw, so refused values appear in the list too. Null is
  // tested first because clearing the field also runs this handler.
  field->OnValidate = [&seen](TField* Sender) {
    seen.push_back(Sender->IsNull() ? "null" : Sender->AsString());
    if (!Sender->IsNull() && Sender->AsInteger() < 0) throw EDatabaseError(std::string("negative"));
  };
  field->SetAsInteger(5);
  EXPECT_THROW(field->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(field->AsInteger(), 5);
  field->Clear();
  // All three attempts reached the handler in order, the refused -1 included.
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "-1", "null"}));
  EXPECT_TRUE(field->IsNull());
}

// Follows ownership as fields join, leave and try to change lists. Lookups ignore case, and so
// does the check for duplicates.
TEST_F(FieldsTest, FieldListFindsByNameAndNumberAndOwnsItsFields) {
  DataSet.SetName("Kunden");
  TField* name = AddField(ftString, 10, "Name");
  TField* city = AddField(ftString, 10, "Ort");
  name->SetFieldNo(1);
  city->SetFieldNo(2);
  TFields& fields = DataSet.Fields();
  EXPECT_EQ(fields.FindField("NAME"), name);
  EXPECT_EQ(fields.FieldByNumber(2), city);
  // FindField answers a missing name with nullptr, while FieldByName below throws and puts the
  // dataset's name in front of the message.
  EXPECT_EQ(fields.FindField("Plz"), nullptr);
  try {
    fields.FieldByName("Plz");
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Kunden: Field 'Plz' not found");
  }
  // Positions start at 0, so with two fields 2 is the first one out of range; FieldByNumber goes
  // by FieldNo instead.
  EXPECT_THROW(fields.Fields(2), EListError);
  EXPECT_THROW(city->SetFieldName("NAME"), EDatabaseError);
  EXPECT_THROW(AddField(ftInteger, 0, "ort"), EDatabaseError);  // "Kunden: Duplicate field name 'ort'"
  // Neither the failed rename nor the refused third field changed the list.
  EXPECT_EQ(fields.Count(), 2);
  TValueDataSet other(nullptr);
  TField* otherName = new TStringField(nullptr);
  otherName->SetFieldName("name");
  otherName->SetDataSet(&other);
  // The clash with "Name" must be found before the field leaves its old list, otherwise it would
  // end up with no owner.
  EXPECT_THROW(otherName->SetDataSet(&DataSet), EDatabaseError);
  EXPECT_EQ(otherName->DataSet(), &other);  // still in its list, which frees it

  delete name;  // a freed field leaves the list
  EXPECT_EQ(fields.Count(), 1);
  EXPECT_EQ(fields[0], city);
  // Detaching hands the field back to the caller, which is why the test deletes it itself at the
  // end.
  city->SetDataSet(nullptr);
  EXPECT_EQ(fields.Count(), 0);
  EXPECT_EQ(city->DataSet(), nullptr);
  EXPECT_THROW(city->AsString(), EDatabaseError);  // "Field 'Ort' has no dataset"
  delete city;
}

// A field can have two owners at once, a component and a dataset's list. Whichever frees it first
// must have it removed from the other, or it would be deleted twice. Both orders are tried.
TEST_F(FieldsTest, ComponentOwnerAndFieldListShareTheField) {
  {
    auto owner = std::make_unique<TComponent>(nullptr);
    TField* field = new TIntegerField(owner.get());
    field->SetDataSet(&DataSet);
    owner.reset();  // the owner frees the field, which leaves the list
    EXPECT_EQ(DataSet.FieldCount(), 0);
  }
  auto owner = std::make_unique<TComponent>(nullptr);
  TField* field = new TIntegerField(owner.get());
  field->SetDataSet(&DataSet);
  DataSet.Fields().Clear();  // the list frees it, and it leaves its owner
  EXPECT_EQ(owner->ComponentCount(), 0);
}

// Blob bytes go only through the dataset's blob streams.
TEST_F(FieldsTest, BlobsMoveThroughTheDataSetsStreams) {
  auto* blob = static_cast<TBlobField*>(AddField(ftBlob));
  auto* copy = static_cast<TBlobField*>(AddField(ftGraphic));
  EXPECT_FALSE(blob->Modified());
  // The explicit length of 8 keeps the zero byte and the one after it; built from the literal
  // alone, the string would end after six characters.
  blob->SetAsString(std::string("GIF89a\0\1", 8));
  EXPECT_TRUE(blob->Modified());
  EXPECT_EQ(blob->BlobSize(), 8);

  std::unique_ptr<TStream> out = DataSet.CreateBlobStream(copy, bmWrite);
  blob->SaveToStream(*out);
  // The write stream is released before the dataset's bytes are looked at, so the check does not
  // depend on when a stream still open passes them on.
  out.reset();
  EXPECT_EQ(DataSet.Blobs[copy], std::string("GIF89a\0\1", 8));
  std::unique_ptr<TStream> in = DataSet.CreateBlobStream(blob, bmRead);
  auto* memo = static_cast<TBlobField*>(AddField(ftMemo));
  // The target is a memo, showing that a text blob also keeps the embedded zero.
  memo->LoadFromStream(*in);
  EXPECT_EQ(memo->AsString(), std::string("GIF89a\0\1", 8));

  // Emptied through a write stream, a modified blob reads as empty.
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
  EXPECT_TRUE(DataSet.Blobs[blob].empty());
}

// Text types reserve room for a closing zero: 30 + 1 = 31 bytes for a string, (30 + 1) * 2 = 62
// for a wide string and 38 + 1 = 39 for a GUID. A memo remembers its size but takes no space as
// DataSize.
TEST_F(FieldsTest, SizesFollowTheType) {
  TField* s = AddField(ftString, 30);
  EXPECT_EQ(s->DataSize(), 31);
  EXPECT_THROW(s->SetSize(8193), EDatabaseError);
  TField* w = AddField(ftWideString, 30);
  EXPECT_EQ(w->DataSize(), 62);
  TField* i = AddField(ftInteger);
  EXPECT_THROW(i->SetSize(4), EDatabaseError);
  TField* g = AddField(ftGuid);
  EXPECT_EQ(g->DataSize(), 39);
  EXPECT_THROW(g->SetSize(20), EDatabaseError);
  TField* m = AddField(ftMemo, 240);
  EXPECT_EQ(m->Size(), 240);
  EXPECT_EQ(m->DataSize(), 0);
  EXPECT_EQ(DefaultFieldClass(ftUnknown), nullptr);
}

// In a dataset that keeps its records, a value of each type written through
// AsVariant survives a post and a reopening; outside an edit it cannot be
// written.
TEST(FieldsInDataSetTest, EachTypeSurvivesAPost) {
  const TDateTime day = EncodeDate(2009, 11, 3);
  struct Case {
    TFieldType Type;
    int32_t Size;
    TVariant Value;
  };
  // Values are picked to expose a buffer that is too narrow or loses its length: 65000 does not
  // fit a signed 16-bit integer, 1 << 40 needs more than 32 bits, and "ab" in five VarBytes must
  // not come back padded. The ftBytes value fills its size exactly, since a shorter one would
  // return with zeros added.
  const Case cases[] = {
      {ftString, 10, TVariant(Utf8ToAnsi("M\u00fcller"))},
      {ftWideString, 4, TVariant(u"\u00e4\u20ac")},
      {ftSmallint, 0, TVariant(-7)},
      {ftInteger, 0, TVariant(123456)},
      {ftWord, 0, TVariant(65000)},
      {ftLargeint, 0, TVariant(1LL << 40)},
      {ftFloat, 0, TVariant(2.5)},
      {ftCurrency, 0, TVariant(9.75)},
      {ftBCD, 0, TVariant(1.25)},
      {ftBoolean, 0, TVariant(true)},
      {ftDate, 0, TVariant::FromDateTime(day)},
      {ftTime, 0, TVariant::FromDateTime(EncodeTime(23, 59, 59, 999))},
      {ftDateTime, 0, TVariant::FromDateTime(day + 0.25)},
      {ftBytes, 3, TVariant("abc")},
      {ftVarBytes, 5, TVariant("ab")},
      {ftGuid, 38, TVariant("{01234567-89AB-CDEF-0123-456789ABCDEF}")},
      {ftBlob, 0, TVariant(std::string("\0\x01\x02", 3))},
      {ftMemo, 0, TVariant("Zeile 1\r\nZeile 2")},
      {ftGraphic, 0, TVariant("BM")},
      {ftFmtMemo, 0, TVariant("{\\rtf1}")},
      {ftTypedBinary, 0, TVariant("typed")},
      {ftWideMemo, 0, TVariant(u"\u20ac uro")},
  };
  TMemoryDataSet dataSet;
  dataSet.SetName("Werte");
  int column = 0;
  // Columns are added in table order before opening, so row i of the table, column i and field i
  // belong together in both loops below.
  for (const Case& c : cases) dataSet.AddColumn("C" + std::to_string(column++), c.Type, c.Size);
  dataSet.Open();
  // Append puts the dataset into insert mode, without which the writes in the next line would be
  // refused.
  dataSet.Append();
  for (int i = 0; i < column; ++i) dataSet.Fields()[i]->SetAsVariant(cases[i].Value);
  dataSet.Post();
  dataSet.Close();
  // Closing and opening again makes the checks read the kept record and not the edit buffer.
  dataSet.Open();
  ASSERT_EQ(dataSet.RecordCount(), 1);
  int32_t blobIndex = 0;
  for (int i = 0; i < column; ++i) {
    SCOPED_TRACE(FieldTypeName(cases[i].Type));
    // Fetched anew after reopening, so nothing relies on field pointers from before Close.
    TField* field = dataSet.Fields()[i];
    EXPECT_EQ(field->DataType(), cases[i].Type);
    // Field numbers count from 1, list positions from 0.
    EXPECT_EQ(field->FieldNo(), i + 1);
    if (field->IsBlob()) {
      // For a blob, Offset is its position among the blob fields, not a byte position: the first
      // blob column has 0, the next 1.
      EXPECT_EQ(field->Offset(), blobIndex++);
    }
    EXPECT_EQ(field->AsVariant(), cases[i].Value);
  }
  EXPECT_EQ(dataSet.BlobFieldCount(), blobIndex);
  try {
    // Since the reopening neither an edit nor an append was started, so the write has to fail.
    dataSet.Fields()[0]->SetAsString("x");
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Werte: Dataset not in edit or insert mode");
  }
}

}  // namespace
