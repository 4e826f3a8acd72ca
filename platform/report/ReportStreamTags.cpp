// The report stream's tag table.
#include "platform/report/ReportStreamTags.h"

#include <iterator>

#include "platform/report/ReportModel.h"

namespace {

using enum TRpValueType;

// Row order is part of the format: moving a row changes the bytes of each saved report whose
// records hold that property, and the byte-for-byte tests with it. Tag is the key, not Name:
// "Columns" and "FormatText" each stand in two rows. A row without a range keeps Min 1 and Max 0,
// so it takes any number, while rtOrientation takes only 0 or 1. A row marked rwView serves all
// six object kinds, as that mask joins their bits (0x1F8).
constexpr TRpTagInfo kTags[] = {
    {rtReport, "Report", Record, rwStream},
    {rtPage, "Page", Record, rwReport},
    {rtBand, "Band", Record, rwPage},
    {rtText, "Text", Record, rwPage},
    {rtPicture, "Picture", Record, rwPage},
    {rtLine, "Line", Record, rwPage},
    {rtRichText, "RichText", Record, rwPage},
    {rtSubReport, "SubReport", Record, rwPage},

    {rtDoublePass, "DoublePass", Bool, rwReport},

    {rtPaperSize, "PaperSize", Int, rwPage},
    {rtPaperWidth, "PaperWidth", Int, rwPage},
    {rtPaperHeight, "PaperHeight", Int, rwPage},
    {rtOrientation, "Orientation", Int, rwPage, 0, 1},
    {rtMarginLeft, "MarginLeft", Int, rwPage},
    {rtMarginTop, "MarginTop", Int, rwPage},
    {rtMarginRight, "MarginRight", Int, rwPage},
    {rtMarginBottom, "MarginBottom", Int, rwPage},
    {rtUseMargins, "UseMargins", Bool, rwPage},
    {rtPageColumns, "Columns", Int, rwPage},
    {rtPageColumnGap, "ColumnGap", Int, rwPage},

    {rtName, "Name", Text, rwView},
    {rtLeft, "Left", Int, rwView},
    {rtTop, "Top", Int, rwView},
    {rtWidth, "Width", Int, rwView},
    {rtHeight, "Height", Int, rwView},
    {rtParent, "Parent", Int, rwView},
    {rtAlignInBand, "AlignInBand", Int, rwView, aibNone, aibRest},
    {rtStretched, "Stretched", Bool, rwView},
    {rtFrameTyp, "FrameTyp", Int, rwView},
    {rtFrameWidth, "FrameWidth", Real, rwView},
    {rtFrameColor, "FrameColor", Int, rwView},
    {rtFrameStyle, "FrameStyle", Int, rwView, fsSolid, fsDouble},
    {rtFillColor, "FillColor", Int, rwView},
    {rtMemo, "Memo", Lines, rwView},

    {rtBandType, "BandType", Int, rwBand, btReportTitle, rpLastBandType},
    {rtBreaked, "Breaked", Bool, rwBand},
    {rtOnFirstPage, "OnFirstPage", Bool, rwBand},
    {rtFormNewPage, "FormNewPage", Bool, rwBand},
    {rtBandFormat, "FormatText", Text, rwBand},
    {rtChildBand, "ChildBand", Text, rwBand},
    {rtBandColumns, "Columns", Int, rwBand},
    {rtBandColumnGap, "ColumnGap", Int, rwBand},
    {rtBandColumnWidth, "ColumnWidth", Int, rwBand},

    {rtFont, "Font", Font, rwText},
    {rtAlignment, "Alignment", Int, rwText},
    {rtFormatKind, "FormatKind", Int, rwText, dfDefault, dfBoolean},
    {rtFormatText, "FormatText", Text, rwText},

    {rtPictureData, "Picture", Bytes, rwPicture},
    {rtPictureKind, "PictureKind", Int, rwPicture},
    {rtKeepAspect, "KeepAspect", Bool, rwPicture},
    {rtBlobType, "BlobType", Int, rwPicture, 0, 3},
    {rtObjectType, "ObjectType", Int, rwPicture},

    {rtRichTextData, "RichText", Bytes, rwRichText},

    {rtSubPage, "SubPage", Int, rwSubReport},
};

}  // namespace

// The span looks at a constant array with static lifetime, so callers may keep it or pointers to
// its rows.
std::span<const TRpTagInfo> RpTagTable() { return kTags; }

const TRpTagInfo* FindRpTag(uint16_t Tag) {
  // A plain search from the top. Tags are unique, so the first match is the only one, and the
  // result points at the row inside the table, not at a copy.
  for (const TRpTagInfo& Info : kTags)
    if (Info.Tag == Tag) return &Info;
  return nullptr;
}
