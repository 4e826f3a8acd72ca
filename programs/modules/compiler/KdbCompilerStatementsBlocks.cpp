// The statement compiler's blocks and the statements of the language
// outside reports: conditions and loops, exception blocks, include and the
// aggregate reset list.
//
// A block keeps the operand of its pending forward jump (FixPos), the chain
// of its exit jumps (if with elsif and else) and its loop start.  Exit jumps
// are chained through their own operands: each new one holds the previous
// pending operand's position, so `end` walks the chain from its head and
// fixes every link to the position behind the block.
#include "engine/KdbDbContext.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/SmallHelpers.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/compiler/KdbCompilerText.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

bool TopIs(const TKdbCompileRun& Run, uint8_t Token) { return !Run.Blocks.empty() && Run.Blocks.back().Token == Token; }

bool FileExists(const std::string& Name) {
  TLineList lines;
  return TKdbCompiler::LoadSourceLines(Name, lines) == 0;
}

// A new block of Token behind a forward jump of Opcode.
bool OpenJumpBlock(TKdbCompiler& Compiler, TKdbCompileRun& Run, uint8_t Opcode, uint8_t Token, int32_t LoopStart = 0) {
  const int32_t jump = Compiler.EmitJump(Opcode);
  if (jump == 0) return false;
  Run.Blocks.push_back({jump, 0, LoopStart, Token});
  return true;
}

// A new exit jump of an if block, whose operand holds the previous pending
// exit; the pending conditional jump lands behind it.
bool ChainExit(TKdbCompiler& Compiler, TKdbBlockRecord& Block) {
  if (!Compiler.EmitByte(KdbMopJump)) return false;
  const int32_t exit = Compiler.CodePos();
  if (!Compiler.EmitInt32(Block.ExitChain)) return false;
  Block.ExitChain = exit;
  Compiler.FixJump(Block.FixPos, Compiler.CodePos());
  Block.FixPos = 0;
  return true;
}

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// if, elsif, else

bool TKdbCompiler::CompileIf(TKdbCompileRun& Run) {
  return CompileCondition(Run, FArgument, FColumnBase) && OpenJumpBlock(*this, Run, KdbMopJumpIfFalse, KdbTokIf);
}

bool TKdbCompiler::CompileElsif(TKdbCompileRun& Run) {
  if (!TopIs(Run, KdbTokIf)) return Fail(KdbErrorCommandNotAllowed, FWord);
  TKdbBlockRecord& block = Run.Blocks.back();
  if (!ChainExit(*this, block) || !CompileCondition(Run, FArgument, FColumnBase)) return false;
  block.FixPos = EmitJump(KdbMopJumpIfFalse);
  return block.FixPos != 0;
}

bool TKdbCompiler::CompileElse(TKdbCompileRun& Run) {
  if (!TopIs(Run, KdbTokIf)) return Fail(KdbErrorCommandNotAllowed, FWord);
  TKdbBlockRecord& block = Run.Blocks.back();
  block.Token = KdbTokElse;
  return ChainExit(*this, block);
}

// ---------------------------------------------------------------------------
// Loops

bool TKdbCompiler::CompileWhile(TKdbCompileRun& Run) {
  const int32_t start = FCodePos;
  return CompileCondition(Run, FArgument, FColumnBase) &&
         OpenJumpBlock(*this, Run, KdbMopJumpIfFalse, KdbTokWhile, start);
}

bool TKdbCompiler::CompileRepeat(TKdbCompileRun& Run) {
  Run.Blocks.push_back({0, 0, FCodePos, KdbTokRepeat});
  return true;
}

bool TKdbCompiler::CompileUntil(TKdbCompileRun& Run) {
  if (!TopIs(Run, KdbTokRepeat)) return Fail(KdbErrorCommandNotAllowed, FWord);
  // The condition is read by the scanner; what follows it is left to the
  // end-of-line check.
  TKdbCoreCoder& coder = *Coder();
  int32_t result = coder.BeginScan(DbContext()->CurrentTable(), FColumnBase, AnsiToWide(Run.Text));
  if (result >= 0 && coder.Token == tkEnd) {
    Run.Position = FColumnBase;
    return Fail(KdbErrorSyntax, FArgument);
  }
  if (result >= 0) result = coder.ParseCondition();
  if (result < 0) return CoderFailed(Run, result, 1);
  const TKdbCode code = coder.Code;
  const TKdbByteSet tables = coder.TableSet;
  const int32_t rest = coder.TokenStart;
  if (!CheckCompiledCondition(Run, code, FColumnBase)) return false;
  Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
  Run.Position = rest;
  if (!EmitCode(KdbMopCondition, code) || EmitJump(KdbMopJumpIfFalse, Run.Blocks.back().LoopStart) == 0) return false;
  Run.Blocks.pop_back();
  return true;
}

bool TKdbCompiler::CompileFor(TKdbCompileRun& Run) {
  // "variable := start to end": the end is evaluated on every round, the
  // step is always 1.
  TKdbCoreCoder& coder = *Coder();
  const std::u16string source = AnsiToWide(Run.Text);
  int32_t result = coder.BeginScan(DbContext()->CurrentTable(), FColumnBase, source);
  const int32_t varStart = coder.TokenStart;
  if (result >= 0) result = coder.ParseVariable();
  if (result < 0) return CoderFailed(Run, result, 1);
  const std::string variable = TrimmedBlanks(Run.Text.substr(size_t(varStart - 1), size_t(coder.TokenStart - varStart)));
  if (coder.Token != ocAssign) {
    Run.Position = coder.TokenStart;
    return Fail(KdbErrorExpected, ":=");
  }
  TKdbCoder::EmitByte(coder.Code, ocAssign);
  result = coder.NextToken();
  if (result >= 0) result = coder.ParseExpression();
  if (result < 0) return CoderFailed(Run, result, 1);
  const TKdbCode startCode = coder.Code;
  TKdbByteSet tables = coder.TableSet;
  if (coder.Token != tkName || !SameText(WideToAnsi(coder.TokenText), "to")) {
    Run.Position = coder.TokenStart;
    return Fail(KdbErrorExpected, "to");
  }
  const int32_t endStart = coder.Position;
  coder.Code.clear();
  result = coder.NextToken();
  if (result >= 0) result = coder.ParseExpression();
  if (result < 0) return CoderFailed(Run, result, 1);
  tables = ByteSetUnion(tables, coder.TableSet);
  const int32_t rest = coder.TokenStart;

  // The bound's own text: the code's print may join a name to the
  // operator after it ("iMod 20").
  const std::string endText = TrimmedBlanks(Run.Text.substr(size_t(endStart - 1), size_t(rest - endStart)));
  TKdbCode condition;
  TKdbCode increment;
  TKdbByteSet more{};
  if (!CompileCoderText(Run, variable + " <= " + endText, endStart, condition, more)) return false;
  if (!CompileCoderText(Run, variable + " := " + variable + " + 1", varStart, increment, more)) return false;
  if (!CheckCompiledCode(Run, startCode, varStart) || !CheckCompiledCondition(Run, condition, endStart)) return false;
  Run.UsedTables = ByteSetUnion(Run.UsedTables, ByteSetUnion(tables, more));
  Run.Position = rest;

  if (!EmitCode(KdbMopStatement, startCode)) return false;
  const int32_t toCondition = EmitJump(KdbMopJump);
  if (toCondition == 0) return false;
  const int32_t loopStart = FCodePos;
  if (!EmitCode(KdbMopStatement, increment)) return false;
  FixJump(toCondition, FCodePos);
  if (!EmitCode(KdbMopCondition, condition)) return false;
  return OpenJumpBlock(*this, Run, KdbMopJumpIfFalse, KdbTokFor, loopStart);
}

bool TKdbCompiler::CompileNext(TKdbCompileRun& Run) {
  if (!TopIs(Run, KdbTokFor)) return Fail(KdbErrorCommandNotAllowed, FWord);
  const TKdbBlockRecord block = Run.Blocks.back();
  if (EmitJump(KdbMopJump, block.LoopStart) == 0) return false;
  FixJump(block.FixPos, FCodePos);
  Run.Blocks.pop_back();
  // Whatever follows "next" is ignored.
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

// ---------------------------------------------------------------------------
// end

bool TKdbCompiler::CompileEnd(TKdbCompileRun& Run) {
  // Any text behind "end" is left to the end-of-line check.
  Run.Position = FColumnBase;
  if (Run.Blocks.empty()) return Fail(KdbErrorCommandNotAllowed, FWord);
  const TKdbBlockRecord block = Run.Blocks.back();
  switch (block.Token) {
    case KdbTokIf:
    case KdbTokElse:
      if (block.FixPos != 0) FixJump(block.FixPos, FCodePos);
      FixJumpChain(block.ExitChain, FCodePos);
      break;
    case KdbTokWhile:
      if (EmitJump(KdbMopJump, block.LoopStart) == 0) return false;
      FixJump(block.FixPos, FCodePos);
      break;
    case KdbTokExcept:
      FixJump(block.FixPos, FCodePos);
      break;
    case KdbTokFinally:
      break;
    default:
      return Fail(KdbErrorCommandNotAllowed, FWord);
  }
  Run.Blocks.pop_back();
  return true;
}

// ---------------------------------------------------------------------------
// try, except, finally

bool TKdbCompiler::CompileTry(TKdbCompileRun& Run) { return OpenJumpBlock(*this, Run, KdbMopTry, KdbTokTry); }

bool TKdbCompiler::CompileExcept(TKdbCompileRun& Run) {
  if (!TopIs(Run, KdbTokTry)) return Fail(KdbErrorCommandNotAllowed, FWord);
  TKdbBlockRecord& block = Run.Blocks.back();
  if (!EmitByte(KdbMopEndTry)) return false;
  const int32_t overHandler = EmitJump(KdbMopJump);
  if (overHandler == 0) return false;
  FixJump(block.FixPos, FCodePos);
  block.FixPos = overHandler;
  block.Token = KdbTokExcept;
  return true;
}

bool TKdbCompiler::CompileFinally(TKdbCompileRun& Run) {
  if (!TopIs(Run, KdbTokExcept)) return Fail(KdbErrorCommandNotAllowed, FWord);
  TKdbBlockRecord& block = Run.Blocks.back();
  FixJump(block.FixPos, FCodePos);
  block.FixPos = 0;
  block.Token = KdbTokFinally;
  return true;
}

// ---------------------------------------------------------------------------
// include, aggregates

bool TKdbCompiler::CompileInclude(TKdbCompileRun& Run) {
  // A real depth count: a file that includes itself ends here, not with
  // the process's stack.
  if (FIncludeDepth >= KdbMaxIncludeDepth) return Fail(KdbErrorNoMemory);
  std::string name = TrimmedBlanks(FArgument);
  int32_t flag = 0;
  if (const size_t comma = name.find_last_of(','); comma != std::string::npos) {
    if (TryStrToInt(TrimmedBlanks(name.substr(comma + 1)), flag)) name = TrimmedBlanks(name.substr(0, comma));
    else flag = 0;
  }
  if (name.size() >= 2 && (name[0] == '"' || name[0] == '\'') && name.back() == name[0])
    name = name.substr(1, name.size() - 2);
  if (name.empty()) return Fail(KdbErrorSyntax, FArgument);
  const size_t slash = name.find_last_of("/\\");
  if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) name += ".mod";

  std::vector<std::string> candidates{FolderOf(FFileName) + name};
  for (const std::string& path : FSearchPaths) {
    if (path.empty()) continue;
    const char last = path.back();
    candidates.push_back(path + (last == '/' || last == '\\' ? "" : "/") + name);
  }
  std::string found;
  for (const std::string& candidate : candidates)
    if (FileExists(candidate)) {
      found = candidate;
      break;
    }
  if (found.empty()) return Fail(KdbErrorFileNotFound, candidates.front());
  TLineList lines;
  if (const int32_t error = LoadSourceLines(found, lines, flag); error != 0) return Fail(error, found);

  // File name, line counter and depth come back on every path.
  struct TIncludeScope {
    std::string& FileName;
    int16_t& Line;
    int32_t& Depth;
    std::string SavedFile = FileName;
    int16_t SavedLine = Line;
    ~TIncludeScope() {
      FileName = SavedFile;
      Line = SavedLine;
      --Depth;
    }
  };
  int32_t error = 0;
  {
    ++FIncludeDepth;
    const TIncludeScope scope{FFileName, FCurrentLine, FIncludeDepth};
    error = CompileLines(Run.ClassId, lines, Run.Persistent, true, found);
  }
  if (error != 0) return false;
  Run.UsedTables = ByteSetUnion(Run.UsedTables, FRunTables);
  // The nested compile's final opcode 2 goes: the lines continue here.
  TruncateCode(FCodePos - 1);
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

bool TKdbCompiler::CompileAggregates(TKdbCompileRun& Run) {
  TKdbCoreCoder& coder = *Coder();
  int32_t result = coder.BeginScan(DbContext()->CurrentTable(), FColumnBase, AnsiToWide(Run.Text));
  if (!EmitByte(KdbMopAggregates)) return false;
  while (result >= 0 && coder.Token != tkEnd) {
    coder.Code.clear();
    result = coder.ParseExpression();
    if (result < 0) break;
    Run.UsedTables = ByteSetUnion(Run.UsedTables, coder.TableSet);
    if (!EmitString(coder.Code)) return false;
    if (coder.Token == tkEnd) break;
    if (coder.Token != ocComma) {
      Run.Position = coder.TokenStart;
      return Fail(KdbErrorExpected, ",");
    }
    result = coder.NextToken();
  }
  if (result < 0) return CoderFailed(Run, result, 1);
  Run.Position = int32_t(Run.Text.size()) + 1;
  return EmitString({});
}
