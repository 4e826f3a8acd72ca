// Fuzz target: the readers of byte code.  The input is a code: it is
// walked item by item as an evaluator reads it (an opcode, then the
// operands its layout gives), nested list codes too, and every reader is
// also started at every position.  A reader that moves the position on a
// failure, or beyond the code, or not at all on a success breaks its
// contract and is a finding.
//
// Input: the code.
#include "fuzz/FuzzSupport.h"
#include "language/code/ByteCode.h"

using namespace kdbfuzz;

namespace {

// Bounds the recursion between ReadOperands and WalkCode. The outermost code is walked at depth 0
// and a nested one at most at depth 8; there a nested code is still read and its position checked,
// but its content is no longer walked.
constexpr int32_t NestingLimit = 8;

// Runs one reader at Pos and checks what it did with the position.
template <typename TRead>
bool Checked(const char* Name, std::string_view Code, int32_t& Pos, TRead&& Read) {
  // Positions count from 1, so Code.size() + 1 is the place just behind the last byte and the
  // furthest a reader may go. In a code of 3 bytes, a reader that starts at 2 and succeeds must
  // leave 3 or 4.
  const int32_t before = Pos;
  const int32_t result = Read(Pos);
  // Any result other than 0 counts as a failure. Callers rely on the unmoved position:
  // ReadOperands corrects it by one after a failed field reader, and WalkCode goes on from it.
  if (result != 0 && Pos != before) Finding(std::string(Name) + " moved the position on a failure");
  if (result == 0 && (Pos <= before || Pos > int32_t(Code.size()) + 1))
    Finding(std::string(Name) + " left the position outside the code");
  return result == 0;
}

// Declared ahead because ReadOperands and WalkCode call each other for nested codes.
void WalkCode(std::string_view Code, int32_t Depth);

// The operands of the item whose opcode was read; False when they cannot
// be read.
bool ReadOperands(std::string_view Code, int32_t& Pos, uint8_t Op, int32_t Depth) {
  // The opcodes are grouped by the reader their operands need. The values read are dropped, except
  // for strings and blocks, whose bytes are walked as codes of their own.
  switch (Op) {
    case ocReal: {
      double v;
      return Checked("ReadCodeReal", Code, Pos, [&](int32_t& P) { return ReadCodeReal(Code, P, v); });
    }
    case ocString: {
      std::u16string v;
      return Checked("ReadCodeWideString", Code, Pos, [&](int32_t& P) { return ReadCodeWideString(Code, P, v); });
    }
    case ocInt64:
    case ocTime: {
      int64_t v;
      return Checked("ReadCodeInt64", Code, Pos, [&](int32_t& P) { return ReadCodeInt64(Code, P, v); });
    }
    case ocWord:
    case ocVariable:
    case ocArray:
    case ocVariableAlias:
    case ocSkip:
    case ocLoopCodeLength: {
      uint16_t v;
      return Checked("ReadCodeWord", Code, Pos, [&](int32_t& P) { return ReadCodeWord(Code, P, v); });
    }
    case ocByte:
    case ocTableNo: {
      uint8_t v;
      return Checked("ReadCodeByte", Code, Pos, [&](int32_t& P) { return ReadCodeByte(Code, P, v); });
    }
    case ocDate: {
      int32_t v;
      return Checked("ReadCodeInt32", Code, Pos, [&](int32_t& P) { return ReadCodeInt32(Code, P, v); });
    }
    case ocDateTime: {
      TKdbTimeStamp v;
      return Checked("ReadCodeTimeStamp", Code, Pos, [&](int32_t& P) { return ReadCodeTimeStamp(Code, P, v); });
    }
    case ocHostName:
    case ocProcedure:
    case ocGlobalFunction:
    case ocExternalCall:
    case ocProperty:
    case ocMethod:
    case ocLateMember: {
      std::string v;
      const bool read =
          Checked("ReadCodeShortString", Code, Pos, [&](int32_t& P) { return ReadCodeShortString(Code, P, v); });
      // The nested walk has its own position over the copy in v, so it cannot disturb Pos, and its
      // outcome does not change the result. The bytes are walked whatever they hold: the text
      // "Host" of the literals seed is taken as opcodes too.
      if (read && Depth < NestingLimit) WalkCode(v, Depth + 1);
      return read;
    }
    case ocList: {
      std::string v;
      const bool read = Checked("ReadCodeBlock", Code, Pos, [&](int32_t& P) { return ReadCodeBlock(Code, P, v); });
      if (read && Depth < NestingLimit) WalkCode(v, Depth + 1);
      return read;
    }
    case ocField: {
      uint8_t table;
      uint16_t column;
      // ReadCodeFieldRef starts at the opcode itself, not behind it, so the step WalkCode took
      // over the opcode is undone first.
      --Pos;
      if (Checked("ReadCodeFieldRef", Code, Pos,
                  [&](int32_t& P) { return ReadCodeFieldRef(Code, P, table, column); }))
        return true;
      // Back behind the opcode after a failure. Without this step WalkCode would read the same
      // opcode again and never end.
      ++Pos;
      return false;
    }
    case ocFieldPath: {
      std::vector<TKdbCodeColumnRef> refs;
      // As for ocField, the reader wants the position of the opcode, and a failure must put the
      // position behind it again.
      --Pos;
      if (Checked("ReadCodeColumnRefs", Code, Pos, [&](int32_t& P) { return ReadCodeColumnRefs(Code, P, refs); }))
        return true;
      ++Pos;
      return false;
    }
    case ocAggregate:
    case ocSumRecs:
    case ocCountRecs:
    case ocExists: {
      TKdbCodeTableSet v;
      return Checked("ReadCodeTableSet", Code, Pos, [&](int32_t& P) { return ReadCodeTableSet(Code, P, v); });
    }
    default:
      // Any opcode not named above, such as ocPlus in the references seed, is taken to have no
      // operands, so the walk goes on at the next byte.
      return true;
  }
}

void WalkCode(std::string_view Code, int32_t Depth) {
  int32_t pos = 1;
  while (pos <= int32_t(Code.size())) {
    uint8_t op = 0;
    // A failed read leaves the position where it was, so the loop has to stop here or it would
    // repeat forever.
    if (!Checked("ReadCodeByte", Code, pos, [&](int32_t& P) { return ReadCodeByte(Code, P, op); })) break;
    // The result is ignored on purpose of coverage: when the operands cannot be read, the position
    // stays behind the opcode and the next byte is taken as an opcode. The loop still ends, since
    // each pass moves on by at least the opcode.
    ReadOperands(Code, pos, op, Depth);
  }
}

// Every reader from Pos, on its own.
void ReadersAt(std::string_view Code, int32_t Pos) {
  int32_t p = Pos;
  uint8_t b;
  uint16_t w;
  int32_t i;
  int64_t l;
  double d;
  TKdbTimeStamp t;
  std::u16string ws;
  std::string s;
  uint8_t table;
  uint16_t column;
  std::vector<TKdbCodeColumnRef> refs;
  TKdbCodeTableSet set;
  // Checked takes the position by reference, so p is set back to Pos in each call; otherwise a
  // reader that succeeds would shift the start of the next one.
  Checked("ReadCodeByte", Code, p = Pos, [&](int32_t& P) { return ReadCodeByte(Code, P, b); });
  Checked("ReadCodeWord", Code, p = Pos, [&](int32_t& P) { return ReadCodeWord(Code, P, w); });
  Checked("ReadCodeInt32", Code, p = Pos, [&](int32_t& P) { return ReadCodeInt32(Code, P, i); });
  Checked("ReadCodeInt64", Code, p = Pos, [&](int32_t& P) { return ReadCodeInt64(Code, P, l); });
  Checked("ReadCodeReal", Code, p = Pos, [&](int32_t& P) { return ReadCodeReal(Code, P, d); });
  Checked("ReadCodeTimeStamp", Code, p = Pos, [&](int32_t& P) { return ReadCodeTimeStamp(Code, P, t); });
  // The walk does not use this reader, so it is exercised only here.
  Checked("ReadCodeInteger", Code, p = Pos, [&](int32_t& P) { return ReadCodeInteger(Code, P, l); });
  Checked("ReadCodeWideString", Code, p = Pos, [&](int32_t& P) { return ReadCodeWideString(Code, P, ws); });
  Checked("ReadCodeShortString", Code, p = Pos, [&](int32_t& P) { return ReadCodeShortString(Code, P, s); });
  Checked("ReadCodeBlock", Code, p = Pos, [&](int32_t& P) { return ReadCodeBlock(Code, P, s); });
  Checked("ReadCodeFieldRef", Code, p = Pos, [&](int32_t& P) { return ReadCodeFieldRef(Code, P, table, column); });
  Checked("ReadCodeColumnRefs", Code, p = Pos, [&](int32_t& P) { return ReadCodeColumnRefs(Code, P, refs); });
  Checked("ReadCodeTableSet", Code, p = Pos, [&](int32_t& P) { return ReadCodeTableSet(Code, P, set); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view code(reinterpret_cast<const char*>(Data), Size);
  WalkCode(code, 0);
  // The range goes beyond both ends: a code of 3 bytes is tried from -1 to 5. From Size + 1 on,
  // any success is a finding, since a reader that moves forward from there passes the limit in
  // Checked. An empty input still runs the readers, from -1 to 2.
  for (int32_t pos = -1; pos <= int32_t(Size) + 2; ++pos) ReadersAt(code, pos);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  TKdbCode literals;
  // No opcode is appended before these, unlike the literals below. The values differ in the width
  // they need: 7 fits a byte, 4711 needs two, and -5000000000 lies outside 32 bits.
  AppendCodeInteger(literals, 7);
  AppendCodeInteger(literals, 4711);
  AppendCodeInteger(literals, -5000000000LL);
  AppendCodeByte(literals, ocReal);
  AppendCodeReal(literals, 2.5);
  AppendCodeByte(literals, ocString);
  AppendCodeWideString(literals, u"Gr\u00fc\u00dfe");
  AppendCodeByte(literals, ocDateTime);
  AppendCodeTimeStamp(literals, TKdbTimeStamp{739000, 3600000});
  AppendCodeByte(literals, ocDate);
  AppendCodeInt32(literals, 739000);
  AppendCodeByte(literals, ocHostName);
  AppendCodeShortString(literals, "Host");
  WriteSeed(Dir, "literals", literals);

  TKdbCode refs;
  // Field and column references get no separate opcode byte either, which matches the step back in
  // ReadOperands.
  AppendCodeFieldRef(refs, 3, 2);
  AppendCodeByte(refs, ocPlus);
  AppendCodeColumnRefs(refs, {{3, 1}, {4, 7}});
  AppendCodeByte(refs, ocVariable);
  AppendCodeWord(refs, 12);
  AppendCodeByte(refs, ocAggregate);
  TKdbCodeTableSet set{};
  set[0] = 9;
  AppendCodeTableSet(refs, set);
  WriteSeed(Dir, "references", refs);

  TKdbCode list;
  AppendCodeByte(list, ocList);
  // The list holds the literals as a block and the procedure holds the references as a short
  // string, so this seed reaches both places where ReadOperands walks a nested code.
  AppendCodeBlock(list, literals);
  AppendCodeByte(list, ocProcedure);
  AppendCodeShortString(list, refs);
  WriteSeed(Dir, "nested", list);
}
