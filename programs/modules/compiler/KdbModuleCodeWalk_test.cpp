#include "programs/modules/compiler/KdbModuleCodeWalk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "foundation/tests/support/ByteFixtures.h"
#include "programs/modules/tests/support/ModuleCorpus.h"
#include "language/values/KdbVars.h"

namespace {

// The walk as "pos:opcode:size", with "e" for a procedure's end, "cut" for
// a cut operand and "?" for an undefined opcode.
std::string WalkText(std::string_view Code) {
  TKdbModuleCodeWalk walk(Code);
  TKdbModuleInstruction item;
  std::string text;
  while (walk.Next(item)) {
    if (!text.empty()) text += ' ';
    text += std::to_string(item.Pos) + ":" + std::to_string(item.Opcode) + ":";
    if (item.Cut)
      text += "cut";
    else if (item.Operands == TKdbMopOperands::Undefined)
      text += "?";
    else
      text += std::to_string(item.Size) + (item.ProcedureEnd ? "e" : "");
  }
  return text;
}

// Code written by hand from the opcode table.
TEST(ModuleCodeWalkTest, StepsByTheOperandTable) {
  const std::string record = "08" + std::string(2 * 129, '0') + "02";
  const struct {
    const char* Name;
    std::string Hex;
    std::string Walk;
  } cases[] = {
      // A procedure: the jump at 1 lands behind opcode 2 and its empty
      // string at 10, on the final opcode 2 at 13.
      {"procedure", "00 0B000000  06 0100 41  02 0000  02", "1:0:5 6:6:4 10:2:3e 13:2:1"},
      // A procedure at the end of the code: the jump lands just behind it.
      {"procedure last", "00 0B000000  06 0100 41  02 0000", "1:0:5 6:6:4 10:2:3e"},
      // A section's end, then a jump of 256 whose low bytes are zeros: no
      // jump lands behind them, so they are a jump of their own.
      {"section end", "02  00 00010000  02", "1:2:1 2:0:5 7:2:1"},
      {"fixed operands", "22 0100 0500  03 0100  12 01  0B 02000000  24 FBFFFFFF  25", "1:34:5 6:3:3 9:18:2 11:11:5 16:36:5 21:37:1"},
      {"strings", "09 0200 4142  1C 0000  26 0300 010200 0000  02", "1:9:5 6:28:3 9:38:8 17:2:1"},
      {"sub-report", record, "1:8:130 131:2:1"},
      {"cut string", "09 0500 41", "1:9:cut"},
      {"cut string list", "26 0100 41", "1:38:cut"},
      {"negative length", "09 FFFF", "1:9:cut"},
      {"cut jump", "00 0100", "1:0:cut"},
      {"cut sub-report", "08 0000", "1:8:cut"},
      {"undefined opcode", "0E 02", "1:14:?"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WalkText(HexString(c.Hex)), c.Walk);
  }
}

// Every program the compiler writes, with and without line markers, walks
// in step with what reads it: the walk ends exactly at the code's end, and
// every jump, sub-report end, procedure entry and section entry lands on an
// instruction the walk found (or just behind the code).  Each procedure's
// end is found once.
using ModuleCodeWalkCorpusTest = ModuleCorpusTest;

TEST_F(ModuleCodeWalkCorpusTest, HoldsEveryProgramOfTheCompilerToTheTable) {
  std::set<uint8_t> seen;
  for (const TCorpusProgram& program : ModuleCorpus()) {
    for (const bool debug : {false, true}) {
      SCOPED_TRACE(std::string(program.Name) + (debug ? " with line markers" : ""));
      ASSERT_EQ(CompileCorpusProgram(*FCompiler, program, FDir.Path(), debug, ""), 0) << FCompiler->ErrorText();
      const std::string_view code = FCompiler->Code();
      const int64_t behind = int64_t(code.size()) + 1;
      std::set<int64_t> starts = {behind};
      std::set<int64_t> landings;
      int32_t procedureEnds = 0;
      int32_t markers = 0;
      TKdbModuleCodeWalk walk(code);
      TKdbModuleInstruction item;
      while (walk.Next(item)) {
        ASSERT_FALSE(item.Cut) << "at " << item.Pos;
        ASSERT_NE(item.Operands, TKdbMopOperands::Undefined) << "at " << item.Pos;
        starts.insert(item.Pos);
        seen.insert(item.Opcode);
        if (item.Operands == TKdbMopOperands::Jump || item.Operands == TKdbMopOperands::SubReport)
          landings.insert(item.Target);
        if (item.ProcedureEnd) ++procedureEnds;
        if (item.Opcode == KdbMopLineMarker) ++markers;
      }
      EXPECT_EQ(walk.Pos(), behind);
      TKdbVariables& vars = Variables();
      for (int32_t p = 1; p <= vars.GetProcedureCount(); ++p) landings.insert(vars.GetProcedure(p)->CodePos());
      for (int16_t m = 1; m <= vars.GetModuleCount(); ++m)
        for (size_t s = 0; s < KdbSectionCount; ++s) {
          const auto& settings = vars.GetModule(m)->Settings;
          const int32_t entry = int32_t(uint32_t(settings[s * 4]) | uint32_t(settings[s * 4 + 1]) << 8 |
                                        uint32_t(settings[s * 4 + 2]) << 16 | uint32_t(settings[s * 4 + 3]) << 24);
          if (entry != 0) landings.insert(entry);
        }
      for (const int64_t landing : landings) EXPECT_TRUE(starts.count(landing)) << "lands at " << landing;
      EXPECT_EQ(procedureEnds, vars.GetProcedureCount());
      EXPECT_EQ(markers > 0, debug);
    }
  }
  // The corpus reaches the opcodes of every kind of operand.
  for (const uint8_t opcode : {KdbMopJump, KdbMopJumpIfFalse, KdbMopEnd, KdbMopStore, KdbMopCondition,
                               KdbMopStatement, KdbMopTextExpression, KdbMopSubReport, KdbMopText, KdbMopTable,
                               KdbMopLineMarker, KdbMopTry, KdbMopFont, KdbMopSetFont, KdbMopReturn})
    EXPECT_TRUE(seen.count(opcode)) << int(opcode);
}

}  // namespace
