#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/KdbErrorCodes.h"
#include "foundation/RamText.h"
#include "language/routines/KdbEasyFile.h"
#include "language/routines/tests/support/RoutineSessionFixture.h"

namespace {

class TextFileRoutinesTest : public RoutineSessionTest {
protected:
  void TearDown() override {
    ResetTextFiles();
    RoutineSessionTest::TearDown();
  }
  std::string Quoted(const std::string& Name) { return "'" + (FDir / Name) + "'"; }
  std::string Contents(const std::string& Name) {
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
  for (const char* text : {"Write(1, 'x')", "Read(0, 1)", "EoT(7)", "Close(0)", "ReadLn(3)"}) {
    EXPECT_EQ(Eval(text).Error, KdbErrorFileNotFound) << text;
  }
}

TEST_F(TextFileRoutinesTest, CheckingPassOpensNoFile) {
  const TTextEvaluation e = Eval("Rewrite(" + Quoted("n.txt") + ")", 0);
  EXPECT_NE(e.Error, KdbErrorOpenFile);
  EXPECT_EQ(e.Value.VInteger, 0);
  EXPECT_EQ(CountFreeTextHandles(), 100);
  EXPECT_FALSE(std::ifstream(FDir / "n.txt").good());
  EXPECT_EQ(Eval("NHandles", 0).Value.VInteger, 0);
}

TEST_F(TextFileRoutinesTest, AppendOnRamTextEmptiesIt) {
  EXPECT_EQ(IntOf("Rewrite('ramtext')"), 255);
  EXPECT_EQ(TextOf("Write(255, 'alt')"), u"alt");
  EXPECT_EQ(IntOf("TAppend('RamText')"), 255);
  EXPECT_EQ(IntOf("Reset('RAMTEXT')"), 255);
  EXPECT_EQ(IntOf("EoT(255)"), 1);
  EXPECT_EQ(IntOf("NHandles"), 100);
}

}  // namespace
