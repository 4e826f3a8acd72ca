// The statement compiler: source lines into module byte code.
//
// CompileLines reads one line at a time.  A module line is always a
// statement; a job line is a statement when it begins with "." or "!",
// otherwise a text to print.  Blocks (if, loops, try) sit on the run's block
// stack until their closing line fixes their jumps; sub-reports sit on the
// run's sub-report stack, whose record 0 belongs to a job's data section.
// Compiling stops at the first line that leaves an error; that error is
// reported with its line and column (plus the column offset of an inline
// condition) unless a nested compile reported it already.
//
// This file: the line loop, dispatch by keyword, statement lists, dot lines,
// text lines with "$" items, conditions and the end of a compile.  Blocks,
// include and the other statements of the language are in
// KdbCompilerStatementsBlocks.cpp; sections, sub-reports and the table and
// font statements of jobs in KdbCompilerStatementsReport.cpp.
#include <algorithm>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// The cast matters where char is signed: a byte such as 0xC0 would be negative there and fail the
// last comparison. Bytes from 0xC0 up count as letters.
bool IsNameStart(char Ch) {
  const auto c = uint8_t(Ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
}

// Digits and "_" may continue a name but not start one, so CompilePrintCode leaves "$5" in a text
// as it stands.
bool IsNameChar(char Ch) { return IsNameStart(Ch) || (Ch >= '0' && Ch <= '9') || Ch == '_'; }

// A text literal of the core code: "A", the character count, UTF-16 units.
bool AppendTextLiteral(TKdbCode& Code, const std::string& Text) {
  // False means that the text could not be appended as a wide string; the callers turn that into
  // KdbErrorTextTooLong.
  AppendCodeByte(Code, ocString);
  return AppendCodeWideString(Code, AnsiToWide(Text)) == 0;
}

// Restores the solver's run flag, the services' loose column names (dot
// command AK) and the coder's class on every path out of a compile.
class TCompileFlagsKeeper {
public:
  // The three values are read on construction, so the keeper has to be created before the first
  // line is compiled and after the null checks in CompileLines.
  TCompileFlagsKeeper(TKdbCoreSolver& Solver, TKdbServices& Services, TKdbCoreCoder& Coder)
      : FSolver(Solver), FServices(Services), FCoder(Coder), FRunFlag(Solver.RunFlag),
        FLoose(Services.LooseColumnNames()), FParseClass(Coder.ParseClass()) {}
  ~TCompileFlagsKeeper() {
    FSolver.RunFlag = FRunFlag;
    FServices.SetLooseColumnNames(FLoose);
    FCoder.SetParseClass(FParseClass);
  }
  // A copy would write the saved values back a second time, at the end of its own life.
  TCompileFlagsKeeper(const TCompileFlagsKeeper&) = delete;
  TCompileFlagsKeeper& operator=(const TCompileFlagsKeeper&) = delete;

private:
  TKdbCoreSolver& FSolver;
  TKdbServices& FServices;
  TKdbCoreCoder& FCoder;
  bool FRunFlag;
  bool FLoose;
  int32_t FParseClass;
};

}  // namespace

// ---------------------------------------------------------------------------
// The line loop

int32_t TKdbCompiler::CompileLines(int32_t ClassId, const TLineList& Lines, bool Persistent, bool Continuation,
                                   const std::string& FileName) {
  // Each call has a run of its own with its own block stack, so an included file must close the
  // blocks it opens.
  TKdbCompileRun run;
  run.ClassId = ClassId;
  run.FirstLine = Lines.get();
  run.Persistent = Persistent;
  run.Continuation = Continuation;
  // Record 0 is there from the start, so more than one record at the end means a sub-report is
  // still open.
  run.SubReports.push_back(std::make_unique<TKdbSubReportRecord>());

  FError = 0;
  FErrorText.clear();
  FErrorReported = 0;
  if (FServices) FServices->ClearError();
  FFileName = FileName;
  FCurrentLine = 0;
  TKdbCoreCoder* coder = Coder();
  TKdbVariables* vars = Variables();
  if (!coder || !Solver() || !vars || !FDbContext || !FServices) {
    ReportError(KdbErrorNotSupported, "Compiler", 0, 0, {}, FileName);
    return FError;
  }
  // An included file continues the enclosing procedure, if any.
  if (!Continuation) coder->SetCurrentProcedure(0);
  const TCompileFlagsKeeper keeper(*Solver(), *FServices, *coder);
  // An included file continues the enclosing compile's sections, page
  // layout and line mode.
  if (!Continuation) {
    FFirstError = TKdbFirstError();
    FSectionKind = KdbSectionNone;
    FEntryPoints[KdbSectionReport] = FCodePos;
    if (!FModuleMode) FPrintOut->PageSettings().fill(0);
    FLineMode = 1;
  }
  // A job line of one character is too short for a command and is printed as text, except for a
  // lone ".", which is skipped. In a module only empty lines fall below the minimum.
  run.MinLineLength = FModuleMode ? 1 : 2;
  run.StartPos = FCodePos;
  run.FirstProcedure = vars->GetProcedureCount() + 1;

  for (const TLineListNode* node = run.FirstLine; node; node = node->Next.get()) {
    run.Line = node;
    // Names are the class's members in a class module ("class" sets it).
    coder->SetParseClass(run.ClassId);
    if (!CompileLine(run)) break;
  }
  // The closing checks run only after lines without error, so they cannot replace an earlier error
  // with a follow-up one. They may set an error themselves, which is why errors are reported
  // further down.
  if (!HasError()) FinishCompile(run);
  // A procedure left open (by an error too) gives its frame back.
  if (run.ProcedureOpen) {
    EndProcedureScope();
    run.ProcedureOpen = false;
  }
  if (HasError()) ReportPendingError(run);
  FRunTables = run.UsedTables;
  return FError;
}

// Returns false only when compiling must stop; a line that yields no code, such as a comment,
// returns true. Run.Text is a working copy that tag conversion and an inline condition may change,
// and Run.Position counts from 1 within it.
bool TKdbCompiler::CompileLine(TKdbCompileRun& Run) {
  FColumnBase = 1;
  FColumnOffset = 0;
  ++FCurrentLine;
  Run.InlineCondition = false;
  Run.Text = Run.Line->Line;
  Run.Position = 1;
  // The reported column lies one past the text: a wrapped line of 255 characters gives column 256.
  if (Run.Line->Kind == LineSoftBreak) {
    Run.Position = int32_t(Run.Text.size()) + 1;
    return Fail(KdbErrorTextTooLong);
  }
  // Conversion comes before the length test and the parsing, so both work on the converted text,
  // and so do the columns of later errors.
  if (FTagConversion) {
    if (const int32_t error = ConvertTags(Run.Text); error != 0) {
      Run.Position = int32_t(Run.Text.size()) + 1;
      return Fail(error);
    }
  }
  const std::string& text = Run.Text;
  const bool dotLine = !text.empty() && text[0] == '.';
  if (int32_t(text.size()) < Run.MinLineLength) {
    if (!FModuleMode && !dotLine) return CompileTextLine(Run, text, Run.Line->Kind == LineHardBreak);
    return true;
  }
  if (FModuleMode) {
    while (Run.Position <= int32_t(text.size()) && text[size_t(Run.Position - 1)] == ' ') ++Run.Position;
    if (Run.Position > int32_t(text.size())) return true;
  }
  if (text.compare(size_t(Run.Position - 1), 2, "..") == 0) return true;
  if (FDebugInfo && !EmitLineMarker()) return false;

  if (text[size_t(Run.Position - 1)] == '?' && !CompileInlineCondition(Run)) return false;

  // A job's text line, also the text behind an inline condition.
  const std::string& line = Run.Text;
  const char first = line.empty() ? '\0' : line[0];
  if (!FModuleMode && first != '.' && first != '!') {
    if (!CompileTextLine(Run, line, Run.Line->Kind == LineHardBreak)) return false;
    // Printed text may hold any characters, so the position moves past its end and CheckLineEnd
    // finds nothing to object to.
    Run.Position = int32_t(line.size()) + 1;
  } else {
    // For a module the keyword lookup sees the line without its leading blanks. FColumnBase is
    // shifted by the same number afterwards: three blanks put Run.Position at 4, so 3 is added and
    // columns again count from the start of the line.
    const uint8_t token = LookupKeyword(FModuleMode ? line.substr(size_t(Run.Position - 1)) : line);
    if (FModuleMode) FColumnBase += Run.Position - 1;
    Run.Position = FColumnBase;
    bool done;
    if (FRunTimeArgument && token != KdbTokSub)
      done = CompileRunTimeArgument(Run, token);
    else
      done = CompileStatement(Run, token);
    if (!done) return false;
  }

  // End of the line: the inline condition closes, then only blanks and ";"
  // may follow.
  if (Run.InlineCondition) {
    // The block on top must be the condition's own "if". When the statement on this line has left
    // another kind of block above it, the line is refused.
    if (Run.Blocks.empty() || Run.Blocks.back().Token != KdbTokIf) return Fail(KdbErrorCommandInSection);
    // The jump lands behind the code of this line, so a false condition skips just that.
    FixJump(Run.Blocks.back().FixPos, FCodePos);
    Run.Blocks.pop_back();
  }
  if (!CheckLineEnd(Run)) return false;
  // Without line breaks the printed lines are joined with a blank.
  if (!FModuleMode && first != '.' && (!FLineMode || Run.Line->Kind == LineCut))
    return CompileTextLine(Run, " ", false);
  return true;
}

// Run.Position stands at FColumnBase on entry. A statement that consumes its argument moves it to
// the end of the line; what it leaves unread is judged by CheckLineEnd afterwards.
bool TKdbCompiler::CompileStatement(TKdbCompileRun& Run, uint8_t Token) {
  switch (Token) {
    case KdbTokNone:
      // A module's line of dot commands begins with "." as a job's does.
      if (FModuleMode) {
        const size_t first = Run.Text.find_first_not_of(' ');
        if (first == std::string::npos || Run.Text[first] != '.') return CompileStatements(Run, Run.Text);
      }
      return CompileDotLine(Run);
    case KdbTokLet:
    case KdbTokDef:
      return CompileLet(Run, Token);
    case KdbTokDim:
      return CompileDim(Run);
    case KdbTokConst:
      return CompileConst(Run);
    case KdbTokProcedure:
      return CompileProcedure(Run);
    case KdbTokEndProc:
      return CompileEndProc(Run);
    case KdbTokReturn:
      return CompileReturn(Run);
    case KdbTokDllProc:
      return CompileDllProc(Run);
    case KdbTokDo:
      return CompileDoStatement(Run);
    case KdbTokIf:
      return CompileIf(Run);
    case KdbTokElsif:
      return CompileElsif(Run);
    case KdbTokElse:
      return CompileElse(Run);
    case KdbTokWhile:
      return CompileWhile(Run);
    case KdbTokRepeat:
      return CompileRepeat(Run);
    case KdbTokUntil:
      return CompileUntil(Run);
    case KdbTokFor:
      return CompileFor(Run);
    case KdbTokNext:
      return CompileNext(Run);
    case KdbTokEnd:
      return CompileEnd(Run);
    case KdbTokTry:
      return CompileTry(Run);
    case KdbTokExcept:
      return CompileExcept(Run);
    case KdbTokFinally:
      return CompileFinally(Run);
    case KdbTokExit:
      // The position is not moved, so text left behind "exit" is refused by CheckLineEnd unless it
      // is blanks, ";" or a comment.
      return EmitByte(KdbMopExit);
    case KdbTokInclude:
      return CompileInclude(Run);
    case KdbTokUses:
      return CompileUses(Run);
    case KdbTokAggregates:
      return CompileAggregates(Run);
    case KdbTokClass:
    case KdbTokModule:
    case KdbTokReport:
    case KdbTokLetter:
      return CompileHeader(Run, Token);
    case KdbTokProlog:
      return CompileSection(Run, KdbSectionProlog);
    case KdbTokHeader:
      return CompileSection(Run, KdbSectionHeader);
    case KdbTokFooter:
      return CompileSection(Run, KdbSectionFooter);
    case KdbTokGroup:
    case KdbTokGroupHeader:
      return CompileGroup(Run);
    case KdbTokGroupFooter:
      return CompileSection(Run, KdbSectionGroupFooter);
    case KdbTokData:
      // The sub-report is opened only once the section has been accepted.
      if (!CompileSection(Run, KdbSectionData) || !OpenSubReport(Run, true)) return false;
      Run.Position = int32_t(Run.Text.size()) + 1;
      return true;
    case KdbTokEpilog:
      return CompileSection(Run, KdbSectionEpilog);
    case KdbTokSortBy:
      return CompileSortBy(Run);
    case KdbTokPrimaryTable:
      return CompilePrimaryTable(Run);
    case KdbTokRelation:
    case KdbTokFilter:
    case KdbTokSelection:
    case KdbTokSetAccess:
    case KdbTokAppend:
    case KdbTokReplace:
      return CompileTableStatement(Run, Token);
    case KdbTokFont:
      return CompileFont(Run);
    case KdbTokSetFont:
      return CompileSetFont(Run);
    case KdbTokSub:
      return OpenSubReport(Run, false);
    case KdbTokEndSub:
      return CloseSubReport(Run);
    default:
      return Fail(KdbErrorCommandNotAllowed, FWord);
  }
}

// ---------------------------------------------------------------------------
// Statements, dot lines and arguments computed at run time

bool TKdbCompiler::CompileStatements(TKdbCompileRun& Run, const std::string& Text) {
  // Splits the line at ";" and emits one KdbMopStatement per expression. The scan covers the whole
  // line from Run.Position on, so the coder's positions are already line columns and a failure is
  // reported with base 1.
  TKdbCoreCoder& coder = *Coder();
  const std::u16string source = AnsiToWide(Text);
  int32_t result = coder.BeginScan(DbContext()->CurrentTable(), Run.Position, source);
  while (result >= 0 && coder.Token != tkEnd) {
    const int32_t start = coder.TokenStart;
    coder.Code.clear();
    coder.TableSet = {};
    result = coder.ParseExpression();
    if (result < 0) break;
    // Code is copied, and place and token are saved below, because CheckCompiledCode may use the
    // same coder and overwrite them.
    const TKdbCode code = coder.Code;
    Run.UsedTables = ByteSetUnion(Run.UsedTables, coder.TableSet);
    // The check may compile and scan on its own: the scanner's place is kept.
    const int32_t next = coder.TokenStart;
    const uint8_t token = coder.Token;
    if (!CheckCompiledCode(Run, code, start) || !EmitCode(KdbMopStatement, code)) return false;
    if (token == tkEnd) break;
    if (token != uint8_t(';')) {
      Run.Position = next;
      return Fail(KdbErrorExpected, ";");
    }
    // Puts the scanner back on this line behind the ";". In "a := 1; b := 2" the ";" is at column
    // 7, so next is 7 and scanning goes on at 8. The current table is read afresh for the next
    // expression.
    coder.Source = source;
    coder.CurrentTable = DbContext()->CurrentTable();
    coder.Position = next + 1;
    result = coder.NextToken();
  }
  if (result < 0) return CoderFailed(Run, result, 1);
  Run.Position = int32_t(Text.size()) + 1;
  return true;
}

bool TKdbCompiler::CompileDoStatement(TKdbCompileRun& Run) {
  TKdbCode code;
  TKdbByteSet tables{};
  if (!CompileCoderText(Run, FArgument, FColumnBase, code, tables)) return false;
  // The code is tried at compile time before it is emitted, so a rejected statement leaves nothing
  // in the program.
  if (!CheckCompiledCode(Run, code, FColumnBase) || !EmitCode(KdbMopStatement, code)) return false;
  Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

bool TKdbCompiler::CompileDotLine(TKdbCompileRun& Run) {
  // Remembered because ApplyDotCommands may change the line mode. When it goes from off to on, the
  // line joined so far is ended before the commands are emitted.
  const uint8_t lineModeBefore = FLineMode;
  int32_t position = 1;
  // The commands take effect now, for the lines still to be compiled, and are emitted below as
  // text to be carried out again at run time.
  if (const int32_t error = ApplyDotCommands(Run.FirstLine, Run.Line, true, position, Run.Text); error != 0) {
    Run.Position = position;
    // An error already set by ApplyDotCommands is kept, since it may say more than the bare
    // number.
    if (FError == 0) Fail(error);
    return false;
  }
  if (!lineModeBefore && FLineMode && !EmitByte(KdbMopEndLine)) return false;
  if (!EmitCode(KdbMopText, Run.Text) || !EmitByte(KdbMopDotCommands)) return false;
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

// The argument is an expression that yields the statement's text at run time. Its code is emitted
// first and the opcode that uses the text second: a filter becomes KdbMopTextExpression with the
// code, then KdbMopFilter. Unlike CompileDoStatement, this makes no trial evaluation.
bool TKdbCompiler::CompileRunTimeArgument(TKdbCompileRun& Run, uint8_t Token) {
  uint8_t opcode = 0;
  bool tableStatement = false;
  switch (Token) {
    case KdbTokDef: opcode = KdbMopDeclareText; break;
    case KdbTokDo: opcode = KdbMopExecText; break;
    case KdbTokFilter: opcode = KdbMopFilter; tableStatement = true; break;
    case KdbTokRelation: opcode = KdbMopRelation; tableStatement = true; break;
    case KdbTokSelection: opcode = KdbMopSelection; tableStatement = true; break;
    case KdbTokSetAccess: opcode = KdbMopAccess; tableStatement = true; break;
    default: return Fail(KdbErrorCommandNotAllowed, Run.Text);
  }
  // Only the four table statements depend on the section; "def" and "do" may stand in any.
  if (tableStatement && !CheckPermittedPlace()) return false;
  TKdbCode code;
  TKdbByteSet tables{};
  if (!CompileCoderText(Run, FArgument, FColumnBase, code, tables)) return false;
  Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
  if (!EmitCode(KdbMopTextExpression, code) || !EmitByte(opcode)) return false;
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

// ---------------------------------------------------------------------------
// Text lines

bool TKdbCompiler::CompileTextLine(TKdbCompileRun& Run, const std::string& Text, bool LineBreak) {
  if (Text.find('$') == std::string::npos) {
    // A run that is not kept stores the text in FHeldLines and emits only its index, which is the
    // size after adding less one: the first held line gets 0. SaveProgram does not write
    // FHeldLines, so persistent code must carry its text itself.
    if (!Run.Persistent && !Run.Continuation && FLineMode && !Run.InlineCondition) {
      FHeldLines.push_back(Text);
      if (!EmitByte(KdbMopPrintLine) || !EmitInt32(int32_t(FHeldLines.size()) - 1)) return false;
    } else {
      TKdbCode code;
      if (!AppendTextLiteral(code, Text)) return Fail(KdbErrorTextTooLong);
      if (!EmitCode(KdbMopText, code) || !EmitByte(KdbMopPrint)) return false;
    }
  } else {
    TKdbCode code;
    if (!CompilePrintCode(Run, Text, code)) return false;
    if (!EmitCode(KdbMopText, code) || !EmitByte(KdbMopPrint)) return false;
  }
  // Neither a cut line nor a job without line mode ends the printed line here.
  if (FLineMode && LineBreak && !EmitByte(KdbMopEndLine)) return false;
  if (FSectionKind == KdbSectionFooter) {
    TKdbReportBlock& block = FPrintOut->ReportBlock();
    // Each text compiled in the footer section raises its height by the current font's measure.
    // The sum is capped at 32767: 32760 plus 12 is stored as 32767.
    const int32_t height = ReadReportSetting(block, TKdbReportField::FooterHeight) + FPrintOut->FontMeasure();
    WriteReportSetting(block, TKdbReportField::FooterHeight, std::min(height, 32767));
  }
  return true;
}

// Appends literals and expressions to Code in the order of the text. "$$" gives one "$", "$(...)"
// an expression, "$" with a letter a name; before any other character the "$" is plain text.
bool TKdbCompiler::CompilePrintCode(TKdbCompileRun& Run, const std::string& Text, TKdbCode& Code) {
  TKdbCoreCoder& coder = *Coder();
  std::string literal;
  // Called before each expression and once at the end, so that text keeps its place between the
  // items. An empty literal adds no code.
  auto flush = [&]() {
    const bool done = literal.empty() || AppendTextLiteral(Code, literal);
    literal.clear();
    return done || Fail(KdbErrorTextTooLong);
  };
  const size_t length = Text.size();
  for (size_t i = 0; i < length;) {
    const char ch = Text[i];
    if (ch != '$') {
      literal += ch;
      ++i;
      continue;
    }
    if (i + 1 >= length) {
      Run.Position = int32_t(i) + 1;
      return Fail(KdbErrorIncomplete);
    }
    const char next = Text[i + 1];
    if (next == '$') {
      literal += '$';
      i += 2;
      continue;
    }
    std::string expression;
    size_t exprStart;
    size_t after;
    if (next == '(') {
      int32_t pos = int32_t(i) + 2;  // the "(" from 1
      if (coder.SkipBalanced(Text, pos) != 0) {
        Run.Position = int32_t(i) + 1;
        return Fail(KdbErrorIncomplete);
      }
      // For "x$(a)" i is 1 and the "(" is character 3, counted from 1. The skip ends at 6, just
      // behind the ")", so after is 5 and the expression is the single character from index 3,
      // "a".
      exprStart = i + 2;
      after = size_t(pos - 1);
      expression = Text.substr(exprStart, after - 1 - exprStart);
    } else if (IsNameStart(next)) {
      // Here the "$" stays part of the expression handed to the coder, whereas the bracketed form
      // drops both "$" and brackets.
      exprStart = i;
      after = i + 1;
      while (after < length && IsNameChar(Text[after])) ++after;
      expression = Text.substr(i, after - i);
    } else {
      literal += ch;
      ++i;
      continue;
    }
    if (!flush()) return false;
    TKdbCode exprCode;
    TKdbByteSet tables{};
    if (!CompileCoderText(Run, expression, int32_t(exprStart) + 1, exprCode, tables)) return false;
    Code += exprCode;
    Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
    i = after;
  }
  return flush();
}

// ---------------------------------------------------------------------------
// Conditions and coder passes

bool TKdbCompiler::CoderFailed(TKdbCompileRun& Run, int32_t Result, int32_t ColumnBase) {
  TKdbCoreCoder& coder = *Coder();
  // Both numbers count from 1, hence the minus 1: an expression starting at column 5 that fails at
  // its third character is reported at column 7. Result is the negated error number.
  Run.Position = ColumnBase + coder.Position - 1;
  return Fail(-Result, WideToAnsi(coder.ErrorText));
}

bool TKdbCompiler::CompileCoderText(TKdbCompileRun& Run, const std::string& Text, int32_t ColumnBase,
                                    TKdbCode& Code, TKdbByteSet& Tables) {
  TKdbCoreCoder& coder = *Coder();
  // A missing argument is refused here, at the column where it should begin, and does not reach
  // the coder.
  if (Text.find_first_not_of(' ') == std::string::npos) {
    Run.Position = ColumnBase;
    return Fail(KdbErrorSyntax, Text);
  }
  const int32_t result = coder.CompileCondition(Run.ClassId, DbContext()->CurrentTable(), AnsiToWide(Text), Tables, Code);
  if (result < 0) return CoderFailed(Run, result, ColumnBase);
  return true;
}

bool TKdbCompiler::CheckCompiledCode(TKdbCompileRun& Run, const TKdbCode& Code, int32_t Column) {
  TKdbCoreSolver& solver = *Solver();
  // The code is evaluated in the compile's own db context. The solver's former context goes back
  // before the result is looked at, so success and failure both restore it. Failures are reported
  // at the column given by the caller, the start of the code.
  TKdbDbContext* saved = solver.SwapContext(DbContext());
  TKdbVariant value;
  const TKdbResult result = solver.EvaluateAtCompileTime(Run.ClassId, Code, value);
  solver.SwapContext(saved);
  if (result >= 0) return true;
  Run.Position = Column;
  return Fail(-result, WideToAnsi(Coder()->ErrorText));
}

// Differs from CheckCompiledCode in asking the solver for its condition check, which hands back no
// value.
bool TKdbCompiler::CheckCompiledCondition(TKdbCompileRun& Run, const TKdbCode& Code, int32_t Column) {
  TKdbCoreSolver& solver = *Solver();
  TKdbDbContext* saved = solver.SwapContext(DbContext());
  const TKdbResult result = solver.CheckConditionAtCompileTime(Run.ClassId, Code);
  solver.SwapContext(saved);
  if (result >= 0) return true;
  Run.Position = Column;
  return Fail(-result, WideToAnsi(Coder()->ErrorText));
}

// Emits only the condition; the jump that acts on it is left to the caller, as
// CompileInlineCondition shows. The position moves to the end of Run.Text, so a caller with more
// to read on the line must set it again.
bool TKdbCompiler::CompileCondition(TKdbCompileRun& Run, const std::string& Text, int32_t ColumnBase) {
  TKdbCode code;
  TKdbByteSet tables{};
  if (!CompileCoderText(Run, Text, ColumnBase, code, tables)) return false;
  if (!CheckCompiledCondition(Run, code, ColumnBase)) return false;
  Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
  Run.Position = int32_t(Run.Text.size()) + 1;
  return EmitCode(KdbMopCondition, code);
}

bool TKdbCompiler::CompileInlineCondition(TKdbCompileRun& Run) {
  const std::string text = Run.Text;
  const size_t question = size_t(Run.Position - 1);
  // The first "/" behind the "?" ends the condition, so the condition cannot contain a "/" itself.
  const size_t slash = text.find('/', question + 1);
  if (slash == std::string::npos) {
    Run.Position = int32_t(text.size()) + 1;
    return Fail(KdbErrorExpected, "/");
  }
  if (!CompileCondition(Run, text.substr(question + 1, slash - question - 1), int32_t(question) + 2)) return false;
  // The position returned is kept in the block until CompileLine fixes the jump at the end of the
  // line; 0 means the jump could not be emitted.
  const int32_t jump = EmitJump(KdbMopJumpIfFalse);
  if (jump == 0) return false;
  Run.Blocks.push_back({jump, 0, 0, KdbTokIf});
  Run.InlineCondition = true;
  const std::string rest = text.substr(slash + 1);
  if (rest.find_first_not_of(' ') == std::string::npos) {
    Run.Position = int32_t(slash) + 2;
    return Fail(KdbErrorSyntax, rest);
  }
  // The rest of the line is compiled as if it began at column 1. In "?a>1/Hallo" the "/" has index
  // 4, so the offset is 5 and an error at the "H", position 1, is reported at column 6.
  FColumnOffset = int16_t(slash + 1);
  Run.Text = rest;
  Run.Position = 1;
  return true;
}

// ---------------------------------------------------------------------------
// Checks

bool TKdbCompiler::CheckPermittedPlace() {
  // In a job, lines ahead of the first section fail this test too, because KdbSectionNone is not
  // among the permitted kinds.
  if (FModuleMode || FSectionKind == KdbSectionProlog || FSectionKind == KdbSectionEpilog) return true;
  return Fail(KdbErrorCommandInSection);
}

bool TKdbCompiler::CheckLineEnd(TKdbCompileRun& Run) {
  const std::string& text = Run.Text;
  // Accepts white space and ";" up to the end or up to a ".." comment. The first other character
  // is the error: with "end x" that is the "x" at column 5.
  for (size_t i = size_t(std::max(Run.Position, 1) - 1); i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ' || ch == ';') continue;
    if (ch == '.' && i + 1 < text.size() && text[i + 1] == '.') return true;
    Run.Position = int32_t(i) + 1;
    return Fail(KdbErrorNotAllowedHere, std::string(1, ch));
  }
  return true;
}

// ---------------------------------------------------------------------------
// The end of a compile

namespace {

const char* BlockName(uint8_t Token) {
  switch (Token) {
    case KdbTokIf: return "if..end";
    case KdbTokWhile: return "while..end";
    case KdbTokElse: return "..else..end";
    case KdbTokFinally: return "..finally..end";
    case KdbTokExcept: return "..except..end";
    case KdbTokRepeat: return "repeat..until";
    case KdbTokFor: return "for..next";
    case KdbTokTry: return "try..except";
    default: return "<unknown block>";
  }
}

}  // namespace

std::string TKdbCompiler::OpenBlockName(const TKdbCompileRun& Run) {
  // Names the innermost open block, the one that has to be closed first; without open blocks the
  // name is empty.
  return Run.Blocks.empty() ? std::string() : BlockName(Run.Blocks.back().Token);
}

bool TKdbCompiler::FinishCompile(TKdbCompileRun& Run) {
  // Taken before the end opcode is emitted, so it is the position of that opcode and not the one
  // behind it.
  const int32_t finalEnd = FCodePos;
  if (!EmitByte(KdbMopEnd)) return false;
  Run.Position = 1;
  if (Run.SubReports.size() > 1) {
    const TKdbSubReportRecord& open = *Run.SubReports.back();
    // Reported at once with the line that opened the sub-report; the general path would name the
    // last line compiled.
    ReportCompileError(Run.FirstLine, open.Line, 1, {}, KdbErrorSubreportEnd);
    return false;
  }
  if (!Run.Blocks.empty()) return Fail(KdbErrorBlockNotClosed, OpenBlockName(Run));
  if (Run.ProcedureOpen) return Fail(KdbErrorEndprocExpected);
  // Only the outermost compile of a job goes on to complete sections. An included file leaves that
  // to the compile that includes it.
  if (FModuleMode || Run.Continuation) return true;
  // A job that reached the end without a section statement gets its section made here.
  if (FSectionKind < KdbSectionProlog) return MakeImplicitSection(Run, finalEnd);
  if (Run.DataSeen) CompleteDataRecord(Run, finalEnd);
  return true;
}

void TKdbCompiler::ReportPendingError(TKdbCompileRun& Run) {
  // An error from a nested compile has been reported with its own line already; reporting it again
  // would put it at the enclosing line. The column sent below adds the inline condition's offset:
  // offset 5 and position 3 give column 8.
  if (FErrorReported || FError == 0) return;
  ReportCompileError(Run.FirstLine, Run.Line, FColumnOffset + Run.Position, FErrorText, FError);
}
