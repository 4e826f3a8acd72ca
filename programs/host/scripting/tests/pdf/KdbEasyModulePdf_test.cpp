// A job printed through the scripting host into a real PDF file, read back
// with the poppler tools.  Its own test program: the PDF renderer needs Qt,
// which the host library itself never links.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>

#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/report/PdfRenderer.h"
#include "platform/report/tests/support/PdfReader.h"

namespace {

constexpr int32_t Resolution = 300;
constexpr int BodyLines = 75;

double Points(int32_t Units) { return Units * 72.0 / Resolution; }

// Page 1: the header (right-aligned in a cell of 60 characters), a bold
// title, a body line, a label with a right-aligned number in a cell of 12
// characters, a rule, then body lines enough to go on to page 2, which
// starts with the header again.
std::vector<std::string> JobLines() {
  std::vector<std::string> lines = {".report",      ".HF 1",          ".font titel = Arial,14,b",
                                    ".header",      "$(\"Kopfzeile\" R 60)",
                                    ".epilog",      ".setfont titel", "Kundenliste",
                                    ".setfont n2",  "Zeile eins",     "Betrag $(1234.5 :12:2)",
                                    ".HL",          "Ende"};
  for (int i = 1; i <= BodyLines; ++i) lines.push_back("Nummer " + std::to_string(i));
  return lines;
}

class ScriptingPdfTest : public ScriptingTest {
protected:
  std::vector<const TPdfWord*> Find(const std::vector<TPdfWord>& Words, const std::string& Text) {
    std::vector<const TPdfWord*> found;
    for (const TPdfWord& word : Words) {
      if (word.Text == Text) found.push_back(&word);
    }
    return found;
  }
};

TEST_F(ScriptingPdfTest, AJobPrintsIntoAPdfFileWhereItsMetricsSay) {
  WriteFile("liste.job", JobLines());
  TKdbEasyModule& module = Module("liste.job");
  module.SetPrimaryTable(&Customers());
  module.Compile();
  FHost->LoadProgram(module.FileName());
  const std::string file = Folder() + "/liste.pdf";
  {
    TcvPdfRenderer renderer(file, Resolution);
    module.SetRenderer(&renderer);
    module.RunWithOutput(1, "", false);
    EXPECT_EQ(renderer.PageCount(), 2);
  }
  // The measures the print-out took: its character unit from the font a
  // document starts with (Arial 10), lines and labels in the body font.
  TcvPdfRenderer measure(Folder() + "/mass.pdf", Resolution);
  measure.SetFontName(u"Arial");
  measure.SetFontStyle(0);
  measure.SetFontSize(10);
  const int32_t unit = measure.TextExtent(u"A", 1).X;
  measure.SetFontSize(12);
  const int32_t lineHeight = measure.TextExtent(u"A", 1).Y;
  const int32_t label = measure.TextExtent(u"Betrag ", 7).X;

  ASSERT_EQ(PdfPageCount(file), 2);
  const std::vector<TPdfWord> words = PdfWords(file);
  ASSERT_FALSE(words.empty());

  // The words in order on their pages; the header heads each page.
  const auto headers = Find(words, "Kopfzeile");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0]->Page, 1);
  EXPECT_EQ(headers[1]->Page, 2);
  EXPECT_NEAR(headers[0]->XMax, Points(60 * unit), 1.0);
  EXPECT_NEAR(headers[1]->XMax, Points(60 * unit), 1.0);
  // The lines of page 1 from the top down.
  double top = -1;
  for (const char* text : {"Kundenliste", "eins", "Betrag", "Ende"}) {
    const auto found = Find(words, text);
    ASSERT_EQ(found.size(), 1u) << text;
    EXPECT_EQ(found[0]->Page, 1) << text;
    EXPECT_GT(found[0]->YMin, top) << text;
    top = found[0]->YMin;
  }

  // The body lines count on in order, one line height apart on each page.
  std::vector<const TPdfWord*> numbers;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].Text == "Nummer") numbers.push_back(&words[i + 1]);
  }
  ASSERT_EQ(numbers.size(), size_t(BodyLines));
  int pageBreaks = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(numbers[i]->Text, std::to_string(i + 1));
    if (i == 0 || numbers[i]->Page != numbers[i - 1]->Page) {
      pageBreaks += i == 0 ? 0 : 1;
      continue;
    }
    EXPECT_NEAR(numbers[i]->YMin - numbers[i - 1]->YMin, Points(lineHeight), 0.5) << "line " << i + 1;
  }
  EXPECT_EQ(pageBreaks, 1);
  EXPECT_EQ(numbers.back()->Page, 2);
  EXPECT_GT(numbers.front()->YMin, top);

  // The number ends at its cell's end: the label, then 12 characters.
  const auto amount = Find(words, "1234,50");
  ASSERT_EQ(amount.size(), 1u);
  EXPECT_NEAR(amount[0]->XMax, Points(label + 12 * unit), 1.0);

  // The title's bold face is in the file.
  EXPECT_TRUE(PdfHasBoldFont(file)) << ::testing::PrintToString(PdfFontNames(file));

  // The rule lies between the number's line and the next one, across the
  // page: at 72 dots per inch one pixel is one point.
  const QImage image = PdfPageImage(file, 1, 72);
  ASSERT_FALSE(image.isNull());
  const auto after = Find(words, "Ende");
  ASSERT_EQ(after.size(), 1u);
  int ruleRows = 0;
  for (int row = static_cast<int>(amount[0]->YMax); row <= static_cast<int>(std::ceil(after[0]->YMin)); ++row) {
    int dark = 0;
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, row)) < 128) ++dark;
    }
    if (dark > image.width() * 3 / 4) ++ruleRows;
  }
  EXPECT_GE(ruleRows, 1);
}

}  // namespace
