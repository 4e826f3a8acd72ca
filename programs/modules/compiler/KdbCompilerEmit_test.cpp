#include <gtest/gtest.h>

#include <string>

#include "foundation/KdbErrorCodes.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/tests/support/ModuleDisassembler.h"

namespace {

// A compiler of no session: the emitter needs none.
constexpr int16_t NoSession = 999;

}  // namespace

TEST(CompilerEmitTest, OperandsAreLittleEndianAndStringsCounted) {
  TKdbCompiler c(NoSession);
  EXPECT_EQ(c.CodePos(), 1);
  EXPECT_TRUE(c.EmitByte(9));
  EXPECT_TRUE(c.EmitWord(0x1234));
  EXPECT_TRUE(c.EmitInt32(-2));
  EXPECT_TRUE(c.EmitString("ab"));
  EXPECT_TRUE(c.EmitString(""));
  EXPECT_EQ(ModuleCodeHex(c.Code()), "09 34 12 FE FF FF FF 02 00 61 62 00 00");
  EXPECT_EQ(c.CodePos(), 14);
  EXPECT_EQ(c.Capacity(), KdbCodeGrowth);
}

TEST(CompilerEmitTest, AJumpStoresTheDistanceFromItsOperand) {
  TKdbCompiler c(NoSession);
  while (c.CodePos() < 99) c.EmitByte(KdbMopEnd);
  EXPECT_TRUE(c.EmitByte(KdbMopJump));
  const int32_t operand = c.EmitJumpPlaceholder();
  ASSERT_EQ(operand, 100);
  c.FixJump(operand, 40);
  EXPECT_EQ(c.ReadCodeInt32(operand), -60);
  EXPECT_EQ(ModuleCodeHex(c.Code().substr(99, 4)), "C4 FF FF FF");
  // Outside the code nothing is read or written.
  EXPECT_EQ(c.ReadCodeInt32(c.CodePos() - 2), 0);
  c.FixJump(c.CodePos() - 2, 1);
  EXPECT_EQ(c.CodePos(), 104);
}

// Pending exits of one block are chained through their operands and all
// land on one target when the chain is fixed.
TEST(CompilerEmitTest, AnExitChainIsFixedFromItsHead) {
  TKdbCompiler c(NoSession);
  int32_t head = 0;
  for (int32_t i = 0; i < 3; ++i) {
    c.EmitCode(KdbMopStatement, "");
    c.EmitByte(KdbMopJump);
    const int32_t operand = c.CodePos();
    c.EmitInt32(head);  // the previous link
    head = operand;
  }
  c.EmitByte(KdbMopEnd);
  const int32_t end = c.CodePos();
  c.FixJumpChain(head, end);
  EXPECT_EQ(ModuleListing(c.Code(), nullptr), "6 \"\", 0 ->L1, 6 \"\", 0 ->L1, 6 \"\", 0 ->L1, 2, L1:");
}

TEST(CompilerEmitTest, JumpsBackwardReachTheirTarget) {
  TKdbCompiler c(NoSession);
  const int32_t start = c.CodePos();
  c.EmitCode(KdbMopStatement, "");
  c.EmitJump(KdbMopJumpIfFalse, start);
  EXPECT_EQ(ModuleListing(c.Code(), nullptr), "L1:, 6 \"\", 1 ->L1");
}

TEST(CompilerEmitTest, EndprocIsAnEndWithAnEmptyString) {
  TKdbCompiler c(NoSession);
  c.EmitCode(KdbMopEnd, "");
  EXPECT_EQ(ModuleCodeHex(c.Code()), "02 00 00");
}

TEST(CompilerEmitTest, TheLineMarkerNamesModuleAndLine) {
  TKdbCompiler c(NoSession);
  EXPECT_TRUE(c.EmitLineMarker());
  EXPECT_EQ(ModuleCodeHex(c.Code()), "22 00 00 00 00");
}

// The buffer grows in steps of 32,768 bytes to at most 1,966,080 bytes; an
// emit that needs more gives 99 and writes nothing.
TEST(CompilerEmitTest, TheBufferStopsAtItsLargestSize) {
  TKdbCompiler c(NoSession);
  const std::string chunk(32000, 'x');
  int32_t strings = 0;
  while (c.EmitString(chunk)) ++strings;
  EXPECT_EQ(c.ErrorCode(), KdbErrorNoMemory);
  EXPECT_EQ(c.Capacity(), 1966080);
  EXPECT_EQ(strings, 61);
  const int32_t pos = c.CodePos();
  EXPECT_EQ(pos, 1 + 61 * 32002);
  // A byte still fits while 256 bytes are free behind it, then no more.
  c.ClearError();
  int32_t bytes = 0;
  while (c.EmitByte(KdbMopEnd)) ++bytes;
  EXPECT_EQ(c.ErrorCode(), KdbErrorNoMemory);
  EXPECT_EQ(c.CodePos(), 1966080 - 255);
  EXPECT_EQ(c.Capacity(), 1966080);
  // A failed string or code emit leaves the code as it was.
  const int32_t before = c.CodePos();
  const std::string last(c.Code().substr(size_t(before - 9)));
  EXPECT_FALSE(c.EmitCode(KdbMopStatement, "abc"));
  EXPECT_FALSE(c.EmitInt32(7));
  EXPECT_EQ(c.CodePos(), before);
  EXPECT_EQ(std::string(c.Code().substr(size_t(before - 9))), last);
  c.FreeCode();
  EXPECT_EQ(c.CodePos(), 1);
  EXPECT_EQ(c.Capacity(), 0);
}

// The record behind opcode 8, written field by field at its offsets.
TEST(CompilerEmitTest, ASubReportRecordIsLaidOutAtItsOffsets) {
  TKdbSubReportRecord r;
  r.BodyTables[0] = 0x06;       // tables 1 and 2
  r.ConditionTables[0] = 0x02;  // table 1
  r.EndPos = 0x01020304;
  r.Table = 0x0102;
  r.TopLevel = 1;
  r.Sorted = 2;
  r.RunTime = 3;
  r.Selection = 4;
  r.KeyLength = 0x0506;
  r.IndexDef[0] = 7;
  r.IndexDef[49] = 8;
  r.Condition = "ab";
  const TKdbCode bytes = EncodeSubReportRecord(r);
  ASSERT_EQ(bytes.size(), 131u);
  std::string expected(131, '\0');
  expected[0] = 0x06;
  expected[32] = 0x02;
  expected.replace(64, 4, "\x04\x03\x02\x01");
  expected.replace(68, 2, "\x02\x01");
  expected.replace(70, 4, "\x01\x02\x03\x04");
  expected.replace(74, 2, "\x06\x05");
  expected[76] = 7;
  expected[125] = 8;
  expected.replace(126, 3, "\x02" "ab");
  EXPECT_EQ(ModuleCodeHex(bytes), ModuleCodeHex(expected));
}

TEST(CompilerEmitTest, ASubReportGetsRoomFilledWhenItEnds) {
  TKdbCompiler c(NoSession);
  TKdbSubReportRecord r;
  r.Condition = "c";
  ASSERT_TRUE(c.EmitSubReportRoom(r));
  EXPECT_EQ(r.CodePos, 2);
  EXPECT_EQ(c.CodePos(), 2 + 130);
  c.EmitCode(KdbMopStatement, "");
  c.EmitByte(KdbMopEnd);
  r.EndPos = c.CodePos();
  r.TopLevel = 1;
  c.PutSubReportRecord(r);
  EXPECT_EQ(ModuleListing(c.Code(), nullptr),
            "8 {body=- cond=- end->L1 table=0 top=1 sorted=0 runtime=0 sel=0 key=0 \"63\"}, 6 \"\", 2, L1:");
  // A condition code longer than a short string is refused, nothing written.
  TKdbSubReportRecord big;
  big.Condition.assign(256, 'x');
  const int32_t before = c.CodePos();
  EXPECT_FALSE(c.EmitSubReportRoom(big));
  EXPECT_EQ(c.ErrorCode(), KdbErrorExpressionTooLong);
  EXPECT_EQ(c.CodePos(), before);
}

TEST(CompilerEmitTest, InsertedCodeMovesWhatFollows) {
  TKdbCompiler c(NoSession);
  c.EmitByte(KdbMopPrint);
  c.EmitByte(KdbMopEnd);
  EXPECT_TRUE(c.InsertCode(1, std::string("\x1B", 1)));
  EXPECT_EQ(ModuleCodeHex(c.Code()), "1B 0C 02");
  c.TruncateCode(3);
  EXPECT_EQ(ModuleCodeHex(c.Code()), "1B 0C");
}
