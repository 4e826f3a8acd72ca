// Module byte code walked in code order, one instruction at a time, by the
// operand table of KdbModuleOpcodes.h: the one reader of instruction
// boundaries, shared by the program loader's check and the listings.
//
// Opcode 2 has no operand, except at the end of a procedure: there an empty
// string (two zero bytes) follows it, and the jump over the procedure's body
// lands behind that string.  The walk knows such an end by that jump, which
// it has met before, since a procedure's code starts with it.  In sound code
// no jump lands inside an instruction, so two zero bytes behind an opcode 2
// with a jump landing behind them cannot be a jump instruction of their own.
//
// Damaged code is walked without harm: a cut operand or an undefined opcode
// is handed out once and ends the walk.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "programs/modules/compiler/KdbModuleOpcodes.h"

struct TKdbModuleInstruction {
  int32_t Pos = 0;  // of the opcode
  uint8_t Opcode = 0;
  TKdbMopOperands Operands = TKdbMopOperands::Undefined;
  int32_t Size = 1;  // the opcode and its operands, in bytes
  bool Cut = false;  // the operands leave the code
  // Opcode 2 followed by the procedure's empty string.
  bool ProcedureEnd = false;
  // Jumps: operand position + distance; a sub-report: its end position.
  int64_t Target = 0;
};

class TKdbModuleCodeWalk {
public:
  explicit TKdbModuleCodeWalk(std::string_view Code);

  // The next instruction; false at the end of the code and after an
  // instruction that is cut or undefined.
  bool Next(TKdbModuleInstruction& Instruction);
  // Where the next instruction starts.
  int32_t Pos() const { return FPos; }

private:
  // Bytes from Pos on that Count more fit into the code.
  bool Has(int64_t Pos, int64_t Count) const { return Pos >= 1 && Pos - 1 + Count <= int64_t(FCode.size()); }
  uint8_t Byte(int64_t Pos) const { return uint8_t(FCode[size_t(Pos - 1)]); }
  // The operands of Instruction read from behind its opcode.
  void ReadOperands(TKdbModuleInstruction& Instruction) const;
  // Notes a jump landing at Target.
  void Land(int64_t Target);

  std::string_view FCode;
  int32_t FPos = 1;
  bool FEnded = false;
  // The positions that a jump met so far lands on, 1 to the code's size + 1.
  std::vector<bool> FLandings;
};
