/*
 * Interprets print codes byte by byte and puts the resulting text, numbers, memos, pictures and
 * linked-record lists on the page. PrintFormatted creates one item object per call; its Run loops
 * over Step, which handles line breaks itself and passes the rest to ValueItem, where a value is
 * read, its format parsed and PrintValue picks the output. Unaligned text gathers in a line buffer
 * shared through the print-out object, while aligned cells go straight to the page. A list calls
 * PrintFormatted again for its records, so Run saves and restores that buffer. Collecting runs
 * print nothing and hand their finished line to the sorter.
 */
#include "programs/modules/printout/KdbPrintFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbSorter.h"
#include "foundation/NumberText.h"
#include "foundation/Paths.h"
#include "foundation/SqlServices.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/printout/PrintSlots.h"
#include "programs/modules/printout/RtfReader.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbRelation.h"

namespace {

// Value types of an item (engine column types).
constexpr int16_t kText = ctWideString;
constexpr int16_t kReal = ctFloat;
constexpr int16_t kInteger = ctHugeInt;
constexpr int16_t kMemo = ctMemo;
constexpr int16_t kPicture = ctBlob;

// Alignments of a cell.
constexpr uint8_t kAlignLeft = 1;
constexpr uint8_t kAlignRight = 2;
constexpr uint8_t kAlignCentre = 3;

// Print-item codes beside the core coder's opcodes.
constexpr uint8_t kNewLineIfUsed = 128;
constexpr uint8_t kLineBreakNow = 134;
constexpr uint8_t kConditionalLine = 135;
constexpr uint8_t kLinkedList = 218;
constexpr uint8_t kListFilter = 216;
constexpr uint8_t kHostText = 72;      // H
constexpr uint8_t kSkipWithByte = 69;  // E
constexpr uint8_t kAdvanceChar = 76;   // L

// Reprinted list heads and lists in lists nest no deeper.
constexpr int32_t kMaxDepth = 32;

// Codes at which ValueItem hands over to the solver. The code byte is not consumed first, because
// the solver must see it as the start of the expression. The gaps in the ranges matter: 212 is
// skipped as a code without effect, while 216 and 218 belong to lists.
bool IsExpressionStart(uint8_t C) {
  if (C == ocString || C == 181 || C == 227 || C == 251 || C == 255) return true;
  // The coder's literals (numbers, null, times and dates) and a sign.
  if (C == ocMinus || C == ocNull || C == ocReal || (C >= ocInt64 && C <= ocByte)) return true;
  if (C >= ocTime && C <= ocDateTime) return true;
  if (C >= 200 && C <= 204) return true;
  if (C == 206 || C == 207) return true;
  if (C >= 209 && C <= 211) return true;
  if (C >= 213 && C <= 217) return true;
  if (C >= 219 && C <= 223) return true;
  return C >= 231 && C <= 235;
}

// Codes that take one byte, have no operand and print nothing.
bool IsNothingCode(uint8_t C) { return C == 164 || (C >= 178 && C <= 180) || C == 212; }

bool HasNonBlank(std::u16string_view Text) {
  return std::any_of(Text.begin(), Text.end(), [](char16_t C) { return C != u' '; });
}

// A collected line in the sorter: the text followed by one mark per
// character, "1" where the character came from a table.
std::u16string PackCollected(const std::u16string& Text, const std::u16string& Marks) { return Text + Marks; }

// Splitting in the middle works because text and marks have equal length: "ab" with marks "10" is
// packed as "ab10", whose half of 2 gives both parts back. Code that changes the line buffer must
// change the marks by the same amount.
void UnpackCollected(const std::u16string& Packed, std::u16string& Text, std::u16string& Marks) {
  const size_t half = Packed.size() / 2;
  Text = Packed.substr(0, half);
  Marks = Packed.substr(half);
}

// The comparison gets the raw sorter record: a 16-bit character count, then the characters. The
// count covers text and marks together, so half of it is the text. Copying with memcpy avoids any
// demand on the alignment of the record.
std::u16string CollectedText(const void* Record) {
  uint16_t count = 0;
  std::memcpy(&count, Record, sizeof count);
  std::u16string packed(count, u'\0');
  std::memcpy(packed.data(), static_cast<const uint8_t*>(Record) + sizeof count, count * sizeof(char16_t));
  return packed.substr(0, packed.size() / 2);
}

// Compares the text alone, so the marks do not influence the order of the lines.
bool CollectedBefore(void*, const void* First, const void* Second, bool&, void*) {
  return CompareTextW(CollectedText(First), CollectedText(Second)) < 0;
}

}  // namespace

// One call of PrintFormatted: the code, its position and what the item
// collected so far.
class TKdbPrintFormat::TItemRun {
public:
  TItemRun(TKdbPrintFormat& Owner, const TKdbCode& Code, TKdbDbContext* Context, bool Collect)
      : FOwner(Owner), FOut(Owner.FOut), FSolver(Owner.FSolver), FCode(Code), FContext(Context),
        FCollect(Collect) {}

  // Meant for one call per object, since the position, the error and the deferred breaks are not
  // reset. Returns 0 or the first error met.
  int32_t Run();

private:
  // The cell description that follows a value. -1 means not given, and a Width of -2 takes the
  // width still available. The meaning of Second depends on the value: decimals for a number,
  // lines for text and memos, height for a picture.
  struct TFormat {
    uint8_t Align = 0;  // ":", "X", "Y", "Z" or 0
    int32_t Width = -1;
    int32_t Second = -1;
    int32_t Third = -1;
    int32_t Fourth = -1;
    char16_t Fill = u' ';
    bool Thousands = false;
    bool Suppress = false;
  };
  // One value on its way from reading to printing. The defaults describe an empty text, which is
  // also what a null result prints as. Precision is -1 unless a table column supplied it, and
  // FormatNumber uses just its low four bits.
  struct TValue {
    int16_t Type = kText;
    std::u16string Text;
    double Real = 0;
    int64_t Integer = 0;
    std::string Bytes;  // memo text (single-byte) or picture bytes
    int32_t Precision = -1;
    bool FromTable = false;
    bool FilePicture = false;
    int16_t Table = 0;
  };

  int32_t Size() const { return static_cast<int32_t>(FCode.size()); }
  bool AtEnd() const { return FPos > Size(); }
  // Positions count from 1, hence the subtraction. The 0 returned past the end looks the same as a
  // zero byte in the code, so AtEnd has to be asked where the difference matters.
  uint8_t Peek() const { return AtEnd() ? 0 : static_cast<uint8_t>(FCode[FPos - 1]); }
  // Keeps the first error and ignores later ones, so the report names the original cause. The
  // constant false result lets callers write "return Fail(...)".
  bool Fail(int32_t Error, std::u16string Detail = u"") {
    if (FError == 0) {
      FError = Error;
      FDetail = std::move(Detail);
    }
    return false;
  }
  bool Ok() const { return FError == 0; }
  // The interpreter's own reads: a code cut short is error 9.
  bool Checked(int32_t Status) { return Status == 0 || Fail(KdbErrorOutputFormat); }

  void Step();
  void ValueItem();
  bool ReadFormat(TFormat& Format);
  bool EvaluateExpression(TValue& Value);
  bool TakeResult(const TKdbVariant& Result, TValue& Value, bool ColumnList);
  int32_t ExpressionEnd(int32_t Start);
  bool ReadField(TValue& Value);
  bool ReadColumnList(TValue& Value);
  bool ReadHostText(TValue& Value);
  void PrintValue(TValue& Value, const TFormat& Format);
  void PrintText(const std::u16string& Text, bool FromTable, const TFormat& Format, bool Number);
  std::u16string FormatNumber(const TValue& Value, const TFormat& Format) const;
  int32_t CellWidth(const TFormat& Format) const;
  static uint8_t Alignment(const TFormat& Format, bool Number);
  void PlaceCell(std::u16string Text, int32_t Width, uint8_t Align, char16_t Fill, bool FromTable);
  void PrintTextCell(const std::u16string& Text, bool FromTable, const TFormat& Format);
  void PrintMemo(const TValue& Value, const TFormat& Format);
  void PrintPicture(const TValue& Value, const TFormat& Format);
  void PrintPictureFile(const TValue& Value, const TFormat& Format);
  void DrawPicture(const std::string& Data, int32_t Kind, const TFormat& Format);
  void PrintList();
  void PrintCollected(bool Separate, bool Comma);
  void Condition();
  void SuppressLine();
  void SuppressText(std::u16string& Text);

  void Append(std::u16string_view Text, bool FromTable);
  void OutputBuffer();
  void EmitMarked(std::u16string_view Text, std::u16string_view Marks);
  void Break(bool Final);
  // A line break of the code: the value columns count anew.
  void NewPrintLine();
  void ApplyBlockFoot();
  void Finish();
  void Report();

  // Memo layout.
  struct TMemoBlock {
    int32_t End = 0;  // every line ends here
    int32_t Lines = 1;
    int32_t MaxLines = -1;
    int16_t Indent = -1;  // left margin of the further lines
    bool Stopped = false;
  };
  bool MemoNewLine(TMemoBlock& Block);
  void MemoRun(TMemoBlock& Block, std::u16string_view Run, bool FromTable);

  TKdbPrintFormat& FOwner;
  TKdbPrintOut& FOut;
  TKdbCoreSolver& FSolver;
  // Held by reference: the caller's code must stay alive and unchanged until Run returns.
  const TKdbCode& FCode;
  TKdbDbContext* FContext;
  bool FCollect;

  int32_t FPos = 1;
  int32_t FError = 0;
  std::u16string FDetail;
  bool FReported = false;  // the solver reported it already
  // True while nothing but spaces was put on the current line. The conditional breaks decide by
  // it, so output that bypasses Append has to clear it itself.
  bool FLineBlank = true;
  bool FFirst = false;
  // Set when a condition failed; Finish then neither prints nor collects the item.
  bool FDropped = false;
  // Line breaks still owed. They are made at the end of the item, so that blank lines gather below
  // the printed ones.
  int32_t FDeferred = 0;
  // Number of the field, column list or host text within the print line, counted from 1. It
  // selects the continuation slot, so the same code must count the same way when it runs again on
  // the next page.
  int32_t FValueColumn = 0;
  int32_t FLineStart = 1;  // code position where the current line began
  int16_t FItemMargin = 0;
  int32_t FBlockFoot = -1;  // greatest y of side-by-side blocks
  int32_t FPageTop = -1;    // y after a page break within the value
  // Which characters of the line buffer came from tables.
  std::u16string FMarks;
};

// ---------------------------------------------------------------------------

int32_t TKdbPrintFormat::TItemRun::Run() {
  // Without a known page nothing is printed, and this counts as success.
  if (!FOut.PageKnown()) return 0;
  TKdbPrintOut::TRunState& run = FOut.Run();
  // The page is checked once per item: a list within it may stand
  // indented close to the right margin.
  if (const int32_t fit = FOwner.FDepth > 1 ? 0 : FOut.CheckPageFit(); fit != 0) {
    Fail(fit);
    Report();
    return fit;
  }
  // PrintList sets this flag for each record it visits. It is cleared before the update, so that a
  // run nested in this item does not count the same record again.
  if (run.SelectionSet) {
    run.SelectionSet = false;
    if (const TKdbResult updated = FSolver.UpdateAggregates(run.Selection); updated < 0) Fail(-updated);
  }
  TKdbPrintJob& line = FOut.LineBuffer();
  // Nested runs share this buffer. The outer line is put aside here and put back after the loop,
  // on errors too, so a list in the middle of a line does not lose the text before it.
  const std::u16string savedLine = line.Text;
  line.Text.clear();
  FItemMargin = FOut.Geometry().LeftMargin;
  // The flag is taken over and cleared at once: items run later, including nested ones, no longer
  // count as the first.
  FFirst = run.FirstItem;
  run.FirstItem = false;
  while (Ok() && !AtEnd()) Step();
  if (Ok()) Finish();
  FOut.LineBuffer().Text = savedLine;
  if (Ok()) return 0;
  // After an error the left margin returns to its value on entry, whatever the failed step had
  // set.
  FOut.Geometry().LeftMargin = FItemMargin;
  Report();
  return FError;
}

// Reports at most once. Errors from evaluating an expression arrive with FReported already set,
// because the solver has reported them. With a core coder the report carries the code and the
// position reached, otherwise just the error and its detail.
void TKdbPrintFormat::TItemRun::Report() {
  if (FReported) return;
  auto* coder = dynamic_cast<TKdbCoreCoder*>(FSolver.Services().Coder());
  if (coder != nullptr)
    coder->ReportCodeError(FError, WideToAnsi(FDetail), 1, FPos, FCode, 0);
  else
    FSolver.Services().SetError(FError, WideToAnsi(FDetail));
  FReported = true;
}

// Handles one code at the current position. Every break code also calls NewPrintLine after moving
// past itself, because the next line's code starts right behind it.
void TKdbPrintFormat::TItemRun::Step() {
  const uint8_t code = Peek();
  switch (code) {
    case ocPrintPunctuation:
      ++FPos;
      SuppressLine();
      return;
    // Breaks even when the line is blank. The break is final if the code ends here and no deferred
    // breaks are still to follow.
    case ocDivide: {
      ++FPos;
      OutputBuffer();
      if (Ok()) Break(AtEnd() && FDeferred == 0);
      NewPrintLine();
      return;
    }
    case ocOr:
    case kLineBreakNow: {
      ++FPos;
      // A line with content breaks now. A blank one makes no break here: ocOr defers it, the other
      // code drops it. With three lines each ended by ocOr and the second blank, breaks follow the
      // first and third and one more comes from Finish, so the height stays three lines with the
      // gap at the bottom.
      const bool blank = FLineBlank;
      OutputBuffer();
      if (!Ok()) return;
      if (!blank)
        Break(false);
      else if (code == ocOr)
        ++FDeferred;
      NewPrintLine();
      return;
    }
    case kNewLineIfUsed:
      ++FPos;
      // FFirst keeps its value from entry through the whole item, so the first item makes no break
      // here.
      if (!FLineBlank && !FFirst) Break(false);
      NewPrintLine();
      return;
    case kConditionalLine: {
      ++FPos;
      uint8_t next = 0;
      if (!Checked(ReadCodeByte(FCode, FPos, next))) return;
      if (next != ocSel) {
        Fail(KdbErrorOutputFormat);
        return;
      }
      Condition();
      return;
    }
    default:
      ValueItem();
  }
}

// Numbers hold when they are not zero, texts when they are not empty; a null result is an empty
// text and so fails. On failure the buffered text is discarded and the position jumps past the
// end, which stops the loop in Run. Output already sent to the page stays there.
void TKdbPrintFormat::TItemRun::Condition() {
  TValue value;
  if (!EvaluateExpression(value)) return;
  const bool holds = (value.Type == kInteger && value.Integer != 0) || (value.Type == kReal && value.Real != 0) ||
                     (value.Type == kText && !value.Text.empty());
  if (holds) return;
  FOut.LineBuffer().Text.clear();
  FMarks.clear();
  FDropped = true;
  FPos = Size() + 1;
}

// Reads an optional plus or comma, then a value with its format. Control codes such as rules,
// lists and skipped bytes share this path but return before a format is read.
void TKdbPrintFormat::TItemRun::ValueItem() {
  bool plus = false;
  if (Peek() == ocPlus) {
    ++FPos;
    plus = true;
  }
  // A comma works like a plus that also adds ", " to the buffer. The separator is added before the
  // value is read, so it appears even when the value turns out empty.
  if (Peek() == ocComma) {
    ++FPos;
    plus = true;
    Append(u", ", false);
  }
  if (AtEnd()) {
    Fail(KdbErrorOutputFormat);
    return;
  }
  const uint8_t code = Peek();
  TValue value;
  if (IsExpressionStart(code)) {
    // The index is not reduced by one here, so this looks at the byte after the current code. The
    // mark has an effect only if a width follows; without one PrintValue prints the text itself.
    value.FilePicture = code == ocGroupString && FPos < Size() && FCode[FPos] == '"';
    if (!EvaluateExpression(value)) return;
  } else {
    switch (code) {
      case ocField:
        if (!ReadField(value)) return;
        break;
      case ocFieldPath:
        if (!ReadColumnList(value)) return;
        break;
      case kHostText:
        if (!ReadHostText(value)) return;
        break;
      case kLinkedList:
        ++FPos;
        OutputBuffer();
        FOut.Run().LineUsed = false;
        if (Ok()) PrintList();
        return;
      case ocOpen:
      case ocClose:
        ++FPos;
        return;
      case kSkipWithByte: {
        ++FPos;
        uint8_t skipped = 0;
        Checked(ReadCodeByte(FCode, FPos, skipped));
        return;
      }
      case ocHorizontalLine: {
        ++FPos;
        int32_t error = 0;
        const int32_t to = FSolver.ReadIntegerOperand(FCode, FPos, error);
        if (error != 0) {
          Fail(error);
          return;
        }
        // Pending text goes out first, so that the x position already lies behind it when the rule
        // is drawn. The column rule codes below keep the same order.
        OutputBuffer();
        if (Ok()) FOut.DrawRule(to - 1);
        return;
      }
      case ocVerticalLine:
        ++FPos;
        OutputBuffer();
        FOut.AddColumnPosition();
        return;
      case ocEndVerticalLine:
        ++FPos;
        OutputBuffer();
        FOut.DrawColumnRules();
        return;
      case kAdvanceChar: {
        ++FPos;
        OutputBuffer();
        TKdbPageGeometry& page = FOut.Geometry();
        // An x of 0 counts as a line not yet begun, so the advance starts from the left margin.
        // The sum is limited to 32767 because x is a 16-bit value.
        if (page.X == 0) page.X = page.LeftMargin;
        page.X = int16_t(std::min<int32_t>(page.X + FOut.CharWidth(), 32767));
        return;
      }
      default:
        if (IsNothingCode(code)) {
          ++FPos;
          return;
        }
        Fail(KdbErrorOutputFormat);
        return;
    }
  }
  TFormat format;
  if (!ReadFormat(format)) return;
  // Without a plus the value starts a new piece, so the text gathered so far is printed first.
  // With a plus the text stays buffered and the new value can join it, which lets both wrap
  // together.
  if (!plus) {
    OutputBuffer();
    FOut.Run().LineUsed = false;
    if (!Ok()) return;
  }
  PrintValue(value, format);
}

// Parses the optional parts in a fixed order: alignment with its numbers, fill character,
// thousands flag, suppression. A missing part keeps its default. An alignment code that is the
// last byte is left unread, since its width operand cannot follow.
bool TKdbPrintFormat::TItemRun::ReadFormat(TFormat& Format) {
  const uint8_t align = Peek();
  if ((align == ocPrintWidth || align == ocCenterForm || align == ocLeftForm || align == ocRightForm) &&
      FPos < Size()) {
    ++FPos;
    Format.Align = align;
    int32_t error = 0;
    Format.Width = FSolver.ReadIntegerOperand(FCode, FPos, error);
    if (error != 0) return Fail(error);
    // These numbers are stored one lower than in the code, so that 0 becomes -1, the value for not
    // given: a directive of 3 sets Second to 2.
    Format.Second = FSolver.ReadCodeDirective(FPos, FCode) - 1;
    Format.Third = FSolver.ReadCodeDirective(FPos, FCode) - 1;
    Format.Fourth = FSolver.ReadCodeDirective(FPos, FCode) - 1;
  }
  if (Peek() == '.' || Peek() == '_') {
    Format.Fill = char16_t(Peek());
    ++FPos;
  }
  if (Peek() == ocPrintFlag) {
    Format.Thousands = true;
    ++FPos;
  }
  if (Peek() == ocPrintPunctuation) {
    Format.Suppress = true;
    ++FPos;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Values

// The solver reads "/" after an operand as a division; in print code it is
// also the line break.  Where the expression up to the end does not pass a
// checking pass, it ends at the last "/" before which it does.
int32_t TKdbPrintFormat::TItemRun::ExpressionEnd(int32_t Start) {
  // The trial passes may fail on purpose, so error reports are muted while they run. The
  // destructor gives the solver its handler back on each way out.
  struct TQuiet {
    TKdbCoreSolver& Solver;
    TKdbCodeErrorReport Saved;
    explicit TQuiet(TKdbCoreSolver& S) : Solver(S), Saved(S.CodeErrorReport()) {
      Solver.SetCodeErrorReport([](int32_t, const std::u16string&, const TKdbCode&, int32_t, int32_t, uint8_t,
                                   uint16_t) {});
    }
    ~TQuiet() { Solver.SetCodeErrorReport(std::move(Saved)); }
  } quiet(FSolver);
  // Runs with mode 0 instead of the execute mode of the real evaluation. A volatile result counts
  // as passed, as it does there.
  const auto passes = [&](const TKdbCode& Code, int32_t& Position) {
    TKdbVariant value;
    uint16_t level = 0;
    const uint16_t error = FSolver.EvaluateIn(0, Code, Position, 0, FContext, value, level);
    return error == 0 || error == KdbEvaluateVolatile;
  };
  int32_t reached = Start;
  if (passes(FCode, reached)) return Size() + 1;
  // Searches backwards from where the failed pass stopped. If the expression starts at 3, a "/"
  // stands at 6 and the pass stopped at 9, p runs down to 6 and bytes 1 to 5 are tried. They must
  // be consumed completely, so the position has to end at 6. The head keeps the bytes before Start
  // so that positions mean the same in both codes.
  for (int32_t p = std::min(reached, Size()); p > Start; --p) {
    if (static_cast<uint8_t>(FCode[p - 1]) != ocDivide) continue;
    const TKdbCode head = FCode.substr(0, size_t(p - 1));
    int32_t position = Start;
    if (passes(head, position) && position == p) return p;
  }
  // No division sign gives a valid end. The whole code is then evaluated, and that pass reports
  // the error, since it is not muted.
  return Size() + 1;
}

bool TKdbPrintFormat::TItemRun::EvaluateExpression(TValue& Value) {
  const int32_t end = ExpressionEnd(FPos);
  TKdbCode bounded;
  const TKdbCode* code = &FCode;
  if (end <= Size()) {
    // The code is cut just before the "/" at end but still starts at byte 1. The position the
    // solver returns is therefore valid in the full code, and Step finds the "/" there as a line
    // break.
    bounded = FCode.substr(0, size_t(end - 1));
    code = &bounded;
  }
  TKdbVariant result;
  uint16_t level = 0;
  int32_t position = FPos;
  const uint16_t error = FSolver.EvaluateIn(0, *code, position, KdbModeExecute, FContext, result, level);
  FPos = position;
  if (error != 0 && error != KdbEvaluateVolatile) {
    FReported = true;
    return Fail(error, FSolver.ErrorText);
  }
  return TakeResult(result, Value, false);
}

// A solver result as an item's value: numbers stay numbers, dates and
// times become their text, other kinds cannot be printed (44; a column
// list without a value is 41).
bool TKdbPrintFormat::TItemRun::TakeResult(const TKdbVariant& Result, TValue& Value, bool ColumnList) {
  const int32_t noValue = ColumnList ? KdbErrorIncomplete : KdbErrorTypeMismatch;
  switch (Result.VType) {
    case KdbVtInteger:
      Value.Type = kInteger;
      Value.Integer = Result.VInteger;
      return true;
    case KdbVtReal:
      Value.Type = kReal;
      Value.Real = Result.VReal;
      return true;
    case KdbVtString:
      Value.Text = Result.Text;
      return true;
    case KdbVtNull:
      return true;
    case KdbVtEmpty:
      // An expression without a value prints as empty text, whereas a column list without one is
      // an error.
      return !ColumnList || Fail(noValue);
    case KdbVtTime:
    case KdbVtDate:
    case KdbVtDateTime:
      // The conversion to text can throw; the exception becomes an ordinary print error here
      // instead of leaving the run.
      try {
        Value.Text = AnsiToWide(KdbVarToStr(Result));
      } catch (const std::exception&) {
        return Fail(noValue);
      }
      return true;
    default:
      return Fail(noValue, EasyTypeName(uint16_t(Result.VType)));
  }
}

bool TKdbPrintFormat::TItemRun::ReadField(TValue& Value) {
  uint8_t table = 0;
  uint16_t column = 0;
  if (!Checked(ReadCodeFieldRef(FCode, FPos, table, column))) return false;
  // Counted before the column is looked up, so the number depends on the position in the code and
  // not on what the table holds.
  ++FValueColumn;
  TKdbAccessor* accessor = FContext ? FContext->GetAccessor(table) : FSolver.GetAccessor(table);
  TKdbRelation* relation = accessor ? accessor->GetRelation() : nullptr;
  if (relation == nullptr) return Fail(KdbErrorInvalidTable, TKdbCoreSolver::NumberDetail(table));
  if (column < 1 || column > relation->GetColumnCount())
    return Fail(KdbErrorInvalidTable, TKdbCoreSolver::NumberDetail(column));
  Value.FromTable = true;
  Value.Table = table;
  // A cell cut off at the end of the previous page left its remaining text in this slot. That rest
  // replaces the column's value, with the emphasis and style it had. The slot is cleared at once,
  // so the run after this one reads the table again.
  if (TKdbPrintJob* slot = FOut.ContinuationSlot(FValueColumn); slot != nullptr && slot->InUse) {
    FOut.RestoreEmphasis(*slot);
    if (!slot->StyleName.empty()) FOut.SelectStyle(slot->StyleName, true);
    Value.Text = slot->Text;
    slot->Clear();
    return true;
  }
  const int16_t type = relation->GetColumnType(column);
  TKdbResult read = 0;
  switch (type) {
    case ctSmallInt:
    case ctByte:
    case ctFloat:
    case ctRecordId:
    case ctLink:
    case ctWideString: {
      TKdbVariant v;
      read = accessor->GetFieldAsVariant(column, v);
      if (v.VType == KdbVtInteger) {
        Value.Type = kInteger;
        Value.Integer = v.VInteger;
      } else if (v.VType == KdbVtReal) {
        Value.Type = kReal;
        Value.Real = v.VReal;
      } else if (v.VType == KdbVtString) {
        Value.Text = v.Text;
      }
      // The low four bits of 96, 64 and 160 are all 0, so these whole-number columns print without
      // decimals unless the format asks for some. A float column brings its own number of
      // decimals.
      if (type == ctSmallInt) Value.Precision = 96;
      if (type == ctByte) Value.Precision = 64;
      if (type == ctRecordId || type == ctLink) Value.Precision = 160;
      if (type == ctFloat)
        if (const auto* number = dynamic_cast<const TKdbNumberColumnDef*>(&relation->GetColumnDef(column)))
          Value.Precision = number->Decimals();
      break;
    }
    case ctMemo:
      Value.Type = kMemo;
      read = accessor->GetMemo(column, Value.Bytes);
      // The bytes are kept beside the wide text: PrintMemo tests them for RTF and feeds them to
      // the reader, while plain and collected memos use the wide text.
      Value.Text = AnsiToWide(Value.Bytes);
      break;
    case ctBlob:
      Value.Type = kPicture;
      read = accessor->GetBlob(column, Value.Bytes);
      break;
    default:
      read = accessor->GetFieldAsWideString(column, Value.Text);
  }
  if (read < 0) return Fail(-read);
  return true;
}

bool TKdbPrintFormat::TItemRun::ReadColumnList(TValue& Value) {
  std::vector<TKdbCodeColumnRef> refs;
  // The references are read with a copy of the position. FPos must still stand at the start of the
  // list when the solver evaluates it below; this pass only checks that each table and column
  // exists.
  int32_t pos = FPos;
  if (!Checked(ReadCodeColumnRefs(FCode, pos, refs))) return false;
  TKdbLocalSession* session = FSolver.LocalSession();
  for (const TKdbCodeColumnRef& ref : refs) {
    TKdbAccessor* accessor = session ? session->GetAccessor(ref.Table) : nullptr;
    TKdbRelation* relation = accessor ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) return Fail(KdbErrorInvalidTable, TKdbCoreSolver::NumberDetail(ref.Table));
    if (ref.Column < 1 || ref.Column > relation->GetColumnCount())
      return Fail(KdbErrorInvalidTable, TKdbCoreSolver::NumberDetail(ref.Column));
  }
  // The solver's field reader follows the list from its first column.
  ++FValueColumn;
  TKdbVariant result;
  uint16_t level = 0;
  const uint16_t error = FSolver.EvaluateIn(0, FCode, FPos, KdbModeExecute, FContext, result, level);
  if (error != 0 && error != KdbEvaluateVolatile) {
    FReported = true;
    return Fail(error, FSolver.ErrorText);
  }
  Value.FromTable = true;
  return TakeResult(result, Value, true);
}

// The text is stored as a single byte followed by a short string. Both are joined, so the byte N
// and the string "ame" print as "Name". It counts as a value column but is not marked as table
// text.
bool TKdbPrintFormat::TItemRun::ReadHostText(TValue& Value) {
  ++FPos;
  uint8_t first = 0;
  std::string rest;
  if (!Checked(ReadCodeByte(FCode, FPos, first))) return false;
  if (!Checked(ReadCodeShortString(FCode, FPos, rest))) return false;
  ++FValueColumn;
  Value.Text = AnsiToWide(std::string(1, char(first)) + rest);
  return true;
}

// ---------------------------------------------------------------------------
// Printing by type

void TKdbPrintFormat::TItemRun::PrintValue(TValue& Value, const TFormat& Format) {
  // A block is a text or memo that lets the next value start beside it. After it, y and the line
  // counter go back to where it began, and FBlockFoot keeps the lowest end. If a block started at
  // y 100 and ended at 160, and the next one makes no break, the foot stays 160 and the next line
  // break starts from there.
  const bool block = Format.Fourth >= 0 && Format.Align == ocPrintWidth &&
                     (Value.Type == kText || Value.Type == kMemo) && !FCollect;
  TKdbPageGeometry& page = FOut.Geometry();
  const int16_t savedY = page.Y;
  const int32_t savedLines = FOut.Run().LineCounter;
  FPageTop = -1;
  switch (Value.Type) {
    case kInteger:
    case kReal:
      PrintText(FormatNumber(Value, Format), false, Format, true);
      break;
    case kMemo:
      if (FCollect) {
        Append(Value.Text, true);
      } else {
        PrintMemo(Value, Format);
      }
      break;
    case kPicture:
      // A collected line consists of text and marks, so pictures have no place in it and are left
      // out.
      if (!FCollect) PrintPicture(Value, Format);
      break;
    default:
      if (Value.FilePicture && Format.Width >= 0 && !FCollect) {
        PrintPictureFile(Value, Format);
        break;
      }
      PrintText(Value.Text, Value.FromTable, Format, false);
  }
  if (!block) return;
  if (FPageTop >= 0) {
    // The block went on on a new page: the next one starts beside its
    // rest there.
    FBlockFoot = page.Y;
    page.Y = int16_t(FPageTop);
    return;
  }
  FBlockFoot = std::max<int32_t>(FBlockFoot, page.Y);
  page.Y = savedY;
  FOut.Run().LineCounter = savedLines;
}

// The column's own precision applies unless the format gives both a width and decimals. A column
// with 2 decimals prints 2 without Second and 3 with a width and a Second of 3; an expression
// without Second prints none. A requested number is limited to 11.
std::u16string TKdbPrintFormat::TItemRun::FormatNumber(const TValue& Value, const TFormat& Format) const {
  int32_t decimals = 0;
  if (Value.Precision >= 0 && (Format.Width < 0 || Format.Second < 0))
    decimals = Value.Precision & 15;
  else if (Format.Second >= 0)
    decimals = std::min(Format.Second, 11);
  const char16_t separator = FOut.Run().Thousands[Format.Thousands ? 1 : 0];
  std::string text;
  if (Value.Type == kInteger)
    FormatIntegerNumber(0, decimals, char(separator), text, ',', ' ', Value.Integer);
  else
    FormatFloatNumber(0, decimals, char(separator), text, ',', ' ', Value.Real);
  return AnsiToWide(text);
}

// An alignment code other than centre, left or right leaves the choice to the value: numbers go
// right, the rest left.
uint8_t TKdbPrintFormat::TItemRun::Alignment(const TFormat& Format, bool Number) {
  switch (Format.Align) {
    case ocCenterForm: return kAlignCentre;
    case ocLeftForm: return kAlignLeft;
    case ocRightForm: return kAlignRight;
    default: return Number ? kAlignRight : kAlignLeft;
  }
}

// Converts the width to device units and returns at least 0, so later divisions and comparisons
// see no negative width.
int32_t TKdbPrintFormat::TItemRun::CellWidth(const TFormat& Format) const {
  if (Format.Width == -2) return std::max<int32_t>(FOut.AvailableWidth(), 0);
  return std::max<int32_t>(FOut.ToDeviceX(Format.Width), 0);
}

void TKdbPrintFormat::TItemRun::PrintText(const std::u16string& Text, bool FromTable, const TFormat& Format,
                                          bool Number) {
  std::u16string text = Text;
  // Suppression comes before the test for visible text. A repeated value has turned into spaces by
  // then and does not make the line count as filled.
  if (Format.Suppress) SuppressText(text);
  if (Format.Align == 0 || FCollect) {
    Append(text, FromTable);
    return;
  }
  FOut.Run().LineUsed = true;
  if (HasNonBlank(text)) FLineBlank = false;
  // Second means lines only for text; for a number it was already used up as decimals, so numbers
  // stay on one line.
  if (!Number && Format.Align == ocPrintWidth && Format.Second > 0) {
    PrintTextCell(text, FromTable, Format);
    return;
  }
  FOut.BeginLine();
  PlaceCell(text, CellWidth(Format), Alignment(Format, Number), Format.Fill, FromTable);
}

// Prints one line of a cell and then moves x by exactly the cell's width, whatever the text's
// length, so the following cells line up. Text that is too wide loses characters from its end. At
// output depth 0 nothing is printed, yet x moves the same way.
void TKdbPrintFormat::TItemRun::PlaceCell(std::u16string Text, int32_t Width, uint8_t Align, char16_t Fill,
                                          bool FromTable) {
  TKdbPageGeometry& page = FOut.Geometry();
  const int32_t start = page.X;
  const bool printing = FOut.OutputDepth() > 0;
  if (IKdbPrintFile* file = FOut.File()) {
    if (printing) file->WriteCell(Text, Width / std::max<int32_t>(FOut.CharWidth(), 1), Align, Fill, FromTable);
    page.X = int16_t(std::min<int32_t>(start + Width, 32767));
    return;
  }
  while (!Text.empty() && FOut.TextWidth(Text) > Width) Text.pop_back();
  const int32_t textWidth = FOut.TextWidth(Text);
  if (Fill == u'.' || Fill == u'_') {
    const int32_t fillWidth = std::max<int32_t>(FOut.TextWidth(std::u16string(1, Fill)), 1);
    // With a width of 100, a text of 37 and a fill character of 7, 63 / 7 gives 9 characters.
    // Right alignment puts all 9 before the text, centring 5 before and 4 after, left alignment
    // all 9 after. A remainder smaller than one character stays empty.
    const int32_t count = std::max<int32_t>(Width - textWidth, 0) / fillWidth;
    const int32_t before = Align == kAlignRight ? count : Align == kAlignCentre ? (count + 1) / 2 : 0;
    const std::u16string padded =
        std::u16string(size_t(before), Fill) + Text + std::u16string(size_t(count - before), Fill);
    if (printing) FOut.OutputPiece(padded, FromTable);
  } else {
    const int32_t room = std::max<int32_t>(Width - textWidth, 0);
    page.X = int16_t(start + (Align == kAlignRight ? room : Align == kAlignCentre ? room / 2 : 0));
    if (printing) FOut.OutputPiece(Text, FromTable);
  }
  page.X = int16_t(std::min<int32_t>(start + Width, 32767));
}

// A text cell over at most Second lines of the cell's width.
void TKdbPrintFormat::TItemRun::PrintTextCell(const std::u16string& Text, bool FromTable, const TFormat& Format) {
  TKdbPageGeometry& page = FOut.Geometry();
  FOut.BeginLine();
  const int32_t width = CellWidth(Format);
  const int32_t start = page.X;
  const uint8_t align = Alignment(Format, false);
  std::u16string rest = Text;
  int32_t lines = 0;
  bool wrapped = false;
  while (Ok()) {
    const TKdbWrapCut cut = FOut.FindWrapCut(rest, width, false);
    // At least one character is taken per line, even when not one fits the width; otherwise the
    // loop would not advance. The characters the cut tells to skip are dropped between two lines.
    size_t length = cut.Fits ? rest.size() : std::max<size_t>(cut.Length, 1);
    length = std::min(length, rest.size());
    PlaceCell(rest.substr(0, length), width, align, Format.Fill, FromTable);
    rest.erase(0, std::min(rest.size(), length + (cut.Fits ? 0 : cut.Skip)));
    ++lines;
    if (rest.empty() || lines >= Format.Second) break;
    // When the page has no room for more lines, the rest is parked with its emphasis and style
    // under this value's column number, where ReadField picks it up on the next run. Cells without
    // a Fourth number, or without a slot, simply break on to the new page.
    if (Format.Fourth >= 0 && FOut.PageBreakNeeded(2)) {
      if (TKdbPrintJob* slot = FOut.ContinuationSlot(FValueColumn)) {
        slot->InUse = true;
        slot->Italic = FOut.Italic();
        slot->Bold = FOut.Bold();
        slot->Underline = FOut.Underline();
        slot->StyleName = FOut.CurrentStyle();
        slot->Text = rest;
        break;
      }
    }
    Break(false);
    if (!Ok()) return;
    page.X = int16_t(Format.Third > 0 ? FOut.ToDeviceX(Format.Third - 1) : start);
    wrapped = true;
  }
  if (!Ok()) return;
  // A text that ended early still takes its full height: with Second at 4 and one line used, three
  // breaks follow. If the next code is ocOr they are deferred instead, so the remaining lines move
  // up and the space appears at the end of the item.
  if (lines < Format.Second && rest.empty()) {
    if (Peek() == ocOr) {
      FDeferred += Format.Second - lines;
    } else {
      for (int32_t i = lines; i < Format.Second && Ok(); ++i) Break(false);
    }
  }
  page.X = int16_t(std::min<int32_t>((wrapped ? page.LeftMargin : start) + width, 32767));
}

// ---------------------------------------------------------------------------
// Memo texts

bool TKdbPrintFormat::TItemRun::MemoNewLine(TMemoBlock& Block) {
  // Starts the next memo line, or stops the block when its line limit is reached or the break
  // failed. The callers test the result or Stopped, so the remaining text is dropped. The indent
  // is set after the break and so affects the second and later lines.
  if (Block.Stopped) return false;
  if (Block.MaxLines >= 0 && Block.Lines >= Block.MaxLines) {
    Block.Stopped = true;
    return false;
  }
  Break(false);
  if (!Ok()) {
    Block.Stopped = true;
    return false;
  }
  ++Block.Lines;
  if (Block.Indent > 0) FOut.Geometry().LeftMargin = Block.Indent;
  return true;
}

void TKdbPrintFormat::TItemRun::MemoRun(TMemoBlock& Block, std::u16string_view Run, bool FromTable) {
  TKdbPageGeometry& page = FOut.Geometry();
  std::u16string rest(Run);
  while (!rest.empty() && !Block.Stopped) {
    FOut.BeginLine();
    // Whether something already stands on this line decides what happens when nothing fits: behind
    // other text the run moves to a new line and is tried again, while at the start of a line at
    // least one character is printed so that the loop ends.
    const bool atStart = page.X <= page.LeftMargin;
    const TKdbWrapCut cut = FOut.FindWrapCut(rest, Block.End - page.X, !atStart);
    if (cut.Fits) {
      if (FOut.OutputDepth() > 0) FOut.OutputPiece(rest, FromTable);
      return;
    }
    if (cut.MoveWhole || (cut.Length == 0 && !atStart)) {
      if (!MemoNewLine(Block)) return;
      continue;
    }
    const size_t length = std::min(std::max<size_t>(cut.Length, 1), rest.size());
    if (FOut.OutputDepth() > 0) FOut.OutputPiece(std::u16string_view(rest).substr(0, length), FromTable);
    rest.erase(0, std::min(rest.size(), length + cut.Skip));
    if (!rest.empty() && !MemoNewLine(Block)) return;
  }
}

// A memo block begins at the current x, which is its left margin; every
// line ends at the start x plus the limit.
void TKdbPrintFormat::TItemRun::PrintMemo(const TValue& Value, const TFormat& Format) {
  TKdbPageGeometry& page = FOut.Geometry();
  FOut.BeginLine();
  const int16_t start = page.X;
  const int16_t savedMargin = page.LeftMargin;
  page.LeftMargin = start;
  TMemoBlock block;
  // Without a width, or with the special -2, the memo runs to the right margin of the page.
  const int32_t limit = Format.Width >= 0 ? CellWidth(Format) : page.PageWidth - page.RightMargin - start;
  block.End = start + limit;
  block.MaxLines = Format.Second > 0 ? Format.Second : -1;
  if (Format.Third > 0) block.Indent = FOut.ToDeviceX(Format.Third);
  if (IsRtf(Value.Bytes)) {
    TcvRTFFormatter& reader = FOut.RtfReader();
    reader.SetText(Value.Bytes);
    reader.Reset();
    // Only tokens outside nested groups are printed. A group opened after the reset hides its
    // content until it closes, and a surplus closing token does not take the depth below 0.
    int32_t depth = 0;
    while (!block.Stopped && Ok()) {
      reader.NextToken();
      const TRtfTokenKind kind = reader.Kind();
      if (kind == RtfTokenEnd) break;
      if (kind == RtfTokenGroupOpen) {
        ++depth;
        continue;
      }
      if (kind == RtfTokenGroupClose) {
        if (depth > 0) --depth;
        continue;
      }
      if (depth > 0) continue;
      switch (kind) {
        case RtfTokenParagraph: MemoNewLine(block); break;
        case RtfTokenText: MemoRun(block, AnsiToWide(reader.Token()), Value.FromTable); break;
        case RtfTokenItalicOn: FOut.SetItalic(true); break;
        case RtfTokenItalicOff: FOut.SetItalic(false); break;
        case RtfTokenBoldOn: FOut.SetBold(true); break;
        case RtfTokenBoldOff: FOut.SetBold(false); break;
        default: break;
      }
    }
  } else {
    const std::u16string& text = Value.Text;
    size_t i = 0;
    while (i <= text.size() && !block.Stopped && Ok()) {
      size_t end = i;
      while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
      MemoRun(block, std::u16string_view(text).substr(i, end - i), Value.FromTable);
      if (end >= text.size()) break;
      // CR LF and LF CR count once.
      size_t next = end + 1;
      // For "a", CR, LF, CR, LF, "b" the first pair is one break, the second pair another with an
      // empty run between them, so "b" lands on the third line. Two equal characters in a row,
      // such as LF LF, are not merged and give two breaks.
      if (next < text.size() && (text[next] == u'\r' || text[next] == u'\n') && text[next] != text[end]) ++next;
      MemoNewLine(block);
      i = next;
    }
  }
  page.LeftMargin = savedMargin;
}

// ---------------------------------------------------------------------------
// Pictures

void TKdbPrintFormat::TItemRun::DrawPicture(const std::string& Data, int32_t Kind, const TFormat& Format) {
  TKdbPageGeometry& page = FOut.Geometry();
  FOut.BeginLine();
  const int32_t width = CellWidth(Format);
  // Without a height the picture is as high as it is wide.
  const int32_t height = Format.Second >= 0 ? FOut.ToDeviceY(Format.Second) : width;
  // Only the drawing depends on the data and the output; the position moves in either case. A
  // picture that could not be read therefore leaves its space empty and does not shift what
  // follows.
  if (!Data.empty() && !FOut.FileOutput() && FOut.OutputDepth() > 0)
    PrintSlots()->DrawPicture(reinterpret_cast<const uint8_t*>(Data.data()), int32_t(Data.size()), Kind,
                              page.X + page.ColumnOffset, page.Y, width, height);
  // Without a third number the output goes on below the picture at the same x. With one, it goes
  // on to the right of the picture, lowered by that number.
  if (Format.Third < 0) {
    page.Y = int16_t(std::min<int32_t>(page.Y + height, 32767));
  } else {
    page.X = int16_t(std::min<int32_t>(page.X + width, 32767));
    page.Y = int16_t(std::min<int32_t>(page.Y + FOut.ToDeviceY(Format.Third), 32767));
  }
}

void TKdbPrintFormat::TItemRun::PrintPictureFile(const TValue& Value, const TFormat& Format) {
  std::string data;
  // The file is not read when slots are pending or the output goes to a file. DrawPicture is still
  // called with empty data, to take up the space.
  if (!FOut.HasPendingSlots() && !FOut.FileOutput() && !SysReadRegularFile(WideToAnsi(Value.Text), data))
    data.clear();
  DrawPicture(data, 0, Format);
}

// A blob begins with its picture format code: an even code holds the
// picture after it, an odd one names a file from byte 4 on, resolved
// against the table's folder.  Only regular files are read: a name from
// table data may name a pipe or a device.  A damaged picture is skipped.
void TKdbPrintFormat::TItemRun::PrintPicture(const TValue& Value, const TFormat& Format) {
  if (Format.Width < 0 || FOut.HasPendingSlots()) return;
  const std::string& bytes = Value.Bytes;
  if (bytes.size() < 2) return;
  // The code is stored low byte first. Code 3 is odd and names a file; code 4 is even and carries
  // the picture from byte 2 on. Both give kind 2 below, as (3 + 1) / 2 and (4 + 1) / 2 with the
  // remainder dropped.
  const int32_t code = uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8);
  std::string data;
  if (code % 2 == 1) {
    if (bytes.size() <= 4) return;
    std::string name = bytes.substr(4);
    // The name ends at the first zero byte, or at the end of the blob if there is none.
    name = name.substr(0, name.find('\0'));
    if (name.empty()) return;
    std::string folder, base, ext;
    TKdbAccessor* accessor = FContext ? FContext->GetAccessor(Value.Table) : FSolver.GetAccessor(Value.Table);
    TKdbLocalSession* session = FSolver.LocalSession();
    if (TKdbRelation* relation = accessor ? accessor->GetRelation() : nullptr)
      SplitShortFileName(ExpandRelativePath(session ? session->Location() : "", relation->GetFileName()), folder,
                         base, ext);
    if (!SysReadRegularFile(ExpandRelativePath(folder, name), data)) return;
  } else {
    data = bytes.substr(2);
  }
  DrawPicture(data, (code + 1) / 2, Format);
}

// ---------------------------------------------------------------------------
// Lists of linked records

void TKdbPrintFormat::TItemRun::PrintList() {
  // The list code itself is already consumed, so its own position is one back.
  const int32_t itemStart = FPos - 1;
  TKdbCodeTableSet tables{};
  std::string format;
  if (!Checked(ReadCodeTableSet(FCode, FPos, tables))) return;
  if (!Checked(ReadCodeShortString(FCode, FPos, format))) return;
  bool sorted = false;
  if (Peek() == ocSumMarker) {
    ++FPos;
    sorted = true;
    int32_t error = 0;
    // The number behind the sort marker does not affect the order; it is read to move past it and
    // to catch a faulty operand.
    FSolver.ReadIntegerOperand(FCode, FPos, error);
    if (error != 0) {
      Fail(error);
      return;
    }
  }
  std::u16string filter;
  // A filter may stand in front of the record format. After its code byte come a table set and the
  // condition text; these bytes are then removed, so that the remaining format starts with the
  // code for one record.
  if (!format.empty() && uint8_t(format[0]) == kListFilter) {
    int32_t p = 2;
    TKdbCodeTableSet filterTables{};
    std::string filterText;
    if (!Checked(ReadCodeTableSet(format, p, filterTables))) return;
    if (!Checked(ReadCodeShortString(format, p, filterText))) return;
    filter = AnsiToWide(filterText);
    format.erase(0, size_t(p - 1));
  }
  const bool separate = !format.empty() && format[0] == '/';
  const bool comma = !format.empty() && format[0] == ',';
  if (separate || comma) format.erase(0, 1);
  // Sorted lists need all their lines before the first can be printed. Comma lists use the sorter
  // merely as a store, because the separator must be left out after the last record.
  const bool collect = sorted || comma;
  TKdbByteSet set{};
  std::copy(tables.begin(), tables.end(), set.begin());

  TKdbLocalSession* session = FSolver.LocalSession();
  TKdbDbContext* context = FContext ? FContext : (session ? &session->Context() : nullptr);
  if (session == nullptr || context == nullptr) {
    Fail(KdbErrorInvalidTable);
    return;
  }
  IKdbSqlServices* sql = SqlServices();
  if (sql == nullptr) {
    Fail(KdbErrorNotSupported);
    return;
  }

  TKdbPrintOut::TRunState& run = FOut.Run();
  TKdbPageGeometry& page = FOut.Geometry();
  // The list's head, for a page break while it runs, and its margin.
  const std::string savedNested = run.NestedFormat;
  const int16_t savedListMargin = run.ListMargin;
  const int16_t savedMargin = page.LeftMargin;
  // Adds the code of this print line up to, but without, the list. With the line starting at 5 and
  // the list at 9, these are bytes 5 to 8. Nested lists append to what the outer ones stored, so
  // the complete head can be printed again.
  run.NestedFormat += FCode.substr(size_t(FLineStart - 1), size_t(std::max(itemStart - FLineStart, 0)));
  run.ListMargin = page.LeftMargin;
  FOut.BeginLine();
  // The current x becomes the left margin, so further records start below the first one and not at
  // the edge of the item.
  page.LeftMargin = page.X;
  const std::u16string savedPrevious = run.PreviousText;
  // Suppression starts afresh for the list: its first record must not be blanked because it equals
  // text printed before. The outer text is put back by hand on each return below, as TRestore does
  // not cover it.
  run.PreviousText.clear();
  TKdbSorter& sorter = FSolver.Services().Sorter();
  // From here on the sorter is open, and the early returns below have to call EndSort themselves.
  if (collect) sorter.BeginSort();
  TKdbDbContext* savedListContext = FOwner.FListContext;
  FOwner.FListContext = context;
  struct TRestore {
    TItemRun& Item;
    TKdbPrintOut::TRunState& Run;
    TKdbPageGeometry& Page;
    std::string Nested;
    int16_t ListMargin;
    int16_t Margin;
    TKdbDbContext* ListContext;
    ~TRestore() {
      Run.NestedFormat = Nested;
      Run.ListMargin = ListMargin;
      Page.LeftMargin = Margin;
      Item.FOwner.FListContext = ListContext;
    }
  } restore{*this, run, page, savedNested, savedListMargin, savedMargin, savedListContext};

  FSolver.ResetAggregates(0, set, false);
  TKdbAdlModel& model = session->LinkModel();
  model.SetPrimaryTable(context->CurrentTable());
  TKdbByteSet locked{};
  CollectMasterTables(*session, model, set, locked);
  TKdbAccessor* current = context->GetCurrentAccessor();
  {
    if (const TKdbResult lock = session->ReadLockRelationSet(locked); lock < 0) {
      if (collect) sorter.EndSort();
      run.PreviousText = savedPrevious;
      Fail(-lock);
      return;
    }
    // Created only after the lock succeeded, so a failed lock is not released. The objects
    // declared after it are destroyed first: the context is popped and the plan freed while the
    // tables are still locked.
    struct TLocks {
      TKdbLocalSession& Session;
      const TKdbByteSet& Set;
      ~TLocks() { Session.ReadUnlockRelationSet(Set); }
    } locks{*session, locked};
    std::unique_ptr<IKdbQueryExecutionPlan> plan = sql->CreateQueryExecutionPlan(session);
    if (!plan) {
      if (collect) sorter.EndSort();
      run.PreviousText = savedPrevious;
      Fail(KdbErrorNotSupported);
      return;
    }
    TKdbStack& stack = FSolver.Services().Stack();
    PushDbContext(*context, stack);
    struct TSavedContext {
      TKdbDbContext& Context;
      TKdbStack& Stack;
      ~TSavedContext() { PopDbContext(Context, Stack); }
    } saved{*context, stack};
    const TKdbCode listCode(format);
    try {
      plan->Build(&model, context, set, filter);
      // Binds the plan to the record the current table stands on, so the list follows the links of
      // that record.
      if (current != nullptr) plan->SetFixedRecord(context->CurrentTable(), current->RecNo());
      plan->Rewind();
      const bool wasRunning = run.ListRunning;
      bool first = true;
      while (plan->Next()) {
        run.ListRunning = true;
        // Each record announces its tables to the run that prints it, which updates the aggregates
        // before the line is built. The former values are put back afterwards, because the
        // surrounding list may have its own selection pending.
        const bool savedSelectionSet = run.SelectionSet;
        const TKdbByteSet savedSelection = run.Selection;
        run.Selection = set;
        run.SelectionSet = true;
        // The break comes before each record except the first, so none is left over after the
        // last. Collected lists get their breaks in PrintCollected.
        if (separate && !collect && !first) Break(false);
        first = false;
        // An error of one record's line is dropped: the list goes on.
        if (Ok()) FOwner.PrintFormatted(listCode, context, collect);
        run.Selection = savedSelection;
        run.SelectionSet = savedSelectionSet;
        if (!Ok()) break;
      }
      run.ListRunning = wasRunning;
    } catch (const EKdbEngine& E) {
      // An exception without a positive code would otherwise look like success, so a general error
      // number replaces it.
      Fail(E.ErrorCode > 0 ? E.ErrorCode : KdbErrorException, E.Description);
    } catch (const ESqlParser& E) {
      Fail(E.ErrorCode > 0 ? E.ErrorCode : KdbErrorException, E.Message());
    }
  }
  if (const TKdbResult updated = FSolver.UpdateAggregates(set); updated < 0) Fail(-updated);
  run.PreviousText = savedPrevious;
  if (collect) {
    if (Ok()) {
      if (sorted) sorter.Sort(CollectedBefore, nullptr);
      sorter.Rewind();
      PrintCollected(separate, comma);
    }
    sorter.EndSort();
  }
}

void TKdbPrintFormat::TItemRun::PrintCollected(bool Separate, bool Comma) {
  // Reads all records into memory before printing the first, so the sorter is not in use while the
  // output runs and the last record is known in advance. If the surrounding item collects too,
  // EmitMarked adds the text to that item's line instead of printing it.
  TKdbSorter& sorter = FSolver.Services().Sorter();
  std::vector<std::u16string> packed;
  while (!sorter.AtEnd()) {
    std::u16string record;
    sorter.ReadNextWideStr(record);
    packed.push_back(std::move(record));
  }
  for (size_t i = 0; i < packed.size() && Ok(); ++i) {
    std::u16string text, marks;
    UnpackCollected(packed[i], text, marks);
    EmitMarked(text, marks);
    if (HasNonBlank(text)) FLineBlank = false;
    const bool last = i + 1 == packed.size();
    // The separator has two characters and so needs two marks; "0" shows that they do not come
    // from a table.
    if (Comma && !last && Ok()) EmitMarked(u", ", u"00");
    if (Separate && !last && Ok()) Break(false);
  }
}

// ---------------------------------------------------------------------------
// The line buffer

void TKdbPrintFormat::TItemRun::Append(std::u16string_view Text, bool FromTable) {
  if (Text.empty()) return;
  // Text and marks grow by the same length here, which keeps the packed form divisible into
  // halves.
  FOut.LineBuffer().Text.append(Text);
  FMarks.append(Text.size(), FromTable ? u'1' : u'0');
  FOut.Run().LineUsed = true;
  if (HasNonBlank(Text)) FLineBlank = false;
}

// Compares the buffered line with the last remembered text. If equal, it becomes spaces of the
// same length, so what follows keeps its place, and the line counts as blank again for the
// conditional breaks. Otherwise it becomes the text to compare with next.
void TKdbPrintFormat::TItemRun::SuppressLine() {
  std::u16string& line = FOut.LineBuffer().Text;
  TKdbPrintOut::TRunState& run = FOut.Run();
  if (line == run.PreviousText) {
    line.assign(line.size(), u' ');
    FMarks.assign(line.size(), u'0');
    FLineBlank = true;
  } else {
    run.PreviousText = line;
  }
}

// Does the same for a single value and shares the remembered text with SuppressLine, so the two
// influence each other when one item uses both.
void TKdbPrintFormat::TItemRun::SuppressText(std::u16string& Text) {
  TKdbPrintOut::TRunState& run = FOut.Run();
  if (Text == run.PreviousText)
    Text.assign(Text.size(), u' ');
  else
    run.PreviousText = Text;
}

void TKdbPrintFormat::TItemRun::OutputBuffer() {
  // While collecting, the text has to stay in the buffer until Finish packs it.
  if (FCollect) return;
  std::u16string& line = FOut.LineBuffer().Text;
  if (line.empty()) return;
  // Works on copies because the views passed on must stay valid: a list head printed meanwhile
  // runs through the same line buffer and clears it.
  const std::u16string text = line;
  const std::u16string marks = FMarks;
  line.clear();
  FMarks.clear();
  EmitMarked(text, marks);
}

// Runs of table text and of other text, each printed with wrapping, or
// collected while the item collects.
void TKdbPrintFormat::TItemRun::EmitMarked(std::u16string_view Text, std::u16string_view Marks) {
  size_t start = 0;
  while (start < Text.size() && Ok()) {
    size_t end = start;
    // Cuts the text where the mark changes: "ab12" with marks "0011" gives "ab" as plain and "12"
    // as table text. Characters without a mark count as plain.
    const char16_t mark = start < Marks.size() ? Marks[start] : u'0';
    while (end < Text.size() && (end < Marks.size() ? Marks[end] : u'0') == mark) ++end;
    const std::u16string_view run = Text.substr(start, end - start);
    if (FCollect) {
      Append(run, mark == u'1');
    } else if (const int32_t printed = FOut.PrintWrapped(run, mark == u'1', FItemMargin); printed != 0) {
      Fail(printed);
    }
    start = end;
  }
}

void TKdbPrintFormat::TItemRun::ApplyBlockFoot() {
  // Moves y down to the lowest end of the side-by-side blocks, so the next line does not start
  // inside a longer one. The foot is then used up.
  if (FBlockFoot < 0) return;
  TKdbPageGeometry& page = FOut.Geometry();
  page.Y = int16_t(std::max<int32_t>(page.Y, FBlockFoot));
  FBlockFoot = -1;
}

void TKdbPrintFormat::TItemRun::Break(bool Final) {
  // A collected record is a single line, so break codes within it have no effect on the page.
  if (FCollect) return;
  ApplyBlockFoot();
  const int16_t before = FOut.Geometry().Y;
  if (const int32_t broke = FOut.LineBreak(Final, FItemMargin); broke != 0) Fail(broke);
  // y normally grows, so a smaller value after the break means a new page has begun. PrintValue
  // uses this to place the next block beside the rest of the current one.
  if (FOut.Geometry().Y < before) FPageTop = FOut.Geometry().Y;
  FLineBlank = true;
}

void TKdbPrintFormat::TItemRun::NewPrintLine() {
  FValueColumn = 0;
  FLineStart = FPos;
}

void TKdbPrintFormat::TItemRun::Finish() {
  if (FDropped) return;
  if (FCollect) {
    TKdbPrintJob& line = FOut.LineBuffer();
    // An empty line is stored as well and later takes its place between the separators. A record
    // whose condition failed does not get this far and leaves no entry.
    FSolver.Services().Sorter().AddWideStr(PackCollected(line.Text, FMarks));
    line.Text.clear();
    FMarks.clear();
    return;
  }
  OutputBuffer();
  ApplyBlockFoot();
  // Makes the breaks that blank lines and short cells left over; the last of them is the final
  // one.
  for (int32_t i = 0; i < FDeferred && Ok(); ++i) Break(i + 1 == FDeferred);
}

// ---------------------------------------------------------------------------

TKdbPrintFormat::TKdbPrintFormat(TKdbPrintOut& Out, TKdbCoreSolver& Solver) : FOut(Out), FSolver(Solver) {
  // The print-out calls this to print the stored list head again. It uses the context of the list
  // now running, which PrintList sets and restores. The callback holds this object's address, so
  // the object must stay where it is, and the destructor removes the callback.
  FOut.SetListHeadPrinter([this](const std::string& Format) {
    return PrintFormatted(TKdbCode(Format), FListContext, false);
  });
}

TKdbPrintFormat::~TKdbPrintFormat() { FOut.SetListHeadPrinter(nullptr); }

int32_t TKdbPrintFormat::PrintFormatted(const TKdbCode& Code, TKdbDbContext* Context, bool Collect) {
  // The limit is tested before counting, so 32 calls may be active at once and the next one
  // returns an error without printing. This ends code that would otherwise nest without bound.
  if (FDepth >= kMaxDepth) return KdbErrorExpressionTooLong;
  ++FDepth;
  // Lowers the depth on every way out, exceptions included. A wrong count would make Run skip the
  // page check, which it does only at depth 1.
  struct TLeave {
    int32_t& Depth;
    ~TLeave() { --Depth; }
  } leave{FDepth};
  TItemRun item(*this, Code, Context, Collect);
  return item.Run();
}
