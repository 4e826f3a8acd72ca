// The emitter: appends module byte code at the code position.
//
// The buffer grows in steps of 32,768 bytes.  Before each emit the emitter
// demands free space (256 bytes for a byte, word or int32; length + 2 for a
// string); a growth that would take the capacity past the limit of
// 2,000,000 bytes fails with 99 and writes nothing, so the largest buffer
// holds 1,966,080 bytes.  Operands are written little-endian with the core's
// code writers.
#include <cstring>

#include "foundation/KdbErrorCodes.h"
#include "programs/modules/compiler/KdbCompiler.h"

namespace {

constexpr int32_t SmallDemand = 256;

void PutInt32At(std::vector<uint8_t>& Code, int32_t Pos, int32_t Value) {
  const auto v = uint32_t(Value);
  for (int32_t i = 0; i < 4; ++i) Code[size_t(Pos - 1 + i)] = uint8_t(v >> (8 * i));
}

void PutWordAt(uint8_t* Dest, uint16_t Value) {
  Dest[0] = uint8_t(Value);
  Dest[1] = uint8_t(Value >> 8);
}

// Room for Demand more bytes behind the code position; false when the
// buffer would pass its largest size.
bool Reserve(std::vector<uint8_t>& Code, int32_t& Capacity, int32_t CodePos, int64_t Demand) {
  while (int64_t(Capacity) < int64_t(CodePos) + Demand) {
    if (int64_t(Capacity) + KdbCodeGrowth > KdbCodeMaxCapacity) return false;
    Capacity += KdbCodeGrowth;
  }
  if (Code.size() != size_t(Capacity)) Code.resize(size_t(Capacity), 0);
  return true;
}

}  // namespace

bool TKdbCompiler::EmitByte(uint8_t Value) {
  if (!Reserve(FCode, FCapacity, FCodePos, SmallDemand)) return Fail(KdbErrorNoMemory);
  FCode[size_t(FCodePos - 1)] = Value;
  ++FCodePos;
  return true;
}

bool TKdbCompiler::EmitWord(uint16_t Value) {
  if (!Reserve(FCode, FCapacity, FCodePos, SmallDemand)) return Fail(KdbErrorNoMemory);
  PutWordAt(&FCode[size_t(FCodePos - 1)], Value);
  FCodePos += 2;
  return true;
}

bool TKdbCompiler::EmitInt32(int32_t Value) {
  if (!Reserve(FCode, FCapacity, FCodePos, SmallDemand)) return Fail(KdbErrorNoMemory);
  PutInt32At(FCode, FCodePos, Value);
  FCodePos += 4;
  return true;
}

bool TKdbCompiler::EmitString(std::string_view Value) {
  // The length is an int16: longer texts cannot be stored.
  if (Value.size() > 32767) return Fail(KdbErrorExpressionTooLong);
  if (!Reserve(FCode, FCapacity, FCodePos, int64_t(Value.size()) + 2)) return Fail(KdbErrorNoMemory);
  PutWordAt(&FCode[size_t(FCodePos - 1)], uint16_t(Value.size()));
  if (!Value.empty()) std::memcpy(&FCode[size_t(FCodePos + 1)], Value.data(), Value.size());
  FCodePos += 2 + int32_t(Value.size());
  return true;
}

int32_t TKdbCompiler::EmitJumpPlaceholder() {
  const int32_t pos = FCodePos;
  return EmitInt32(0) ? pos : 0;
}

int32_t TKdbCompiler::EmitJump(uint8_t Opcode, int32_t Target) {
  if (!EmitByte(Opcode)) return 0;
  const int32_t pos = EmitJumpPlaceholder();
  if (pos != 0 && Target != 0) FixJump(pos, Target);
  return pos;
}

void TKdbCompiler::FixJump(int32_t OperandPos, int32_t Target) {
  if (OperandPos < 1 || int64_t(OperandPos) + 3 >= FCodePos) return;
  PutInt32At(FCode, OperandPos, Target - OperandPos);
  CodeChangedInPlace();
}

int32_t TKdbCompiler::ReadCodeInt32(int32_t Pos) const {
  if (Pos < 1 || int64_t(Pos) + 3 >= FCodePos) return 0;
  uint32_t v = 0;
  for (int32_t i = 3; i >= 0; --i) v = (v << 8) | FCode[size_t(Pos - 1 + i)];
  return int32_t(v);
}

void TKdbCompiler::FixJumpChain(int32_t Head, int32_t Target) {
  // Each link holds the previous pending operand; read it before it is
  // overwritten.  A link that does not lead back ends the walk.
  int32_t pos = Head;
  while (pos > 0) {
    const int32_t next = ReadCodeInt32(pos);
    FixJump(pos, Target);
    if (next >= pos) break;
    pos = next;
  }
}

bool TKdbCompiler::EmitLineMarker() {
  return EmitByte(KdbMopLineMarker) && EmitWord(uint16_t(FCurrentModule)) && EmitWord(uint16_t(FCurrentLine));
}

bool TKdbCompiler::EmitCode(uint8_t Opcode, std::string_view Code) {
  // Opcode and operand are demanded together, so a failure writes neither.
  if (!Reserve(FCode, FCapacity, FCodePos, int64_t(Code.size()) + 3)) return Fail(KdbErrorNoMemory);
  return EmitByte(Opcode) && EmitString(Code);
}

TKdbCode EncodeSubReportRecord(const TKdbSubReportRecord& Record) {
  TKdbCode out(size_t(KdbSubRecordSize + int32_t(Record.Condition.size())), '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  std::memcpy(p + KdbSubBodyTables, Record.BodyTables.data(), 32);
  std::memcpy(p + KdbSubConditionTables, Record.ConditionTables.data(), 32);
  for (int32_t i = 0; i < 4; ++i) p[KdbSubEndPos + i] = uint8_t(uint32_t(Record.EndPos) >> (8 * i));
  PutWordAt(p + KdbSubTable, uint16_t(Record.Table));
  p[KdbSubTopLevel] = Record.TopLevel;
  p[KdbSubSorted] = Record.Sorted;
  p[KdbSubRunTime] = Record.RunTime;
  p[KdbSubSelection] = Record.Selection;
  PutWordAt(p + KdbSubKeyLength, uint16_t(Record.KeyLength));
  std::memcpy(p + KdbSubIndexDef, Record.IndexDef.data(), KdbSubIndexDefSize);
  p[KdbSubCondition] = uint8_t(Record.Condition.size());
  if (!Record.Condition.empty()) std::memcpy(p + KdbSubCondition + 1, Record.Condition.data(), Record.Condition.size());
  return out;
}

bool DecodeSubReportRecord(std::string_view Code, int32_t Pos, TKdbSubReportRecord& Record) {
  // The record and its condition lie in the code; the end lies behind the
  // body's start, inside the code or just behind it (a sub-report at the
  // end of a module list, whose run ends there).
  const int64_t start = Pos;
  const int64_t size = int64_t(Code.size());
  if (start < 1 || start - 1 + KdbSubRecordSize > size) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(Code.data()) + (start - 1);
  const int32_t conditionLength = p[KdbSubCondition];
  const int64_t body = start + KdbSubRecordSize + conditionLength;
  if (body - 1 > size) return false;
  auto word = [p](int32_t Offset) { return uint16_t(p[Offset] | (p[Offset + 1] << 8)); };
  uint32_t end = 0;
  for (int32_t i = 3; i >= 0; --i) end = (end << 8) | p[KdbSubEndPos + i];
  if (int64_t(int32_t(end)) < body || int64_t(int32_t(end)) > size + 1) return false;
  Record = TKdbSubReportRecord();
  Record.CodePos = int32_t(start);
  std::memcpy(Record.BodyTables.data(), p + KdbSubBodyTables, 32);
  std::memcpy(Record.ConditionTables.data(), p + KdbSubConditionTables, 32);
  Record.EndPos = int32_t(end);
  Record.Table = int16_t(word(KdbSubTable));
  Record.TopLevel = p[KdbSubTopLevel];
  Record.Sorted = p[KdbSubSorted];
  Record.RunTime = p[KdbSubRunTime];
  Record.Selection = p[KdbSubSelection];
  Record.KeyLength = int16_t(word(KdbSubKeyLength));
  std::memcpy(Record.IndexDef.data(), p + KdbSubIndexDef, KdbSubIndexDefSize);
  Record.Condition.assign(reinterpret_cast<const char*>(p + KdbSubCondition + 1), size_t(conditionLength));
  return true;
}

bool TKdbCompiler::EmitSubReportRoom(TKdbSubReportRecord& Record) {
  if (Record.Condition.size() > size_t(KdbSubMaxCondition)) return Fail(KdbErrorExpressionTooLong);
  const int64_t size = KdbSubRecordSize + int64_t(Record.Condition.size());
  if (!Reserve(FCode, FCapacity, FCodePos, size + 1)) return Fail(KdbErrorNoMemory);
  FCode[size_t(FCodePos - 1)] = KdbMopSubReport;
  ++FCodePos;
  Record.CodePos = FCodePos;
  std::memset(&FCode[size_t(FCodePos - 1)], 0, size_t(size));
  FCodePos += int32_t(size);
  return true;
}

void TKdbCompiler::PutSubReportRecord(const TKdbSubReportRecord& Record) {
  const TKdbCode bytes = EncodeSubReportRecord(Record);
  if (Record.CodePos < 1 || int64_t(Record.CodePos) - 1 + int64_t(bytes.size()) > int64_t(FCodePos) - 1) return;
  std::memcpy(&FCode[size_t(Record.CodePos - 1)], bytes.data(), bytes.size());
  CodeChangedInPlace();
}

bool TKdbCompiler::InsertCode(int32_t Pos, std::string_view Bytes) {
  if (Pos < 1 || Pos > FCodePos) return Fail(KdbErrorNoMemory);
  if (!Reserve(FCode, FCapacity, FCodePos, int64_t(Bytes.size()) + SmallDemand)) return Fail(KdbErrorNoMemory);
  const size_t from = size_t(Pos - 1);
  std::memmove(&FCode[from + Bytes.size()], &FCode[from], size_t(FCodePos - Pos));
  if (!Bytes.empty()) std::memcpy(&FCode[from], Bytes.data(), Bytes.size());
  FCodePos += int32_t(Bytes.size());
  CodeChangedInPlace();
  return true;
}

void TKdbCompiler::TruncateCode(int32_t Pos) {
  if (Pos >= 1 && Pos < FCodePos) FCodePos = Pos;
  CodeChangedInPlace();
}

void TKdbCompiler::FreeCode() {
  DropDecodedStatements();
  FCode.clear();
  FCode.shrink_to_fit();
  FCapacity = 0;
  FCodePos = 1;
}

