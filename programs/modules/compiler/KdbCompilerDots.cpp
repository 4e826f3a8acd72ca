// Dot commands, tag conversion, table links and the run state.
//
// A dot line is "." and commands separated by ","; a command is a word of
// letters whose first two letters name it, then an optional number.  While
// a module compiles, a dot line applies what shapes the stored module (page
// layout and report settings) and what steers the compile (line mode, tag
// conversion, strict typing ...); when the line runs, every command acts.
#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/CharRules.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// The commands in list order; a command's index is its position div 3.
constexpr std::string_view DotCodes =
    "PA|EC|MT|PO|PL|PW|PN|FF|CP|NL|ST|GP|HE|AK|NB|DE|RW|GC|HL|AB|PS|DF|MR|MB|MM|HF|FL|EV|DY|DX|VL|HT|DB|SV|";

// The order must match DotCodes exactly, because FindDotCommand casts the index found there to
// this type. MT stands at position 6, and 6 / 3 = 2 is dcMT. A new command goes into both lists at
// the same place, with dcUnknown staying last.
enum TDotCommand : int32_t {
  dcPA, dcEC, dcMT, dcPO, dcPL, dcPW, dcPN, dcFF, dcCP, dcNL, dcST, dcGP, dcHE, dcAK, dcNB, dcDE, dcRW,
  dcGC, dcHL, dcAB, dcPS, dcDF, dcMR, dcMB, dcMM, dcHF, dcFL, dcEV, dcDY, dcDX, dcVL, dcHT, dcDB, dcSV,
  dcUnknown
};

// The command named by the first two letters of an upper-cased word; a
// word of one letter names none.
TDotCommand FindDotCommand(std::string_view Word) {
  if (Word.size() < 2) return dcUnknown;
  // Steps of three keep the comparison on the start of a code, so letters on both sides of a "|"
  // cannot match. Further letters of the word are ignored: "MTX" is found as MT.
  for (size_t i = 0; i + 2 < DotCodes.size(); i += 3)
    if (DotCodes.substr(i, 2) == Word.substr(0, 2)) return TDotCommand(i / 3);
  return dcUnknown;
}

// Positions are 1-based. Outside the text the result is a zero character, which is neither blank,
// digit nor letter, so the reading loops stop at the end without a length check of their own.
char CharAt(const std::string& Text, int32_t Pos) {
  return Pos >= 1 && Pos <= int32_t(Text.size()) ? Text[size_t(Pos) - 1] : '\0';
}

void SkipBlanks(const std::string& Text, int32_t& Pos) {
  while (CharAt(Text, Pos) == ' ' || CharAt(Text, Pos) == '\t') ++Pos;
}

// Decimal digits; the value stops growing at 6500.
uint16_t ReadNumber(const std::string& Text, int32_t& Pos) {
  uint16_t value = 0;
  // The limit is tested before the multiplication, so the largest result is 6499 * 10 + 9 = 64999,
  // which fits 16 bits. Later digits are still consumed: "123456" gives 12345 and leaves Pos
  // behind the 6. Without digits the value is 0.
  for (char ch = CharAt(Text, Pos); ch >= '0' && ch <= '9'; ch = CharAt(Text, ++Pos))
    if (value < 6500) value = uint16_t(value * 10 + (ch - '0'));
  return value;
}

// Blanks, an optional ".", blanks.
void SkipDot(const std::string& Text, int32_t& Pos) {
  SkipBlanks(Text, Pos);
  if (CharAt(Text, Pos) == '.') ++Pos;
  SkipBlanks(Text, Pos);
}

// Letters (the German ones too), upper-cased.
std::string ReadCommandWord(const std::string& Text, int32_t& Pos) {
  std::string word;
  while (IsGermanLetter(UpCaseLatin1(CharAt(Text, Pos)))) word += UpCaseLatin1(CharAt(Text, Pos++));
  return word;
}

// Turns a stored setting into true or false, so that GetDotSetting answers 1 for whatever nonzero
// value is stored.
bool ReportFlag(const TKdbReportBlock& Block, TKdbReportField Field) { return ReadReportSetting(Block, Field) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Dot commands

int32_t TKdbCompiler::ApplyDotCommands(const TLineListNode* FirstLine, const TLineListNode* CurrentLine,
                                       bool CompileMode, int32_t& Position, const std::string& Text) {
  // Position moves along the text and tells the caller where reading ended. Commands take effect
  // one by one, so an error does not undo the earlier ones: in ".MT 5, XX, PO 3" the MT is
  // applied, XX is reported and PO is not reached.
  TKdbLocalSession* session = Session();
  const int32_t end = int32_t(Text.size()) + 1;
  SkipDot(Text, Position);
  // ST sets the cancel flag while running, so the commands behind it on the same line are no
  // longer carried out.
  while (Position < end && !(session && session->CancelFlag())) {
    const std::string word = ReadCommandWord(Text, Position);
    SkipBlanks(Text, Position);
    const uint16_t n = ReadNumber(Text, Position);
    const TDotCommand command = FindDotCommand(word);
    if (command == dcUnknown) {
      // The rest of the line is not applied.
      if (CurrentLine) {
        // With a current line the error belongs to the source being compiled, and FColumnOffset
        // turns the position in Text into a column of that line. Without one, the error is set on
        // the compiler and on the services with the text itself.
        ReportCompileError(FirstLine, CurrentLine, Position + FColumnOffset, word, KdbErrorCommandNotAllowed);
      } else {
        Fail(KdbErrorCommandNotAllowed, word);
        if (FServices) FServices->SetErrorAt(KdbErrorCommandNotAllowed, word, false, Text, Position);
      }
      return KdbErrorCommandNotAllowed;
    }
    ApplyDotCommand(command, n, CompileMode);
    SkipBlanks(Text, Position);
    // A command without a comma behind it is the last one. A comma at the very end is accepted,
    // since the loop then finds no text left.
    if (CharAt(Text, Position) != ',') break;
    ++Position;
    SkipBlanks(Text, Position);
  }
  return 0;
}

void TKdbCompiler::ApplyDotCommand(int32_t Command, int32_t N, bool CompileMode) {
  // A missing number was read as 0, so a switch without a number means off: "EC" and "EC0" are the
  // same.
  const bool flag = N != 0;
  const bool running = !CompileMode;
  TKdbPrintOut& out = *FPrintOut;
  TKdbReportBlock& block = out.ReportBlock();
  TKdbLocalSession* session = Session();
  TKdbCoreSolver* solver = Solver();
  switch (Command) {
    case dcPA:
      if (!running) break;
      // Both report settings are written before BreakPage, so the break already works with a page
      // that has not started and a full repeat counter.
      WriteReportSetting(block, TKdbReportField::PageStarted, 0);
      WriteReportSetting(block, TKdbReportField::RepeatCounter, ReadReportSetting(block, TKdbReportField::RepeatCount));
      out.BreakPage();
      break;
    case dcEC:
      if (solver) solver->SetReportErrors(flag);
      break;
    // The margins act in both modes and pass CompileMode on, unlike the page height and width,
    // which are left alone while compiling.
    case dcMT: out.SetMargin(TKdbPageField::TopMargin, N, CompileMode); break;
    case dcPO: out.SetMargin(TKdbPageField::LeftMargin, N, CompileMode); break;
    case dcMR: out.SetMargin(TKdbPageField::RightMargin, N, CompileMode); break;
    case dcMB: out.SetMargin(TKdbPageField::BottomMargin, N, CompileMode); break;
    case dcPL:
      if (running) out.SetPageHeight(N, false);
      break;
    case dcPW:
      if (running) out.SetPageWidth(N, false);
      break;
    case dcPN:
      // The page number is held twice, here and in the system variable that a program reads.
      // ResetRunState sets both to 0.
      FPageNumber = int16_t(N);
      if (TKdbVariables* vars = Variables()) vars->SetSystemVariable(KdbSysVarPage, N);
      break;
    case dcFF: WriteReportSetting(block, TKdbReportField::FormFeed, flag); break;
    case dcCP:
      // The page is broken only if output is open and PageBreakNeeded says so for N; otherwise the
      // command has no effect.
      if (running && out.OutputDepth() > 0 && out.PageBreakNeeded(N)) out.BreakPage();
      break;
    case dcNL:
      if (running) WriteReportSetting(block, TKdbReportField::LineOpen, 0);
      break;
    case dcST:
      if (running && session) {
        // The cancel flag also ends the loop in ApplyDotCommands. Both flags stay set until
        // ResetRunState clears them.
        session->SetAbortFlag(true);
        session->SetCancelFlag(true);
      }
      break;
    case dcGP: WriteReportSetting(block, TKdbReportField::GroupHeaderFirst, flag); break;
    case dcHE: WriteReportSetting(block, TKdbReportField::PageStartPending, flag); break;
    case dcAK:
      if (FServices) FServices->SetLooseColumnNames(flag);
      break;
    case dcNB:
      // The sense is turned round: NB1 takes the permission away and NB0 gives it back.
      // GetDotSetting turns it round again when it reads the setting.
      if (running && session) session->SetUserBreakPermitted(!flag);
      break;
    // The print-out's DE flag is on unless DE came with a number.
    case dcDE: WriteReportSetting(block, TKdbReportField::NoDE, flag); break;
    // Just the low byte is kept, so 256 becomes 0 and 300 becomes 44.
    case dcRW: WriteReportSetting(block, TKdbReportField::RepeatCount, N & 0xFF); break;
    case dcGC:
      if (running) WriteReportSetting(block, TKdbReportField::GroupControl, flag);
      break;
    case dcHL:
      // Without a number, or with 0, the rule is asked for with -1 in place of a length.
      if (running) out.DrawRule(flag ? N : -1);
      break;
    case dcAB:
      // AB steers the compile alone, and inversely: AB0 turns line mode on, AB1 turns it off. The
      // same line leaves FLineMode unchanged when it runs.
      if (CompileMode) FLineMode = !flag;
      break;
    case dcPS:
      if (running) WriteReportSetting(block, TKdbReportField::PageSums, flag);
      break;
    case dcMM: out.SetUnit(N, false); break;
    case dcHF:
      if (running) WriteReportSetting(block, TKdbReportField::HeaderEachPage, flag);
      break;
    case dcFL:
      if (running) WriteReportSetting(block, TKdbReportField::FooterAtPageEnd, flag);
      break;
    case dcEV:
      if (running) out.DrawColumnRules();
      break;
    case dcDY:
      if (running) out.SetRuleHalfLineHeight(int16_t(N));
      break;
    case dcDX:
      if (running) out.SetRuleCharWidth(int16_t(N));
      break;
    case dcVL:
      if (running) AddRuleColumn(N);
      break;
    case dcHT: FTagConversion = flag; break;
    case dcSV:
      // A procedure keeps the setting in force when it is declared, so the place of SV in the
      // source matters. ResetRunState turns strict typing off at the start of a run.
      if (solver) solver->SetStrictTyping(flag);
      break;
    default:  // DF and DB do nothing
      break;
  }
}

void TKdbCompiler::AddRuleColumn(int32_t N) {
  TKdbPrintOut& out = *FPrintOut;
  // A value below -32766 draws nothing but opens the ruled row.
  if (out.LastColumn() == 0) out.DrawRule(-32767);
  // A reference, so the X set below is what the print-out itself works with. X is lent for the
  // time of the two calls, and the saved X and Y are put back at the end so that the current print
  // position does not move.
  TKdbPageGeometry& geometry = out.Geometry();
  const int16_t x = geometry.X;
  const int16_t y = geometry.Y;
  // The new column starts where the last one ended. With a last column of 500 and a device width
  // of 200 for N, the position is added at 500 and the last column becomes 700.
  geometry.X = out.LastColumn();
  out.AddColumnPosition();
  // The sum is formed in 32 bits and limited before it is narrowed. A wide column would otherwise
  // wrap round to a negative position.
  out.SetLastColumn(int16_t(std::clamp<int32_t>(geometry.X + out.ToDeviceX(N), -32768, 32767)));
  geometry.X = x;
  geometry.Y = y;
}

// Reads one command name, with or without the dot, and ignores a number behind it. Switches give 0
// or 1, the others their value. An unknown name and a command without a case here, such as PA or
// VL, give 0 too, so 0 does not prove that a setting exists.
int32_t TKdbCompiler::GetDotSetting(const std::string& Text) {
  int32_t pos = 1;
  SkipDot(Text, pos);
  const TKdbReportBlock& block = FPrintOut->ReportBlock();
  const TKdbPageSettings& page = FPrintOut->PageSettings();
  TKdbLocalSession* session = Session();
  TKdbCoreSolver* solver = Solver();
  switch (FindDotCommand(ReadCommandWord(Text, pos))) {
    // Without a solver the setting counts as off; AK, NB and SV treat a missing object the same
    // way.
    case dcEC: return solver && solver->ReportErrors;
    case dcMT: return ReadPageSetting(page, TKdbPageField::TopMargin);
    case dcPO: return ReadPageSetting(page, TKdbPageField::LeftMargin);
    case dcPL: return ReadPageSetting(page, TKdbPageField::PageHeight);
    case dcPW: return ReadPageSetting(page, TKdbPageField::PageWidth);
    case dcMR: return ReadPageSetting(page, TKdbPageField::RightMargin);
    case dcMB: return ReadPageSetting(page, TKdbPageField::BottomMargin);
    case dcMM: return FPrintOut->Unit();
    case dcFF: return ReportFlag(block, TKdbReportField::FormFeed);
    case dcGP: return ReportFlag(block, TKdbReportField::GroupHeaderFirst);
    case dcHE: return ReportFlag(block, TKdbReportField::PageStartPending);
    case dcAK: return FServices && FServices->LooseColumnNames();
    case dcNB: return session && !session->UserBreakPermitted();
    case dcDE: return ReportFlag(block, TKdbReportField::NoDE);
    case dcRW: return ReadReportSetting(block, TKdbReportField::RepeatCount);
    case dcGC: return ReportFlag(block, TKdbReportField::GroupControl);
    case dcPS: return ReportFlag(block, TKdbReportField::PageSums);
    case dcHF: return ReportFlag(block, TKdbReportField::HeaderEachPage);
    case dcFL: return ReportFlag(block, TKdbReportField::FooterAtPageEnd);
    case dcSV: return solver && solver->IsStrictTyping();
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Tags

int32_t TKdbCompiler::ConvertTags(std::string& Line) {
  // A "<" that no ">" closes within this many characters stays as it is,
  // and so does one followed by a blank, ">" or another "<" before the
  // ">": a comparison in the text is no tag.
  constexpr size_t MaxTag = 20;
  // Read once for the line, so a closing font tag goes back to the style in force before the line
  // and not to that of an enclosing tag. "n1" stands in when there is no current style.
  std::string font = WideToAnsi(FPrintOut->CurrentStyle());
  if (font.empty()) font = "n1";
  std::string result;
  size_t i = 0;
  while (i < Line.size()) {
    // Searching for either bracket lets a second "<" disqualify the first. In "a < b <b>x" the
    // first "<" meets another "<" and is copied, then "<b>" is converted, giving "a < b
    // $(bold(1))x".
    const size_t close = Line[i] == '<' ? Line.find_first_of("<>", i + 1) : std::string::npos;
    if (close == std::string::npos || Line[close] != '>' || close == i + 1 || Line[i + 1] == ' ' ||
        close - i - 1 > MaxTag) {
      result += Line[i++];
      continue;
    }
    // The checks above leave 1 to 20 characters, so tag[0] exists. A name that is no bold or
    // italic tag is taken as a font: "<n2>" becomes "$(@n2)", and "</n2>" becomes "$(@n1)" if the
    // line began in n1.
    const std::string tag = Line.substr(i + 1, close - i - 1);
    if (tag == "b")
      result += "$(bold(1))";
    else if (tag == "/b")
      result += "$(bold(0))";
    else if (tag == "i")
      result += "$(italic(1))";
    else if (tag == "/i")
      result += "$(italic(0))";
    else if (tag[0] == '/')
      result += "$(@" + font + ")";
    else
      result += "$(@" + tag + ")";
    i = close + 1;
  }
  // Tags grow when converted: a line cut here would lose its end.
  if (result.size() > size_t(KdbMaxSourceLine)) return KdbErrorTextTooLong;
  // Line is replaced only after the length check, so on KdbErrorTextTooLong the caller still has
  // the original text.
  Line = std::move(result);
  return 0;
}

// ---------------------------------------------------------------------------
// Table links

namespace {

// The end of a "$" link item: the next "," outside brackets and quotes.
int32_t LinkItemEnd(const std::string& Text, int32_t Pos) {
  // Depth counts round and square brackets together, and inside quotes nothing counts but the same
  // quote. For "$A[x,y],B" from position 1 the comma at 5 is skipped and 8 is returned. Without a
  // closing comma, or with a quote left open, the result is one past the end.
  int32_t depth = 0;
  char quote = 0;
  for (; Pos <= int32_t(Text.size()); ++Pos) {
    const char ch = Text[size_t(Pos) - 1];
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
    } else if (ch == '[' || ch == '(') {
      ++depth;
    } else if ((ch == ']' || ch == ')') && depth > 0) {
      --depth;
    } else if (ch == ',' && depth == 0) {
      break;
    }
  }
  return Pos;
}

// A table name: name characters and ".".
std::string ReadTableName(const std::string& Text, int32_t& Pos) {
  // Pos may be at most one past the end of the text. If no name character follows the blanks, the
  // result is empty and Pos stays on the character that stopped it, which SetRelations reports as
  // an incomplete text.
  SkipBlanks(Text, Pos);
  const int32_t start = Pos;
  while (IsNameChar(UpCaseLatin1(CharAt(Text, Pos))) || CharAt(Text, Pos) == '.') ++Pos;
  return Text.substr(size_t(start) - 1, size_t(Pos - start));
}

}  // namespace

void TKdbCompiler::CloseRelationAliases() {
  TKdbLocalSession* session = Session();
  for (const int32_t handle : FRelationAliases) {
    if (!session) break;
    // The accessor works on the relation's handle, so it is removed before the relation is closed.
    if (FDbContext && FDbContext->GetAccessor(handle)) FDbContext->RemoveAccessor(handle);
    session->CloseRelation(handle, false, true);
  }
  // The list is emptied even without a session, so that a later call does not close old handles
  // again.
  FRelationAliases.clear();
}

// Takes a list separated by commas: a table name, "alias = table", or a link item starting with
// "$". Returns 0 or a negative error code. Each call with a session replaces the links of the one
// before, and these are gone even if the new text turns out to be wrong.
int32_t TKdbCompiler::SetRelations(const std::string& Text, bool RunMode) {
  TKdbLocalSession* session = Session();
  if (!session) return -KdbErrorNotSupported;
  TKdbAdlModel& model = session->LinkModel();
  // The old aliases go first, so the new text may use the same names again.
  CloseRelationAliases();
  model.RemoveUncountedItems();

  TKdbByteSet active{};
  int32_t error = 0;
  std::string argument;
  int32_t pos = 1;
  const int32_t end = int32_t(Text.size()) + 1;
  SkipBlanks(Text, pos);
  while (pos < end && error == 0) {
    if (CharAt(Text, pos) == '$') {
      const int32_t itemEnd = LinkItemEnd(Text, pos);
      // The item is passed on with its "$". Its end has to be found with regard to brackets and
      // quotes, because a condition inside it may contain commas.
      const TKdbResult added = model.AddLinkItemCounted(AnsiToWide(Text.substr(size_t(pos) - 1, size_t(itemEnd - pos))));
      if (added < 0) {
        // The link model has reported it.
        model.SetActiveTables(active);
        // The code is already negative and the error already reported, so this path leaves without
        // SetErrorAt. The tables read so far still become active.
        return added;
      }
      pos = itemEnd;
    } else {
      const std::string name = ReadTableName(Text, pos);
      SkipBlanks(Text, pos);
      if (name.empty()) {
        error = KdbErrorIncomplete;
        break;
      }
      if (CharAt(Text, pos) == '=') {
        ++pos;
        const std::string table = ReadTableName(Text, pos);
        // An empty name is not looked up: base stays 0, and the check below reports it as
        // incomplete rather than as an invalid table.
        const int32_t base = table.empty() ? 0 : session->FindRelationNo(table);
        if (base <= 0) {
          error = table.empty() ? KdbErrorIncomplete : KdbErrorInvalidTable;
          argument = table;
          break;
        }
        const int32_t alias = session->OpenVirtualRelation(name, *session->GetRelation(base));
        if (alias < 0) {
          error = -alias;
          argument = name;
          break;
        }
        // Noted at once, so that the alias is closed by the next call even if a later item of this
        // text fails.
        FRelationAliases.push_back(alias);
        if (FDbContext && !FDbContext->GetAccessor(alias))
          FDbContext->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(FSessionNo), "VirtualRelation", int16_t(alias)));
        // The alias becomes active, not the table it stands for; that one needs an item of its
        // own.
        ByteSetInclude(active, alias);
      } else {
        const int32_t handle = session->FindRelationNo(name);
        if (handle <= 0) {
          error = KdbErrorInvalidTable;
          argument = name;
          break;
        }
        ByteSetInclude(active, handle);
      }
    }
    SkipBlanks(Text, pos);
    if (pos >= end) break;
    // Items must be separated: "A B" stops at the B as incomplete.
    if (CharAt(Text, pos) != ',') {
      error = KdbErrorIncomplete;
      break;
    }
    ++pos;
    SkipBlanks(Text, pos);
    if (pos >= end) error = KdbErrorIncomplete;  // an empty last item
  }
  // Set on the error path as well, with the tables accepted before the faulty item.
  model.SetActiveTables(active);
  if (error != 0) {
    if (FServices) FServices->SetErrorAt(error, argument, true, Text, pos);
    return -error;
  }
  // The links are rebuilt only for a running program, and only when the whole text was accepted.
  if (RunMode) model.Rebuild();
  return 0;
}

// ---------------------------------------------------------------------------
// Run state

void TKdbCompiler::ResetRunState(bool Save) {
  // Brings compiler, solver, print-out and session to their starting state. Save first puts the
  // present state on a stack, which allows runs within runs; each saved state is meant to be taken
  // back by one EndRunState with Restore.
  TKdbCoreSolver* solver = Solver();
  if (Save)
    FSavedRunStates.push_back({FStopFlag, FLineMode, FPageNumber, FTagConversion, FGroupStarted, FFirstGroup,
                               FSectionKind, FEntryPoints, FModuleMode, solver && solver->IsStrictTyping()});
  // These print-out settings are not part of the saved state. EndRunState does not bring them
  // back, so an outer run finds the defaults or what the inner run has set.
  TKdbPrintOut& out = *FPrintOut;
  ResetReportBlock(out.ReportBlock());
  out.ClearSlots();
  out.SetPageUnknown();
  out.PageSettings().fill(0);
  out.SetUnit(0, false);
  out.ResetFonts();
  out.SetFontMeasure(KdbDefaultFontMeasure);
  // The emit position stays: a compile starts from a freed buffer anyway
  // (ResetProgram), and code that may still run must not be overwritten.
  FDebugState = 0;
  FDebugRequest = 0;
  FFileName.clear();
  FCurrentModule = 0;
  FCurrentLine = 0;
  FStopFlag = 0;
  FLineMode = 0;
  FPageNumber = 0;
  FTagConversion = 0;
  FGroupStarted = 0;
  FFirstGroup = 0;
  FSectionKind = KdbSectionNone;
  FEntryPoints.fill(0);
  // The one field here whose starting value is 1 and not zero or empty.
  FModuleMode = 1;
  if (solver) {
    // Must come after the state was saved above, or the outer run would get back a strict typing
    // that is always off.
    solver->SetStrictTyping(false);
    solver->ReportError(0, std::string());
  }
  if (FServices) FServices->ClearError();
  if (TKdbVariables* vars = Variables()) vars->SetSystemVariable(KdbSysVarPage, 0);
  if (TKdbLocalSession* session = Session()) {
    session->SetAbortFlag(false);
    // A flag left over from an ST in an earlier run would keep ApplyDotCommands from carrying out
    // a single command.
    session->SetCancelFlag(false);
    session->LinkModel().SetActiveTables(TKdbByteSet{});
  }
}

void TKdbCompiler::EndRunState(bool Restore) {
  // With an empty stack nothing is restored and the present values stay. Restore belongs to a
  // ResetRunState that saved; otherwise the state of an outer run would be taken off.
  if (Restore && !FSavedRunStates.empty()) {
    // A copy, because pop_back destroys the entry before its values are used.
    const TSavedRunState saved = FSavedRunStates.back();
    FSavedRunStates.pop_back();
    if (TKdbCoreSolver* solver = Solver()) solver->SetStrictTyping(saved.StrictTyping);
    FModuleMode = saved.ModuleMode;
    FEntryPoints = saved.EntryPoints;
    FSectionKind = saved.SectionKind;
    FFirstGroup = saved.FirstGroup;
    FGroupStarted = saved.GroupStarted;
    FTagConversion = saved.TagConversion;
    FPageNumber = saved.PageNumber;
    FLineMode = saved.LineMode;
    FStopFlag = saved.StopFlag;
  }
  // Debug state and slots are cleared with or without Restore, so a debug request does not pass
  // from an ended run to the one around it.
  FDebugState = 0;
  FDebugRequest = 0;
  FPrintOut->ClearSlots();
}
