/*
 * Checks that reports survive being written and read as bytes, that the writer matches a
 * hand-written fixture, and that damaged or foreign input is refused with the right message. Most
 * tests take the one-band fixture, patch or extend its bytes and pass them to LoadError, which
 * turns the exception into a string to compare. Results are checked twice over: the models field
 * by field, and the bytes by saving again. A small in-memory stream serves the test of the stream
 * functions.
 */
#include "platform/report/ReportStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/report/ReportModel.h"
#include "platform/report/ReportStreamTags.h"
#include "platform/report/tests/support/ReportStreamFixtures.h"

namespace {

// Both messages must match the reader's texts byte for byte, as the tests compare whole strings.
const char* const kDamaged = "Berichtsdaten sind beschädigt.";
const char* const kUnknown = "Unbekanntes Berichtsformat.";

// The span borrows the string's memory, so the string must outlive it.
std::span<const uint8_t> Span(const std::string& Bytes) {
  return {reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()};
}

// The message LoadReportFromBytes raises, "" when it reads.
std::string LoadError(TRpReport& Report, const std::string& Bytes) {
  // Only the stream's own exception is turned into a message. Any other type escapes and fails the
  // test, so a wrong kind of error cannot pass as damage.
  try {
    LoadReportFromBytes(Report, Span(Bytes));
    return "";
  } catch (const EReportStreamError& E) {
    return E.what();
  }
}

// The offset of the one place where Hex stands in Bytes.
size_t Find(const std::string& Bytes, std::string_view Hex) {
  std::string Pattern = RpHexBytes(Hex);
  size_t At = Bytes.find(Pattern);
  EXPECT_NE(At, std::string::npos) << Hex;
  // The second search starts one byte further on, so overlapping repeats count too. A pattern that
  // stood twice could make a test patch the wrong record.
  EXPECT_EQ(Bytes.find(Pattern, At + 1), std::string::npos) << Hex << " is not unique";
  return At;
}

// Works on a copy and overwrites as many bytes as Hex gives, so the size and all other offsets
// stay as they were and only the patched field differs.
std::string Patched(std::string Bytes, size_t At, std::string_view Hex) {
  std::string New = RpHexBytes(Hex);
  Bytes.replace(At, New.size(), New);
  return Bytes;
}

// Adds Delta to the little-endian 32-bit length at At. With Delta 9 the bytes 2F 02 00 00 (559)
// become 38 02 00 00 (568).
void AddToLength(std::string& Bytes, size_t At, uint32_t Delta) {
  uint32_t V = 0;
  for (int I = 0; I < 4; ++I) V |= uint32_t(uint8_t(Bytes[At + I])) << (8 * I);
  V += Delta;
  for (int I = 0; I < 4; ++I) Bytes[At + I] = char(V >> (8 * I));
}

void ExpectSameView(const TRpPage& PA, const TRpView& A, const TRpPage& PB, const TRpView& B) {
  SCOPED_TRACE(A.Name);
  // Must stop here on a mismatch: the casts below pick B's type from A's kind.
  ASSERT_EQ(A.Kind(), B.Kind());
  EXPECT_EQ(A.Name, B.Name);
  EXPECT_EQ(A.Left, B.Left);
  EXPECT_EQ(A.Top, B.Top);
  EXPECT_EQ(A.Width, B.Width);
  EXPECT_EQ(A.Height, B.Height);
  // The two parents are different objects in different reports, so their indexes are compared,
  // with -1 for none.
  EXPECT_EQ(A.Parent ? PA.IndexOf(A.Parent) : -1, B.Parent ? PB.IndexOf(B.Parent) : -1);
  EXPECT_EQ(A.AlignInBand, B.AlignInBand);
  EXPECT_EQ(A.Stretched, B.Stretched);
  EXPECT_EQ(A.FrameTyp, B.FrameTyp);
  // Exact equality is right for a double here, as the stream carries all 64 bits.
  EXPECT_EQ(A.FrameWidth, B.FrameWidth);
  EXPECT_EQ(A.FrameColor, B.FrameColor);
  EXPECT_EQ(A.FrameStyle, B.FrameStyle);
  EXPECT_EQ(A.FillColor, B.FillColor);
  EXPECT_EQ(A.Memo, B.Memo);
  switch (A.Kind()) {
    case TRpObjectKind::Band: {
      auto& X = static_cast<const TRpBand&>(A);
      auto& Y = static_cast<const TRpBand&>(B);
      EXPECT_EQ(X.BandType, Y.BandType);
      EXPECT_EQ(X.Breaked, Y.Breaked);
      EXPECT_EQ(X.OnFirstPage, Y.OnFirstPage);
      EXPECT_EQ(X.FormNewPage, Y.FormNewPage);
      EXPECT_EQ(X.FormatText, Y.FormatText);
      EXPECT_EQ(X.ChildBand, Y.ChildBand);
      EXPECT_EQ(X.Columns, Y.Columns);
      EXPECT_EQ(X.ColumnGap, Y.ColumnGap);
      EXPECT_EQ(X.ColumnWidth, Y.ColumnWidth);
      break;
    }
    case TRpObjectKind::Text: {
      auto& X = static_cast<const TRpTextView&>(A);
      auto& Y = static_cast<const TRpTextView&>(B);
      EXPECT_EQ(X.Font, Y.Font);
      EXPECT_EQ(X.Alignment, Y.Alignment);
      EXPECT_EQ(X.FormatKind, Y.FormatKind);
      EXPECT_EQ(X.FormatText, Y.FormatText);
      break;
    }
    case TRpObjectKind::Picture: {
      auto& X = static_cast<const TRpPictureView&>(A);
      auto& Y = static_cast<const TRpPictureView&>(B);
      EXPECT_EQ(X.Picture, Y.Picture);
      EXPECT_EQ(X.PictureKind, Y.PictureKind);
      EXPECT_EQ(X.KeepAspect, Y.KeepAspect);
      EXPECT_EQ(X.BlobType, Y.BlobType);
      EXPECT_EQ(X.ObjectType, Y.ObjectType);
      break;
    }
    case TRpObjectKind::RichText:
      EXPECT_EQ(static_cast<const TRpRichTextView&>(A).RichText, static_cast<const TRpRichTextView&>(B).RichText);
      break;
    case TRpObjectKind::SubReport:
      EXPECT_EQ(static_cast<const TRpSubReportView&>(A).SubPage, static_cast<const TRpSubReportView&>(B).SubPage);
      break;
    // A line has no properties beyond the common ones compared above.
    case TRpObjectKind::Line: break;
  }
}

void ExpectSameReport(const TRpReport& A, const TRpReport& B) {
  EXPECT_EQ(A.DoublePass, B.DoublePass);
  // Asserted, not just expected, because the loop uses A's count to index B's pages. The object
  // count below is asserted for the same reason.
  ASSERT_EQ(A.PageCount(), B.PageCount());
  for (int32_t P = 0; P < A.PageCount(); ++P) {
    const TRpPage& X = *A.Page(P);
    const TRpPage& Y = *B.Page(P);
    EXPECT_EQ(X.PaperSize, Y.PaperSize);
    EXPECT_EQ(X.PaperWidth, Y.PaperWidth);
    EXPECT_EQ(X.PaperHeight, Y.PaperHeight);
    EXPECT_EQ(X.Orientation, Y.Orientation);
    EXPECT_EQ(X.MarginLeft, Y.MarginLeft);
    EXPECT_EQ(X.MarginTop, Y.MarginTop);
    EXPECT_EQ(X.MarginRight, Y.MarginRight);
    EXPECT_EQ(X.MarginBottom, Y.MarginBottom);
    EXPECT_EQ(X.UseMargins, Y.UseMargins);
    EXPECT_EQ(X.Columns, Y.Columns);
    EXPECT_EQ(X.ColumnGap, Y.ColumnGap);
    ASSERT_EQ(X.ObjectCount(), Y.ObjectCount());
    for (int32_t I = 0; I < X.ObjectCount(); ++I) ExpectSameView(X, *X.Object(I), Y, *Y.Object(I));
  }
}

TEST(ReportStreamTest, TheHandWrittenFixtureEqualsOurBytesBothWays) {
  TRpReport Built;
  BuildOneBandReport(Built);
  // Comparing with hand-written bytes catches an error that writer and reader share, which a round
  // trip alone would hide.
  EXPECT_EQ(SaveReportToBytes(Built), OneBandReportBytes());

  TRpReport Read;
  // Set beforehand so that the check after the load proves that reading clears the flag.
  Read.Modified = true;
  ASSERT_EQ(LoadError(Read, OneBandReportBytes()), "");
  EXPECT_FALSE(Read.Modified);
  ASSERT_EQ(Read.PageCount(), 1);
  TRpPage& Page = *Read.Page(0);
  EXPECT_EQ(Page.MarginTop, 36);
  ASSERT_EQ(Page.ObjectCount(), 2);
  TRpBand* Band = Page.FindBand("Band1");
  ASSERT_NE(Band, nullptr);
  EXPECT_EQ(Band->BandType, btMasterData);
  auto* Text = static_cast<TRpTextView*>(Page.Object(1));
  // The stream holds the parent as index 0. After reading it must be a pointer to the band of this
  // very page.
  EXPECT_EQ(Text->Parent, Band);
  // The sharp s is one byte in Windows-1252, so the text takes 8 bytes and the memo payload 16: 4
  // for the count, 4 for the line's length, 8 for the text.
  EXPECT_EQ(AnsiToUtf8(Text->MemoText()), "[Straße]");
  ExpectSameReport(Built, Read);
  EXPECT_EQ(SaveReportToBytes(Read), OneBandReportBytes());
}

TEST(ReportStreamTest, EveryObjectKindAndPropertyRoundTrips) {
  TRpReport Built;
  BuildEveryKindReport(Built);
  std::string Bytes = SaveReportToBytes(Built);
  TRpReport Read;
  ASSERT_EQ(LoadError(Read, Bytes), "");
  ExpectSameReport(Built, Read);
  EXPECT_EQ(Read.Page(0)->Object(0)->Parent, Read.Page(0)->Object(1));  // a parent written after its view
  // Equal bytes also cover stored properties that the field comparison might not list.
  EXPECT_EQ(SaveReportToBytes(Read), Bytes);

  // Reading replaces what the report held.
  ASSERT_EQ(LoadError(Read, OneBandReportBytes()), "");
  EXPECT_EQ(Read.PageCount(), 1);
  EXPECT_FALSE(Read.DoublePass);
}

TEST(ReportStreamTest, UnknownTagsAreSkippedAtEveryLevel) {
  const std::string Fixture = OneBandReportBytes();
  // Nine bytes in all: 2 for the tag, 4 for the length, 3 of payload. Each record that encloses a
  // copy must therefore grow by 9.
  const std::string Unknown = RpHexBytes("7777 03000000 AABBCC");
  // The report's length field follows 6 bytes of signature, 2 of version and 2 of tag.
  size_t ReportLength = 10;
  size_t PageLength = Find(Fixture, "0200 2F020000") + 2;
  size_t TextLength = Find(Fixture, "0400 D5000000") + 2;
  size_t BandStart = Find(Fixture, "0300 E3000000");

  // The edits run from back to front. Appending moves nothing, and the insert before the band
  // moves the text view's length but not those of page and report, which lie before it. The insert
  // at 8 shifts everything, so it comes after the last length is patched.
  std::string Bytes = Fixture;
  Bytes += Unknown;  // in the text view, the last record of the stream
  AddToLength(Bytes, TextLength, 9);
  AddToLength(Bytes, PageLength, 9);
  AddToLength(Bytes, ReportLength, 9);
  Bytes.insert(BandStart, Unknown);  // in the page, before the band
  AddToLength(Bytes, PageLength, 9);
  AddToLength(Bytes, ReportLength, 9);
  // Records at the top level have no enclosing record, so no length changes.
  Bytes.insert(8, Unknown);  // at the top, before the report
  Bytes += Unknown;          // and after it

  TRpReport Read;
  ASSERT_EQ(LoadError(Read, Bytes), "");
  // Skipped records are not kept: saving gives the plain fixture again.
  EXPECT_EQ(SaveReportToBytes(Read), Fixture);
}

TEST(ReportStreamTest, ACutStreamIsDamagedAtEveryOffset) {
  TRpReport Every;
  BuildEveryKindReport(Every);
  for (const std::string& Whole : {OneBandReportBytes(), SaveReportToBytes(Every)}) {
    // N runs from 0, the empty stream, to one byte short of the whole. A cut within the signature
    // must also report damage, not an unknown format.
    for (size_t N = 0; N < Whole.size(); ++N) {
      TRpReport Read;
      ASSERT_EQ(LoadError(Read, Whole.substr(0, N)), kDamaged) << "cut at " << N;
    }
  }
}

TEST(ReportStreamTest, BadLengthsCountsAndValuesAreDamage) {
  const std::string F = OneBandReportBytes();
  // Adding 2 to a record's start gives its length field, adding 6 its payload. The lengths fit
  // together: the page's 559 bytes plus its 6-byte header and the 7-byte two-pass record make the
  // report's 572 (0x23C), so 0x23D and 0x23B are each wrong by one.
  size_t Page = Find(F, "0200 2F020000") + 2;
  size_t Text = Find(F, "0400 D5000000") + 2;
  // From this length field, 4 further on stands the line count and 8 further on the length of the
  // first line.
  size_t Memo = Find(F, "4D00 10000000") + 2;
  // The payload of 9 is a 4-byte text length and the 5 letters of "Band1". The text must fill its
  // record exactly, so both 4 and 6 are damage.
  size_t Name = Find(F, "4000 09000000 05000000 42616E6431") + 2;
  // The page holds two objects, the band at 0 and the text view at 1. Hence 2 is out of range, 1
  // is the view itself, and FEFFFFFF is -2, below the -1 that means none.
  size_t Parent = Find(F, "4500 04000000 00000000") + 6;
  size_t BandType = Find(F, "6000 04000000 05000000") + 6;
  size_t OnFirst = Find(F, "6200 01000000 01") + 6;
  // A plain search, since band and text view both carry a frame width. It takes the first match;
  // the value sought is 1.0.
  size_t Width = F.find(RpHexBytes("4900 08000000 000000000000F03F")) + 6;
  // Points at the tag itself, with nothing added. Changing it to the band type's tag keeps a valid
  // 4-byte number, but in a record where that tag may not stand.
  size_t Alignment = Find(F, "7100 04000000");
  struct Case {
    const char* What;
    std::string Bytes;
  } Cases[] = {
      {"report longer than the stream", Patched(F, 10, "3D020000")},
      {"report shorter than its page", Patched(F, 10, "3B020000")},
      {"page length 2^32-1", Patched(F, Page, "FFFFFFFF")},
      {"text view beyond its page", Patched(F, Text, "D6000000")},
      {"memo record beyond the view", Patched(F, Memo, "11000000")},
      {"memo count 2^31", Patched(F, Memo + 4, "00000080")},
      {"memo count one too many", Patched(F, Memo + 4, "02000000")},
      {"memo line length 2^31", Patched(F, Memo + 8, "00000080")},
      {"name longer than its record", Patched(F, Name + 4, "06000000")},
      {"name shorter than its record", Patched(F, Name + 4, "04000000")},
      {"parent out of the page", Patched(F, Parent, "02000000")},
      {"parent is the view itself", Patched(F, Parent, "01000000")},
      {"parent below -1", Patched(F, Parent, "FEFFFFFF")},
      {"band type 23", Patched(F, BandType, "17000000")},
      {"band type negative", Patched(F, BandType, "FFFFFFFF")},
      {"Boolean 2", Patched(F, OnFirst, "02")},
      {"frame width NaN", Patched(F, Width, "000000000000F87F")},
      {"frame width infinite", Patched(F, Width, "000000000000F07F")},
      {"band type in a text view", Patched(F, Alignment, "6000")},
      {"a byte after the report", F + '\0'},
      {"a second report", F + F.substr(8)},
      {"no report", F.substr(0, 8)},
  };
  for (const Case& C : Cases) {
    TRpReport Read;
    // Expected, not asserted, so one run reports all failing cases by name.
    EXPECT_EQ(LoadError(Read, C.Bytes), kDamaged) << C.What;
  }
}

TEST(ReportStreamTest, AForeignSignatureOrANewerVersionIsUnknown) {
  const std::string F = OneBandReportBytes();
  // The version is in bytes 6 and 7, and 0 is refused just as 2 is. Three bytes that match the
  // signature so far count as a cut stream, hence damage rather than an unknown format.
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Error;
  } Cases[] = {
      {"signature", Patched(F, 5, "58"), kUnknown},
      {"first byte", Patched(F, 0, "00"), kUnknown},
      {"version 2", Patched(F, 6, "0200"), kUnknown},
      {"version 0", Patched(F, 6, "0000"), kUnknown},
      {"a legacy report file", RpHexBytes("574B44425250 3B00"), kUnknown},
      {"a short signature", F.substr(0, 3), kDamaged},
  };
  for (const Case& C : Cases) {
    TRpReport Read;
    EXPECT_EQ(LoadError(Read, C.Bytes), C.Error) << C.What;
  }
}

TEST(ReportStreamTest, AFailedReadLeavesTheReportAsItWas) {
  TRpReport Report;
  BuildEveryKindReport(Report);
  Report.Modified = true;
  std::string Before = SaveReportToBytes(Report);
  std::string Damaged = OneBandReportBytes();
  // Only the last byte is missing, so a reader that filled the report as it went would have
  // changed it before noticing.
  Damaged.pop_back();
  EXPECT_EQ(LoadError(Report, Damaged), kDamaged);
  EXPECT_EQ(SaveReportToBytes(Report), Before);
  EXPECT_TRUE(Report.Modified);
}

TEST(ReportStreamTest, TheTagTableHoldsOneRowPerTagAndAWriterForEachKind) {
  std::set<uint16_t> Tags;
  for (const TRpTagInfo& Info : RpTagTable()) {
    // The insert reports false for a tag already present, which catches two rows with the same
    // tag.
    EXPECT_TRUE(Tags.insert(Info.Tag).second) << Info.Name;
    EXPECT_NE(Info.Where, 0u) << Info.Name;
    // Compares addresses, so the lookup must find this very row and not an equal one elsewhere.
    EXPECT_EQ(FindRpTag(Info.Tag), &Info);
  }
  // The tag that the skipping test uses as unknown. If the table ever gains it, that test needs
  // another.
  EXPECT_EQ(FindRpTag(0x7777), nullptr);
  // Every stored object kind writes at least its common properties.
  TRpReport Report;
  BuildEveryKindReport(Report);
  std::string Bytes = SaveReportToBytes(Report);
  for (const char* Record : {"0300", "0400", "0500", "0600", "0700", "0800"})
    EXPECT_NE(Bytes.find(RpHexBytes(std::string(Record) + "0000")), std::string::npos) << Record;
}

// A stream over bytes in memory.
class TByteStream : public TStream {
public:
  std::string Bytes;
  int64_t Pos = 0;
  int32_t Read(void* Buffer, int32_t Count) override {
    // The bytes left after Pos limit the count. A position at or past the end gives zero or less,
    // which the next line turns into a read of 0 bytes.
    int32_t N = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(Bytes.size()) - Pos));
    if (N <= 0) return 0;
    std::memcpy(Buffer, Bytes.data() + Pos, static_cast<size_t>(N));
    Pos += N;
    return N;
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    // Grows the buffer only when the write passes its end; otherwise existing bytes are
    // overwritten in place.
    if (Bytes.size() < static_cast<size_t>(Pos + Count)) Bytes.resize(static_cast<size_t>(Pos + Count));
    std::memcpy(Bytes.data() + Pos, Buffer, static_cast<size_t>(Count));
    Pos += Count;
    return Count;
  }
  // An offset from the beginning is taken as it stands; the other two origins add their base
  // first. The position is not limited to the size.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == TSeekOrigin::soCurrent) Offset += Pos;
    if (Origin == TSeekOrigin::soEnd) Offset += static_cast<int64_t>(Bytes.size());
    return Pos = Offset;
  }
  void SetSize(int64_t NewSize) override { Bytes.resize(static_cast<size_t>(NewSize)); }
};

TEST(ReportStreamTest, OnAStreamTheReportFollowsWhatStandsBeforeIt) {
  TRpReport Built;
  BuildOneBandReport(Built);
  TByteStream Stream;
  // Puts the report at a position other than 0, so a writer that started at the beginning would
  // overwrite these four bytes.
  Stream.WriteBuffer("head", 4);
  SaveReportToStream(Built, Stream);
  EXPECT_EQ(Stream.Bytes, "head" + OneBandReportBytes());

  Stream.SetPosition(4);
  TRpReport Read;
  LoadReportFromStream(Read, Stream);
  EXPECT_EQ(SaveReportToBytes(Read), OneBandReportBytes());
  // One byte into the report the signature no longer matches. This shows that reading starts at
  // the stream's position and does not search or rewind.
  Stream.SetPosition(5);
  EXPECT_THROW(LoadReportFromStream(Read, Stream), EReportStreamError);
}

}  // namespace
