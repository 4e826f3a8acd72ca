// Declarations and procedures: variables and arrays (dim), constants,
// variables that take their value's type (let, var, "!", def), procedure
// headers and ends, return, and procedures of shared libraries (dllproc).
//
// What is declared goes into the session's tables: the variables and
// procedures of TKdbVariables and the external procedures of
// TExternalCalls.  A procedure's body is compiled in a frame of its own:
// its parameters, then its other locals, are declared above the frame
// base in the order of its definition list, so that the code names them
// frame-relative and every call finds its own.
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/CoderChars.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "language/solver/ExternalCalls.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

// A reader over one statement's text (single-byte, positions from 1).
class TDeclarationReader {
public:
  TDeclarationReader(const std::string& Text, int32_t Pos) : FText(Text), Pos(Pos) {}

  bool AtEnd() const { return Pos > int32_t(FText.size()); }
  char Peek() const { return AtEnd() || Pos < 1 ? '\0' : FText[size_t(Pos) - 1]; }
  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t') ++Pos;
  }
  // Blanks, then Ch: true, and past it, when it stands there.
  bool Take(char Ch) {
    SkipBlanks();
    if (AtEnd() || Peek() != Ch) return false;
    ++Pos;
    return true;
  }
  // Blanks, then a name as the coder reads names; empty when none starts
  // here.
  std::string ReadName() {
    SkipBlanks();
    const int32_t start = Pos;
    if (IsCoderNameStart(char16_t(uint8_t(Peek()))))
      while (!AtEnd() && IsCoderNamePart(char16_t(uint8_t(Peek())))) ++Pos;
    return FText.substr(size_t(start) - 1, size_t(Pos - start));
  }
  // Blanks, then Word (any case) as a whole name: true, and past it, when
  // it stands there and, with NameAfter, a name follows it.
  bool TakeWord(std::string_view Word, bool NameAfter = false) {
    const int32_t saved = Pos;
    if (CollateCompareShort(ReadName(), Word) == 0) {
      if (!NameAfter) return true;
      const int32_t behind = Pos;
      const bool named = !ReadName().empty();
      Pos = behind;
      if (named) return true;
    }
    Pos = saved;
    return false;
  }
  // The character at the position, as the argument of 45.
  std::string Here() const { return AtEnd() ? std::string() : std::string(1, Peek()); }
  const std::string& Text() const { return FText; }

private:
  const std::string& FText;

public:
  int32_t Pos;
};

std::string TypeName(uint16_t Type) { return WideToAnsi(EasyTypeName(Type)); }

// Error Code at column At of the statement's argument text; false.
bool FailInArgument(TKdbCompiler& Compiler, TKdbCompileRun& Run, int32_t Code, const std::string& Argument,
                    int32_t At) {
  Run.Position = Compiler.ColumnBase() + At - 1;
  return Compiler.Fail(Code, Argument);
}

// The native type a parameter or result passes as: "as" and a native name,
// else the one its language type implies.  0 or the error, with Argument.
int32_t ReadNativeType(TDeclarationReader& Reader, uint16_t Type, TKdbNativeType& Native, std::string& Argument,
                       int32_t& Column) {
  switch (Type) {
    case KdbVtInteger: Native = tntI4; break;
    case KdbVtReal: Native = tntR8; break;
    case KdbVtString: Native = tntLPWStr; break;
    default: Native = tntNone; break;
  }
  if (!Reader.TakeWord("as")) return 0;
  Reader.SkipBlanks();
  Column = Reader.Pos;
  const std::string name = Reader.ReadName();
  TKdbNativeType given = tntNone;
  if (name.empty() || !NativeTypeFromName(name, given)) {
    Argument = name;
    return KdbErrorUnknownName;
  }
  bool fits = false;
  switch (Type) {
    case KdbVtInteger:
      fits = given == tntI1 || given == tntI2 || given == tntI4 || given == tntU1 || given == tntU2 || given == tntU4;
      break;
    case KdbVtReal: fits = given == tntR4 || given == tntR8; break;
    case KdbVtString: fits = given == tntLPStr || given == tntLPWStr; break;
    default: break;
  }
  if (!fits) {
    Argument = TypeName(Type) + "->" + name;
    return KdbErrorTypeMismatch;
  }
  Native = given;
  return 0;
}

// A number literal: digits with an optional fraction; an Integer, or a
// Real with a fraction or beyond the Integer range.  False when none
// stands at the position.
bool ReadNumberLiteral(TDeclarationReader& Reader, TKdbVariant& Value) {
  const int32_t start = Reader.Pos;
  while (IsDigitChar(Reader.Peek())) ++Reader.Pos;
  if (Reader.Pos == start) return false;
  bool fraction = false;
  if (Reader.Peek() == '.') {
    fraction = true;
    ++Reader.Pos;
    while (IsDigitChar(Reader.Peek())) ++Reader.Pos;
  }
  const std::string text = Reader.Text().substr(size_t(start) - 1, size_t(Reader.Pos - start));
  int64_t whole = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (!fraction && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size())
    KdbVarSetInt(Value, false, whole);
  else
    KdbVarSetReal(Value, false, std::strtod(text.c_str(), nullptr));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Variables and arrays

bool TKdbCompiler::DeclareGroup(const std::string& Text, int32_t& Pos, bool Parameters, int32_t Proc,
                                int32_t& Error, int32_t& Column) {
  TDeclarationReader reader(Text, Pos);
  auto fail = [&](int32_t Code, const std::string& Argument, int32_t At) {
    Error = Code;
    Column = At;
    Pos = At;
    return Fail(Code, Argument);
  };
  TKdbVariables* vars = Variables();
  TKdbLocalSession* session = Session();
  if (!vars || !session) return fail(KdbErrorNotSupported, std::string(), reader.Pos);

  // The names, led by "var" for references.
  struct TName {
    std::string Name;
    int32_t Column;
  };
  std::vector<TName> names;
  const bool byReference = reader.TakeWord("var", true);
  do {
    reader.SkipBlanks();
    const int32_t at = reader.Pos;
    if (reader.TakeWord("var", true)) return fail(KdbErrorNotAllowedHere, "var", at);
    std::string name = reader.ReadName();
    if (name.empty()) return fail(KdbErrorNotAllowedHere, reader.Here(), at);
    names.push_back({std::move(name), at});
  } while (reader.Take(','));
  if (!reader.Take(':')) return fail(KdbErrorExpected, ":", reader.Pos);

  // The type: an open table's name declares a buffer of its records, an
  // array of Real over the record's bytes.
  reader.SkipBlanks();
  const int32_t typeColumn = reader.Pos;
  const std::string typeName = reader.ReadName();
  uint16_t type = 0;
  uint16_t kind = KdbVarKindScalar;
  TKdbArrayDescriptor descriptor;
  const int32_t table = Parameters || typeName.empty() ? 0 : session->FindRelationNo(typeName);
  if (table > 0) {
    TKdbArrayBounds bounds{};
    bounds[0] = std::max(session->GetRelation(table)->GetRecordSize() - 1, 0) / 8;
    if (const int32_t made = MakeArrayDescriptor(KdbVtReal, 1, bounds, descriptor); made != 0)
      return fail(made, typeName, typeColumn);
    type = KdbVtReal;
    kind = KdbVarKindArray;
  } else {
    type = TKdbCoder::EasyTypeFromName(typeName);
    if (type == 0) return fail(KdbErrorUnknownVariableType, typeName, typeColumn);
    reader.SkipBlanks();
    const int32_t open = reader.Pos;
    if (reader.Take('[')) {
      if (Parameters && !byReference) return fail(KdbErrorVariableExpected, std::string(), open);
      TKdbArrayBounds bounds{};
      int32_t dims = 0;
      do {
        reader.SkipBlanks();
        const int32_t at = reader.Pos;
        if (!IsDigitChar(reader.Peek())) {
          const std::string name = reader.ReadName();
          return fail(KdbErrorSyntax, name.empty() ? reader.Here() : name, at);
        }
        int64_t bound = 0;
        for (; IsDigitChar(reader.Peek()); ++reader.Pos)
          bound = std::min<int64_t>(bound * 10 + (reader.Peek() - '0'), INT32_MAX);
        bounds[size_t(dims++)] = int32_t(bound);
      } while (dims < KdbArrayMaxDims && reader.Take(','));
      if (!reader.Take(']')) return fail(KdbErrorExpected, "]", reader.Pos);
      const int32_t made = MakeArrayDescriptor(type, dims, bounds, descriptor);
      if (made == KdbErrorTypeMismatch) return fail(made, TypeName(type), typeColumn);
      if (made != 0) return fail(made, std::string(), open);
      kind = KdbVarKindArray;
    } else if (!IsScalarVariableType(type)) {
      // Bit and the other element-only types make arrays, never a single
      // variable.
      return fail(KdbErrorTypeMismatch, typeName, typeColumn);
    }
  }

  // Each name in order: a parameter or local goes into the procedure's
  // definitions (a local is declared in its frame at once, for the body to
  // name it); any other is declared now.
  TKdbEasyProc* proc = vars->GetProcedure(Proc);
  const uint8_t flags = byReference ? KdbVarFlagReference : 0;
  // In a class module every variable but a parameter is a class variable:
  // each object has its own, and no program variable is made.
  TKdbEasyUnit* unit = vars->GetCurrentModule();
  TKdbLocalVarDefs* classVars = unit && unit->Kind == KdbModuleKindClass && !Parameters ? &unit->LocalDefs : nullptr;
  for (const TName& entry : names) {
    if (vars->IsNameDeclared(proc ? Proc : 0, entry.Name) ||
        (classVars && FindLocalVarDef(*classVars, entry.Name) >= 0))
      return fail(KdbErrorDuplicateName, entry.Name, entry.Column);
    int32_t number = 0;
    if (classVars) {
      AddLocalVarDef(*classVars, entry.Name, descriptor, TKdbByteSet{}, flags, kind, type);
    } else if (!proc || !Parameters) {
      const bool reference = byReference && !proc;
      number = kind == KdbVarKindArray ? vars->DeclareArrayVariable(entry.Name, reference, descriptor, type)
                                       : vars->DeclareVariable(entry.Name, reference, type);
      if (number < 0) return fail(-number, std::string(), entry.Column);
    }
    if (proc) {
      vars->AddProcLocalVar(Proc, entry.Name, descriptor, TKdbByteSet{}, flags, kind, type);
      if (Parameters) proc->SetParamCount(int16_t(proc->ParamCount() + 1));
    }
  }
  Pos = reader.Pos;
  return true;
}

bool TKdbCompiler::CompileDim(TKdbCompileRun& Run) {
  TKdbCoreCoder* coder = Coder();
  int32_t pos = 1;
  int32_t error = 0;
  int32_t column = 0;
  const bool declared = DeclareGroup(FArgument, pos, false, coder ? coder->CurrentProcedure() : 0, error, column);
  Run.Position = FColumnBase + pos - 1;
  return declared;
}

// ---------------------------------------------------------------------------
// Constants

bool TKdbCompiler::CompileConst(TKdbCompileRun& Run) {
  TDeclarationReader reader(FArgument, 1);
  auto fail = [&](int32_t Code, const std::string& Argument, int32_t At) {
    return FailInArgument(*this, Run, Code, Argument, At);
  };
  TKdbVariables* vars = Variables();
  if (!vars) return fail(KdbErrorNotSupported, std::string(), 1);
  if (Run.ProcedureOpen) return fail(KdbErrorSyntax, FArgument, 1);
  const std::string name = reader.ReadName();
  if (name.empty()) return fail(KdbErrorSyntax, FArgument, reader.Pos);
  if (!reader.Take('=')) return fail(KdbErrorExpected, "=", reader.Pos);

  reader.SkipBlanks();
  const int32_t valueColumn = reader.Pos;
  const bool negative = reader.Take('-');
  reader.SkipBlanks();
  TKdbVariant value;
  const char quote = reader.Peek();
  if (quote == '\'' || quote == '"') {
    const size_t close = FArgument.find(quote, size_t(reader.Pos));
    if (close == std::string::npos) return fail(KdbErrorIncomplete, std::string(), reader.Pos);
    KdbVarSetString(value, AnsiToWide(FArgument.substr(size_t(reader.Pos), close - size_t(reader.Pos))), false);
    reader.Pos = int32_t(close) + 2;
  } else if (!ReadNumberLiteral(reader, value)) {
    const int32_t at = reader.Pos;
    const std::string rest = reader.ReadName();
    return fail(KdbErrorSyntax, rest.empty() ? reader.Here() : rest, at);
  }
  if (negative) {
    if (value.VType == KdbVtInteger)
      value.VInteger = -value.VInteger;
    else if (value.VType == KdbVtReal)
      value.VReal = -value.VReal;
    else
      return fail(KdbErrorTypeMismatch, TypeName(uint16_t(value.VType)), valueColumn);
  }
  if (!reader.Take(';')) return fail(KdbErrorExpected, ";", reader.Pos);
  if (vars->IsNameDeclared(0, name)) return fail(KdbErrorDuplicateName, name, 1);
  const int32_t number = vars->DeclareConstant(name, value);
  if (number == -KdbErrorTypeMismatch) return fail(KdbErrorTypeMismatch, TypeName(uint16_t(value.VType)), valueColumn);
  if (number < 0) return fail(-number, std::string(), 1);
  Run.Position = FColumnBase + reader.Pos - 1;
  return true;
}

// ---------------------------------------------------------------------------
// Variables typed by their value

bool TKdbCompiler::CompileLet(TKdbCompileRun& Run, uint8_t Token) {
  TKdbCoreCoder* coder = Coder();
  TKdbCoreSolver* solver = Solver();
  TKdbVariables* vars = Variables();
  if (!coder || !solver || !vars) return Fail(KdbErrorNotSupported);
  const bool definition = Token == KdbTokDef;
  TSourceVarRec rec;
  coder->ParseVarDeclaration(FDbContext ? FDbContext->CurrentTable() : 0, AnsiToWide(FArgument), rec);
  auto fail = [&](int32_t Code) {
    Run.Position = FColumnBase + rec.Position - 1;
    return Fail(Code, coder->ErrorText.empty() ? rec.Name : WideToAnsi(coder->ErrorText));
  };
  if (rec.CompileError != 0) return fail(rec.CompileError);
  // A failed evaluation ends a "let" only when errors are not handed to
  // the program (EC).
  if (rec.EvalError != 0 && (definition || !solver->ReportErrors)) return fail(rec.EvalError);

  const int32_t proc = coder->CurrentProcedure();
  int32_t number = rec.ExistingNo;
  if (number == 0) {
    // A value whose evaluation failed (and was handed to the program) gives
    // no type: the variable is an Integer then, as an untyped value is.
    const uint16_t type = rec.LanguageType != 0 ? rec.LanguageType : uint16_t(KdbVtInteger);
    number = definition ? vars->DeclareHostVariable(rec.Name, rec.TableSet)
                        : vars->DeclareVariable(rec.Name, false, type);
    if (number < 0) return fail(-number);
    if (proc > 0) number = vars->MakeLocalVariable(proc, rec.Name, number);
  }
  Run.UsedTables = ByteSetUnion(Run.UsedTables, rec.TableSet);
  Run.Position = FColumnBase + int32_t(FArgument.size());
  if (definition) {
    if (vars->GetVariableKind(number) == KdbVarKindFormula) vars->DefineHostVariable(number, rec.Code);
    return EmitCode(KdbMopValue, rec.Code) && EmitByte(KdbMopDefine) && EmitWord(uint16_t(number));
  }
  // The variable holds the value the parser found at once.
  if (rec.Value.VType != KdbVtEmpty) vars->SetVariable(number, rec.Value);
  return EmitCode(KdbMopStatement, rec.Code) && EmitByte(KdbMopStore) && EmitWord(uint16_t(number));
}

// ---------------------------------------------------------------------------
// Procedures

int32_t TKdbCompiler::DeclareProcedure(const std::string& Header, int32_t& Error, int32_t& Column, int32_t EntryPos) {
  TDeclarationReader reader(Header, 1);
  auto fail = [&](int32_t Code, const std::string& Argument, int32_t At) {
    Error = Code;
    Column = At;
    Fail(Code, Argument);
    return 0;
  };
  TKdbVariables* vars = Variables();
  TKdbCoreSolver* solver = Solver();
  if (!vars || !solver) return fail(KdbErrorNotSupported, std::string(), 1);
  reader.SkipBlanks();
  const int32_t nameColumn = reader.Pos;
  const std::string name = reader.ReadName();
  if (name.empty()) return fail(KdbErrorSyntax, Header, nameColumn);
  int32_t error = 0;
  TKdbEasyProc* proc = vars->AddProcedure(name, error);
  if (!proc) return fail(error, error == KdbErrorDuplicateName ? name : std::string(), nameColumn);
  const int32_t number = vars->GetProcedureCount();
  proc->SetCodePos(EntryPos);
  proc->SetStrictTyping(solver->IsStrictTyping());
  proc->SetResultType(0);

  if (reader.Take('(') && !reader.Take(')')) {
    do {
      int32_t pos = reader.Pos;
      if (!DeclareGroup(Header, pos, true, number, Error, Column)) return 0;
      reader.Pos = pos;
    } while (reader.Take(';'));
    if (!reader.Take(')')) return fail(KdbErrorExpected, ")", reader.Pos);
  }
  if (reader.Take(':')) {
    reader.SkipBlanks();
    const int32_t typeColumn = reader.Pos;
    const std::string typeName = reader.ReadName();
    const uint16_t type = TKdbCoder::EasyTypeFromName(typeName);
    if (type == 0) return fail(KdbErrorUnknownVariableType, typeName, typeColumn);
    proc->SetResultType(int16_t(type));
  }
  Error = 0;
  Column = reader.Pos;
  return number;
}

bool TKdbCompiler::CompileProcedure(TKdbCompileRun& Run) {
  Run.Position = FColumnBase;
  if (!FModuleMode && FSectionKind == KdbSectionNone) return Fail(KdbErrorReportSections);
  if (Run.ProcedureOpen) return Fail(KdbErrorNestedProcedure);
  if (!Run.Blocks.empty()) return Fail(KdbErrorBlockNotClosed, OpenBlockName(Run));
  TKdbVariables* vars = Variables();
  TKdbCoreCoder* coder = Coder();
  if (!vars || !coder) return Fail(KdbErrorNotSupported);

  // The body is jumped over where the procedure stands.
  const int32_t jump = EmitJump(KdbMopJump);
  if (jump == 0) return false;
  int32_t error = 0;
  int32_t column = 0;
  const int32_t proc = DeclareProcedure(FArgument, error, column, FCodePos);
  Run.Position = FColumnBase + column - 1;
  if (proc == 0) return false;
  Run.ProcedureOpen = true;
  Run.ProcedureJump = jump;

  // The parameters in a frame of the procedure's own.
  FProcFrameBase = vars->FrameBase();
  FProcModule = vars->CurrentModule();
  FProcCompileBase = vars->BeginProcedureCompile(FProcModule);
  const int32_t declared = vars->DeclareLocalVarDefs(vars->GetProcedure(proc)->LocalDefs(), false);
  vars->ActivateCompileFrame();
  coder->SetCurrentProcedure(proc);
  if (declared < 0) return Fail(-declared);
  return true;
}

void TKdbCompiler::EndProcedureScope() {
  if (TKdbCoreCoder* coder = Coder()) coder->SetCurrentProcedure(0);
  if (TKdbVariables* vars = Variables()) vars->RestoreFrame(FProcModule, FProcCompileBase, FProcFrameBase);
}

bool TKdbCompiler::CompileEndProc(TKdbCompileRun& Run) {
  Run.Position = FColumnBase;
  if (!Run.ProcedureOpen) return Fail(KdbErrorExpected, "procedure");
  if (!Run.Blocks.empty()) return Fail(KdbErrorBlockNotClosed, OpenBlockName(Run));
  // Opcode 2 and an empty string: KdbProcedureEndSize bytes.
  if (!EmitByte(KdbMopEnd) || !EmitString(std::string_view())) return false;
  const TKdbCoreCoder* coder = Coder();
  const int32_t proc = coder ? coder->CurrentProcedure() : 0;
  EndProcedureScope();
  Run.ProcedureOpen = false;
  FixJump(Run.ProcedureJump, FCodePos);
  TKdbVariables* vars = Variables();
  if (TKdbEasyProc* procedure = vars && proc > 0 ? vars->GetProcedure(proc) : nullptr) MarkNumberBody(*procedure);
  return true;
}

bool TKdbCompiler::CompileReturn(TKdbCompileRun& Run) {
  Run.Position = FColumnBase;
  TKdbCoreCoder* coder = Coder();
  TKdbCoreSolver* solver = Solver();
  TKdbVariables* vars = Variables();
  const int32_t proc = coder ? coder->CurrentProcedure() : 0;
  if (!Run.ProcedureOpen || proc == 0 || !solver || !vars) return Fail(KdbErrorCommandNotAllowed, "return");

  // The value runs up to the ";" that may end the line.
  size_t length = FArgument.size();
  while (length > 0 && (FArgument[length - 1] == ';' || FArgument[length - 1] == ' ')) --length;
  if (length > 0) {
    const int16_t resultType = vars->GetProcResultType(proc);
    if (resultType == 0) return Fail(KdbErrorExpected, ";");
    TKdbCode code;
    TKdbByteSet tables{};
    if (!CompileCoderText(Run, FArgument.substr(0, length), FColumnBase, code, tables)) return false;
    // One checking evaluation, as for "do", which gives the value's type.
    TKdbDbContext* saved = solver->SwapContext(DbContext());
    TKdbVariant value;
    const TKdbResult checked = solver->EvaluateAtCompileTime(Run.ClassId, code, value);
    solver->SwapContext(saved);
    if (checked < 0) return Fail(-checked, WideToAnsi(coder->ErrorText));
    const uint16_t valueType = uint16_t(value.VType);
    if (valueType != KdbVtEmpty && !solver->IsTypeCompatible(resultType, valueType, solver->IsStrictTyping()))
      return Fail(KdbErrorTypeMismatch, TypeName(valueType) + "->" + TypeName(uint16_t(resultType)));
    Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
    if (!EmitCode(KdbMopStatement, code)) return false;
  }
  Run.Position = FColumnBase + int32_t(length);
  return EmitByte(KdbMopReturn);
}

// ---------------------------------------------------------------------------
// Procedures of shared libraries

bool TKdbCompiler::CompileDllProc(TKdbCompileRun& Run) {
  TDeclarationReader reader(FArgument, 1);
  auto fail = [&](int32_t Code, const std::string& Argument, int32_t At) {
    return FailInArgument(*this, Run, Code, Argument, At);
  };
  TKdbLocalSession* session = Session();
  auto* calls = session && session->Services().Solver()
                    ? dynamic_cast<TExternalCalls*>(&session->Services().ExternalCalls())
                    : nullptr;
  if (!calls) return fail(KdbErrorNotSupported, std::string(), 1);

  TMemberAttributes attributes;
  TKdbNativeTypes natives;
  reader.SkipBlanks();
  attributes.Name = reader.ReadName();
  if (attributes.Name.empty()) return fail(KdbErrorSyntax, FArgument, reader.Pos);
  // A type and its native type: 0 or the error with its argument.
  std::string argument;
  int32_t column = 0;
  auto readType = [&](TEasyMemberParam& Param, TKdbNativeType& Native) {
    reader.SkipBlanks();
    column = reader.Pos;
    const std::string name = reader.ReadName();
    Param.Type = TKdbCoder::EasyTypeFromName(name);
    if (Param.Type == 0) {
      argument = name;
      return KdbErrorUnknownName;
    }
    return ReadNativeType(reader, Param.Type, Native, argument, column);
  };

  attributes.Signature.emplace_back();  // the result, filled below
  natives.push_back(tntNone);
  if (reader.Take('(') && !reader.Take(')')) {
    do {
      TEasyMemberParam param;
      if (reader.TakeWord("var", true)) param.Flags = EasyParamByReference;
      reader.SkipBlanks();
      const int32_t nameColumn = reader.Pos;
      param.Name = reader.ReadName();
      if (param.Name.empty()) return fail(KdbErrorNotAllowedHere, reader.Here(), nameColumn);
      if (!reader.Take(':')) return fail(KdbErrorExpected, ":", reader.Pos);
      TKdbNativeType native = tntNone;
      if (const int32_t error = readType(param, native); error != 0) return fail(error, argument, column);
      attributes.Signature.push_back(param);
      natives.push_back(native);
    } while (reader.Take(';'));
    if (!reader.Take(')')) return fail(KdbErrorExpected, ")", reader.Pos);
  }
  if (reader.Take(':')) {
    if (const int32_t error = readType(attributes.Signature[0], natives[0]); error != 0)
      return fail(error, argument, column);
  }
  attributes.RequiredCount = uint16_t(attributes.Signature.size() - 1);

  reader.SkipBlanks();
  if (!reader.TakeWord("LIBRARY")) return fail(KdbErrorExpected, "LIBRARY", reader.Pos);
  reader.SkipBlanks();
  const char quote = reader.Peek();
  const size_t close =
      quote == '\'' || quote == '"' ? FArgument.find(quote, size_t(reader.Pos)) : std::string::npos;
  if (close == std::string::npos) return fail(KdbErrorExpected, "'", reader.Pos);
  const std::string library = FArgument.substr(size_t(reader.Pos), close - size_t(reader.Pos));
  reader.Pos = int32_t(close) + 2;
  reader.SkipBlanks();
  if (!reader.AtEnd() && reader.Peek() != ';') return fail(KdbErrorExpected, ";", reader.Pos);

  try {
    // A second declaration of the name keeps the first.
    calls->AddFunction(library, attributes, natives);
  } catch (const EKdbEngine& error) {
    return fail(error.ErrorCode, attributes.Name, 1);
  }
  Run.Position = FColumnBase + reader.Pos - 1;
  return true;
}
