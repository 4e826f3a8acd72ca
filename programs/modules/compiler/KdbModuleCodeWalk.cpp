/*
 * Steps through byte code by 1-based position, handing out one instruction per call of Next.
 * ReadOperands measures the operands and computes a target, and Land records that target so that a
 * later opcode 2 can be recognised as a procedure's end. The walk holds only a view, so the code's
 * bytes must outlive it.
 */
#include "programs/modules/compiler/KdbModuleCodeWalk.h"

// Positions run from 1 to size + 1, the latter being a landing just behind the last byte, so size
// + 2 entries let a position serve directly as index.
TKdbModuleCodeWalk::TKdbModuleCodeWalk(std::string_view Code) : FCode(Code), FLandings(Code.size() + 2, false) {}

void TKdbModuleCodeWalk::Land(int64_t Target) {
  if (Target >= 1 && Target <= int64_t(FCode.size()) + 1) FLandings[size_t(Target)] = true;
}

void TKdbModuleCodeWalk::ReadOperands(TKdbModuleInstruction& Instruction) const {
  const int64_t first = int64_t(Instruction.Pos) + 1;
  // Neither reader checks bounds, so Has must succeed first.
  const auto word = [this](int64_t At) { return int32_t(Byte(At) | (Byte(At + 1) << 8)); };
  const auto int32At = [&word](int64_t At) { return int32_t(uint32_t(word(At)) | (uint32_t(word(At + 2)) << 16)); };
  int64_t size = 0;
  switch (Instruction.Operands) {
    case TKdbMopOperands::Undefined:
    case TKdbMopOperands::None:
      break;
    case TKdbMopOperands::TableByte:
      size = 1;
      break;
    case TKdbMopOperands::Variable:
      size = 2;
      break;
    case TKdbMopOperands::LineIndex:
    case TKdbMopOperands::LineMarker:
      size = 4;
      break;
    case TKdbMopOperands::Jump:
      size = 4;
      // The distance counts from the operand, not the opcode: at Pos 1 a distance of 4 gives 2 + 4
      // = 6, the next instruction.
      if (Has(first, size)) Instruction.Target = first + int32At(first);
      break;
    case TKdbMopOperands::String:
    case TKdbMopOperands::StringList:
      // Each string is an int16 length and its bytes; a list ends with the
      // empty string.
      for (int64_t at = first;;) {
        // The length is signed, so bytes FF FF give -1 and cut the instruction.
        const int32_t length = Has(at, 2) ? int32_t(int16_t(word(at))) : -1;
        if (length < 0 || !Has(at + 2, length)) {
          size = -1;
          break;
        }
        at += 2 + length;
        size = at - first;
        if (Instruction.Operands == TKdbMopOperands::String || length == 0) break;
      }
      break;
    case TKdbMopOperands::SubReport:
      // The fixed record must fit before its length byte can be read; the total is checked
      // afterwards.
      size = Has(first, KdbSubRecordSize) ? KdbSubRecordSize + Byte(first + KdbSubCondition) : -1;
      if (size > 0 && Has(first, size)) Instruction.Target = int32At(first + KdbSubEndPos);
      break;
  }
  if (size < 0 || !Has(first, size)) {
    Instruction.Cut = true;
    Instruction.Size = int32_t(int64_t(FCode.size()) + 1 - Instruction.Pos);
    return;
  }
  Instruction.Size = int32_t(1 + size);
}

bool TKdbModuleCodeWalk::Next(TKdbModuleInstruction& Instruction) {
  if (FEnded || FPos > int32_t(FCode.size())) return false;
  Instruction = TKdbModuleInstruction();
  Instruction.Pos = FPos;
  Instruction.Opcode = Byte(FPos);
  Instruction.Operands = KdbModuleOpcodeInfo(Instruction.Opcode).Operands;
  ReadOperands(Instruction);
  const int64_t behindString = int64_t(FPos) + KdbProcedureEndSize;
  if (Instruction.Opcode == KdbMopEnd && Has(FPos + 1, 2) && Byte(FPos + 1) == 0 && Byte(FPos + 2) == 0 &&
      FLandings[size_t(behindString)]) {
    Instruction.ProcedureEnd = true;
    Instruction.Size = KdbProcedureEndSize;
  }
  if (!Instruction.Cut &&
      (Instruction.Operands == TKdbMopOperands::Jump || Instruction.Operands == TKdbMopOperands::SubReport))
    Land(Instruction.Target);
  FEnded = Instruction.Cut || Instruction.Operands == TKdbMopOperands::Undefined;
  FPos += Instruction.Size;
  return true;
}
