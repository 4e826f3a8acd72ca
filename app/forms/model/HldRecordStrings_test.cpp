/*
 * Tests the record helpers against literal byte sequences in memory streams, and the icon check
 * against files in a temporary directory. Expected layouts are written out as hex, so a change of
 * the stored format shows up even if reader and writer still agree with each other.
 */
#include "app/forms/model/HldRecordStrings.h"

#include <gtest/gtest.h>

#include "app/forms/model/tests/support/FormStreams.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

TEST(RecordStrings, ShortAndFixedStringsHaveTheirLayouts) {
  TcvMemoryStream Out;
  WriteShortString(Out, "");
  HldRecord::WriteFixedString(Out, "ABCDEFGHIJ", 4);
  WriteShortString(Out, "Ab");
  // Two length bytes of the empty text, the five-byte fixed field with its closing zero, then
  // length 2 and "Ab".
  EXPECT_EQ(ToHex(BytesOf(Out).data(), BytesOf(Out).size()), "00 00 41 42 43 44 00 02 00 41 62");

  auto In = StreamOf(BytesOf(Out));
  EXPECT_EQ(ReadShortString(*In), "");
  EXPECT_EQ(In->GetPosition(), 2);
  EXPECT_EQ(HldRecord::ReadFixedString(*In, 4), "ABCD");
  EXPECT_EQ(ReadShortString(*In), "Ab");
}

TEST(RecordStrings, ShortTextIsPaddedWithZeros) {
  TcvMemoryStream Out;
  HldRecord::WriteFixedString(Out, "AB", 4);
  EXPECT_EQ(ToHex(BytesOf(Out).data(), 5), "41 42 00 00 00");
  // A field without a zero byte gives its first MaxLen bytes.
  EXPECT_EQ(HldRecord::ReadFixedString(*StreamOf(Hex("41 42 43 44 45")), 4), "ABCD");
}

TEST(RecordStrings, TooLongTextIsRefusedNotCut) {
  TcvMemoryStream Out;
  EXPECT_THROW(WriteShortString(Out, std::string(70000, 'x')), EWriteError);
  WriteShortString(Out, std::string(65535, 'x'));
  // 65535 + 2 length bytes; the refused text before it must have left nothing in the stream.
  EXPECT_EQ(Out.GetSize(), 65537);
}

TEST(RecordStrings, ShortStreamIsDamage) {
  // The first two inputs end within the length itself, the third announces five bytes and holds
  // two. EReadError is the base class, so it covers EHldFormDamaged as well.
  for (const char* Bytes : {"", "05", "05 00 41 42"}) {
    auto In = StreamOf(Hex(Bytes));
    EXPECT_THROW(ReadShortString(*In), EReadError) << Bytes;
  }
  EXPECT_THROW(HldRecord::ReadFixedString(*StreamOf(Hex("41 42")), 4), EHldFormDamaged);
  EXPECT_THROW(ReadInt32(*StreamOf(Hex("01 02 03"))), EHldFormDamaged);
}

TEST(RecordStrings, CountsMustFitTheRemainingBytes) {
  // One stream serves all checks because CheckedCount() reads nothing from it.
  auto In = StreamOf(TBytes(10, 0));
  EXPECT_EQ(CheckedCount(*In, 0, 4), 0);
  EXPECT_EQ(CheckedCount(*In, 2, 5), 2);
  EXPECT_THROW(CheckedCount(*In, 3, 4), EHldFormDamaged);
  EXPECT_THROW(CheckedCount(*In, -1, 4), EHldFormDamaged);
  EXPECT_THROW(CheckedCount(*In, INT32_MAX, 1), EHldFormDamaged);
  EXPECT_EQ(CheckedCount(*In, -1, 4, true), 0);
}

TEST(RecordStrings, NestingIsBounded) {
  std::vector<std::unique_ptr<TFormNestingGuard>> Levels;
  for (int i = 0; i < MaxFormNesting; ++i) Levels.push_back(std::make_unique<TFormNestingGuard>());
  EXPECT_THROW(TFormNestingGuard Deeper, EHldFormDamaged);
  // Frees one of the 32 levels. The next guard fits only if the failed attempt was not counted.
  Levels.pop_back();
  EXPECT_NO_THROW(TFormNestingGuard Again);
}

TEST(RecordStrings, MakeValidIdentifier) {
  struct {
    const char* Name;
    const char* Expected;
  } Cases[] = {
      {"Stra\xDF" "e", "Stra_e"}, {"Gr\xF6\xDF" "e", "Groe_e"}, {"\xC4rger", "Aerger"},
      {"1. Wert", "_1__Wert"},     {"_x-1", "_x_1"},             {"", ""},
      {"\xFC\xD6\xDC\xE4", "ueOeUeae"}, {"a\xE9z", "a_z"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(MakeValidIdentifier(Case.Name), Case.Expected) << Case.Name;
}

TEST(RecordStrings, IsSupportedIconFile) {
  TTempDir Dir;
  const TBytes Icon = Hex("00 00 01 00 01 00 20 20 10 00 00 00");
  struct {
    TBytes Bytes;
    bool Expected;
  } Cases[] = {
      {Icon, true},
      {TBytes(Icon.begin(), Icon.begin() + 9), true},
      {TBytes(Icon.begin(), Icon.begin() + 8), false},
      {TBytes(), false},
  };
  for (size_t i = 0; i < std::size(Cases); ++i) {
    WriteWholeFile(Dir / "a.ico", Cases[i].Bytes);
    EXPECT_EQ(IsSupportedIconFile(Dir / "a.ico"), Cases[i].Expected) << i;
  }
  // Raises one checked byte at a time, for example a width of 33 instead of 32, so each condition
  // has to fail by itself.
  for (size_t At : {4, 6, 7, 8}) {
    TBytes Off = Icon;
    ++Off[At];
    WriteWholeFile(Dir / "a.ico", Off);
    EXPECT_FALSE(IsSupportedIconFile(Dir / "a.ico")) << At;
  }
  EXPECT_THROW(IsSupportedIconFile(Dir / "missing.ico"), EInOutError);
}

}  // namespace
