/*
 * Evaluates calls of the language's text file routines as source text and checks their values,
 * their error codes and the bytes that reach the disk. The fixture supplies the session and a
 * directory, and the helpers turn a file name into a quoted argument or fetch a file's contents.
 * The tests count on a fresh handle table, since they write handle numbers such as 1 and 2
 * straight into the calls. The last test goes further and sends byte values through table columns
 * and back to files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/KdbAccessor.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/RamText.h"
#include "language/routines/KdbEasyFile.h"
#include "language/routines/tests/support/RoutineSessionFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

class TextFileRoutinesTest : public RoutineSessionTest {
protected:
  void TearDown() override {
    // The handle table is shared by the tests, not held by the session; without the reset the next
    // test would not start with 100 free handles and handle 1.
    ResetTextFiles();
    RoutineSessionTest::TearDown();
  }
  // The path becomes a literal in single quotes, so Name must not hold a quote itself.
  std::string Quoted(const std::string& Name) { return "'" + (FDir / Name) + "'"; }
  std::string Contents(const std::string& Name) {
    // Binary mode keeps CR LF as two bytes for the comparison. A file that cannot be opened reads
    // as an empty string.
    std::ifstream in(FDir / Name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(TextFileRoutinesTest, WriteAndReadBack) {
  EXPECT_EQ(IntOf("NHandles"), 100);
  const int64_t out = IntOf("Rewrite(" + Quoted("t.txt") + ")");
  EXPECT_EQ(out, 1);
  EXPECT_EQ(IntOf("NHandles"), 99);
  EXPECT_EQ(TextOf("Writeln(1, 'ab')"), u"ab");
  EXPECT_EQ(TextOf("Write(1, 'c')"), u"c");
  EXPECT_EQ(IntOf("Close(1)"), 0);
  // Writeln ends its text with CR LF, while Write adds nothing after the c.
  EXPECT_EQ(Contents("t.txt"), "ab\r\nc");
  // Entries are not given again: the next file gets handle 2.
  EXPECT_EQ(IntOf("Reset(" + Quoted("t.txt") + ")"), 2);
  EXPECT_EQ(TextOf("ReadLn(2)"), u"ab");
  EXPECT_EQ(IntOf("EoT(2)"), 0);
  EXPECT_EQ(TextOf("Read(2)"), u"c");  // one character without a count
  EXPECT_EQ(IntOf("EoT(2)"), 1);
  EXPECT_EQ(IntOf("Close(2)"), 0);
}

TEST_F(TextFileRoutinesTest, BadHandlesGive37) {
  // None of these handles has been opened in this test, and 0 is refused in the same way.
  for (const char* text : {"Write(1, 'x')", "Read(0, 1)", "EoT(7)", "Close(0)", "ReadLn(3)"}) {
    EXPECT_EQ(Eval(text).Error, KdbErrorFileNotFound) << text;
  }
}

TEST_F(TextFileRoutinesTest, CheckingPassOpensNoFile) {
  // The 0 asks for a pass that does not execute, so Open stops after reading its argument, with 0
  // as its value.
  const TTextEvaluation e = Eval("Rewrite(" + Quoted("n.txt") + ")", 0);
  EXPECT_NE(e.Error, KdbErrorOpenFile);
  EXPECT_EQ(e.Value.VInteger, 0);
  EXPECT_EQ(CountFreeTextHandles(), 100);
  EXPECT_FALSE(std::ifstream(FDir / "n.txt").good());
  // Even the count of free handles is 0 in a checking pass, not 100.
  EXPECT_EQ(Eval("NHandles", 0).Value.VInteger, 0);
}

TEST_F(TextFileRoutinesTest, AppendOnRamTextEmptiesIt) {
  // The RAM text answers to its name in any of these spellings and has the fixed handle 255, which
  // is not taken from the 100 counted below.
  EXPECT_EQ(IntOf("Rewrite('ramtext')"), 255);
  EXPECT_EQ(TextOf("Write(255, 'alt')"), u"alt");
  EXPECT_EQ(IntOf("TAppend('RamText')"), 255);
  EXPECT_EQ(IntOf("Reset('RAMTEXT')"), 255);
  EXPECT_EQ(IntOf("EoT(255)"), 1);
  EXPECT_EQ(IntOf("NHandles"), 100);
}

// Text files hold Windows-1252: every byte read into a String, Memo or
// WideMemo column and written out again comes back as it was, and the euro
// sign is the byte 0x80.  Reset drops Ctrl-Z, as in any text; a memo file
// ends a memo at the bytes 0 and 26 and keeps its line breaks as CR LF.
TEST_F(TextFileRoutinesTest, EveryByteSurvivesEachColumnKind) {
  ASSERT_EQ(AddTable("Bytes", 5,
                     {{"Nr", ctLongInt, 0, 0, ""},
                      {"Zeile", ctString, 255, 0, ""},
                      {"Notiz", ctMemo, 0, 0, ""},
                      {"Breit", ctWideMemo, 0, 0, ""}}),
            2);
  TKdbAccessor& bytes = *FSession->GetAccessor(2);
  ASSERT_EQ(bytes.NewRecord(), 0);
  ASSERT_EQ(bytes.Post(), 0);
  std::string all, withoutCtrlZ, memoBytes;
  for (int b = 0; b < 256; ++b) {
    all += char(b);
    if (b != 26) withoutCtrlZ += char(b);
    // Leaves 252 bytes: 0 and 26 would end the memo, and a lone 10 or 13 is no CR LF pair.
    if (b != 0 && b != 10 && b != 13 && b != 26) memoBytes += char(b);
  }
  auto put = [&](const std::string& Name, const std::string& Bytes) {
    std::ofstream(FDir / Name, std::ios::binary) << Bytes;
    return Quoted(Name);
  };
  auto handle = [](int64_t H) { return std::to_string(H); };

  // A String column, through Read and Write.
  const int64_t in = IntOf("Reset(" + put("all.bin", all) + ")");
  EXPECT_EQ(Eval("ModifyRec(2)").Error, 0);
  // A count of 0 reads all that is left. The 255 characters remaining without Ctrl-Z just fill the
  // String column.
  EXPECT_EQ(IntOf("SetField(2, 2, Read(" + handle(in) + ", 0))"), 0);
  EXPECT_EQ(IntOf("PostRec(2)"), 1);
  EXPECT_EQ(IntOf("Close(" + handle(in) + ")"), 0);
  ASSERT_EQ(bytes.GotoRecord(1), 0);
  std::u16string stored;
  ASSERT_EQ(bytes.GetFieldAsWideString(2, stored), 1);
  EXPECT_EQ(stored, AnsiToWide(withoutCtrlZ));
  EXPECT_EQ(stored.substr(0x7F, 1), u"\u20AC");  // 0x80, one place earlier without Ctrl-Z
  const int64_t out = IntOf("Rewrite(" + Quoted("zeile.out") + ")");
  EXPECT_EQ(IntOf("ReadRec(2, 1)"), 1);
  EXPECT_EQ(TextOf("Write(" + handle(out) + ", GetField(2, 2))"), stored);
  EXPECT_EQ(IntOf("Close(" + handle(out) + ")"), 0);
  EXPECT_EQ(Contents("zeile.out"), withoutCtrlZ);

  // Memo and WideMemo columns, through ReadMemo and CopyMemo.
  const struct {
    const char* Column;
    int32_t No;
    std::string Bytes;
  } memos[] = {{"Notiz", 3, memoBytes}, {"Breit", 4, all}};
  for (const auto& m : memos) {
    SCOPED_TRACE(m.Column);
    const std::string column = m.Column;
    EXPECT_EQ(IntOf("ReadMemo(Bytes." + column + ", " + put(column + ".in", m.Bytes) + ", 1)"), 0);
    ASSERT_EQ(bytes.GotoRecord(1), 0);
    std::u16string text;
    ASSERT_EQ(bytes.GetWideMemo(m.No, text), 0);
    EXPECT_EQ(text, AnsiToWide(m.Bytes));
    EXPECT_EQ(IntOf("CopyMemo(Bytes." + column + ", " + Quoted(column + ".out") + ")"), 0);
    EXPECT_EQ(Contents(column + ".out"), m.Bytes);
  }

  const int64_t euro = IntOf("Rewrite(" + Quoted("euro.out") + ")");
  // 8364 is 0x20AC, the euro sign in UTF-16; the file must receive one byte for it.
  EXPECT_EQ(TextOf("Write(" + handle(euro) + ", Chr(8364))"), u"\u20AC");
  EXPECT_EQ(IntOf("Close(" + handle(euro) + ")"), 0);
  EXPECT_EQ(Contents("euro.out"), "\x80");
}

}  // namespace
