// Writing and reading the report stream (layout in ReportStream.h, tags in
// ReportStreamTags.h).  Reading builds new pages and puts them into the
// report only when the whole stream has read, so a damaged stream leaves
// the report as it was.
#include "platform/report/ReportStream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/report/ReportModel.h"
#include "platform/report/ReportStreamTags.h"

namespace {

constexpr char kSignature[6] = {'K', 'D', 'B', 'R', 'P', 'T'};
constexpr size_t kHeadSize = 8;
constexpr size_t kRecordHeadSize = 6;

[[noreturn]] void Damaged() { throw EReportStreamError(Utf8ToWide("Berichtsdaten sind beschädigt.")); }
[[noreturn]] void UnknownFormat() { throw EReportStreamError(Utf8ToWide("Unbekanntes Berichtsformat.")); }

// A property's value, whatever its type: Int and Bool in I, Real in R, Text
// and Bytes in S.
struct TValue {
  int32_t I = 0;
  double R = 0;
  std::string S;
  std::vector<std::string> Lines;
  TFont Font;
};

// The stream's own bit numbers, kept apart from the order of the enum: bold and underlined gives 1
// + 4 = 5. FontStyleFromBits is the inverse, and the two have to change together.
uint8_t FontStyleBits(const TFontStyles& Style) {
  uint8_t Bits = 0;
  if (Style.Contains(TFontStyle::fsBold)) Bits |= 1;
  if (Style.Contains(TFontStyle::fsItalic)) Bits |= 2;
  if (Style.Contains(TFontStyle::fsUnderline)) Bits |= 4;
  if (Style.Contains(TFontStyle::fsStrikeOut)) Bits |= 8;
  return Bits;
}

TFontStyles FontStyleFromBits(uint8_t Bits) {
  TFontStyles Style;
  if (Bits & 1) Style.Include(TFontStyle::fsBold);
  if (Bits & 2) Style.Include(TFontStyle::fsItalic);
  if (Bits & 4) Style.Include(TFontStyle::fsUnderline);
  if (Bits & 8) Style.Include(TFontStyle::fsStrikeOut);
  return Style;
}

uint16_t RecordTagOf(TRpObjectKind Kind) {
  switch (Kind) {
    case TRpObjectKind::Band: return rtBand;
    case TRpObjectKind::Text: return rtText;
    case TRpObjectKind::Picture: return rtPicture;
    case TRpObjectKind::Line: return rtLine;
    case TRpObjectKind::RichText: return rtRichText;
    case TRpObjectKind::SubReport: return rtSubReport;
  }
  return rtText;
}

// The mask that picks the table rows whose property belongs to an object of this kind, in writing
// as in reading. With 0 no row matches.
uint32_t WhereBitOf(TRpObjectKind Kind) {
  switch (Kind) {
    case TRpObjectKind::Band: return rwBand;
    case TRpObjectKind::Text: return rwText;
    case TRpObjectKind::Picture: return rwPicture;
    case TRpObjectKind::Line: return rwLine;
    case TRpObjectKind::RichText: return rwRichText;
    case TRpObjectKind::SubReport: return rwSubReport;
  }
  return 0;
}

// Null for a tag that is no object. ReadObject uses the result unchecked, so a record tag that the
// table allows in a page needs a case here.
std::unique_ptr<TRpView> NewObject(uint16_t RecordTag) {
  switch (RecordTag) {
    case rtBand: return std::make_unique<TRpBand>();
    case rtText: return std::make_unique<TRpTextView>();
    case rtPicture: return std::make_unique<TRpPictureView>();
    case rtLine: return std::make_unique<TRpLineView>();
    case rtRichText: return std::make_unique<TRpRichTextView>();
    case rtSubReport: return std::make_unique<TRpSubReportView>();
    default: return nullptr;
  }
}

// --- Properties of the model by tag ---

TValue GetReportProperty(const TRpReport& Report, uint16_t Tag) {
  // A tag without a branch here yields the zero value, and SetReportProperty ignores such a tag
  // without an error, so a new report property needs a line in both.
  TValue V;
  if (Tag == rtDoublePass) V.I = Report.DoublePass;
  return V;
}

void SetReportProperty(TRpReport& Report, uint16_t Tag, const TValue& V) {
  if (Tag == rtDoublePass) Report.DoublePass = V.I != 0;
}

// Gives the field's address, so that getting and setting share one mapping; null tells the caller
// that the tag is no plain integer of the page.
int32_t* PageInt(TRpPage& Page, uint16_t Tag) {
  switch (Tag) {
    case rtPaperSize: return &Page.PaperSize;
    case rtPaperWidth: return &Page.PaperWidth;
    case rtPaperHeight: return &Page.PaperHeight;
    case rtMarginLeft: return &Page.MarginLeft;
    case rtMarginTop: return &Page.MarginTop;
    case rtMarginRight: return &Page.MarginRight;
    case rtMarginBottom: return &Page.MarginBottom;
    case rtPageColumns: return &Page.Columns;
    case rtPageColumnGap: return &Page.ColumnGap;
    default: return nullptr;
  }
}

TValue GetPageProperty(const TRpPage& Page, uint16_t Tag) {
  TValue V;
  if (Tag == rtOrientation)
    V.I = static_cast<int32_t>(Page.Orientation);
  else if (Tag == rtUseMargins)
    V.I = Page.UseMargins;
  else if (int32_t* Field = PageInt(const_cast<TRpPage&>(Page), Tag))
    V.I = *Field;
  return V;
}

void SetPageProperty(TRpPage& Page, uint16_t Tag, const TValue& V) {
  if (Tag == rtOrientation)
    Page.Orientation = static_cast<TRpOrientation>(V.I);
  else if (Tag == rtUseMargins)
    Page.UseMargins = V.I != 0;
  else if (int32_t* Field = PageInt(Page, Tag))
    *Field = V.I;
}

// The Int and Bool fields of an object by tag (Bool fields as bool*).
int32_t* ViewInt(TRpView& View, uint16_t Tag) {
  // Fields common to the views come first, then those of the derived classes, found by
  // dynamic_cast. A tag that does not fit the view's class ends in null instead of touching a
  // field that is not there.
  switch (Tag) {
    case rtLeft: return &View.Left;
    case rtTop: return &View.Top;
    case rtWidth: return &View.Width;
    case rtHeight: return &View.Height;
    case rtAlignInBand: return &View.AlignInBand;
    case rtFrameTyp: return &View.FrameTyp;
    case rtFrameStyle: return &View.FrameStyle;
    default: break;
  }
  if (auto* Band = dynamic_cast<TRpBand*>(&View)) {
    switch (Tag) {
      case rtBandType: return &Band->BandType;
      case rtBandColumns: return &Band->Columns;
      case rtBandColumnGap: return &Band->ColumnGap;
      case rtBandColumnWidth: return &Band->ColumnWidth;
      default: break;
    }
  }
  if (auto* Text = dynamic_cast<TRpTextView*>(&View)) {
    if (Tag == rtAlignment) return &Text->Alignment;
    if (Tag == rtFormatKind) return &Text->FormatKind;
  }
  if (auto* Picture = dynamic_cast<TRpPictureView*>(&View)) {
    if (Tag == rtPictureKind) return &Picture->PictureKind;
    if (Tag == rtBlobType) return &Picture->BlobType;
    if (Tag == rtObjectType) return &Picture->ObjectType;
  }
  if (auto* Sub = dynamic_cast<TRpSubReportView*>(&View))
    if (Tag == rtSubPage) return &Sub->SubPage;
  return nullptr;
}

// Apart from ViewInt because a bool field cannot be written through an int32_t pointer.
bool* ViewBool(TRpView& View, uint16_t Tag) {
  if (Tag == rtStretched) return &View.Stretched;
  if (auto* Band = dynamic_cast<TRpBand*>(&View)) {
    if (Tag == rtBreaked) return &Band->Breaked;
    if (Tag == rtOnFirstPage) return &Band->OnFirstPage;
    if (Tag == rtFormNewPage) return &Band->FormNewPage;
  }
  if (auto* Picture = dynamic_cast<TRpPictureView*>(&View))
    if (Tag == rtKeepAspect) return &Picture->KeepAspect;
  return nullptr;
}

std::string* ViewText(TRpView& View, uint16_t Tag) {
  if (Tag == rtName) return &View.Name;
  if (auto* Band = dynamic_cast<TRpBand*>(&View)) {
    if (Tag == rtBandFormat) return &Band->FormatText;
    if (Tag == rtChildBand) return &Band->ChildBand;
  }
  if (auto* Text = dynamic_cast<TRpTextView*>(&View))
    if (Tag == rtFormatText) return &Text->FormatText;
  return nullptr;
}

std::vector<uint8_t>* ViewBytes(TRpView& View, uint16_t Tag) {
  if (auto* Picture = dynamic_cast<TRpPictureView*>(&View))
    if (Tag == rtPictureData) return &Picture->Picture;
  if (auto* Rich = dynamic_cast<TRpRichTextView*>(&View))
    if (Tag == rtRichTextData) return &Rich->RichText;
  return nullptr;
}

TValue GetViewProperty(const TRpPage& Page, const TRpView& ConstView, uint16_t Tag) {
  TRpView& View = const_cast<TRpView&>(ConstView);  // read only below
  TValue V;
  switch (Tag) {
    // A pointer cannot be stored, so the parent is written as its index in the page, -1 for none.
    case rtParent: V.I = View.Parent != nullptr ? Page.IndexOf(View.Parent) : -1; return V;
    case rtFrameWidth: V.R = View.FrameWidth; return V;
    case rtFrameColor: V.I = static_cast<int32_t>(View.FrameColor); return V;
    case rtFillColor: V.I = static_cast<int32_t>(View.FillColor); return V;
    case rtMemo: V.Lines = View.Memo; return V;
    // static_cast checks nothing, so the table may allow rtFont only for kinds whose view is a
    // TRpTextView; the same holds for the setter.
    case rtFont: V.Font = static_cast<TRpTextView&>(View).Font; return V;
    default: break;
  }
  // The lookups are tried in turn and the first that knows the tag wins; a tag known to none is
  // written as the zero value of its type.
  if (int32_t* Field = ViewInt(View, Tag))
    V.I = *Field;
  else if (bool* Flag = ViewBool(View, Tag))
    V.I = *Flag;
  else if (std::string* Text = ViewText(View, Tag))
    V.S = *Text;
  else if (std::vector<uint8_t>* Bytes = ViewBytes(View, Tag))
    V.S.assign(Bytes->begin(), Bytes->end());
  return V;
}

// Parent is handed back as an index, resolved once the page has read.
void SetViewProperty(TRpView& View, uint16_t Tag, TValue& V, int32_t& ParentIndex) {
  switch (Tag) {
    case rtParent: ParentIndex = V.I; return;
    case rtFrameWidth: View.FrameWidth = V.R; return;
    case rtFrameColor: View.FrameColor = static_cast<TColor>(V.I); return;
    case rtFillColor: View.FillColor = static_cast<TColor>(V.I); return;
    case rtMemo: View.Memo = std::move(V.Lines); return;
    case rtFont: static_cast<TRpTextView&>(View).Font = std::move(V.Font); return;
    default: break;
  }
  if (int32_t* Field = ViewInt(View, Tag))
    *Field = V.I;
  else if (bool* Flag = ViewBool(View, Tag))
    *Flag = V.I != 0;
  else if (std::string* Text = ViewText(View, Tag))
    *Text = std::move(V.S);
  else if (std::vector<uint8_t>* Bytes = ViewBytes(View, Tag))
    Bytes->assign(V.S.begin(), V.S.end());
}

// --- Writer ---

class TWriter {
public:
  explicit TWriter(std::string& Out) : FOut(Out) {}

  void U8(uint8_t V) { FOut.push_back(static_cast<char>(V)); }
  // Low byte first by shifting, so the bytes do not depend on the machine: 0x1234 is written as 34
  // 12. U32 and U64 build on this.
  void U16(uint16_t V) {
    U8(static_cast<uint8_t>(V));
    U8(static_cast<uint8_t>(V >> 8));
  }
  void U32(uint32_t V) {
    U16(static_cast<uint16_t>(V));
    U16(static_cast<uint16_t>(V >> 16));
  }
  void U64(uint64_t V) {
    U32(static_cast<uint32_t>(V));
    U32(static_cast<uint32_t>(V >> 32));
  }
  // The length goes first and no terminator follows, so the text may hold zero bytes: "ab" takes 4
  // + 2 = 6 bytes.
  void Text(const std::string& S) {
    U32(CheckedLength(S.size()));
    FOut += S;
  }

  // Starts a record; End patches its length.
  size_t Begin(uint16_t Tag) {
    U16(Tag);
    // The place of the length field is kept as an offset, since the string may move its buffer as
    // it grows.
    size_t At = FOut.size();
    U32(0);
    return At;
  }
  void End(size_t At) {
    // At is the offset of the length field, whose own 4 bytes do not count. An Int record at the
    // start of a string has At = 2 and ends at 10, so its length is 10 - 2 - 4 = 4. Records nest,
    // so the outer one is ended last, when its whole payload is there.
    uint32_t Length = CheckedLength(FOut.size() - At - 4);
    for (int I = 0; I < 4; ++I) FOut[At + I] = static_cast<char>(Length >> (8 * I));
  }

  void Value(const TRpTagInfo& Info, const TValue& V) {
    size_t At = Begin(Info.Tag);
    switch (Info.Type) {
      case TRpValueType::Int: U32(static_cast<uint32_t>(V.I)); break;
      case TRpValueType::Bool: U8(V.I != 0 ? 1 : 0); break;
      case TRpValueType::Real: {
        uint64_t Bits;
        std::memcpy(&Bits, &V.R, sizeof Bits);
        U64(Bits);
        break;
      }
      case TRpValueType::Text:
      case TRpValueType::Bytes: Text(V.S); break;
      case TRpValueType::Lines:
        U32(CheckedLength(V.Lines.size()));
        for (const std::string& Line : V.Lines) Text(Line);
        break;
      // ReadValue takes these fields in the same order and widths; nothing in the stream marks
      // them.
      case TRpValueType::Font:
        Text(V.Font.Name);
        U32(static_cast<uint32_t>(V.Font.Size));
        U8(FontStyleBits(V.Font.Style));
        U32(V.Font.Color);
        U8(V.Font.Charset);
        break;
      case TRpValueType::Record: break;
    }
    End(At);
  }

private:
  static uint32_t CheckedLength(size_t N) {
    if (N > std::numeric_limits<uint32_t>::max())
      throw EReportStreamError(std::string("A report record is larger than 4 GB."));
    return static_cast<uint32_t>(N);
  }
  std::string& FOut;
};

// Writes the properties that may stand in a record of kind Where, in table
// order.
template <typename TGet>
void WriteProperties(TWriter& W, uint32_t Where, TGet Get) {
  // A property is written even when it has its default value. Nested records are left to the
  // callers, which write them after the properties.
  for (const TRpTagInfo& Info : RpTagTable())
    if (Info.Type != TRpValueType::Record && (Info.Where & Where) != 0) W.Value(Info, Get(Info.Tag));
}

void WriteObject(TWriter& W, const TRpPage& Page, const TRpView& View) {
  size_t At = W.Begin(RecordTagOf(View.Kind()));
  WriteProperties(W, WhereBitOf(View.Kind()), [&](uint16_t Tag) { return GetViewProperty(Page, View, Tag); });
  W.End(At);
}

void WritePage(TWriter& W, const TRpPage& Page) {
  size_t At = W.Begin(rtPage);
  WriteProperties(W, rwPage, [&](uint16_t Tag) { return GetPageProperty(Page, Tag); });
  // Objects go out in index order, because rtParent names a parent by its index and the reader
  // numbers the objects as they arrive.
  for (int32_t I = 0; I < Page.ObjectCount(); ++I) WriteObject(W, Page, *Page.Object(I));
  W.End(At);
}

// --- Reader ---

// A reader over [Pos, End) of the bytes; every read is checked against End.
class TReader {
public:
  // Holds a pointer and two positions and owns nothing, so copies are cheap and passed by value,
  // and the bytes have to outlive them.
  TReader(const uint8_t* Data, size_t Pos, size_t End) : FData(Data), FPos(Pos), FEnd(End) {}

  bool AtEnd() const { return FPos == FEnd; }
  size_t Pos() const { return FPos; }
  size_t Left() const { return FEnd - FPos; }

  uint8_t U8() {
    Need(1);
    return FData[FPos++];
  }
  uint16_t U16() {
    uint16_t Lo = U8();
    // The low byte is read in a statement of its own, since C++ does not fix the order in which
    // the operands of | are evaluated.
    return static_cast<uint16_t>(Lo | (U8() << 8));
  }
  uint32_t U32() {
    uint32_t Lo = U16();
    return Lo | (static_cast<uint32_t>(U16()) << 16);
  }
  uint64_t U64() {
    uint64_t Lo = U32();
    return Lo | (static_cast<uint64_t>(U32()) << 32);
  }
  std::string Text() {
    uint32_t Length = U32();
    Need(Length);
    std::string S(reinterpret_cast<const char*>(FData + FPos), Length);
    FPos += Length;
    return S;
  }
  // A record's head; the returned reader covers its payload, which this
  // reader skips.
  TReader Record(uint16_t& Tag) {
    Need(kRecordHeadSize);
    Tag = U16();
    uint32_t Length = U32();
    // The payload is held inside this reader's range, so a nested record cannot reach beyond the
    // one around it.
    Need(Length);
    TReader Payload(FData, FPos, FPos + Length);
    FPos += Length;
    return Payload;
  }

private:
  // Compares with what is left instead of adding N to FPos, a sum that could overflow. FPos stays
  // at or below FEnd because each advance comes after this check.
  void Need(size_t N) const {
    if (N > Left()) Damaged();
  }
  const uint8_t* FData;
  size_t FPos;
  size_t FEnd;
};

TValue ReadValue(const TRpTagInfo& Info, TReader& R) {
  TValue V;
  switch (Info.Type) {
    case TRpValueType::Int:
      V.I = static_cast<int32_t>(R.U32());
      // A row whose Min is above its Max sets no limit.
      if (Info.Min <= Info.Max && (V.I < Info.Min || V.I > Info.Max)) Damaged();
      break;
    case TRpValueType::Bool:
      V.I = R.U8();
      if (V.I > 1) Damaged();
      break;
    case TRpValueType::Real: {
      uint64_t Bits = R.U64();
      std::memcpy(&V.R, &Bits, sizeof Bits);
      if (!std::isfinite(V.R)) Damaged();
      break;
    }
    case TRpValueType::Text:
    case TRpValueType::Bytes: V.S = R.Text(); break;
    case TRpValueType::Lines: {
      uint32_t Count = R.U32();
      // Each line takes at least its 4-byte length.
      if (Count > R.Left() / 4) Damaged();
      // The count is bounded by the bytes left, so a false one cannot reserve a huge block: 20
      // bytes left allow at most 5 lines.
      V.Lines.reserve(Count);
      for (uint32_t I = 0; I < Count; ++I) V.Lines.push_back(R.Text());
      break;
    }
    case TRpValueType::Font: {
      V.Font.Name = R.Text();
      V.Font.Size = static_cast<int32_t>(R.U32());
      uint8_t Style = R.U8();
      if (Style > 15) Damaged();
      V.Font.Style = FontStyleFromBits(Style);
      V.Font.Color = R.U32();
      V.Font.Charset = R.U8();
      break;
    }
    case TRpValueType::Record: break;
  }
  // Bytes left over count as damage too: an Int with a payload of 5 bytes is refused.
  if (!R.AtEnd()) Damaged();
  return V;
}

// The row of a tag met in a record of kind Where: null for a tag to skip;
// a known tag that does not belong there makes the stream damaged.
const TRpTagInfo* TagIn(uint16_t Tag, uint32_t Where) {
  const TRpTagInfo* Info = FindRpTag(Tag);
  // Record has already moved the caller's reader past the payload, so going on to the next record
  // is all that skipping takes.
  if (Info == nullptr) return nullptr;
  if ((Info->Where & Where) == 0) Damaged();
  return Info;
}

std::unique_ptr<TRpView> ReadObject(uint16_t RecordTag, TReader R, int32_t& ParentIndex) {
  std::unique_ptr<TRpView> View = NewObject(RecordTag);
  uint32_t Where = WhereBitOf(View->Kind());
  // Stays -1 if the record holds no rtParent, which ReadPage takes as no parent.
  ParentIndex = -1;
  while (!R.AtEnd()) {
    uint16_t Tag;
    TReader Payload = R.Record(Tag);
    const TRpTagInfo* Info = TagIn(Tag, Where);
    if (Info == nullptr) continue;
    TValue V = ReadValue(*Info, Payload);
    // A property that occurs twice is simply set again, so the last one counts.
    SetViewProperty(*View, Tag, V, ParentIndex);
  }
  return View;
}

std::unique_ptr<TRpPage> ReadPage(TReader R) {
  auto Page = std::make_unique<TRpPage>();
  std::vector<int32_t> Parents;
  while (!R.AtEnd()) {
    uint16_t Tag;
    TReader Payload = R.Record(Tag);
    const TRpTagInfo* Info = TagIn(Tag, rwPage);
    if (Info == nullptr) continue;
    if (Info->Type == TRpValueType::Record) {
      int32_t ParentIndex;
      Page->AddObject(ReadObject(Tag, Payload, ParentIndex));
      Parents.push_back(ParentIndex);
    } else {
      SetPageProperty(*Page, Tag, ReadValue(*Info, Payload));
    }
  }
  // A parent is another object of the page, and a band.
  for (int32_t I = 0; I < Page->ObjectCount(); ++I) {
    // Done after the objects have all been read, because an object may name a parent that comes
    // later in the stream.
    int32_t P = Parents[static_cast<size_t>(I)];
    if (P == -1) continue;
    TRpView* Band = Page->Object(P);
    if (Band == nullptr || P == I || Band->Kind() != TRpObjectKind::Band) Damaged();
    Page->Object(I)->Parent = static_cast<TRpBand*>(Band);
  }
  return Page;
}

// Gathers what has been read until the stream is through; if Damaged throws, the pages built so
// far are freed with it.
struct TLoaded {
  TRpReport Properties;  // the report record's own properties
  std::vector<std::unique_ptr<TRpPage>> Pages;
};

void ReadReport(TReader R, TLoaded& Loaded) {
  while (!R.AtEnd()) {
    uint16_t Tag;
    TReader Payload = R.Record(Tag);
    const TRpTagInfo* Info = TagIn(Tag, rwReport);
    if (Info == nullptr) continue;
    if (Info->Type == TRpValueType::Record)
      Loaded.Pages.push_back(ReadPage(Payload));
    else
      SetReportProperty(Loaded.Properties, Tag, ReadValue(*Info, Payload));
  }
}

}  // namespace

std::string SaveReportToBytes(const TRpReport& Report) {
  std::string Out(kSignature, sizeof kSignature);
  TWriter W(Out);
  W.U16(RpStreamVersion);
  size_t At = W.Begin(rtReport);
  WriteProperties(W, rwReport, [&](uint16_t Tag) { return GetReportProperty(Report, Tag); });
  for (int32_t I = 0; I < Report.PageCount(); ++I) WritePage(W, *Report.Page(I));
  W.End(At);
  return Out;
}

void LoadReportFromBytes(TRpReport& Report, std::span<const uint8_t> Bytes) {
  // Compares as many bytes as there are. A start that differs from the signature is an unknown
  // format, one that matches but is cut short is damage: "KDB" alone is damaged, "PDF" is unknown,
  // and empty input is damaged.
  size_t Head = std::min(Bytes.size(), sizeof kSignature);
  if (Head > 0 && std::memcmp(Bytes.data(), kSignature, Head) != 0) UnknownFormat();
  if (Bytes.size() < kHeadSize) Damaged();
  uint16_t Version = static_cast<uint16_t>(Bytes[6] | (Bytes[7] << 8));
  if (Version != RpStreamVersion) UnknownFormat();

  TReader R(Bytes.data(), kHeadSize, Bytes.size());
  TLoaded Loaded;
  bool HaveReport = false;
  while (!R.AtEnd()) {
    uint16_t Tag;
    TReader Payload = R.Record(Tag);
    const TRpTagInfo* Info = TagIn(Tag, rwStream);
    if (Info == nullptr) continue;
    // Exactly one report record has to be there; tags that the table does not know are passed
    // over.
    if (HaveReport) Damaged();
    ReadReport(Payload, Loaded);
    HaveReport = true;
  }
  if (!HaveReport) Damaged();

  Report.ReplacePages(std::move(Loaded.Pages));
  // The report's own properties are copied by hand, so a new one needs a line here as well as in
  // SetReportProperty.
  Report.DoublePass = Loaded.Properties.DoublePass;
  Report.Modified = false;
}

void SaveReportToStream(const TRpReport& Report, TStream& Stream) {
  std::string Bytes = SaveReportToBytes(Report);
  // WriteBuffer is given an int32_t length. The check comes before the first byte is written, so a
  // refused report leaves the stream as it was.
  if (Bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EReportStreamError(std::string("The report is larger than 2 GB."));
  Stream.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

void LoadReportFromStream(TRpReport& Report, TStream& Stream) {
  // Takes everything from the current position to the end of the stream, so nothing else may
  // follow the report there: later bytes would be read as further records.
  int64_t Left = Stream.GetSize() - Stream.GetPosition();
  if (Left < 0) Left = 0;
  if (Left > std::numeric_limits<int32_t>::max()) Damaged();
  std::vector<uint8_t> Bytes(static_cast<size_t>(Left));
  if (Left > 0) Stream.ReadBuffer(Bytes.data(), static_cast<int32_t>(Left));
  LoadReportFromBytes(Report, Bytes);
}
