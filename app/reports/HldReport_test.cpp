/*
 * Checks how TcvReport turns report files into a TRpReport and writes them back. Legacy files are
 * assembled byte by byte and loaded through LoadError, then the resulting bands and views are
 * compared with positions worked out by hand from the file's units. Newer files hold a report
 * stream, so those tests save, reload and compare the streams of both reports. The rest feed files
 * that are cut, altered or of another version and expect a fixed message for each, along with the
 * page count left behind. The fixture's report, file object and printer list are shared by the
 * steps of a test, so several steps rebuild the report before loading again.
 */
#include "app/reports/HldReport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/reports/tests/support/ReportFileBytes.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/ReportStream.h"
#include "platform/report/tests/support/ReportStreamFixtures.h"
#include "platform/ui/Printers.h"
#include "platform/ui/tests/support/ListedPrinters.h"

namespace {

class HldReportTest : public ::testing::Test {
protected:
  // FFile works on FReport through this pointer. FReport is declared before FFile and so is
  // destroyed after it.
  HldReportTest() { FFile.SetReport(&FReport); }

  // Loads Bytes; the message of the error it raises, "" when none.
  std::string LoadError(const std::string& Bytes) {
    // The path serves as a name here, since the content comes from Bytes. The messages quote its
    // last part, "Liste.ber", without the folder. The text is converted to UTF-8 so that it
    // compares equal to the literals with umlauts.
    try {
      FFile.LoadFromBytes(Bytes, "/projekt/Liste.ber");
    } catch (const Exception& E) {
      return WideToUtf8(E.Message());
    }
    return "";
  }

  // Declared first so that the printer list is in place before the report and file objects are
  // built, and outlives them.
  TListedPrinters FPrinters;
  TRpReport FReport;
  TcvReport FFile;
};

TEST_F(HldReportTest, LegacyUnitsBecomePixelsAtThreePointSixAMillimetre) {
  // A legacy unit is a tenth of a millimetre, so it makes 0.36 pixels: 25 gives 9, 1 gives 0.36
  // and so 0, and 2970 gives 1069.2 and so 1069. Negative values mirror positive ones.
  const struct {
    int32_t Units, Pixels;
  } cases[] = {{25, 9}, {1, 0}, {2970, 1069}, {-100, -36}, {100, 36}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(TcvReport::LegacyUnitsToPixels(c.Units), c.Pixels) << c.Units;
  // The four edges are converted one by one, so a rectangle gets the same rounding as single
  // values.
  EXPECT_EQ(TcvReport::LegacyRectToPixels({25, 1, 2970, -100}), (TcvRect{9, 0, 1069, -36}));
  EXPECT_EQ(TcvReport::ConvertAlignment(1), rpAlignCenter);
  EXPECT_EQ(TcvReport::ConvertAlignment(2), rpAlignRight);
  // An alignment code outside the known ones falls back to 0 instead of raising an error.
  EXPECT_EQ(TcvReport::ConvertAlignment(7), 0);
  EXPECT_EQ(TcvReport::ConvertOrientation(2), TRpOrientation::Landscape);
  EXPECT_EQ(TcvReport::ConvertOrientation(0), TRpOrientation::Portrait);
}

TEST_F(HldReportTest, PaperCodesCountOnlyWhenThePrinterOffersThePaper) {
  int32_t index = 0;
  // The PDF printer offers every paper.
  EXPECT_EQ(TcvReport::PaperSizeCode(3530, 2500, index), 33);
  EXPECT_GE(index, 0);
  // A size without a paper code gives 256, and the index becomes -1, so a value left from an
  // earlier call can't be mistaken for a hit.
  EXPECT_EQ(TcvReport::PaperSizeCode(1234, 2500, index), 256);
  EXPECT_EQ(index, -1);
  // From here on the printer offers codes 9 and 12. The size that gave 33 above now gives 256,
  // because the size alone is not enough. Code 12 is found at index 1, its position in the
  // printer's list.
  TListedPrinters cups({{"Buero", "", true, {9, 12}}});
  EXPECT_EQ(TcvReport::PaperSizeCode(3530, 2500, index), 256);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(TcvReport::PaperSizeCode(2500, 3540, index), 12);
  EXPECT_EQ(index, 1);
}

TEST_F(HldReportTest, ALegacyReportBecomesBandsAndViewsOnOnePage) {
  // The primary table has to be set before loading, because the conversion puts its name before
  // unqualified fields: "Name" becomes "[P.Name]", while "Kunde.Ort" keeps its own table.
  FFile.SetPrimaryTable("P");
  ASSERT_EQ(LoadError(LegacyReportFile()), "");
  EXPECT_EQ(FFile.FileName(), "/projekt/Liste.ber");
  EXPECT_EQ(FFile.SortOrder, "Nr");
  EXPECT_EQ(FFile.Selection, "Betrag > 100");
  ASSERT_EQ(FReport.PageCount(), 1);
  const TRpPage& page = *FReport.Page(0);
  EXPECT_EQ(page.PaperSize, 9);
  EXPECT_EQ(page.PaperWidth, 2100);
  EXPECT_EQ(page.PaperHeight, 2970);
  EXPECT_EQ(page.Orientation, TRpOrientation::Portrait);
  // The file's margins of 100 units become 36 pixels, whereas the paper size above stays in tenths
  // of a millimetre.
  EXPECT_EQ(page.MarginLeft, 36);
  EXPECT_EQ(page.MarginTop, 36);
  EXPECT_EQ(page.MarginRight, 36);
  EXPECT_EQ(page.MarginBottom, 36);

  // The page of height 0 gives no band but still counts.
  std::vector<const TRpBand*> bands;
  for (int32_t i = 0; i < page.ObjectCount(); ++i) {
    if (page.Object(i)->Kind() == TRpObjectKind::Band) bands.push_back(static_cast<const TRpBand*>(page.Object(i)));
  }
  ASSERT_EQ(bands.size(), 4u);
  // Each band starts one pixel below the end of the one before: 36 + 36 + 1 = 73, then 73 + 144 +
  // 1 = 218, then 218 + 18 + 1 = 237. The page of height 0 uses up the name "Band3" but adds
  // neither height nor the extra pixel. The footer's 80 units are 28.8 pixels and round to 29.
  const struct {
    const char* Name;
    int32_t Type, Top, Height;
  } expected[] = {{"Band1", btPageHeader, 36, 36},
                  {"Band2", btMasterData, 36 + 36 + 1, 144},
                  {"Band4", btGroupHeader, 73 + 144 + 1, 18},
                  {"Band5", btPageFooter, 218 + 18 + 1, 29}};
  for (size_t i = 0; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i]->Name, expected[i].Name);
    EXPECT_EQ(bands[i]->BandType, expected[i].Type) << expected[i].Name;
    EXPECT_EQ(bands[i]->Left, 36) << expected[i].Name;
    EXPECT_EQ(bands[i]->Top, expected[i].Top) << expected[i].Name;
    EXPECT_EQ(bands[i]->Height, expected[i].Height) << expected[i].Name;
  }
  // 1900 units wide in the file, times 0.36.
  EXPECT_EQ(bands[0]->Width, 684);
  // The page records in the file carry the same flag words, so the differences in OnFirstPage and
  // FormNewPage don't come from them.
  EXPECT_FALSE(bands[0]->OnFirstPage);
  EXPECT_TRUE(bands[1]->OnFirstPage);
  EXPECT_TRUE(bands[1]->FormNewPage);
  EXPECT_FALSE(bands[2]->FormNewPage);
  EXPECT_EQ(bands[2]->FormatText, "[Ort]");

  // Gives null when the name is missing and also when the object is not a text view, so a check
  // for null covers the type as well.
  auto text = [&](const char* Name) { return dynamic_cast<const TRpTextView*>(page.FindObject(Name)); };
  const TRpTextView* name = text("Name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Parent, bands[1]);
  EXPECT_EQ(name->Memo, std::vector<std::string>{"[P.Name]"});
  // View positions count from the sheet, not from the band: the margin of 36 plus 100 units, and
  // below it the band's top of 73 plus 50 units. The size of 500 x 60 units gives 180 x 21.6,
  // rounded to 22.
  EXPECT_EQ(name->Left, 36 + 36);
  EXPECT_EQ(name->Top, 73 + 18);
  EXPECT_EQ(name->Width, 180);
  EXPECT_EQ(name->Height, 22);
  EXPECT_FALSE(name->Stretched);
  EXPECT_EQ(name->Alignment, rpAlignCenter);
  // Frame code 6 draws all four sides with width 2. Code 0 leaves the sides empty and the frame
  // colour unset, as "Ort" shows below.
  EXPECT_EQ(name->FrameTyp, frbAll);
  EXPECT_EQ(name->FrameWidth, 2.0);
  EXPECT_EQ(name->FrameColor, clBlack);
  EXPECT_EQ(name->Font.Name, "Courier New");
  EXPECT_EQ(name->Font.Size, 12);
  EXPECT_TRUE(name->Font.Style.Contains(TFontStyle::fsBold));
  const TRpTextView* place = text("Ort");
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->Memo, std::vector<std::string>{"[Kunde.Ort]"});
  EXPECT_EQ(place->Alignment, rpAlignRight);
  EXPECT_EQ(place->FrameTyp, 0);
  EXPECT_EQ(place->FrameColor, rpNoColor);
  const TRpTextView* price = text("Preis");
  ASSERT_NE(price, nullptr);
  // A label's text is taken over unchanged, so its brackets stay part of the text and get no table
  // name.
  EXPECT_EQ(price->Memo, std::vector<std::string>{"Preis [EUR]"});
  // Codes 7 and 8 both give a bottom line and differ in width: 1 here, 2 for "Rahmen" below.
  EXPECT_EQ(price->FrameTyp, frbBottom);
  EXPECT_EQ(price->FrameWidth, 1.0);
  EXPECT_EQ(price->FillColor, rpNoColor);
  // An expression is put in brackets as a whole. The field inside it gets no table name, unlike
  // the single field of an input.
  EXPECT_EQ(text("Summe")->Memo, std::vector<std::string>{"[Betrag * 2]"});
  EXPECT_EQ(text("Summe")->Alignment, rpAlignRight);
  EXPECT_EQ(text("Verweis")->Memo, std::vector<std::string>{"[Kunde.Name]"});
  EXPECT_EQ(text("Text")->Memo, (std::vector<std::string>{"Zeile 1", "Zeile 2"}));
  EXPECT_TRUE(text("Text")->Stretched);
  const TRpTextView* frame = text("Rahmen");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->Memo.empty());
  EXPECT_EQ(frame->FrameTyp, frbBottom);
  EXPECT_EQ(frame->FrameWidth, 2.0);
  EXPECT_EQ(text("Notiz")->Memo, std::vector<std::string>{"[P.Notiz]"});
  EXPECT_TRUE(text("Notiz")->Stretched);

  const auto* line = dynamic_cast<const TRpLineView*>(page.FindObject("Linie"));
  ASSERT_NE(line, nullptr);
  // 278 units are 100.08 pixels.
  EXPECT_EQ(line->Width, 100);
  EXPECT_EQ(line->Height, 99);
  EXPECT_EQ(line->FrameTyp, frbTop);
  // For a line, the colour of the common record becomes the colour of the stroke and the fill
  // stays empty.
  EXPECT_EQ(line->FrameColor, TColor(0x0000FF));
  EXPECT_EQ(line->FillColor, rpNoColor);

  const auto* logo = dynamic_cast<const TRpPictureView*>(page.FindObject("Logo"));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->ObjectType, rpObjectAddIn);
  EXPECT_EQ(logo->PictureKind, rpPictureBitmap);
  const std::string bmp = SmallBmp(2, 2);
  EXPECT_EQ(std::string(logo->Picture.begin(), logo->Picture.end()), bmp);
  // Picture mode 1 fits the picture into its rectangle and keeps its proportions. Mode 2, used by
  // "Bild" below, fills the rectangle without keeping them.
  EXPECT_TRUE(logo->Stretched);
  EXPECT_TRUE(logo->KeepAspect);
  const auto* picture = dynamic_cast<const TRpPictureView*>(page.FindObject("Bild"));
  ASSERT_NE(picture, nullptr);
  // A picture field carries its field in the memo, while the logo carries the bytes of its bitmap.
  EXPECT_EQ(picture->Memo, std::vector<std::string>{"[P.Foto]"});
  EXPECT_TRUE(picture->Stretched);
  EXPECT_FALSE(picture->KeepAspect);
  // The format element has a name in the file but yields no object on the page.
  EXPECT_EQ(page.FindObject("Seitenumbruch"), nullptr);
}

TEST_F(HldReportTest, PictureModeZeroShowsThePictureAtItsOwnSize) {
  std::string file = LegacyReportFile();
  // The logo's mode word follows its common record: set it to 0.
  const std::string logoName = std::string("\x04\x00", 2) + "Logo";
  // hint, anchors, style, rectangle, frame, colour, format, free byte
  const size_t at = file.find(logoName) + logoName.size() + 2 + 2 + 2 + 8 + 2 + 4 + 2 + 1;
  // Guards the offset: if the layout of the common record changes, the test stops here instead of
  // altering some other byte. Writing the low byte is enough, as the mode word's high byte is
  // already 0.
  ASSERT_EQ(file[at], 1);
  file[at] = 0;
  ASSERT_EQ(LoadError(file), "");
  const auto* logo = dynamic_cast<const TRpPictureView*>(FReport.Page(0)->FindObject("Logo"));
  ASSERT_NE(logo, nullptr);
  EXPECT_FALSE(logo->Stretched);
}

TEST_F(HldReportTest, SavingWritesVersion59WithSortOrderSelectionAndTheStreamAndReadsBackEqual) {
  BuildOneBandReport(FReport);
  FFile.SortOrder = "Nr";
  FFile.Selection = "Betrag > 100";
  const std::string bytes = FFile.SaveToBytes();
  // The six letters "WKDBRP", version 59 as 3B 00, then each string behind its 16-bit length, low
  // byte first: 2 for "Nr" and 0C, that is 12, for "Betrag > 100".
  const std::string head = RpHexBytes("57 4B 44 42 52 50 3B 00 02 00") + "Nr" + RpHexBytes("0C 00") + "Betrag > 100";
  ASSERT_EQ(bytes.substr(0, head.size()), head);
  // The stream follows the strings directly, with no length before it and nothing after it.
  EXPECT_EQ(bytes.substr(head.size()), SaveReportToBytes(FReport));

  TTempDir folder;
  FFile.SaveToFile(folder / "Liste.ber");
  TRpReport again;
  TcvReport file;
  file.SetReport(&again);
  file.LoadFromFile(folder / "Liste.ber");
  EXPECT_EQ(file.SortOrder, "Nr");
  EXPECT_EQ(file.Selection, "Betrag > 100");
  EXPECT_EQ(SaveReportToBytes(again), SaveReportToBytes(FReport));

  // A save that fails keeps the old file.
  ASSERT_TRUE(SysSetFileAttributes(folder / "Liste.ber", faReadOnly));
  FFile.SortOrder = "Anders";
  EXPECT_THROW(FFile.SaveToFile(folder / "Liste.ber"), EInOutError);
  EXPECT_EQ(FileContents(folder / "Liste.ber"), bytes);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"Liste.ber"});
}

// A save killed after it wrote its temporary file: the next load reads
// the old report and removes what the save left.
TEST_F(HldReportTest, LoadingRemovesWhatAKilledSaveLeft) {
  BuildOneBandReport(FReport);
  FFile.SortOrder = "Nr";
  TTempDir folder;
  FFile.SaveToFile(folder / "Liste.ber");
  // The two files differ in their sort order, so the value read back tells which one was loaded.
  FFile.SortOrder = "Name";
  LeaveTempFileOfKilledSave(folder / "Liste.ber", FFile.SaveToBytes());
  // Makes sure the leftover really exists. Without it the last check would pass with nothing to
  // remove.
  ASSERT_EQ(FolderEntries(folder.Path()).size(), 2u);
  TRpReport again;
  TcvReport file;
  file.SetReport(&again);
  file.LoadFromFile(folder / "Liste.ber");
  EXPECT_EQ(file.SortOrder, "Nr");
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"Liste.ber"});
}

TEST_F(HldReportTest, FilesOfEveryVersionAreReadOrRefusedWithTheirMessage) {
  const std::string stream = OneBandReportBytes();
  const std::string unknown = "Unbekannter Typ der Bericht-Datei - Bericht kann nicht geöffnet werden.";
  const std::string damaged = "Die Berichtsdatei Liste.ber ist beschädigt.";
  const std::string old =
      "KestrelDB Studio kann Berichte von Halden 3 übernehmen, nicht jedoch von Vorversionen. Bitte öffnen, ändern "
      "und speichern Sie diesen Bericht mit HLD 3, bevor Sie ihn mit KestrelDB Studio bearbeiten.";
  // Three bytes short, so that the stream begins properly and fails further on.
  std::string damagedStream = stream;
  damagedStream.resize(damagedStream.size() - 3);
  // A page count of 0 means that the refused load left the report empty. Version 42 is refused
  // too, yet the report still has one page afterwards. A file that ends right after its version or
  // its strings counts as a new report and gets one page. The case cut at 11 bytes ends inside
  // "Nr": 8 bytes of head, 2 of length and a single letter.
  const struct {
    const char* What;
    std::string Bytes;
    std::string Error;
    int32_t Pages;  // after loading
  } cases[] = {
      {"seven bytes", ReportFileHead(59).substr(0, 7), unknown, 0},
      {"another magic", "WKDBRQ" + ReportFileHead(59).substr(6), unknown, 0},
      {"version 42", ReportFileHead(42), old, 1},
      {"version 59, nothing after the version", ReportFileHead(59), "", 1},
      {"version 59, nothing after the strings", StreamReportFile(59, "Nr", "", ""), "", 1},
      {"version 59, cut in the strings", StreamReportFile(59, "Nr", "", "").substr(0, 11), damaged, 0},
      {"version 50 with the stream", StreamReportFile(50, "", "", stream), "", 1},
      {"version 59 with the stream", StreamReportFile(59, "Nr", "Betrag > 100", stream), "", 1},
      {"version 44 with another stream", StreamReportFile(44, "", "", "FRF2.4 etwas"), "Unbekanntes Berichtsformat.",
       0},
      {"version 59 with another stream", StreamReportFile(59, "", "", "FRF2.4 etwas"),
       "Unbekanntes Berichtsformat.", 0},
      {"version 59, stream damaged", StreamReportFile(59, "", "", damagedStream), "Berichtsdaten sind beschädigt.", 0},
      {"version 60", StreamReportFile(60, "", "", stream),
       "Der Bericht Liste.ber wurde mit einer neueren KestrelDB Studio Version bearbeitet und kann daher nicht "
       "geöffnet werden.",
       0},
  };
  for (const auto& c : cases) {
    // Rebuilt for each case, because a refused load may have emptied the report and the page count
    // would then say nothing about the next case.
    BuildOneBandReport(FReport);
    EXPECT_EQ(LoadError(c.Bytes), c.Error) << c.What;
    EXPECT_EQ(FReport.PageCount(), c.Pages) << c.What;
  }
  BuildOneBandReport(FReport);
  ASSERT_EQ(LoadError(StreamReportFile(59, "Nr", "Betrag > 100", stream)), "");
  EXPECT_EQ(FFile.SortOrder, "Nr");
  EXPECT_EQ(FFile.Selection, "Betrag > 100");
  TRpReport expected;
  BuildOneBandReport(expected);
  EXPECT_EQ(SaveReportToBytes(FReport), SaveReportToBytes(expected));
  // A new report saves as a whole file.
  ASSERT_EQ(LoadError(ReportFileHead(59)), "");
  TcvReport copy;
  TRpReport copied;
  copy.SetReport(&copied);
  copy.LoadFromBytes(FFile.SaveToBytes(), "Kopie.ber");
  EXPECT_EQ(copied.PageCount(), 1);
}

TEST_F(HldReportTest, DamagedLegacyFilesAreRefusedWithoutCrashOrLargeAllocation) {
  const std::string damaged = "Die Berichtsdatei Liste.ber ist beschädigt.";
  const std::string file = LegacyReportFile();
  // Each shorter length from the complete head of 8 bytes onwards must be refused, so the reader
  // can't stop early and accept a file whose tail is missing. Below 8 bytes the version is
  // incomplete and the message for an unknown type applies.
  for (size_t size = 8; size < file.size(); ++size) {
    ASSERT_EQ(LoadError(file.substr(0, size)), damaged) << "cut at " << size;
  }
  for (size_t size = 0; size < 8; ++size) {
    ASSERT_EQ(LoadError(file.substr(0, size)),
              "Unbekannter Typ der Bericht-Datei - Bericht kann nicht geöffnet werden.");
  }

  // A background bitmap of size 0, or larger than the file.
  auto withBackground = [](int32_t Kind, const std::string& Picture) {
    TFormBytes b;
    b.Raw(ReportFileHead(43));
    b.Str("").I16(0).I32(2100).I32(2970).I16(1).I32(0).I32(0).I32(0).I32(0).I16(1).I32(0).I32(0).I16(0);
    b.Str("").Str("").I8(1).I32(Kind).Raw(Picture).I32(0xFFFFFF).I16(0);
    return b.Bytes();
  };
  std::string bmp = SmallBmp(2, 2);
  std::string zero = bmp, large = bmp;
  // Bytes 2 to 5 of a BMP file hold its size, low byte first. Setting byte 5 to 7F claims about 2
  // GB, which has to be compared with the bytes present before any memory is requested.
  zero[2] = zero[3] = zero[4] = zero[5] = 0;
  large[5] = 0x7F;
  EXPECT_EQ(LoadError(withBackground(1, zero)), damaged);
  EXPECT_EQ(LoadError(withBackground(1, large)), damaged);
  EXPECT_EQ(LoadError(withBackground(2, "")), "Hintergrundbild für Bericht kann noch nicht erzeugt werden");

  // 32767 variables and nothing behind the count.
  TFormBytes b;
  b.Raw(ReportFileHead(43));
  AppendLegacyHeader(b, 2100, 2970, "", "");
  std::string variables = b.Bytes();
  // The header ends with the count of variables, so its last two bytes are that count: FF 7F is
  // 32767, and FF FF is -1 as a signed word.
  variables[variables.size() - 2] = '\xFF';
  variables[variables.size() - 1] = '\x7F';
  EXPECT_EQ(LoadError(variables), damaged);
  variables[variables.size() - 1] = '\xFF';  // -1
  EXPECT_EQ(LoadError(variables), damaged);
}

}  // namespace
