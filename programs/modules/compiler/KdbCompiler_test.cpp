/*
 * Checks the compiler's keyword lookup, its error record, its reading of source lines and its
 * naming of program files against fixed expected values. The keyword tests share one map of
 * spellings and tokens: the compiler's table is compared with it, then each spelling is looked up
 * in several cases and in both module modes. Map and literals are UTF-8 while the compiler works
 * on ANSI text, so words are converted before a lookup and converted back for messages. The
 * fixture tests act on FCompiler, whose module mode and errors persist between calls, so the order
 * of calls within a test matters.
 */
#include "programs/modules/compiler/KdbCompiler.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/KdbLocalSession.h"
#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"

namespace {

// Every keyword with its token, as the language defines them (UTF-8).
const std::map<std::string, uint8_t>& ExpectedKeywords() {
  // Several spellings may share a token ("until" and "bis" both give 4), and the numbers have gaps
  // (3, 10, 40 and 47 are absent), so the count of keywords can't be derived from the highest
  // token.
  static const std::map<std::string, uint8_t> keywords = {
      {"aggregates", 1}, {"append", 2}, {"until", 4}, {"bis", 4}, {"class", 5}, {"const", 6},
      {"data", 7}, {"daten", 7}, {"def", 8}, {"dllproc", 9}, {"elsif", 11}, {"andernfalls", 11},
      {"include", 12}, {"end", 13}, {"ende", 13}, {"endproc", 14}, {"endproz", 14}, {"endsub", 15},
      {"epilog", 16}, {"epilogue", 16}, {"replace", 17}, {"except", 18}, {"exit", 19}, {"if", 20},
      {"falls", 20}, {"filter", 21}, {"finally", 22}, {"for", 23}, {"footer", 24}, {"fuss", 24},
      {"fuß", 24}, {"group", 25}, {"gruppe", 25}, {"header", 26}, {"kopf", 26}, {"letter", 27},
      {"serienbrief", 27}, {"next", 28}, {"module", 29}, {"primärdatei", 30}, {"primärtabelle", 30},
      {"primtableis", 30}, {"prolog", 31}, {"prologue", 31}, {"procedure", 32}, {"prozedur", 32},
      {"relation", 33}, {"report", 34}, {"return", 35}, {"selection", 36}, {"selektion", 36},
      {"while", 37}, {"solange", 37}, {"else", 38}, {"sonst", 38}, {"do", 39}, {"solve", 39},
      {"sub", 41}, {"subreport", 41}, {"try", 42}, {"uses", 43}, {"let", 44}, {"var", 44},
      {"dim", 45}, {"vardef", 45}, {"repeat", 46}, {"wiederhole", 46}, {"setaccess", 48},
      {"zugriff", 48}, {"font", 49}, {"setfont", 50}, {"groupheader", 51}, {"gruppenkopf", 51},
      {"groupfooter", 52}, {"gruppenfuss", 52}, {"gruppenfuß", 52}, {"sortby", 53},
  };
  return keywords;
}

// Works byte by byte, so S must already be ANSI: in UTF-8 an "ä" is two bytes and would not be
// changed as one letter.
std::string Upper(std::string S) {
  for (char& ch : S) ch = UpCaseLatin1(ch);
  return S;
}

// Raises every second character from the first on: "until" becomes "UnTiL". Needs ANSI text as
// Upper does.
std::string Mixed(std::string S) {
  for (size_t i = 0; i < S.size(); i += 2) S[i] = UpCaseLatin1(S[i]);
  return S;
}

}  // namespace

// --- Keyword table ---------------------------------------------------------------

TEST(KeywordTableTest, HoldsEveryKeywordOnceSortedAsTheLookupCompares) {
  const auto& table = KdbKeywordTable();
  ASSERT_EQ(ExpectedKeywords().size(), size_t(KdbKeywordCount));
  std::map<std::string, uint8_t> found;
  for (size_t i = 0; i < table.size(); ++i) {
    // The limit is met exactly by "primärtabelle", 13 characters in ANSI though 14 bytes in UTF-8.
    EXPECT_LE(table[i].Text.size(), 13u) << table[i].Text;
    // Equal texts fall together into one map entry, so a repeated row adds nothing to found; the
    // order check below lets equal neighbours pass.
    found[AnsiToUtf8(table[i].Text)] = table[i].Token;
    if (i > 0) {
      EXPECT_LE(CollateCompareShort(table[i - 1].Text, table[i].Text), 0) << table[i].Text;
    }
  }
  EXPECT_EQ(found, ExpectedKeywords());
}

// Adds nothing to the fixture; it gives the lookup tests a suite name of their own.
class KeywordLookupTest : public CompilerTest {};

TEST_F(KeywordLookupTest, FindsEveryKeywordWhateverItsCase) {
  for (const auto& [utf8, token] : ExpectedKeywords()) {
    const std::string word = Utf8ToAnsi(utf8);
    for (const std::string& form : {word, Upper(word), Mixed(word)}) {
      // The mode decides where the word is expected: at the start of the line in mode 1, behind a
      // "." in mode 0. It stays set, so it is set anew before each lookup.
      FCompiler->SetModuleMode(1);
      EXPECT_EQ(FCompiler->LookupKeyword(form + " x"), token) << utf8 << " as " << AnsiToUtf8(form);
      FCompiler->SetModuleMode(0);
      EXPECT_EQ(FCompiler->LookupKeyword("." + form), token) << utf8 << " in a job";
    }
  }
  FCompiler->SetModuleMode(1);
  EXPECT_EQ(FCompiler->LookupKeyword("FUSS"), KdbTokFooter);
  EXPECT_EQ(FCompiler->LookupKeyword(Utf8ToAnsi("PRIMÄRDATEI Kunde")), KdbTokPrimaryTable);
  EXPECT_EQ(FCompiler->LookupKeyword(Utf8ToAnsi("gruppenfuß")), KdbTokGroupFooter);
}

TEST_F(KeywordLookupTest, SplitsTheLineIntoWordArgumentAndColumn) {
  struct Case {
    uint8_t ModuleMode;
    std::string Line;
    uint8_t Token;
    // The text behind the keyword without outer blanks; where no keyword is found, the unknown
    // word alone ("Hallo" of "Hallo welt").
    std::string Argument;
    // Counted from 1 in the untrimmed line: in "  if a > 1   " the "a" stands at 6. With an empty
    // argument it is one past the end (8 for ".report"), and with a leading "_" it is the column
    // of the "_", not of the argument behind it.
    int32_t ColumnBase;
    // True when the argument began with "_", which is then taken off it.
    bool RunTime;
  };
  const Case cases[] = {
      // The word ends at a character that is no letter, digit or ".".
      {1, "endproc;", KdbTokEndProc, ";", 8, false},
      {1, "  if a > 1   ", KdbTokIf, "a > 1", 6, false},
      {1, "!a := 1", KdbTokLet, "a := 1", 2, false},
      {0, "!a := 1", KdbTokLet, "a := 1", 2, false},
      // In a job the word begins behind the leading ".".
      {0, ".while i < 3", KdbTokWhile, "i < 3", 8, false},
      {0, ".report", KdbTokReport, "", 8, false},
      {1, "Hallo welt", KdbTokNone, "Hallo", 1, false},
      {1, "a := 1", KdbTokNone, "a", 1, false},
      {0, ".X 1", KdbTokNone, "X", 2, false},
      {1, "do _x + 1", KdbTokDo, "x + 1", 4, true},
      {1, "filter _lo", KdbTokFilter, "lo", 8, true},
  };
  for (const Case& c : cases) {
    FCompiler->SetModuleMode(c.ModuleMode);
    EXPECT_EQ(FCompiler->LookupKeyword(c.Line), c.Token) << c.Line;
    EXPECT_EQ(FCompiler->Argument(), c.Argument) << c.Line;
    EXPECT_EQ(FCompiler->ColumnBase(), c.ColumnBase) << c.Line;
    EXPECT_EQ(FCompiler->RunTimeArgument(), c.RunTime) << c.Line;
  }
}

// --- Errors ------------------------------------------------------------------------

TEST_F(CompilerTest, TheFirstErrorKeepsItsLineColumnAndOffset) {
  TLineList lines = Lines({std::string(10, 'a'), std::string(20, 'b'), "if x ) 1", "end"});
  // A plain pointer into the list, which owns its nodes: lines must live as long as third is used.
  const TLineListNode* third = lines->Next->Next.get();
  FCompiler->ReportCompileError(lines.get(), third, 5, "x", KdbErrorNotAllowedHere);
  EXPECT_EQ(FCompiler->ErrorCode(), KdbErrorNotAllowedHere);
  // Each line before counts its length plus two for its line end: (10 + 2) + (20 + 2) + column 5 =
  // 39.
  EXPECT_EQ(FCompiler->FirstError().Offset, 39);
  std::string file;
  int32_t line = 0, column = 0;
  EXPECT_EQ(FCompiler->GetCompileError(file, line, column), KdbErrorNotAllowedHere);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 5);
  // The services got code, argument, the source line and the column.
  TKdbServices& services = FSession->Services();
  // The services hold the code negated, the compiler holds it positive.
  EXPECT_EQ(services.ErrorCode(), -KdbErrorNotAllowedHere);
  EXPECT_EQ(services.ErrorArg(), "x");
  EXPECT_EQ(services.ErrorSource(), "if x ) 1");
  EXPECT_EQ(services.ErrorPos(), 5);

  // A later error does not replace the first.
  FCompiler->ReportCompileError(lines.get(), third->Next.get(), 1, "", KdbErrorCommandNotAllowed);
  // ErrorCode follows the latest report, while GetCompileError and FirstError stay with the first.
  EXPECT_EQ(FCompiler->ErrorCode(), KdbErrorCommandNotAllowed);
  EXPECT_EQ(FCompiler->GetCompileError(file, line, column), KdbErrorNotAllowedHere);
  EXPECT_EQ(line, 3);
}

TEST_F(CompilerTest, AnErrorOutsideALineHasNoOffset) {
  FCompiler->ReportError(KdbErrorFileNotFound, "fehlt.mod", 0, 0, {}, "haupt.mod");
  std::string file;
  int32_t line = 0, column = 0;
  EXPECT_EQ(FCompiler->GetCompileError(file, line, column), KdbErrorFileNotFound);
  // The file given back is the one in which the error arose; the missing file is only the error's
  // argument.
  EXPECT_EQ(file, "haupt.mod");
  // -1 rather than 0 marks that there is no position in a source.
  EXPECT_EQ(FCompiler->FirstError().Offset, -1);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorFileNotFound);
  EXPECT_EQ(FSession->Services().ErrorArg(), "fehlt.mod");
}

TEST_F(CompilerTest, NoErrorGivesZeroAndEmptyTexts) {
  // Filled beforehand so that the checks show the call clears its outputs even when there is no
  // error.
  std::string file = "x";
  int32_t line = 7, column = 7;
  EXPECT_EQ(FCompiler->GetCompileError(file, line, column), 0);
  EXPECT_EQ(file, "");
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 0);
}

// A line of a checking pass that depends on data leaves -1, which is no
// error.
TEST_F(CompilerTest, MinusOneIsNoError) {
  FCompiler->Fail(-1);
  EXPECT_FALSE(FCompiler->HasError());
  EXPECT_EQ(FCompiler->ErrorCode(), 0);
  FCompiler->Fail(KdbErrorSyntax, "x");
  EXPECT_TRUE(FCompiler->HasError());
}

// --- Source lines -------------------------------------------------------------------

TEST_F(CompilerTest, SourceLinesAreReadWithAtMost255Characters) {
  const std::string file = FDir.Path() + "/quelle.mod";
  // 271 characters with one blank: the line is split there and the blank is dropped, leaving 250
  // and 20.
  const std::string wrapped = std::string(250, 'a') + " " + std::string(20, 'b');
  // Without a blank to split at, the line is cut at the limit: 255 and 45.
  const std::string cut = std::string(300, 'c');
  ASSERT_EQ(SaveLineText(file, "erste\r\n" + wrapped + "\r\n" + cut + "\r\n"), 0);
  TLineList lines;
  ASSERT_EQ(TKdbCompiler::LoadSourceLines(file, lines), 0);
  std::vector<std::pair<size_t, uint8_t>> got;
  // Kind tells how a piece ends, so the last piece of a split line carries LineHardBreak like an
  // unsplit line.
  for (const TLineListNode* n = lines.get(); n; n = n->Next.get()) got.emplace_back(n->Line.size(), n->Kind);
  const std::vector<std::pair<size_t, uint8_t>> expected = {
      {5, LineHardBreak}, {250, LineSoftBreak}, {20, LineHardBreak}, {255, LineCut}, {45, LineHardBreak}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(TKdbCompiler::LoadSourceLines(FDir.Path() + "/fehlt.mod", lines), KdbErrorFileNotFound);
}

TEST(ProgramFileNameTest, JobsAndModulesGetLowerCaseExtensionsBesideTheSource) {
  struct Case {
    std::string Source;
    bool Job;
    std::string Program;
  };
  // The last two cases have a "." in the folder's name, which must not be taken for the start of
  // the extension.
  const Case cases[] = {
      {"/a/b/Liste.JOB", true, "/a/b/Liste.dbj"},
      {"/a/b/Liste.txt", true, "/a/b/Liste.dbj"},
      {"/a/b.c/Modul.mod", false, "/a/b.c/Modul.prg"},
      {"/a/b.c/Modul", false, "/a/b.c/Modul.prg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TKdbCompiler::IsJobFile(c.Source), c.Job) << c.Source;
    // Takes the expected c.Job, not IsJobFile's answer, so that a failure of one check does not
    // cause the other.
    EXPECT_EQ(TKdbCompiler::ProgramFileName(c.Source, c.Job), c.Program);
  }
}

TEST_F(CompilerTest, ANewCompilerHasNoCodeAndAnEmptyPrintOut) {
  // Code positions count from 1, so a compiler without code stands at 1 and not at 0.
  EXPECT_EQ(FCompiler->CodePos(), 1);
  EXPECT_EQ(FCompiler->Capacity(), 0);
  EXPECT_TRUE(FCompiler->PrintOut().Styles().empty());
  EXPECT_EQ(ReadReportSetting(FCompiler->PrintOut().ReportBlock(), TKdbReportField::LineOpen), 1);
  EXPECT_NE(FCompiler->DbContext(), nullptr);
  EXPECT_NE(FCompiler->GetStackBuilder(), nullptr);
}
