// Form files written by hand, field by field, for the tests and the fuzz
// seeds: a little-endian byte builder and the fixtures built with it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Appends fields the way the file tables give them.
class TFormBytes {
public:
  TFormBytes& I8(int32_t V) {
    FBytes += char(uint8_t(V));
    return *this;
  }
  TFormBytes& I16(int32_t V) { return I8(V).I8(V >> 8); }
  TFormBytes& I32(int64_t V) { return I16(int32_t(V)).I16(int32_t(V >> 16)); }
  TFormBytes& F64(double V);
  // str16: 2-byte length, then the bytes.
  TFormBytes& Str(std::string_view Text) {
    I16(int32_t(Text.size()));
    FBytes += Text;
    return *this;
  }
  TFormBytes& Raw(std::string_view Bytes) {
    FBytes += Bytes;
    return *this;
  }
  TFormBytes& Zeros(size_t N) {
    FBytes.append(N, '\0');
    return *this;
  }
  // Bytes given as hex digits; blanks are skipped.
  TFormBytes& Hex(std::string_view Digits);
  const std::string& Bytes() const { return FBytes; }
  size_t Size() const { return FBytes.size(); }

private:
  std::string FBytes;
};

// "WKDBMS" and the version.
std::string FormFileHead(int16_t Version);
// The common element record; Visible is written only when Version >= 53.
void AppendCommonRecord(TFormBytes& B, int16_t Version, std::string_view Name, int32_t Left, int32_t Top,
                        int32_t Right, int32_t Bottom, int32_t FrameType = 1, uint32_t Color = 0xFF000000u,
                        int32_t Anchors = 24, int32_t Style = 0, int32_t Visible = 1);
// An action record.
void AppendAction(TFormBytes& B, int32_t Kind, std::string_view Text);
// Everything after the pages: ShowSortOrderList (Version >= 57), ShowTabs,
// TabFormat, TablePage, seven empty texts and three standard filters.
void AppendEmptyTail(TFormBytes& B, int16_t Version);
// A bitmap file of W x H pixels at 24 bits: 54-byte head and the rows.
std::string SmallBmp(int32_t W, int32_t H);

// The file of a new, empty form (117 bytes).
std::string EmptyFormFile();
// A version-59 file holding every element kind, a group page, a page
// control with a sub-form on its second page and three filters with a
// submenu and a tool bitmap.
std::string FullV59FormFile();
// A form of Version (58 or 59) with Count elements on one page: labels,
// input fields and memos in turn, and one page control holding a label.
// Named: the elements carry unique names; otherwise all names are empty.
std::string LargeFormFile(int16_t Version, int32_t Count, bool Named);
