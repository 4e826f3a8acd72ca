// Code back to text, for error reports: a print close to the source, at
// most 255 characters, with the place in it that matches a position in the
// code.  Codes come from program files too, so every operand is checked
// before it is read: a cut item ends the print, nothing is read beyond the
// code, and a list nested KdbMaxCodeNesting levels deep, or deeper than
// the stack allows, is passed over whole.
#include <cstdio>

#include "foundation/KdbDateText.h"
#include "foundation/NumberText.h"
#include "language/code/BuiltinNames.h"
#include "language/values/EasyClasses.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

// Counted in bytes of the ANSI text, after wide strings have been converted.
constexpr size_t kMaxPrint = 255;
constexpr int64_t kMillisecondsPerDay = 86400000;

// Unpacks a date with the day in bits 0 to 4, the month in bits 5 to 8 and the year above them:
// 0x000FB241 gives 1, 2 and 2009, so "01.02.2009". A negative value gives an empty text. The
// largest year, 4194303, makes 13 characters, which the buffer still holds.
std::string DateText(int32_t Packed) {
  if (Packed < 0) return std::string();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", Packed & 31, (Packed >> 5) & 15, Packed >> 9);
  return buffer;
}

// A time outside the day gives an empty text instead of a wrong one; the end of the day itself,
// 86400000, is still accepted.
std::string TimeText(int64_t Milliseconds) {
  if (Milliseconds < 0 || Milliseconds > kMillisecondsPerDay) return std::string();
  return KdbTimeToStr(TKdbTime(Milliseconds), 3);
}

}  // namespace

// One state is passed by reference through all nested PrintRange calls, so the length limit, the
// mapped place and the current type carry on into a list and out of it again.
struct TKdbCoreCoder::TPrintState {
  std::string Text;
  // Offset in Text, counted from 0. It stays -1 until an item at or after the wanted code position
  // is met, and is then not changed again.
  int64_t Mapped = -1;
  // Type of the object a following member belongs to. 0 means it is not known, and the member is
  // then looked for in the easy classes one after another.
  uint16_t Type = 0;
  bool Full() const { return Text.size() >= kMaxPrint; }
  // Cuts after appending, so Text never stays longer than kMaxPrint and the last part may be
  // printed only in its beginning.
  void Add(const std::string& Part) {
    Text += Part;
    if (Text.size() > kMaxPrint) Text.resize(kMaxPrint);
  }
};

// StartPos and MapPos count from 1 in the whole code, and a StartPos below 1 means the beginning.
// MapPos is shifted along with the cut: with StartPos 3 and MapPos 5 the print begins at byte 3,
// and the wanted byte is the third of the rest. A start beyond the code gives an empty print and
// place 0.
void TKdbCoreCoder::CodeToText(int32_t ClassId, const TKdbCode& CodeText, std::string& Text, int32_t& MappedPos,
                               int32_t MapPos, int32_t StartPos) {
  TPrintState state;
  state.Type = ClassIdToEasyType(uint16_t(ClassId));
  const size_t start = StartPos < 1 ? 0 : size_t(StartPos - 1);
  if (start < CodeText.size())
    PrintRange(state, std::string_view(CodeText).substr(start), int64_t(MapPos) - int64_t(start), 0);
  Text = state.Text;
  // A position that was not reached, because it lies behind the code or the print ended early, is
  // mapped to the end of the text.
  MappedPos = int32_t(state.Mapped >= 0 ? state.Mapped : int64_t(state.Text.size()));
}

// Prints one item per round. Codes without operands are finished in the first switch and go on
// with the loop; the others are read in the second. A return on a cut item keeps what was printed
// before it. MapPos is relative to C, and Depth counts the lists around it.
void TKdbCoreCoder::PrintRange(TPrintState& S, std::string_view C, int64_t MapPos, int32_t Depth) {
  TKdbVariables* variables = Variables();
  int32_t pos = 1;
  const int32_t size = int32_t(C.size());
  // Bytes includes the opcode at pos. With size 3 and pos 1, three bytes still fit, since 1 + 3 <=
  // 4.
  auto needs = [&](int32_t Bytes) { return pos + Bytes <= size + 1; };
  auto byteAt = [&](int32_t P) { return uint8_t(C[P - 1]); };
  // The low byte comes first. Nothing is checked here, so needs must have covered both bytes
  // before.
  auto wordAt = [&](int32_t P) { return uint16_t(byteAt(P) | (byteAt(P + 1) << 8)); };
  while (pos <= size && !S.Full()) {
    // Taken before the item is printed, so a position inside an item is mapped to the start of the
    // next one. In 44 01 2B 44 02, positions 2 and 3 both give offset 1, just before " + ".
    if (S.Mapped < 0 && pos >= MapPos) S.Mapped = int64_t(S.Text.size());
    const uint8_t op = byteAt(pos);
    switch (op) {
      case ocPrintPunctuation: case ocOpen: case ocClose: case ocPrintWidth: case ocRoundTo:
      case ocCloseIndex: case ocOpenBrace: case ocCloseBrace:
        // These codes have the value of the character they print.
        S.Add(std::string(1, char(op)));
        ++pos;
        continue;
      case ocMultiply: case ocPlus: case ocMinus: case ocDivide:
        S.Add(std::string(" ") + char(op) + " ");
        ++pos;
        continue;
      case ocComma:
        S.Add(", ");
        ++pos;
        continue;
      case ocMember:
        S.Add(".");
        ++pos;
        continue;
      case ocOpenIndex:
        S.Add("[");
        ++pos;
        continue;
      case ocAssign:
        S.Add(":=");
        ++pos;
        continue;
      case ocLess: case ocLessEqual: case ocEqual: case ocNotEqual: case ocGreaterEqual: case ocGreater: {
        // Indexed by the distance from ocLess, so the table must keep the order of the six
        // consecutive codes: ocEqual lies two above ocLess and gives "=".
        static const char* const kOps[] = {"<", "<=", "=", "<>", ">=", ">"};
        S.Add(kOps[op - ocLess]);
        ++pos;
        continue;
      }
      default:
        break;
    }
    // p runs ahead over the operands while pos stays on the opcode. Each case has to move p past
    // its item, or the loop would not advance.
    int32_t p = pos;
    switch (op) {
      case ocReal: {
        double value = 0;
        // The opcode is stepped over first because this reader begins at the operand.
        if (ReadCodeReal(C, ++p, value) != 0) return;
        std::string text;
        FloatToShortStr(text, value);
        S.Add(text);
        break;
      }
      case ocString: {
        std::u16string text;
        if (ReadCodeWideString(C, ++p, text) != 0) return;
        for (char16_t& ch : text)
          if (ch == u'\t') ch = u' ';
        S.Add(std::string("'").append(WideToAnsi(text)).append("'"));
        break;
      }
      case ocInt64: case ocWord: case ocByte: {
        int64_t value = 0;
        // Here p still stands on the opcode, since the reader must see which of the three integer
        // widths follows.
        if (ReadCodeInteger(C, p, value) != 0) return;
        S.Add(std::to_string(value));
        break;
      }
      case ocTableNo: {
        if (!needs(2)) return;
        TKdbRelation* relation = Relation(byteAt(pos + 1));
        S.Add(relation ? relation->Name() : "<unknown table>");
        p += 2;
        break;
      }
      case ocTime: {
        int64_t ticks = 0;
        if (ReadCodeInt64(C, ++p, ticks) != 0) return;
        // Ticks that are negative or beyond one day print as nothing, but the item is still passed
        // over and the print goes on.
        S.Add(TicksWithinDay(ticks) && ticks >= 0 ? TicksToStr(3, ticks) : std::string());
        break;
      }
      case ocDate: {
        int32_t packed = 0;
        if (ReadCodeInt32(C, ++p, packed) != 0) return;
        S.Add(DateText(packed));
        break;
      }
      case ocDateTime: {
        TKdbTimeStamp stamp;
        if (ReadCodeTimeStamp(C, ++p, stamp) != 0) return;
        S.Add(DateText(stamp.Date) + "_" + TimeText(stamp.Time));
        break;
      }
      case ocVariableAlias: case ocVariable: case ocArray: {
        // An array item is one byte longer than a variable; that byte is skipped and not printed.
        if (!needs(op == ocArray ? 4 : 3)) return;
        std::string name;
        uint16_t type = 0;
        if (variables && variables->GetVariableInfo(wordAt(pos + 1), name, type)) {
          S.Add(name);
          // Only object types are kept for a member that may follow. Any other type becomes 0.
          S.Type = (IsObjectTypeId(TKdbValueType(type)) || type == KdbVtOleObject) ? type : 0;
        } else {
          S.Add("<unknown Variable>");
          S.Type = 0;
        }
        p += op == ocArray ? 4 : 3;
        break;
      }
      case ocProperty: case ocMethod: {
        if (!needs(3)) return;
        const uint16_t member = wordAt(pos + 1);
        const uint16_t classId = EasyTypeToClassId(S.Type);
        TMemberAttributes attributes;
        bool found = false;
        // With a known type the member is looked up in that class alone. The search through the
        // classes from id 1000 upwards is made only for type 0, and the first class that has the
        // member number supplies the name.
        if (classId != 0 && IsValidClassId(classId) && HasMember(classId, member)) {
          found = GetClassMember(classId, member, attributes);
        } else if (S.Type == 0) {
          for (int32_t slot = 0; slot < EasyObjectClasses().Count() && !found; ++slot)
            if (HasMember(uint16_t(1000 + slot), member)) found = GetClassMember(uint16_t(1000 + slot), member, attributes);
        }
        if (found) {
          S.Add(attributes.Name);
          // The first signature entry is taken as the result type, so that a chain of members can
          // be resolved step by step.
          const uint16_t result = attributes.Signature.empty() ? 0 : attributes.Signature[0].Type;
          S.Type = (IsObjectTypeId(TKdbValueType(result)) || result == KdbVtOleObject) ? result : 0;
        } else {
          S.Add("<unknown member>");
          S.Type = 0;
        }
        p += 3;
        break;
      }
      case ocLateMember: {
        std::u16string name;
        if (ReadCodeWideString(C, ++p, name) != 0) return;
        S.Add(WideToAnsi(name));
        break;
      }
      case ocField: {
        uint8_t table = 0;
        uint16_t column = 0;
        if (ReadCodeFieldRef(C, p, table, column) != 0) return;
        TKdbRelation* relation = Relation(table);
        // Columns count from 1; the range is checked before the column name is asked for.
        if (relation && column >= 1 && column <= relation->GetColumnCount())
          S.Add("$" + relation->Name() + "." + relation->GetColumnName(column));
        else
          S.Add("<unknown field>");
        break;
      }
      case ocChoice: {
        if (!needs(3)) return;
        // The count is followed by that many two-byte entries, which are skipped as a whole: a
        // count of 3 makes an item of 3 + 6 = 9 bytes.
        const int32_t count = wordAt(pos + 1);
        p += 3;
        if (p + 2 * count > size + 1) return;
        p += 2 * count;
        S.Add("Choice ");
        break;
      }
      case ocChoiceScan:
        S.Add("Choice ");
        ++p;
        break;
      case ocProcedure: {
        if (!needs(3)) return;
        const uint16_t proc = wordAt(pos + 1);
        // Procedure number 0 prints nothing.
        if (proc != 0 && variables) S.Add(variables->GetProcName(proc));
        p += 3;
        break;
      }
      case ocList: {
        int32_t length = 0;
        ++p;
        // The end is computed in 64 bits, so a length close to the int32 limit cannot overflow and
        // pass the check.
        if (ReadCodeInt32(C, p, length) != 0 || length < 0 || p + int64_t(length) > size + 1) return;
        S.Add("[");
        // The stack is asked only while the depth limit still allows a descent. The nested print
        // gets MapPos less the bytes before the list's content: for a list at the start of the
        // code five bytes come first, and position 8 becomes 3.
        const bool room = Depth + 1 < KdbMaxCodeNesting && (!FCompileTime || FCompileTime->HasStackRoom());
        // Without room the list is passed over whole, as a cut print is.
        if (room) PrintRange(S, C.substr(size_t(p - 1), size_t(length)), MapPos - (p - 1), Depth + 1);
        // Goes by the stored length, so items after the list are printed even if the nested print
        // stopped early.
        p += length;
        S.Add("]");
        break;
      }
      case ocExternalCall: {
        if (!needs(3)) return;
        const std::string name = FCompileTime ? FCompileTime->GetExternalCallName(wordAt(pos + 1)) : std::string();
        S.Add(name.empty() ? "<unknown external call>" : name);
        p += 3;
        break;
      }
      case ocGlobalFunction: {
        if (!needs(3)) return;
        TMemberAttributes attributes;
        // The number is read as signed. A function that is not found prints nothing and leaves the
        // type as it was.
        if (GetMemberAttributes(int16_t(wordAt(pos + 1)), attributes)) {
          S.Add(attributes.Name);
          const uint16_t result = attributes.Signature.empty() ? 0 : attributes.Signature[0].Type;
          S.Type = (IsObjectTypeId(TKdbValueType(result)) || result == KdbVtOleObject) ? result : 0;
        }
        p += 3;
        break;
      }
      case ocLoopCodeLength:
        if (!needs(2)) return;
        p += 2;
        break;
      // Prints nothing, as ocLoopCodeLength does: 44 01 2C FC 05 00 44 02 comes out as "1, 2".
      case ocSkip:
        if (!needs(3)) return;
        p += 3;
        break;
      case ocFieldPath: {
        std::vector<TKdbCodeColumnRef> refs;
        if (ReadCodeColumnRefs(C, p, refs) != 0) return;
        S.Add(">>");
        break;
      }
      default: {
        // A built-in: a group byte and its code, or a code of group 0.
        const bool grouped = op >= ocGroupDateTime && op <= ocGroupTextAttribute;
        if (grouped && !needs(2)) return;
        // C8 01 is code 1 of group C8 and prints "Day ", while an ungrouped byte is its own code
        // in group 0.
        const uint8_t group = grouped ? op : 0;
        const uint8_t code = grouped ? byteAt(pos + 1) : op;
        p += grouped ? 2 : 1;
        const std::string name = GetBuiltinNameByCode(group, code);
        // A word operator stands apart from the operand before it.
        const bool word = group == 0 && ((code >= ocFrom && code <= ocIn) || code == ocMod || code == ocDiv ||
                                         code == ocOr);
        // Every name brings a blank after it, so the one in front is added only where the text
        // does not end in a blank: "Zahl" and Mod become "Zahl Mod ".
        if (!name.empty()) S.Add((word && !S.Text.empty() && S.Text.back() != ' ' ? " " : "") + name + " ");
        if (group == 0 && (code == ocSel || code == ocLoopRecs || code == ocExists || code == ocCountRecs ||
                           code == ocSumRecs)) {
          // These built-ins carry 33 operand bytes, which are skipped unprinted; taken as codes
          // they would be printed as items.
          if (p + 33 > size + 1) return;
          p += 33;
        } else if (group == 0 && (code == ocPrint || code == ocFields)) {
          if (p + 1 > size + 1) return;
          p += 1;
        }
        break;
      }
    }
    // Reached only by an item that was read whole.
    pos = p;
  }
}

// Pos is a position in the code, but the services get the place in the printed text, since the
// text is what they record as the source. The unnamed number is not used. The argument is cut to
// the same length as the print.
void TKdbCoreCoder::ReportCodeError(int32_t Error, const std::string& Argument, int32_t, int32_t Pos,
                                    const TKdbCode& CodeText, int32_t ClassId) {
  std::string text;
  int32_t mapped = 0;
  CodeToText(ClassId, CodeText, text, mapped, Pos);
  FServices.SetErrorAt(Error, Argument.substr(0, kMaxPrint), false, text, mapped);
}
