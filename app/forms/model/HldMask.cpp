/*
 * Keeps the form model in memory: text formats backed by raw font records, pages that own their
 * elements, and the form that owns both. Format sizes pass through RoundDivEven on their way
 * between points and the height word of the record. Searches and file name changes start at the
 * form, run through its pages and reach the elements; searches also go into nested pages and
 * forms. CopyFrom goes through the stream code, so a copy carries what a saved form carries.
 */
#include "app/forms/model/HldMask.h"

#include <cstring>

#include "foundation/CharRules.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/SysUtils.h"

namespace {

// N / D rounded to the nearest whole number, ties to the even neighbour.
int64_t RoundDivEven(int64_t N, int64_t D) {
  // The sign moves to N so that the remainder can be compared with a positive D. D must not be
  // zero; both callers pass constants.
  if (D < 0) {
    N = -N;
    D = -D;
  }
  int64_t Q = N / D;
  int64_t R = N % D;
  // Division truncates toward zero, so a negative remainder is shifted into 0 to D - 1. For -10
  // points, -2540 / 72 gives Q -35 and R -20, then Q -36 and R 52, and the rounding step returns
  // to -35.
  if (R < 0) {
    --Q;
    R += D;
  }
  // On a tie only an odd Q moves up: 5 / 2 stays 2, 7 / 2 becomes 4, and -5 / 2, with Q now -3,
  // becomes -2.
  if (2 * R > D || (2 * R == D && (Q & 1) != 0)) ++Q;
  return Q;
}

// Low byte first, whatever the machine's own order; the cast restores the sign, so the bytes DD FF
// read as -35.
int16_t GetInt16At(const uint8_t* Font, int At) { return static_cast<int16_t>(Font[At] | Font[At + 1] << 8); }

void SetInt16At(uint8_t* Font, int At, int16_t Value) {
  Font[At] = static_cast<uint8_t>(Value);
  Font[At + 1] = static_cast<uint8_t>(static_cast<uint16_t>(Value) >> 8);
}

// Five two-byte words and eight single bytes come before the face name, 5 * 2 + 8 = 18, and its 32
// bytes end the record at 50.
constexpr int FaceNameAt = 18;
constexpr int FaceNameSize = 32;

}  // namespace

bool SameElementName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (UpCaseLatin1(A[i]) != UpCaseLatin1(B[i])) return false;
  return true;
}

// --- THldFormat ---

THldFormat::THldFormat() { SetHeight(-35); }

int16_t THldFormat::GetHeight() const { return GetInt16At(Font, 0); }
void THldFormat::SetHeight(int16_t Value) { SetInt16At(Font, 0, Value); }
int16_t THldFormat::GetWeight() const { return GetInt16At(Font, 8); }
void THldFormat::SetWeight(int16_t Value) { SetInt16At(Font, 8, Value); }

std::string THldFormat::GetFaceName() const {
  const char* Face = reinterpret_cast<const char*>(Font + FaceNameAt);
  // A record read from a stream may fill all 32 bytes without a zero, so the search for the end
  // stops at the field size.
  return std::string(Face, strnlen(Face, FaceNameSize));
}

void THldFormat::SetFaceName(std::string_view Value) {
  // Clearing first removes the rest of a longer old name, and copying at most 31 bytes keeps the
  // closing zero.
  std::memset(Font + FaceNameAt, 0, FaceNameSize);
  std::memcpy(Font + FaceNameAt, Value.data(), std::min<size_t>(Value.size(), FaceNameSize - 1));
}

int32_t THldFormat::GetSizeInPoints() const { return static_cast<int32_t>(RoundDivEven(int64_t(GetHeight()) * 72, 254)); }

// The sign carries over, so a character height needs negative points: -24 gives -84.67, stored as
// -85.
void THldFormat::SetSizeInPoints(int32_t Points) {
  SetHeight(static_cast<int16_t>(RoundDivEven(int64_t(Points) * 254, 72)));
}

std::string THldFormat::GetDescription() const {
  std::string r = Name + " (" + GetFaceName() + " " + IntToStr(-GetSizeInPoints()) + " pt";
  // Bold starts at 550 in this text, while CreateFont sets the bold style from 700 on.
  if (GetWeight() >= 550) r += ", fett";
  if (GetItalic()) r += ", kursiv";
  if (GetUnderline()) r += ", unterstrichen";
  if (GetStrikeOut()) r += ", durchgestrichen";
  return r + ", " + ColorToString(Color) + ")";
}

// The parameter hides the record member of the same name, so the record is changed through the
// setters. Size is negated to store a character height, and the character set byte keeps its old
// value.
void THldFormat::AssignFont(const TFont& Font) {
  SetFaceName(Font.Name);
  SetSizeInPoints(-Font.Size);
  SetWeight(Font.Style.Contains(TFontStyle::fsBold) ? 700 : 400);
  SetItalic(Font.Style.Contains(TFontStyle::fsItalic));
  SetUnderline(Font.Style.Contains(TFontStyle::fsUnderline));
  SetStrikeOut(Font.Style.Contains(TFontStyle::fsStrikeOut));
  Color = Font.Color;
}

TFont THldFormat::CreateFont() const {
  TFont f;
  f.Name = GetFaceName();
  f.Size = -GetSizeInPoints();
  f.Color = Color;
  f.Charset = GetCharSet();
  if (GetWeight() > 699) f.Style.Include(TFontStyle::fsBold);
  if (GetItalic()) f.Style.Include(TFontStyle::fsItalic);
  if (GetUnderline()) f.Style.Include(TFontStyle::fsUnderline);
  if (GetStrikeOut()) f.Style.Include(TFontStyle::fsStrikeOut);
  return f;
}

// Reads 2 + 41 + 50 + 4 = 97 bytes in the order SaveToStream writes them. RecordSize must follow
// any change, as the form body checks its format count against it.
void THldFormat::LoadFromStream(TStream& Stream) {
  Number = ReadInt16(Stream);
  Name = HldRecord::ReadFixedString(Stream, NameMaxLen);
  ReadFontRecord(Stream, Font);
  Color = ReadUInt32(Stream);
}

void THldFormat::SaveToStream(TStream& Stream) const {
  WriteInt16(Stream, Number);
  HldRecord::WriteFixedString(Stream, Name, NameMaxLen);
  WriteFontRecord(Stream, Font);
  WriteUInt32(Stream, Color);
}

std::string DefaultFormatName(int32_t Position) {
  if (Position <= 0) return "Standard";
  // The literal is split because the b and e after the escape are hex digits and would be taken
  // into it.
  if (Position <= 6) return "\xDC" "berschrift " + IntToStr(Position);
  if (Position == 7) return "Flie\xDF" "text";
  if (Position <= 11) return "Liste " + IntToStr(Position - 7);
  return "Schriftart " + IntToStr(Position - 10);
}

// --- THldMaskPage ---

THldMaskPage::THldMaskPage() = default;
THldMaskPage::~THldMaskPage() = default;

std::unique_ptr<THldMaskPage> THldMaskPage::Create() const { return std::make_unique<THldMaskPage>(); }

std::unique_ptr<THldMaskPage> THldGroupPage::Create() const { return std::make_unique<THldGroupPage>(); }

void THldMaskPage::ExpandFileNames(const std::string& Directory) {
  for (auto& Element : Elements) Element->ExpandFileNames(Directory);
}

void THldMaskPage::MakeRelativeFileNames(const std::string& Directory) {
  for (auto& Element : Elements) Element->MakeRelativeFileNames(Directory);
}

int32_t THldMaskPage::AddElement(std::unique_ptr<THldMaskElement> Element) {
  Elements.push_back(std::move(Element));
  return GetElementCount() - 1;
}

// The page keeps ownership. The pointer stays good while the list grows, since each element has
// its own block, and ends with the element.
THldMaskElement* THldMaskPage::GetElement(int32_t Index) const {
  if (Index < 0 || Index >= GetElementCount())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return Elements[static_cast<size_t>(Index)].get();
}

// Depth first: an element's own name is tested before its inner pages and then its inner form, so
// among duplicates the first in this order wins.
THldMaskElement* THldMaskPage::FindElement(std::string_view Name) const {
  for (const auto& Element : Elements) {
    if (SameElementName(Element->Name, Name)) return Element.get();
    for (int32_t i = 0; i < Element->GetInnerPageCount(); ++i)
      if (THldMaskElement* Found = Element->GetInnerPage(i)->FindElement(Name)) return Found;
    if (THldMask* Inner = Element->GetInnerForm())
      if (THldMaskElement* Found = Inner->FindElement(Name)) return Found;
  }
  return nullptr;
}

// --- THldMask ---

THldMask::THldMask()
    : MenuFilter(std::make_unique<TMenuFilter>()),
      ToolbarFilter(std::make_unique<TToolbarFilter>()),
      AccelFilter(std::make_unique<TAccelFilter>()) {}

THldMask::~THldMask() = default;

void THldMask::ExpandFileNames(const std::string& Directory) {
  for (auto& Page : Pages) Page->ExpandFileNames(Directory);
}

void THldMask::MakeRelativeFileNames(const std::string& Directory) {
  for (auto& Page : Pages) Page->MakeRelativeFileNames(Directory);
}

void THldMask::SetProperty(std::string_view Key, std::string_view Value) {
  std::string K = UpperCase(Key);
  if (K == "ONOPEN") OnOpen = Value;
  else if (K == "ONCLOSE") OnClose = Value;
  else if (K == "ONENTER") OnEnter = Value;
  else if (K == "ONLEAVE") OnLeave = Value;
  else if (K == "ONAFTERLEAVE") OnAfterLeave = Value;
  else if (K == "SHOWTABS") ShowTabs = UpperCase(Value) == "TRUE" ? -1 : 0;
  else if (K == "TABFORMAT") TabFormat = 0;
  else if (K == "TABLEPAGE") TablePage = static_cast<int16_t>(StrToInt(Value));
  else if (K == "VALIDITYCONDITION") ValidityCondition = Value;
  else if (K == "VALIDITYERRORMESSAGE") ValidityErrorMessage = Value;
  else if (K == "HEIGHT" || K == "WIDTH") {
    // With no pages the value is not converted at all, so a bad number raises nothing here.
    if (Pages.empty()) return;
    // Converting before the loop means that a failed conversion leaves the pages as they were.
    auto Number = static_cast<int16_t>(StrToInt(Value));
    for (auto& Page : Pages) (K == "HEIGHT" ? Page->Height : Page->Width) = Number;
  }
}

int32_t THldMask::AddPage(std::unique_ptr<THldMaskPage> Page) {
  Pages.push_back(std::move(Page));
  return GetPageCount() - 1;
}

THldMaskPage* THldMask::GetPage(int32_t Index) const {
  if (Index < 0 || Index >= GetPageCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return Pages[static_cast<size_t>(Index)].get();
}

void THldMask::DeletePage(int32_t Index) {
  // Called for its range check, which throws before erase could get a bad iterator.
  GetPage(Index);
  Pages.erase(Pages.begin() + Index);
}

void THldMask::ClearPages() {
  for (auto& Page : Pages) Page->Elements.clear();
}

void THldMask::Clear() {
  ClearPages();
  while (!Pages.empty()) DeletePage(0);
}

THldFormat* THldMask::GetFormat(int32_t Index) const {
  if (Index < 0 || Index >= GetFormatCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return Formats[static_cast<size_t>(Index)].get();
}

void THldMask::CreateDefaultFormats() {
  static constexpr struct {
    int16_t Height;
    int16_t Weight;
  } Defaults[] = {{-35, 0}, {-85, 700}, {-64, 700}, {-49, 700}, {-42, 700}, {-35, 700}, {-28, 700}, {-28, 0}};
  // The index ties each row to its name in DefaultFormatName: 0 is the standard text, 1 to 6 the
  // bold headings of 24, 18, 14, 12, 10 and 8 points, 7 the body text. A second call appends the
  // eight again.
  for (int32_t i = 0; i < 8; ++i) {
    auto Format = std::make_unique<THldFormat>();
    Format->Name = DefaultFormatName(i);
    Format->SetFaceName("Arial");
    Format->SetHeight(Defaults[i].Height);
    Format->SetWeight(Defaults[i].Weight);
    Formats.push_back(std::move(Format));
  }
}

TColor THldMask::GetCustomColor(int32_t Index) const {
  if (Index < 0 || Index >= CustomColorCount) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return CustomColors[static_cast<size_t>(Index)];
}

void THldMask::SetCustomColor(int32_t Index, TColor Color) {
  if (Index < 0 || Index >= CustomColorCount) throw EListError(Format("List index out of bounds (%d)", {Index}));
  CustomColors[static_cast<size_t>(Index)] = Color;
}

THldMaskElement* THldMask::FindElement(std::string_view Name) const {
  for (const auto& Page : Pages)
    if (THldMaskElement* Found = Page->FindElement(Name)) return Found;
  return nullptr;
}

std::string THldMask::MakeUniqueElementName(const THldMaskElement& Element) const {
  std::string Prefix(ElementTypePrefix(Element.ElementType));
  // Fills gaps: with Memo1 and Memo3 present, a memo gets Memo2. If Element is already in the
  // form, its own name counts as taken. The test for INT32_MAX ends the loop before i overflows.
  for (int32_t i = 1;; ++i) {
    std::string Name = Prefix + IntToStr(i);
    if (!FindElement(Name) || i == INT32_MAX) return Name;
  }
}

void THldMask::CopyFrom(const THldMask& Other) {
  TcvMemoryStream Stream;
  Other.SaveToStream(Stream);
  // Other is written before anything is cleared, so a failed save leaves this form unchanged.
  // Pages must go because loading appends them; formats are replaced by the load itself.
  Clear();
  Stream.SetPosition(0);
  LoadFromStream(Stream, HldFormVersion);
}
