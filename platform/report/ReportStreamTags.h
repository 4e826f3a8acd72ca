// The one table of tags of the report stream: every record and property
// with its tag, value type, the records it may stand in and, for numbers
// with a fixed set of values, their range.  The writer writes an object's
// properties in the table's order.
#pragma once

#include <cstdint>
#include <span>

// Payloads by value type:
//   Record  nested records
//   Int     32-bit signed
//   Bool    one byte, 0 or 1
//   Real    64-bit IEEE double, finite
//   Text    32-bit length, that many Windows-1252 bytes (the rest of the
//           payload)
//   Bytes   32-bit length, that many bytes (the rest of the payload)
//   Lines   32-bit count, then count texts of 32-bit length and bytes
//   Font    text name, 32-bit size, one byte of style bits (1 bold,
//           2 italic, 4 underline, 8 strike-out), 32-bit colour, one byte
//           character set
enum class TRpValueType : uint8_t { Record, Int, Bool, Real, Text, Bytes, Lines, Font };

// Where a tag may stand: bits of the enclosing record's kind.
enum : uint32_t {
  rwStream = 1u << 0,  // the top level, after the version
  rwReport = 1u << 1,
  rwPage = 1u << 2,
  rwBand = 1u << 3,
  rwText = 1u << 4,
  rwPicture = 1u << 5,
  rwLine = 1u << 6,
  rwRichText = 1u << 7,
  rwSubReport = 1u << 8,
  rwView = rwBand | rwText | rwPicture | rwLine | rwRichText | rwSubReport,
};

enum TRpTag : uint16_t {
  // Records.
  rtReport = 0x0001,
  rtPage = 0x0002,
  rtBand = 0x0003,
  rtText = 0x0004,
  rtPicture = 0x0005,
  rtLine = 0x0006,
  rtRichText = 0x0007,
  rtSubReport = 0x0008,
  // Report.
  rtDoublePass = 0x0010,
  // Page.
  rtPaperSize = 0x0020,
  rtPaperWidth = 0x0021,
  rtPaperHeight = 0x0022,
  rtOrientation = 0x0023,
  rtMarginLeft = 0x0024,
  rtMarginTop = 0x0025,
  rtMarginRight = 0x0026,
  rtMarginBottom = 0x0027,
  rtUseMargins = 0x0028,
  rtPageColumns = 0x0029,
  rtPageColumnGap = 0x002A,
  // Every object.
  rtName = 0x0040,
  rtLeft = 0x0041,
  rtTop = 0x0042,
  rtWidth = 0x0043,
  rtHeight = 0x0044,
  rtParent = 0x0045,  // the band's index among the page's objects, -1 none
  rtAlignInBand = 0x0046,
  rtStretched = 0x0047,
  rtFrameTyp = 0x0048,
  rtFrameWidth = 0x0049,
  rtFrameColor = 0x004A,
  rtFrameStyle = 0x004B,
  rtFillColor = 0x004C,
  rtMemo = 0x004D,
  // Band.
  rtBandType = 0x0060,
  rtBreaked = 0x0061,
  rtOnFirstPage = 0x0062,
  rtFormNewPage = 0x0063,
  rtBandFormat = 0x0064,
  rtChildBand = 0x0065,
  rtBandColumns = 0x0066,
  rtBandColumnGap = 0x0067,
  rtBandColumnWidth = 0x0068,
  // Text view.
  rtFont = 0x0070,
  rtAlignment = 0x0071,
  rtFormatKind = 0x0072,
  rtFormatText = 0x0073,
  // Picture view.
  rtPictureData = 0x0080,
  rtPictureKind = 0x0081,
  rtKeepAspect = 0x0082,
  rtBlobType = 0x0083,
  rtObjectType = 0x0084,
  // Rich-text view.
  rtRichTextData = 0x0090,
  // Subreport view.
  rtSubPage = 0x00A0,
};

struct TRpTagInfo {
  uint16_t Tag;
  const char* Name;
  TRpValueType Type;
  uint32_t Where;
  // The values an Int may take; Min > Max means any.
  int32_t Min = 1;
  int32_t Max = 0;
};

std::span<const TRpTagInfo> RpTagTable();
// The row of Tag, or null for a tag the stream does not know.
const TRpTagInfo* FindRpTag(uint16_t Tag);
