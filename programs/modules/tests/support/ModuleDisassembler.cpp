/*
 * Turns module byte code into a readable listing in two passes. The first pass lets the code walk
 * find each instruction, decodes the operands of whole ones and collects the positions that jumps
 * and sub-report ends lead to. Names are then given to those positions, and the second pass prints
 * the stored instructions. Two passes are needed because a forward jump is printed before its
 * target is reached, so the labels must be complete first. Positions count from 1 throughout, and
 * the listing ends at the first undefined or cut instruction.
 */
#include "programs/modules/tests/support/ModuleDisassembler.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>

#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbModuleCodeWalk.h"

namespace {

// One decoded instruction: where the walk found it and what its operands
// hold.
struct TItem : TKdbModuleInstruction {
  int32_t Value1 = 0, Value2 = 0;     // variable, table, line index, marker
  // A String operand leaves exactly one entry here, even for a text of length 0; a StringList may
  // leave none.
  std::vector<std::string> Strings;   // string operands
  // Kept as raw bytes; the listing picks its fields out by the KdbSub offsets.
  std::string Record;                 // the sub-report record
};

class TReader {
public:
  explicit TReader(std::string_view Code) : FCode(Code) {}
  bool Has(int32_t Pos, int32_t Count) const { return Pos >= 1 && int64_t(Pos) - 1 + Count <= int64_t(FCode.size()); }
  // Position 1 is the first byte. Nothing is checked here, so callers must stay within 1 and
  // Size().
  uint8_t Byte(int32_t Pos) const { return uint8_t(FCode[size_t(Pos - 1)]); }
  // Low byte first: the bytes 0D 01 give 13 + 256 = 269.
  int32_t Word(int32_t Pos) const { return Byte(Pos) | (Byte(Pos + 1) << 8); }
  // The bytes are joined as unsigned values so that a high top byte is not shifted into a sign
  // bit; FF FF FF FF becomes -1 only in the final cast.
  int32_t Int32(int32_t Pos) const {
    return int32_t(uint32_t(Byte(Pos)) | (uint32_t(Byte(Pos + 1)) << 8) | (uint32_t(Byte(Pos + 2)) << 16) |
                   (uint32_t(Byte(Pos + 3)) << 24));
  }
  std::string Bytes(int32_t Pos, int32_t Count) const { return std::string(FCode.substr(size_t(Pos - 1), size_t(Count))); }
  int32_t Size() const { return int32_t(FCode.size()); }

  // The operands of an instruction the walk found whole.
  void Decode(TItem& Item) const {
    // Item.Pos is the opcode itself, so its operands begin one position later.
    const int32_t p = Item.Pos + 1;
    switch (Item.Operands) {
      case TKdbMopOperands::Variable:
        Item.Value1 = Word(p);
        break;
      case TKdbMopOperands::TableByte:
        Item.Value1 = Byte(p);
        break;
      case TKdbMopOperands::LineIndex:
        Item.Value1 = Int32(p);
        break;
      case TKdbMopOperands::LineMarker:
        Item.Value1 = Word(p);
        Item.Value2 = Word(p + 2);
        break;
      case TKdbMopOperands::String:
      case TKdbMopOperands::StringList:
        // Each string is a two-byte length and then its bytes. For a list, 03 00 a b c 00 00
        // stores "abc", moves on by 2 + 3 = 5 and stops at the zero length. A single string leaves
        // the loop after one round, and there a zero length is an empty text and no end mark.
        for (int32_t at = p;;) {
          const int32_t length = Word(at);
          if (length == 0 && Item.Operands == TKdbMopOperands::StringList) break;
          Item.Strings.push_back(Bytes(at + 2, length));
          at += 2 + length;
          if (Item.Operands == TKdbMopOperands::String) break;
        }
        break;
      case TKdbMopOperands::SubReport:
        // Size counts the opcode byte too, so the record is one byte shorter.
        Item.Record = Bytes(p, Item.Size - 1);
        break;
      default:
        // A procedure's end shows its empty string.
        if (Item.ProcedureEnd) Item.Strings.push_back(std::string());
        break;
    }
  }

private:
  // Only a view: the caller's bytes must outlive the reader.
  std::string_view FCode;
};

// Limits the target instead of cutting off its upper bits, so a target too large for 32 bits
// cannot wrap round to a position inside the code.
int32_t TargetOf(const TItem& Item) { return int32_t(std::clamp<int64_t>(Item.Target, INT32_MIN, INT32_MAX)); }

std::string Hex(std::string_view Bytes) {
  std::string out;
  char buffer[4];
  // Read as unsigned, since a negative char would be widened and print more than two digits.
  for (unsigned char ch : Bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", ch);
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

std::string CoreText(TKdbCoreCoder* Coder, int32_t ClassId, const std::string& Code) {
  // Without a coder the bytes are shown in hex within the same double quotes, so core code still
  // differs from plain text in single quotes.
  if (!Coder) return "\"" + Hex(Code) + "\"";
  std::string text;
  int32_t mapped = 0;
  Coder->CodeToText(ClassId, Code, text, mapped, 0);
  return "\"" + text + "\"";
}

// Lists the members of a 256-bit set stored in the 32 bytes from Offset, lowest bit first. A first
// byte of 06 gives "1,2", and bit 0 of the second byte is member 8. Record must reach to Offset +
// 31.
std::string SetText(const std::string& Record, int32_t Offset) {
  std::string out;
  for (int32_t bit = 0; bit < 256; ++bit) {
    if ((uint8_t(Record[size_t(Offset + bit / 8)]) >> (bit % 8)) & 1) {
      if (!out.empty()) out += ',';
      out += std::to_string(bit);
    }
  }
  // The dash keeps an empty set visible, as in "body=-".
  return out.empty() ? "-" : out;
}

}  // namespace

std::string ModuleCodeHex(std::string_view Code) { return Hex(Code); }

std::vector<std::string> DisassembleModuleCode(std::string_view Code, TKdbCoreCoder* Coder,
                                               const std::map<int32_t, std::string>& Marks, int32_t ClassId) {
  const TReader reader(Code);
  std::vector<TItem> items;
  std::set<int32_t> targets;
  TKdbModuleCodeWalk walk(Code);
  TItem item;
  while (walk.Next(item)) {
    // Decode reads without bounds checks, so an instruction whose operands run past the end must
    // not reach it.
    if (!item.Cut) reader.Decode(item);
    if (!item.Cut && (item.Operands == TKdbMopOperands::Jump || item.Operands == TKdbMopOperands::SubReport))
      targets.insert(TargetOf(item));
    items.push_back(std::move(item));
    // Decode appends to Strings, so the next instruction has to start from a fresh item.
    item = TItem();
  }
  // Labels in code order; a mark keeps its name.
  std::map<int32_t, std::string> labels = Marks;
  int32_t number = 0;
  // The set yields each target once and in ascending order, which numbers the labels by position.
  // With targets 5, 9 and 20 and a mark at 9, position 5 becomes L1 and 20 becomes L2; the mark
  // uses up no number.
  for (int32_t target : targets) {
    // Size() + 1 is accepted because a block may end right behind the last opcode. Other positions
    // outside the code get no label and print as "->@" with the number.
    if (target < 1 || target > reader.Size() + 1 || labels.count(target)) continue;
    labels[target] = "L" + std::to_string(++number);
  }
  auto targetText = [&](int32_t Target) {
    auto found = labels.find(Target);
    return found != labels.end() ? "->" + found->second : "->@" + std::to_string(Target);
  };

  std::vector<std::string> out;
  for (size_t i = 0; i < items.size(); ++i) {
    const TItem& item = items[i];
    // Comes before the checks below, so a label also shows in front of an undefined or cut opcode.
    if (auto label = labels.find(item.Pos); label != labels.end()) out.push_back(label->second + ":");
    std::string line = std::to_string(item.Opcode);
    if (item.Operands == TKdbMopOperands::Undefined) {
      out.push_back("?? " + line);
      break;
    }
    if (item.Cut) {
      out.push_back(line + " <cut>");
      break;
    }
    // The last instruction has no successor; 0xFF takes its place.
    const uint8_t next = i + 1 < items.size() ? items[i + 1].Opcode : 0xFF;
    switch (item.Operands) {
      case TKdbMopOperands::Jump:
        line += " " + targetText(TargetOf(item));
        break;
      case TKdbMopOperands::Variable:
      case TKdbMopOperands::TableByte:
        line += " " + std::to_string(item.Value1);
        break;
      case TKdbMopOperands::LineIndex:
        line += " #" + std::to_string(item.Value1);
        break;
      case TKdbMopOperands::LineMarker:
        line += " " + std::to_string(item.Value1) + " " + std::to_string(item.Value2);
        break;
      case TKdbMopOperands::String: {
        // KdbMopText carries either plain text or core code, and only the opcode after it tells
        // which: before KdbMopPrint, KdbMopAppend or KdbMopReplace it is printed as core code,
        // otherwise as quoted text.
        const bool code = item.Opcode == KdbMopCondition || item.Opcode == KdbMopStatement ||
                          item.Opcode == KdbMopTextExpression ||
                          (item.Opcode == KdbMopText && (next == KdbMopPrint || next == KdbMopAppend ||
                                                     next == KdbMopReplace));
        line += " " + (code ? CoreText(Coder, ClassId, item.Strings[0]) : "'" + item.Strings[0] + "'");
        break;
      }
      case TKdbMopOperands::StringList:
        for (const std::string& s : item.Strings) line += " " + CoreText(Coder, ClassId, s);
        break;
      case TKdbMopOperands::SubReport: {
        const std::string& r = item.Record;
        // The condition is stored as a length byte and its text: a length of 5 takes the five
        // bytes after it. The cast keeps lengths above 127 from turning negative.
        const std::string condition = r.substr(size_t(KdbSubCondition + 1), uint8_t(r[KdbSubCondition]));
        line += " {body=" + SetText(r, KdbSubBodyTables) + " cond=" + SetText(r, KdbSubConditionTables) +
                " end" + targetText(TargetOf(item)) +
                " table=" + std::to_string(uint8_t(r[KdbSubTable]) | (uint8_t(r[KdbSubTable + 1]) << 8)) +
                " top=" + std::to_string(uint8_t(r[KdbSubTopLevel])) +
                " sorted=" + std::to_string(uint8_t(r[KdbSubSorted])) +
                " runtime=" + std::to_string(uint8_t(r[KdbSubRunTime])) +
                " sel=" + std::to_string(uint8_t(r[KdbSubSelection])) +
                " key=" + std::to_string(uint8_t(r[KdbSubKeyLength]) | (uint8_t(r[KdbSubKeyLength + 1]) << 8));
        if (!condition.empty()) line += " " + CoreText(Coder, ClassId, condition);
        line += "}";
        break;
      }
      default:
        // Decode gives an end opcode a string only when it closes a procedure, so other ends print
        // the bare number.
        if (item.Opcode == KdbMopEnd && !item.Strings.empty()) line += " \"\"";
        break;
    }
    out.push_back(line);
  }
  // A label behind the last opcode (the end of a block at the code's end).
  if (auto label = labels.find(reader.Size() + 1); label != labels.end() && !items.empty() &&
                                                   !items.back().Cut &&
                                                   items.back().Operands != TKdbMopOperands::Undefined)
    out.push_back(label->second + ":");
  return out;
}

std::string ModuleListing(std::string_view Code, TKdbCoreCoder* Coder, const std::map<int32_t, std::string>& Marks,
                          int32_t ClassId) {
  std::string out;
  for (const std::string& entry : DisassembleModuleCode(Code, Coder, Marks, ClassId)) {
    // Labels are entries as well and get their own comma; empty code gives an empty string.
    if (!out.empty()) out += ", ";
    out += entry;
  }
  return out;
}
