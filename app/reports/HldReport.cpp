/*
 * Reads and writes report files and turns legacy reports into pages of the report engine.
 * LoadFromFile passes the bytes to LoadFromBytes, which checks signature and version and then
 * takes one of two ways. A current file goes through ReadReportStream to the engine. A legacy file
 * is first read by ReadLegacyBody into members and LegacyForm, from which ConvertLegacyReport then
 * builds one page with bands and views; those members are the only link between the two steps, so
 * their order is fixed. Saving writes the current format alone.
 */
#include "app/reports/HldReport.h"

#include <cmath>
#include <cstring>
#include <span>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldRecordStrings.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/report/ReportStream.h"
#include "platform/ui/Printers.h"

namespace {

// A file starts with these 6 bytes and a 2-byte version; the body begins at byte 8.
constexpr char kMagic[6] = {'W', 'K', 'D', 'B', 'R', 'P'};
// Report files are read whole; larger ones are refused as damaged.
constexpr int64_t kMaxReportFileSize = int64_t(256) * 1024 * 1024;
// A variable is at least its empty name and its flag.
constexpr int32_t kMinVariableSize = 3;

std::string FileNamePart(std::string_view Path) {
  const size_t slash = Path.rfind('/');
  return std::string(slash == std::string_view::npos ? Path : Path.substr(slash + 1));
}

// A stream over bytes the caller keeps.
class TByteView {
public:
  // The stream takes a mutable pointer, hence the cast; the loaders only read through it.
  explicit TByteView(std::string_view Bytes)
      : FStream(TcvMemoryStream::CreateOnMemory(const_cast<char*>(Bytes.data()), int32_t(Bytes.size()))) {}
  // The bytes belong to the caller, so the stream lets go of them before it is destroyed.
  ~TByteView() { FStream->DetachMemory(); }
  TByteView(const TByteView&) = delete;
  TByteView& operator=(const TByteView&) = delete;
  TcvMemoryStream& Stream() { return *FStream; }

private:
  std::unique_ptr<TcvMemoryStream> FStream;
};

// The engine's picture kind of a form picture's format.
int32_t PictureKindOf(const std::string& Format) {
  if (Format == "bmp") return rpPictureBitmap;
  if (Format == "gif") return rpPictureGif;
  if (Format == "jpg") return rpPictureJpeg;
  if (Format == "wmf") return rpPictureMetafile;
  return rpPictureNone;
}

// Fill and frame of every view but lines, from the element's colour and
// frame code.
void SetFrameAndFill(TRpView& View, const THldMaskElement& Element) {
  // Both of these colour values stand for no fill; others are taken over as they are.
  View.FillColor = Element.Color == 0xFF000000u || Element.Color == 0xFE000000u ? rpNoColor : Element.Color;
  // Codes 0 and -1 give no frame, 6 a box of width 2, 7 and 8 a bottom line of width 1 and 2; any
  // other code gives a box of width 1.
  switch (Element.FrameType) {
    case 0:
    case -1:
      View.FrameTyp = 0;
      View.FrameWidth = 1.0;
      View.FrameColor = rpNoColor;
      break;
    case 6:
      View.FrameTyp = frbAll;
      View.FrameWidth = 2.0;
      View.FrameColor = clBlack;
      break;
    case 7:
    case 8:
      View.FrameTyp = frbBottom;
      View.FrameWidth = Element.FrameType == 8 ? 2.0 : 1.0;
      View.FrameColor = clBlack;
      break;
    default:
      View.FrameTyp = frbAll;
      View.FrameWidth = 1.0;
      View.FrameColor = clBlack;
      break;
  }
}

// Picture mode 0 at its own size, 1 stretched keeping its aspect, 2
// stretched to the view; others change nothing.
void SetPictureMode(TRpPictureView& View, int16_t Mode) {
  switch (Mode) {
    case 0: View.Stretched = false; break;
    case 1:
      View.Stretched = true;
      View.KeepAspect = true;
      break;
    case 2:
      View.Stretched = true;
      View.KeepAspect = false;
      break;
    default: break;
  }
}

}  // namespace



// The message names FFileName, so the loaders set that before they read anything that can fail.
void TcvReport::RaiseDamaged() const {
  throw EHldReportError(Format(Utf8ToAnsi("Die Berichtsdatei %s ist beschädigt."), {FileNamePart(FFileName)}));
}

void TcvReport::AddEmptyPage() {
  if (FReport) FReport->AddPage();
}

void TcvReport::LoadFromFile(const std::string& FileName) {
  std::string bytes;
  if (!ReadWholeFile(FileName, kMaxReportFileSize, bytes)) {
    // The name is set and the old pages are cleared before the error, so that the message names
    // this file and no earlier report stays on view.
    FFileName = FileName;
    if (FReport) FReport->ClearPages();
    RaiseDamaged();
  }
  LoadFromBytes(bytes, FileName);
}

void TcvReport::LoadFromBytes(std::string_view Bytes, const std::string& FileName) {
  if (!FReport) throw EHldReportError(Utf8ToAnsi("Dem Bericht ist keine Berichtsvorlage zugeordnet."));
  // Clearing comes before the checks: a refused file leaves nothing of the previous report. A file
  // that is too old leaves one empty page, one with a wrong signature or a newer version none.
  FReport->ClearPages();
  FFileName = FileName;
  SortOrder.clear();
  Selection.clear();
  // The length is tested first, so that the comparison and the two version bytes stay within the
  // data.
  if (Bytes.size() < sizeof kMagic + 2 || std::memcmp(Bytes.data(), kMagic, sizeof kMagic) != 0) {
    throw EHldReportError(
        Utf8ToAnsi("Unbekannter Typ der Bericht-Datei - Bericht kann nicht geöffnet werden."));
  }
  // The version is stored low byte first: bytes 34 12 give 0x1234, or 4660. The uint8_t casts keep
  // a byte above 0x7F from spreading its sign.
  const int16_t version = int16_t(uint16_t(uint8_t(Bytes[6]) | (uint8_t(Bytes[7]) << 8)));
  if (version < HldLegacyReportVersion) {
    AddEmptyPage();
    throw EHldReportError(Utf8ToAnsi(
        "KestrelDB Studio kann Berichte von Halden 3 übernehmen, nicht jedoch von Vorversionen. Bitte öffnen, "
        "ändern und speichern Sie diesen Bericht mit HLD 3, bevor Sie ihn mit KestrelDB Studio bearbeiten."));
  }
  if (version > HldReportVersion) {
    throw EHldReportError(Format(Utf8ToAnsi("Der Bericht %s wurde mit einer neueren KestrelDB Studio Version "
                                            "bearbeitet und kann daher nicht geöffnet werden."),
                                 {FileNamePart(FileName)}));
  }
  TByteView view(Bytes);
  view.Stream().SetPosition(sizeof kMagic + 2);
  if (version == HldLegacyReportVersion) {
    // Conversion works on the members filled here; when reading throws, it does not run and the
    // report stays without pages.
    ReadLegacyBody(view.Stream(), version);
    ConvertLegacyReport(*FReport);
  } else {
    ReadReportStream(view.Stream(), version);
  }
}

// The fields carry no tags, so they must be read in exactly this order and width. Values the
// conversion does not use are read too, since leaving one out would shift all that follow. An
// error part way leaves the members before it already overwritten.
void TcvReport::ReadLegacyBody(TStream& Stream, int32_t Version) {
  try {
    LegacyText = ReadShortString(Stream);
    LegacyValue1 = ReadInt16(Stream);
    PageWidth = ReadInt32(Stream);
    PageHeight = ReadInt32(Stream);
    Orientation = ReadInt16(Stream);
    MarginLeft = ReadInt32(Stream);
    MarginTop = ReadInt32(Stream);
    MarginRight = ReadInt32(Stream);
    MarginBottom = ReadInt32(Stream);
    ColumnCount = ReadInt16(Stream);
    ColumnSpacingX = ReadInt32(Stream);
    ColumnSpacingY = ReadInt32(Stream);
    LegacyValue2 = ReadInt16(Stream);
    SortOrder = ReadShortString(Stream);
    Selection = ReadShortString(Stream);
    BackgroundFlag = ReadByte(Stream);
    // Kind and picture are reset first, so that a report without a background does not keep the
    // one loaded before.
    BackgroundKind = 0;
    BackgroundPicture.Clear();
    if (BackgroundFlag != 0) {
      BackgroundKind = ReadInt32(Stream);
      switch (BackgroundKind) {
        case 0: break;
        case 1: BackgroundPicture = ReadBitmapData(Stream); break;
        case 4: BackgroundPicture = ReadPictureData(Stream, "wmf"); break;
        default:
          // How long the data of another kind is cannot be told, so the fields behind it cannot be
          // reached.
          throw EHldReportError(Utf8ToAnsi("Hintergrundbild für Bericht kann noch nicht erzeugt werden"));
      }
    } else {
      // Without a background a short string stands in its place; it is read and dropped to get to
      // the colour.
      ReadShortString(Stream);
    }
    BackgroundColor = ReadUInt32(Stream);
    // The count is checked against the bytes left before memory is reserved for it: at 3 bytes
    // each, 10 variables need at least 30.
    const int32_t count = CheckedCount(Stream, ReadInt16(Stream), kMinVariableSize);
    Variables.clear();
    Variables.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      TcvReportVariable variable;
      variable.Name = ReadShortString(Stream);
      variable.Flag = ReadByte(Stream);
      Variables.push_back(std::move(variable));
    }
    LegacyForm.Clear();
    LegacyForm.LoadFromStream(Stream, Version);
  } catch (const EReadError&) {
    // A short stream, or a count or size its bytes cannot hold.
    RaiseDamaged();
  }
}

void TcvReport::ReadReportStream(TStream& Stream, int32_t Version) {
  // Up to version 55 the report follows at once, and both strings stay empty as LoadFromBytes left
  // them.
  if (RemainingBytes(Stream) > 0 && Version > 55) {
    try {
      SortOrder = ReadShortString(Stream);
      Selection = ReadShortString(Stream);
    } catch (const EReadError&) {
      RaiseDamaged();
    }
  }
  const int64_t rest = RemainingBytes(Stream);
  // Nothing after the strings means a file saved without a report; it opens with one empty page.
  if (rest == 0) {
    AddEmptyPage();
    return;
  }
  std::string bytes(size_t(rest), '\0');
  Stream.ReadBuffer(bytes.data(), int32_t(rest));
  LoadReportFromBytes(*FReport, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void TcvReport::WriteReportStream(TStream& Stream) const {
  // The file then ends after the two strings, which ReadReportStream accepts.
  if (!FReport) return;
  const std::string bytes = SaveReportToBytes(*FReport);
  Stream.WriteBuffer(bytes.data(), int32_t(bytes.size()));
}

// The order mirrors LoadFromBytes and ReadReportStream, and a change here needs the same change
// there. The current version is written whatever was loaded, so a converted legacy report is saved
// in the new format.
std::string TcvReport::SaveToBytes() const {
  TcvMemoryStream stream;
  stream.WriteBuffer(kMagic, sizeof kMagic);
  WriteInt16(stream, HldReportVersion);
  WriteShortString(stream, SortOrder);
  WriteShortString(stream, Selection);
  WriteReportStream(stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

void TcvReport::SaveToFile(const std::string& FileName) {
  const std::string bytes = SaveToBytes();
  if (!SysReplaceFileContents(FileName, bytes)) {
    // The error code is fetched at once, before another system call can replace it.
    const int32_t code = SysGetLastError();
    throw EInOutError(Format("Cannot write file \"%s\". %s", {FileName, SysErrorMessage(code)}), code);
  }
  // The report takes the new name only after the file has been written; a failed save keeps the
  // old one.
  FFileName = FileName;
}

// Multiplies by 18/50 and rounds to the nearest pixel: 100 becomes 10, then 2, then 36; 2 gives
// 0.72 and so 1, while 1 gives 0.36 and so 0.
int32_t TcvReport::LegacyUnitsToPixels(int32_t X) {
  const double tenth = double(X) / 10;
  const double fifth = tenth / 5;
  const double pixels = fifth * 18;
  return static_cast<int32_t>(std::nearbyint(pixels));
}

TcvRect TcvReport::LegacyRectToPixels(const TcvRect& Rect) {
  return {LegacyUnitsToPixels(Rect.Left), LegacyUnitsToPixels(Rect.Top), LegacyUnitsToPixels(Rect.Right),
          LegacyUnitsToPixels(Rect.Bottom)};
}

// Code 0 and unknown codes give 0, with no alignment flag set.
int32_t TcvReport::ConvertAlignment(int32_t Code) {
  switch (Code) {
    case 1: return rpAlignCenter;
    case 2: return rpAlignRight;
    default: return 0;
  }
}

TRpOrientation TcvReport::ConvertOrientation(int32_t Code) {
  return Code == 2 ? TRpOrientation::Landscape : TRpOrientation::Portrait;
}

// Index is the place of the size in the current printer's list, or -1. DMPAPER_USER comes back in
// two cases: the size has no code of its own, or it has one that this printer does not offer. The
// same report can therefore get different codes on different printers.
int32_t TcvReport::PaperSizeCode(int32_t Width, int32_t Height, int32_t& Index) {
  Index = -1;
  const int32_t code = PaperCodeOfSize(Width, Height);
  if (code == DMPAPER_USER) return code;
  const std::vector<int32_t> offered = Printer().PaperCodes();
  for (size_t i = 0; i < offered.size(); ++i) {
    if (offered[i] == code) {
      Index = static_cast<int32_t>(i);
      return code;
    }
  }
  return DMPAPER_USER;
}

// Builds a single page: each legacy form page with a height becomes a band, and its elements
// become views placed in page coordinates. Reads the members set by ReadLegacyBody, and
// FPrimaryTableName for fields without a table.
void TcvReport::ConvertLegacyReport(TRpReport& Report) {
  Report.ClearPages();
  TRpPage& page = *Report.AddPage();
  page.Columns = ColumnCount;
  page.ColumnGap = LegacyUnitsToPixels(ColumnSpacingX);
  page.MarginLeft = LegacyUnitsToPixels(MarginLeft);
  page.MarginTop = LegacyUnitsToPixels(MarginTop);
  page.MarginRight = LegacyUnitsToPixels(MarginRight);
  page.MarginBottom = LegacyUnitsToPixels(MarginBottom);
  int32_t paperIndex = -1;
  page.PaperSize = PaperSizeCode(PageWidth, PageHeight, paperIndex);
  // The paper's size stays in the file's units, unlike the margins, which are converted to pixels.
  page.PaperWidth = PageWidth;
  page.PaperHeight = PageHeight;
  page.Orientation = ConvertOrientation(Orientation);

  const int32_t bandX = page.MarginLeft;
  int32_t bandY = page.MarginTop;
  // A data field's name, qualified with the primary table when it has no
  // table of its own, in brackets.
  auto fieldText = [&](const std::string& Field) {
    // With the primary table "Kunden", "Name" becomes "[Kunden.Name]", while "Orte.Name" becomes
    // "[Orte.Name]".
    return Field.find('.') == std::string::npos ? "[" + FPrimaryTableName + "." + Field + "]" : "[" + Field + "]";
  };
  for (int32_t n = 1; n <= LegacyForm.GetPageCount(); ++n) {
    const THldMaskPage& formPage = *LegacyForm.GetPage(n - 1);
    // A page without height gives no band and takes no room, but its number is used up: if the
    // second of three is skipped, the bands are Band1 and Band3.
    if (formPage.Height <= 0) continue;
    auto* band = page.Add<TRpBand>();
    switch (formPage.PageType) {
      case 0: band->BandType = btMasterData; break;
      case 1: band->BandType = btGroupHeader; break;
      case 2: band->BandType = btReportSummary; break;
      case 4: band->BandType = btPageHeader; break;
      case 5: band->BandType = btPageFooter; break;
      default: band->BandType = btReportTitle; break;
    }
    band->Name = "Band" + std::to_string(n);
    band->Left = bandX;
    band->Top = bandY;
    band->Width = LegacyUnitsToPixels(formPage.Width);
    band->Height = LegacyUnitsToPixels(formPage.Height);
    if (band->BandType == btPageHeader) band->OnFirstPage = false;
    // The page's class, not its type number, tells whether there is a group expression.
    if (const auto* group = dynamic_cast<const THldGroupPage*>(&formPage)) {
      band->FormatText = "[" + group->GroupExpression + "]";
    }

    for (const auto& element : formPage.Elements) {
      // The edges are converted, and the sizes are taken from the converted edges. Elements that
      // share an edge therefore still meet, which sizes rounded on their own would not ensure.
      const int32_t x1 = LegacyUnitsToPixels(element->Left), y1 = LegacyUnitsToPixels(element->Top);
      const int32_t x2 = LegacyUnitsToPixels(element->Right), y2 = LegacyUnitsToPixels(element->Bottom);
      // A text view with frame, fill and the element's text format.
      auto textView = [&]() {
        auto view = std::make_unique<TRpTextView>();
        SetFrameAndFill(*view, *element);
        // A number outside the form's formats leaves the view its default font.
        if (element->FontNo >= 0 && element->FontNo < LegacyForm.GetFormatCount()) {
          view->Font = LegacyForm.GetFormat(element->FontNo)->CreateFont();
        }
        return view;
      };
      auto pictureView = [&]() {
        auto view = std::make_unique<TRpPictureView>();
        view->ObjectType = rpObjectAddIn;
        SetFrameAndFill(*view, *element);
        return view;
      };
      std::unique_ptr<TRpView> view;
      // The type number alone decides which class the element is cast to, so each case must name
      // the class that belongs to its number. Types without a case make no view.
      switch (element->ElementType) {
        case 1:
        case 3:
        case 4:
        case 6:
        case 8:
        case 10: {
          auto text = textView();
          const auto& field = static_cast<const THldInputField&>(*element);
          text->Stretched = false;
          text->Memo = {fieldText(field.DataField)};
          text->Alignment = ConvertAlignment(field.Alignment);
          view = std::move(text);
          break;
        }
        case 2: {
          auto picture = pictureView();
          const auto& field = static_cast<const THldPictureField&>(*element);
          SetPictureMode(*picture, field.ShowMode);
          picture->Memo = {fieldText(field.DataField)};
          view = std::move(picture);
          break;
        }
        case 9: {
          auto text = textView();
          text->Memo = {fieldText(static_cast<const THldMaskField&>(*element).DataField)};
          view = std::move(text);
          break;
        }
        case -11: {
          auto text = textView();
          std::string stored;
          // The pieces are joined with nothing between them, so line breaks come only from the
          // pieces themselves.
          for (const std::string& piece : static_cast<const THldFormattedTextElement&>(*element).Lines) stored += piece;
          text->SetMemoText(stored);
          view = std::move(text);
          break;
        }
        case -10: {
          auto text = textView();
          const auto& reference = static_cast<const THldReferenceElement&>(*element);
          // Kind 1 is a formula to evaluate and gets brackets; otherwise the text is printed as it
          // stands.
          text->Memo = {reference.Action.Kind == 1 ? "[" + reference.Formula + "]" : reference.Formula};
          text->Alignment = ConvertAlignment(reference.Alignment);
          view = std::move(text);
          break;
        }
        case -9: {
          auto line = std::make_unique<TRpLineView>();
          const auto& source = static_cast<const THldLineElement&>(*element);
          // A line is drawn by its frame, so the element's colour goes there and not into the
          // fill, and SetFrameAndFill is left out.
          line->FrameColor = element->Color;
          line->FillColor = rpNoColor;
          line->Stretched = false;
          if (source.LineStyle == 0 || source.LineStyle == 1) line->FrameWidth = 1.0;
          if (source.LineStyle == 2) line->FrameWidth = 2.0;
          view = std::move(line);
          break;
        }
        // A page break has no view of its own; it becomes a flag of the whole band.
        case -8: band->FormNewPage = true; break;
        case -5: {
          auto picture = pictureView();
          const auto& logo = static_cast<const THldLogoField&>(*element);
          SetPictureMode(*picture, logo.ShowMode);
          // Only a picture stored in the report is copied; with another source the view stays
          // without picture data.
          if (logo.Source == THldLogoField::EmbeddedPicture && !logo.Picture.Empty()) {
            picture->Picture = logo.Picture.Data;
            picture->PictureKind = PictureKindOf(logo.Picture.Format);
          }
          view = std::move(picture);
          break;
        }
        case -4: {
          auto text = textView();
          const auto& expression = static_cast<const THldExpressionElement&>(*element);
          text->Memo = {"[" + expression.Formula + "]"};
          text->Alignment = ConvertAlignment(expression.Alignment);
          view = std::move(text);
          break;
        }
        case -3: {
          auto text = textView();
          const auto& label = static_cast<const THldLabelElement&>(*element);
          text->Stretched = false;
          text->Memo = {label.Caption};
          text->Alignment = ConvertAlignment(label.Alignment);
          view = std::move(text);
          break;
        }
        case -2: view = textView(); break;
        default: break;
      }
      if (!view) continue;
      view->Name = element->Name;
      // Elements are placed relative to their form page, so the band's corner is added.
      view->Left = x1 + bandX;
      view->Top = y1 + bandY;
      view->Width = x2 - x1;
      view->Height = y2 - y1;
      view->Parent = band;
      // A line is one edge of its view's rectangle, top for Direction 0 and left for 1;
      // Orientation moves that edge to the middle (1) or the far side (2).
      if (view->Kind() == TRpObjectKind::Line) {
        const auto& source = static_cast<const THldLineElement&>(*element);
        if (source.Direction == 0) {
          view->FrameTyp = frbTop;
          if (source.Orientation == 1) view->Top += view->Height / 2;
          if (source.Orientation == 2) view->Top += view->Height;
          // The side along the line must stay the longer one. The shift above needs the full
          // height, so shortening comes after it: with width 10, height 30 and Orientation 2, Top
          // moves by 30 and Height then becomes 9.
          if (view->Height > view->Width) view->Height = view->Width - 1;
        } else if (source.Direction == 1) {
          view->FrameTyp = frbLeft;
          if (source.Orientation == 1) view->Left += view->Width / 2;
          if (source.Orientation == 2) view->Left += view->Width;
          if (view->Width > view->Height) view->Width = view->Height - 1;
        }
      }
      // The page takes over the view, which must be complete by now.
      page.AddObject(std::move(view));
    }
    // One pixel is left between bands: a band at 20 with height 36 puts the next one at 57.
    bandY += band->Height + 1;
  }
}
