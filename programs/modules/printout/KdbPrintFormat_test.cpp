#include "programs/modules/printout/KdbPrintFormat.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SqlDoubles.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "programs/modules/KdbLanguageModules.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/HtmlReader.h"
#include "programs/modules/tests/support/RecordingRenderer.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// Binary mode keeps the CR LF pairs as written, so tests can compare line ends exactly. A file
// that cannot be opened yields an empty string, the same as an empty file.
std::string PrintedBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Print-item code written by hand, where the coder writes no such bytes.
struct TItem {
  // Grows with each call; the calls return the item itself, so an item reads left to right in the
  // order of its bytes.
  TKdbCode Code;
  TItem& Op(uint8_t Byte) {
    Code.push_back(char(Byte));
    return *this;
  }
  TItem& Text(const std::u16string& Text) {
    Code.push_back(char(ocString));
    AppendCodeWideString(Code, Text);
    return *this;
  }
  // Writes the bare number without a marker byte, so it belongs directly behind the code that
  // takes it, as in Op(ocPrintWidth).Int(8).
  TItem& Int(int64_t Value) {
    AppendCodeInteger(Code, Value);
    return *this;
  }
  // Appends finished code as it is, with neither marker nor length.
  TItem& Code_(const TKdbCode& More) {
    Code += More;
    return *this;
  }
  // A list of linked records over Tables with its format.
  TItem& List(std::initializer_list<int32_t> Tables, const TKdbCode& Format) {
    TKdbCodeTableSet set{};
    // One bit for each table number: table 2 sets bit 2 of byte 0, which gives the value 4.
    // Numbers must not be negative or reach past the set.
    for (int32_t t : Tables) set[size_t(t / 8)] |= uint8_t(1 << (t % 8));
    Op(218);
    AppendCodeTableSet(Code, set);
    // The format goes in with its own length, so codes appended after the list belong to the outer
    // item.
    AppendCodeShortString(Code, Format);
    return *this;
  }
};

// Holds a session with the table Kunde as number 1, a print-out and an interpreter on it. A test
// picks its output with FileRun or HostRun before printing, and compiles its lines only after the
// tables they name exist.
class PrintFormatTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    RegisterKdbLanguageModules();
    MakeKunde();
    FOut = std::make_unique<TKdbPrintOut>(FSession->GetSessionNo());
    FFormat = std::make_unique<TKdbPrintFormat>(*FOut, *FSolver);
  }
  void TearDown() override {
    // The interpreter holds a reference to the print-out and so has to go first.
    FFormat.reset();
    FOut.reset();
    ResetKdbLanguageModules();
    LanguageSessionTest::TearDown();
  }

  // Compiles Text as a print line over table Table.
  TKdbCode Compile(const std::u16string& Text, int16_t Table = 1) {
    int32_t pos = 1;
    TKdbByteSet set{};
    TKdbCode code;
    const TKdbResult compiled = Coder().Compile(0, Table, pos, Text, set, code, FSession->GetOpenRelationSet());
    // An ASSERT cannot be used in a function that returns a value, so after a failed compilation
    // the test runs on with whatever code came back.
    EXPECT_EQ(compiled, 0) << Message();
    return code;
  }
  // A run into a plain text file (one unit one character) of Width by
  // Height characters.
  void FileRun(int32_t Width = 60, int32_t Height = 60) {
    // A failed ASSERT leaves only this helper; the calling test still continues.
    ASSERT_EQ(FOut->OpenOutput(0, AnsiToWide(FFile)), 0);
    Page(Width, Height);
  }
  // A run to the host; the renderer measures 10 by 20 a character.
  void HostRun(int32_t Width = 10000, int32_t Height = 10000) {
    ASSERT_EQ(FOut->OpenOutput(0, u""), 0);
    Page(Width, Height);
  }
  void Page(int32_t Width, int32_t Height) {
    WritePageSetting(FOut->PageSettings(), TKdbPageField::PageWidth, Width);
    WritePageSetting(FOut->PageSettings(), TKdbPageField::PageHeight, Height);
    // The page size is written before the layout and the start of printing, so both see the size
    // the test asked for.
    FOut->Layout(0);
    FOut->BeginPrinting();
  }
  // Closes the output before reading, so that text still buffered is in the file. Call it once,
  // after the last item.
  std::string FileText() {
    FOut->CloseOutput();
    return PrintedBytes(FFile);
  }
  // Prints directly, without collecting for the sorter, in the session's own context: the records
  // its tables stand on supply the field values.
  int32_t Print(const TKdbCode& Code) { return FFormat->PrintFormatted(Code, &FSession->Context(), false); }
  TKdbAccessor& Kunde() { return *FSession->GetAccessor(1); }

  TTempDir FDir;
  // Initialised from FDir, which therefore must stay declared above it.
  std::string FFile = FDir / "out.txt";
  std::unique_ptr<TKdbPrintOut> FOut;
  std::unique_ptr<TKdbPrintFormat> FFormat;
};

TEST_F(PrintFormatTest, ValuesAreFormattedByTypeWidthAlignmentAndFill) {
  ASSERT_EQ(AddTable("Preis", 5, {{"Betrag", ctFloat, 2, 0, ""}}), 2);
  TKdbAccessor& preis = *FSession->GetAccessor(2);
  ASSERT_EQ(preis.NewRecord(), 0);
  TKdbVariant amount;
  KdbVarSetReal(amount, false, 10);
  ASSERT_EQ(preis.SetFieldAsVariant(1, amount), 0);
  ASSERT_EQ(preis.Post(), 0);
  FileRun();
  struct Case {
    TKdbCode Code;
    std::string Line;
  };
  // The first number is the width, the second the decimals. 3.25 in width 10 is four characters
  // behind six blanks. Centring "abc" in 6 leaves three fill characters, one on the left and the
  // odd one on the right. F groups the thousands, so 1.234.567 takes nine of the twelve places.
  const Case cases[] = {
      {Compile(u"3.25 :10:2 /"), "      3,25"},
      {Compile(u"3.25 L 10:2 /"), "3,25      "},
      {TItem().Text(u"abc").Op(ocCenterForm).Int(6).Op('.').Op('/').Code, ".abc.."},
      {Compile(u"\"abc\" R 6_ /"), "___abc"},
      {Compile(u"1234567 :12 F /"), "   1.234.567"},
      // A Float column keeps its two decimals without a second number.
      {Compile(u"$Betrag /", 2), "10,00"},
      {Compile(u"$Betrag :8 /", 2), "   10,00"},
      {Compile(u"$Betrag :8:1 /", 2), "    10,0"},
      {Compile(u"$Betrag :8:0 /", 2), "      10"},
      // Without a format a real gets no decimals; texts join the line.
      {Compile(u"2.5 \"x\" /"), "3x"},
      {Compile(u"\"Hallo\" /"), "Hallo"},
  };
  std::string expected;
  for (const Case& c : cases) {
    EXPECT_EQ(Print(c.Code), 0) << c.Line;
    // Every item ends in a line break, so the cases fill one line each and the file is compared
    // once at the end.
    expected += c.Line + "\r\n";
  }
  EXPECT_EQ(FileText(), expected);
}

TEST_F(PrintFormatTest, GroupValuesShowOnTheFirstLineOnly) {
  FileRun();
  const TKdbCode code = Compile(u"$Ort ! \" \" $Name /");
  // Records 1 and 3 share the place Bonn and must come one after the other for the second value to
  // be suppressed. The suppressed value still takes its four places, which with the literal blank
  // puts five blanks before Adler.
  for (int32_t record : {1, 3, 2}) {
    ASSERT_EQ(Kunde().GotoRecord(record), 0);
    EXPECT_EQ(Print(code), 0);
  }
  EXPECT_EQ(FileText(), "Bonn Meier\r\n     Adler\r\nK\xF6ln Schulz\r\n");
}

TEST_F(PrintFormatTest, BackslashOnABlankLineBreaksOnceAtTheEnd) {
  FileRun();
  EXPECT_EQ(Print(Compile(u"\\ \"a\"")), 0);
  EXPECT_EQ(Print(Compile(u"\"b\" \\ \"c\"")), 0);
  // The item before left "c" on an open line, so "d" joins it and the file shows "cd".
  EXPECT_EQ(Print(Compile(u"\"d\" / \\ \\")), 0);
  EXPECT_EQ(FileText(), "a\r\nb\r\ncd\r\n\r\n\r\n");
}

TEST_F(PrintFormatTest, AnUnknownCodeStopsTheItemAndReachesTheCoder) {
  FileRun();
  const TKdbCode code = TItem().Text(u"abc").Op(205).Text(u"d").Code;
  EXPECT_EQ(Print(code), KdbErrorOutputFormat);
  // The caller gets the positive number while the session's services keep it negated.
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorOutputFormat);
  EXPECT_GT(FSession->Services().ErrorPos(), 0);
  EXPECT_NE(FSession->Services().ErrorSource().find("abc"), std::string::npos);
  EXPECT_EQ(FOut->LineBuffer().Text, u"");
  EXPECT_EQ(FileText(), "");
}

TEST_F(PrintFormatTest, MissingTablesAndColumnsAreErrorFiftyEight) {
  FileRun();
  TKdbCode field;
  AppendCodeFieldRef(field, 9, 1);
  TKdbCode column;
  AppendCodeFieldRef(column, 1, 99);
  TKdbCode path;
  // The first step of the path exists and only the second names a missing table, so the error has
  // to come from following the path.
  ASSERT_EQ(AppendCodeColumnRefs(path, {{1, 2}, {9, 1}}), 0);
  for (const TKdbCode& code : {field, column, path}) {
    // Clears the error of the item before, so one case cannot colour the next.
    FSession->Services().ClearError();
    EXPECT_EQ(Print(code), KdbErrorInvalidTable);
  }
  EXPECT_EQ(FileText(), "");
}

TEST_F(PrintFormatTest, HtmlEscapesTableTextOnly) {
  ASSERT_EQ(Kunde().ModifyRecord(), 0);
  TKdbVariant name;
  KdbVarSetString(name, u"<b>&\"x\"", false);
  ASSERT_EQ(Kunde().SetFieldAsVariant(2, name), 0);
  ASSERT_EQ(Kunde().Post(), 0);
  // The new name has to be set before the output is opened, and FileText later reads from it too.
  FFile = FDir / "out.htm";
  ASSERT_EQ(FOut->OpenOutput(KdbPrintModeHtml, AnsiToWide(FFile)), 0);
  Page(60, 60);
  EXPECT_EQ(Print(Compile(u"$Name / ToHtml($Name) / \"<hr>\" $Name:12 /")), 0);
  const std::string html = FileText();
  const std::string escaped = "&lt;b&gt;&amp;&quot;x&quot;";
  // The cell of 12 is filled by the length before escaping: the name has 7 characters, so five
  // fill blanks follow. ToHtml gives the same text as the plain field, so nothing is escaped
  // twice.
  const std::string body = escaped + "<br>\r\n" + escaped + "<br>\r\n<hr>" + escaped + " &nbsp &nbsp &nbsp &nbsp &nbsp <br>\r\n";
  EXPECT_NE(html.find(body), std::string::npos) << html;
  EXPECT_EQ(HtmlBodyText(html).substr(0, 7), "<b>&\"x\"");
}

// Adds the table Kontakt with Carl, anna and Bert as records 1 to 3, and has the SQL service
// answer with links to them.
class PrintListTest : public PrintFormatTest {
protected:
  void SetUp() override {
    PrintFormatTest::SetUp();
    ASSERT_EQ(AddTable("Kontakt", 5, {{"Name", ctString, 20, 0, ""}}), 2);
    TKdbAccessor& kontakt = *FSession->GetAccessor(2);
    for (const char16_t* name : {u"Carl", u"anna", u"Bert"}) {
      ASSERT_EQ(kontakt.NewRecord(), 0);
      TKdbVariant v;
      KdbVarSetString(v, name, false);
      ASSERT_EQ(kontakt.SetFieldAsVariant(1, v), 0);
      ASSERT_EQ(kontakt.Post(), 0);
    }
    // Each row names a table and a record; records 2, 3, 1 give anna, Bert, Carl, which is neither
    // the order of entry nor a case-sensitive one.
    FSql.Services().Rows = {{{2, 2}}, {{2, 3}}, {{2, 1}}};
  }
  // The leading character chooses the layout: a comma joins the records with ", ", a slash puts
  // each on its own line.
  TKdbCode ListFormat(const std::string& Separator) { return Separator + Compile(u"$Name", 2); }

  TTestSqlServicesScope FSql;
};

TEST_F(PrintListTest, LinkedRecordsJoinSortOrStandOnLinesOfTheirOwn) {
  FileRun();
  EXPECT_EQ(Print(TItem().Text(u"K: ").List({2}, ListFormat(",")).Op('/').Code), 0);
  EXPECT_EQ(Print(TItem().List({2}, ListFormat(",")).Op(ocSumMarker).Int(1).Op('/').Code), 0);
  EXPECT_EQ(Print(TItem().List({2}, ListFormat("/")).Op('/').Code), 0);
  EXPECT_EQ(FileText(), "K: anna, Bert, Carl\r\nanna, Bert, Carl\r\nanna\r\nBert\r\nCarl\r\n");
  EXPECT_EQ(FSql.Services().LivePlans, 0);
  // The list was bound to the record its outer table stands on, record 1 of table 1.
  EXPECT_EQ(FSql.Services().FixedRecords.back(), (std::pair<int16_t, int32_t>{1, 1}));
  EXPECT_EQ(FOut->Run().NestedFormat, "");
  EXPECT_FALSE(FOut->Run().ListRunning);
}

TEST_F(PrintListTest, SortedListsIgnoreCase) {
  // The rows arrive as Carl, Bert, anna. A comparison by character code would put anna last,
  // because capitals come before small letters.
  FSql.Services().Rows = {{{2, 1}}, {{2, 3}}, {{2, 2}}};
  FileRun();
  EXPECT_EQ(Print(TItem().List({2}, ListFormat(",")).Op(ocSumMarker).Int(1).Op('/').Code), 0);
  EXPECT_EQ(FileText(), "anna, Bert, Carl\r\n");
}

TEST_F(PrintListTest, AFilterOfTheListReachesThePlan) {
  FileRun();
  TKdbCode format;
  format.push_back(char(ocSel));
  TKdbCodeTableSet set{};
  // The bit of table 2, the same value TItem::List computes for it.
  set[0] = 4;
  AppendCodeTableSet(format, set);
  AppendCodeShortString(format, "Name <> 'x'");
  format += ListFormat(",");
  EXPECT_EQ(Print(TItem().List({2}, format).Op('/').Code), 0);
  EXPECT_EQ(FSql.Services().LastPlanFilter, u"Name <> 'x'");
  EXPECT_EQ(FileText(), "anna, Bert, Carl\r\n");
}

TEST_F(PrintListTest, AListIndentedBeforeTheRightMarginEndsOneCharacterALine) {
  // Nine of the ten places are taken by the literal, which leaves the list one character per line.
  FileRun(10, 60);
  EXPECT_EQ(Print(TItem().Text(u"123456789").List({2}, ListFormat(",")).Op('/').Code), 0);
  const std::string text = FileText();
  std::string letters;
  size_t start = 0;
  int32_t lines = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    // Has to stop the test here: npos + 2 wraps round to 1 and the loop would never end.
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    EXPECT_LE(line.size(), 10u) << line;
    if (lines > 0) {
      EXPECT_EQ(line.substr(0, 9), std::string(9, ' '));
      letters += line.substr(9);
    }
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(text.substr(0, 10), "123456789a");
  EXPECT_EQ(letters, "nna, Bert, Carl");
}

TEST_F(PrintListTest, AListInsideACollectedListJoinsItsLine) {
  FileRun();
  // Each outer record prints "[" and the inner list, all collected.
  const TKdbCode inner = TItem().Text(u"[").List({2}, ListFormat(",")).Text(u"]").Code;
  // The outer and the inner list both get these two rows, so the bracketed pair appears twice.
  FSql.Services().Rows = {{{2, 2}}, {{2, 3}}};
  EXPECT_EQ(Print(TItem().List({2}, "," + inner).Op('/').Code), 0);
  EXPECT_EQ(FileText(), "[anna, Bert], [anna, Bert]\r\n");
  EXPECT_EQ(FSql.Services().LivePlans, 0);
}

TEST_F(PrintListTest, WithoutTheSqlEngineAListIsNotSupported) {
  ResetSqlServices();
  FileRun();
  EXPECT_EQ(Print(TItem().List({2}, ListFormat(",")).Code), KdbErrorNotSupported);
}

// Swaps in a renderer that records its calls, so tests can check positions, emphasis and pictures
// without a real device.
class PrintHostTest : public PrintFormatTest {
protected:
  // After the start-up, which puts the default slots in force.
  void SetUp() override {
    PrintFormatTest::SetUp();
    FRecorder = std::make_unique<TRecordingRenderer>();
  }
  void TearDown() override {
    // Goes before the base tear-down, the reverse of the set-up.
    FRecorder.reset();
    PrintFormatTest::TearDown();
  }
  std::unique_ptr<TRecordingRenderer> FRecorder;
  TRecordingRenderer& FRenderer() { return *FRecorder; }
};

TEST_F(PrintHostTest, TextCellsWrapOverTheirLinesAndFurtherLinesStartAtTheThirdNumber) {
  HostRun();
  // Width 8, three lines, further lines from place 4. "aaa bbb" fits with 7 characters and a third
  // word would not; the later lines start at x 30, three characters of 10.
  const TKdbCode code = TItem().Text(u"aaa bbb ccc ddd eee").Op(ocPrintWidth).Int(8)
                             .Op(ocPrintWidth).Int(3).Op(ocPrintWidth).Int(4).Code;
  EXPECT_EQ(Print(code), 0);
  EXPECT_EQ(FRenderer().CallsOf("TextOut"),
            (std::vector<std::string>{"TextOut 0 0 \"aaa bbb\"", "TextOut 30 20 \"ccc ddd\"", "TextOut 30 40 \"eee\""}));
  // Fewer lines than the cell has: empty lines fill it up.
  FRenderer().Clear();
  FOut->GotoLine(10);
  EXPECT_EQ(Print(TItem().Text(u"x").Op(ocPrintWidth).Int(5).Op(ocPrintWidth).Int(3).Code), 0);
  EXPECT_EQ(FOut->Geometry().Y, 240);
}

TEST_F(PrintHostTest, CellsAtThePageFootCarryTheirRestIntoTheColumnSlots) {
  HostRun(10000, 100);
  int32_t pageBreaks = 0;
  FOut->SetPageBreakHandler([&] {
    ++pageBreaks;
    // The handler itself must move to the top of the page, as the rest of the cell prints from
    // there.
    FOut->GotoLine(0);
  });
  std::u16string line;
  // "Meier" in width 3 splits into "Mei" and "er", and the second part falls below the page.
  for (int32_t i = 0; i < 22; ++i) line += u"$Name:3:2:0:0 ";
  const TKdbCode code = Compile(line);
  FOut->GotoLine(4);
  EXPECT_EQ(Print(code), 0);
  // The 21st and 22nd column have no slot: they break the page in the cell.
  EXPECT_EQ(pageBreaks, 1);
  for (int32_t column = 1; column <= 20; ++column) {
    TKdbPrintJob* slot = FOut->ContinuationSlot(column);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->InUse) << column;
    EXPECT_EQ(slot->Text, u"er") << column;
  }
  EXPECT_EQ(FOut->ContinuationSlot(21), nullptr);
  // The next line prints the rests in their columns.
  FRenderer().Clear();
  FOut->GotoLine(0);
  EXPECT_EQ(Print(code), 0);
  const std::vector<std::string> out = FRenderer().CallsOf("TextOut");
  ASSERT_GE(out.size(), 22u);
  EXPECT_EQ(out[0], "TextOut 0 0 \"er\"");
  EXPECT_EQ(out[19], "TextOut 570 0 \"er\"");
  // Column 21 kept no rest, so it starts again with the first part of the name at 20 * 30 = 600.
  EXPECT_EQ(out[20], "TextOut 600 0 \"Mei\"");
  // A rest is used up once printed and does not return on a later line.
  EXPECT_FALSE(FOut->HasPendingSlots());
}

class PrintMemoTest : public PrintHostTest {
protected:
  void SetUp() override {
    PrintHostTest::SetUp();
    ASSERT_EQ(AddTable("Notiz", 5, {{"Text", ctMemo, 0, 0, ""}, {"Bild", ctBlob, 0, KdbColNullable, ""}}), 2);
    // Makes the new table current, so that items print in its context.
    FSession->Context().SetCurrentTable(2);
  }
  void AddNote(const std::string& Text, const std::string& Picture = "") {
    TKdbAccessor& notiz = *FSession->GetAccessor(2);
    ASSERT_EQ(notiz.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetString(v, AnsiToWide(Text), false);
    ASSERT_EQ(notiz.SetFieldAsVariant(1, v), 0);
    // Without a picture the column stays unset, which its nullable flag allows.
    if (!Picture.empty()) {
      KdbVarSetBlob(v, Picture.data(), int64_t(Picture.size()), false);
      ASSERT_EQ(notiz.SetBlobVariant(2, v), 0) << FSession->Services().GetErrorMessage();
    }
    ASSERT_EQ(notiz.Post(), 0) << FSession->Services().GetErrorMessage();
  }
};

TEST_F(PrintMemoTest, MemoBlocksPrintTheirLinesFromTheStartX) {
  AddNote("eins zwei drei vier f\xFCnf\r\nsechs");
  HostRun();
  // Width 10, three lines, further lines from x 10. The first line goes on behind "ab" at x 20;
  // "sechs" would be the fourth line and is cut off.
  EXPECT_EQ(Print(Compile(u"\"ab\" $Text:10:3:1", 2)), 0);
  EXPECT_EQ(FRenderer().CallsOf("TextOut"),
            (std::vector<std::string>{"TextOut 0 0 \"ab\"", "TextOut 20 0 \"eins zwei\"", "TextOut 10 20 \"drei vier\"",
                                      "TextOut 10 40 \"f\xC3\xBCnf\""}));
}

TEST_F(PrintMemoTest, RtfMemosSwitchEmphasisAndSkipTheFontTable) {
  // The first blank after \b0 only ends the control word, the second is text; hence " normal" with
  // its blank at x 40.
  AddNote("{\\rtf1{\\fonttbl{\\f0 X;}}\\b Fett\\b0  normal\\par Zeile}");
  HostRun();
  EXPECT_EQ(Print(Compile(u"$Text", 2)), 0);
  std::vector<std::string> shown;
  // Keeps the text and bold calls in their common order, since the test is about where the
  // emphasis switches between texts.
  for (const std::string& call : FRenderer().Output())
    if (call.rfind("TextOut", 0) == 0 || call.rfind("SetBold", 0) == 0) shown.push_back(call);
  EXPECT_EQ(shown, (std::vector<std::string>{"SetBold 1", "TextOut 0 0 \"Fett\"", "SetBold 0",
                                             "TextOut 40 0 \" normal\"", "TextOut 0 20 \"Zeile\""}));
}

TEST_F(PrintMemoTest, BlobPicturesAreDrawnOrReadFromRegularFilesOnly) {
  const std::string folder = FSession->Location();
  {
    // The inner block closes the file, so its content is on disk before the interpreter opens it.
    std::ofstream picture(folder + "/bild.bmp", std::ios::binary);
    picture << "BMDATA";
  }
  // Opening a pipe that has no writer normally blocks, so an attempt to read this one would hang
  // the test rather than fail it.
  ASSERT_EQ(mkfifo((folder + "/pipe.bmp").c_str(), 0600), 0);
  // The explicit length keeps the zero bytes, at which a plain literal would end. In the first
  // note the picture data itself follows the head, in the others the name of a file in the
  // session's folder.
  AddNote("a", std::string("\x04\x00", 2) + "PIXELS");
  AddNote("b", std::string("\x05\x00\x00\x00", 4) + "bild.bmp");
  AddNote("c", std::string("\x05\x00\x00\x00", 4) + "pipe.bmp");
  HostRun();
  const TKdbCode code = Compile(u"$Bild:5:2 \"-\" $Text /", 2);
  TKdbAccessor& notiz = *FSession->GetAccessor(2);
  for (int32_t record = 1; record <= 3; ++record) {
    ASSERT_EQ(notiz.GotoRecord(record), 0);
    EXPECT_EQ(Print(code), 0) << record;
  }
  // A cell of 5 by 2 is 50 wide and 40 high. Picture and text line together advance 60, so the
  // second record is drawn at y 60.
  EXPECT_EQ(FRenderer().CallsOf("DrawPicture"),
            (std::vector<std::string>{"DrawPicture 6 2 0 0 50 40", "DrawPicture 6 3 0 60 50 40"}));
  EXPECT_EQ(FRenderer().Pictures, (std::vector<std::string>{"PIXELS", "BMDATA"}));
  // The pipe is skipped as a damaged picture; the rest of the item prints.
  const std::vector<std::string> texts = FRenderer().CallsOf("TextOut");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "TextOut 10 120 \"c\"");
}

TEST_F(PrintFormatTest, EveryPrefixOfValidItemsGivesOutputOrAnError) {
  ASSERT_EQ(AddTable("Kontakt", 5, {{"Name", ctString, 20, 0, ""}}), 2);
  TTestSqlServicesScope sql;
  FileRun();
  TKdbCode field;
  AppendCodeFieldRef(field, 1, 2);
  TKdbCode host = TItem().Op('H').Op('x').Code;
  AppendCodeShortString(host, "yz");
  const std::vector<TKdbCode> codes = {
      Compile(u"\"Name: \" $Name :12:2:1:0 F ! $Bonus:8:2. \\ /"),
      TItem().List({2}, "," + Compile(u"$Name", 2)).Op(ocSumMarker).Int(300).Op('/').Code,
      TItem().Op(135).Op(ocSel).Int(1).Text(u"x").Code,
      TItem().Op('E').Op(3).Op('I').Int(20).Op('J').Op('K').Op('L').Op('(').Op(')').Code_(host).Code,
      TItem().Op('+').Op(',').Code_(field).Op(ocRightForm).Int(300).Op('_').Code,
  };
  for (const TKdbCode& code : codes) {
    EXPECT_EQ(Print(code), 0);
    // Cuts at every length from nothing to one byte short, so the end falls inside numbers, texts
    // and nested formats as well as between codes.
    for (size_t length = 0; length < code.size(); ++length) {
      const TKdbCode cut = code.substr(0, length);
      FSession->Services().ClearError();
      const int32_t result = Print(cut);
      // Either outcome is right, because a cut between two codes can leave a shorter item that is
      // still valid.
      EXPECT_GE(result, 0) << length;
      // A cut item reads nothing past its end and keeps nothing collected.
      if (result != 0) {
        EXPECT_EQ(FOut->LineBuffer().Text, u"") << length;
      }
    }
  }
}

}  // namespace
