// Group 201, the evaluator's string and system routines.  Every routine of
// the group reads one String argument in brackets; a code without a
// routine reads it too and leaves the result as it was.  Routines that
// touch files, the environment or the host act only when executing and
// give their placeholder otherwise.
#include "engine/FullTextWords.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/CharRules.h"
#include "foundation/FileUtils.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/TextSearch.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/routines/KdbEasyFile.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/KdbRunTimeServices.h"
#include "language/routines/KdbStringBuiltins.h"
#include "language/routines/KdbTextRoutines.h"
#include "language/values/Soundex.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Environment.h"

namespace {

// The longest text the CGI and parameter routines pass on.
constexpr size_t ShortTextLength = 255;

TKdbTestKeysHook& TestKeysHook() {
  static TKdbTestKeysHook hook;
  return hook;
}

using TStringAction = void (*)(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result);

// Reads the argument, then acts.  A routine whose value depends on the
// moment (files, the environment, the host, data) is never constant.
template <TStringAction Action, bool Volatile = false>
void StringRoutine(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string text;
  if (!ReadOnlyString(Solver, text)) return;
  Action(Solver, text, Result);
  if (Volatile) Solver.MarkVolatile();
}
template <TStringAction Action>
constexpr TKdbBuiltinRoutine VolatileRoutine = StringRoutine<Action, true>;

void ArgumentOnly(TKdbCoreSolver&, std::u16string&, TKdbVariant&) {}

// --- Texts, in every pass ---------------------------------------------------------

void Soundex(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, AnsiToWide(SoundexCode(Text)));
}
void Upper(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, BuiltinUpper(std::move(Text)));
}
void Lower(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, BuiltinLower(std::move(Text)));
}
void Length(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) { SetIntResult(Result, BuiltinLength(Text)); }
void Asc(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) { SetIntResult(Result, BuiltinAsc(Text)); }
void Swap(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  SwapCaretPartsW(Text);
  SetTextResult(Result, std::move(Text));
}
void OemToAnsi(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  OemToAnsiW(Text);
  SetTextResult(Result, std::move(Text));
}
void AnsiToOem(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  AnsiToOemW(Text);
  SetTextResult(Result, std::move(Text));
}
void StripHtmlTags(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, std::move(Text));
  StripHtml(Result);
}
void HtmlEncode(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, BuiltinToHtml(std::move(Text), u""));
}
void TestLn(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  std::u16string line = TrimTrailingChar(TrimLeadingChar(std::move(Text), u" "), u" ");
  if (!line.empty()) line += u"\r\n";
  SetTextResult(Result, std::move(line));
}
void RealVal(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  TKdbRoutineError error;
  BuiltinRealVal(Solver, Text, Solver.IsExecuting(), error, Result);
  if (Result.VType == KdbVtNull) SetRealResult(Result, 0.0);
  TakeRoutineError(Solver, error);
}
// Asks the file system in every pass.
void GetSize(TKdbCoreSolver&, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, GetTextFileSize(WideToAnsi(Text)));
}

// --- Files, environment and host, only when executing ----------------------------

template <int32_t (*Routine)(const std::u16string&)>
void Folder(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Solver.IsExecuting() ? Routine(Text) : 0);
}
void DelFile(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Solver.IsExecuting() ? EraseShortFile(WideToAnsi(Text)) : 0);
}
void IsFile(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Solver.IsExecuting() && IsPlainFile(WideToAnsi(Text)) ? 1 : 0);
}
void GetEnv(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, Solver.IsExecuting() ? AnsiToWide(SysGetEnvironmentVariable(WideToAnsi(Text))) : u"");
}
void SetPara(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  if (Solver.IsExecuting() && Solver.SetParamHook) Solver.SetParamHook(Text, 1);
  SetIntResult(Result, 0);
}
void GetPara(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  const bool ask = Solver.IsExecuting() && Solver.GetParamHook;
  SetIntResult(Result, ask ? Solver.GetParamHook(Text.substr(0, ShortTextLength)) : 0);
}
void Compile(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Solver.IsExecuting() && Solver.CompileHook ? Solver.CompileHook(Text) : 0);
}
void InitFont(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Solver.IsExecuting() && Solver.InitFontHook ? Solver.InitFontHook(Text) : 0);
}
void TestKeys(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, Solver.IsExecuting() ? BuiltinTestKeys(Text) : u"");
}

// The writer's status: 0, 1 access denied, 2 any other failure.
template <int32_t (*Write)(std::string_view)>
void Cgi(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Solver.IsExecuting() ? Write(WideToAnsi(Text.substr(0, ShortTextLength))) : 0);
}

// Val and ValStr: the text compiled as an expression for the context's
// current table and evaluated; after a failure the coder's error text is
// the detail and the value Fallback.
void Evaluate(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result, const TKdbVariant& Fallback) {
  KdbVarCopy(Result, Fallback);
  if (Text.empty() || !Solver.IsExecuting()) return;
  auto* coder = dynamic_cast<TKdbCoreCoder*>(Solver.Services().Coder());
  TKdbLocalSession* session = Solver.LocalSession();
  if (!coder || !session) {
    Solver.Fail(KdbErrorNotSupported, u"");
    return;
  }
  TKdbDbContext* context = Solver.GetContext();
  const auto table = static_cast<int16_t>(context ? context->CurrentTable() : 0);
  TKdbByteSet tables{};
  TKdbCode code;
  int32_t position = 1;
  const TKdbResult compiled = coder->Compile(0, table, position, Text, tables, code, session->GetOpenRelationSet());
  if (compiled < 0) {
    Solver.Fail(-compiled, coder->ErrorText);
    return;
  }
  TKdbVariant value;
  position = 1;
  uint16_t level = 0;
  const uint16_t error = Solver.Evaluate(Solver.SelfObject(), code, position, Solver.Mode(), value, level);
  Solver.EnterLevel(level);
  if (error != 0 && error != KdbEvaluateVolatile) {
    Solver.Fail(error, coder->ErrorText);
    return;
  }
  Result = std::move(value);
}

void Val(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  TKdbVariant zero;
  KdbVarSetReal(zero, false, 0.0);
  Evaluate(Solver, Text, Result, zero);
}

void ValStr(TKdbCoreSolver& Solver, std::u16string& Text, TKdbVariant& Result) {
  TKdbVariant empty;
  KdbVarSetString(empty, u"", false);
  Evaluate(Solver, Text, Result, empty);
}

}  // namespace

void SetTestKeysHook(TKdbTestKeysHook Hook) { TestKeysHook() = std::move(Hook); }

std::u16string BuiltinTestKeys(const std::u16string& Filter) {
  return TestKeysHook() ? TestKeysHook()(Filter) : std::u16string();
}

void RegisterStringRoutines() {
  using TString = TKdbStringCode;
  static constexpr TKdbRoutineEntry Routines[] = {
      {TString::Soundex, StringRoutine<Soundex>},
      {TString::Upper, StringRoutine<Upper>},
      {TString::DelFile, VolatileRoutine<DelFile>},
      {TString::Length, StringRoutine<Length>},
      {TString::Swap, StringRoutine<Swap>},
      {TString::Asc, StringRoutine<Asc>},
      {TString::GetEnv, VolatileRoutine<GetEnv>},
      {TString::IsFile, VolatileRoutine<IsFile>},
      {TString::MakeDir, VolatileRoutine<Folder<MakeDir>>},
      {TString::ChDir, VolatileRoutine<Folder<ChangeDir>>},
      {TString::RemDir, VolatileRoutine<Folder<RemoveDir>>},
      {TString::SetPara, VolatileRoutine<SetPara>},
      {TString::Val, VolatileRoutine<Val>},
      {TString::ValStr, VolatileRoutine<ValStr>},
      {TString::Compile, VolatileRoutine<Compile>},
      {TString::GetPara, VolatileRoutine<GetPara>},
      {TString::OemToAnsi, StringRoutine<OemToAnsi>},
      {TString::AnsiToOem, StringRoutine<AnsiToOem>},
      {TString::TestKeys, VolatileRoutine<TestKeys>},
      {TString::StripHtml, StringRoutine<StripHtmlTags>},
      {TString::InitFont, VolatileRoutine<InitFont>},
      {TString::HtmlEncode, StringRoutine<HtmlEncode>},
      {TString::TestLn, StringRoutine<TestLn>},
      {TString::GetSize, VolatileRoutine<GetSize>},
      // No CGI parameters reach a program here: the argument is read and
      // the value left as it was.
      {TString::CgiGetParam, StringRoutine<ArgumentOnly>},
      {TString::CgiWrite, VolatileRoutine<Cgi<CgiWrite>>},
      {TString::CgiWriteLn, VolatileRoutine<Cgi<CgiWriteLn>>},
      {TString::CgiWriteHtm, VolatileRoutine<Cgi<CgiWriteHtm>>},
      {TString::Lower, StringRoutine<Lower>},
      {TString::RealVal, StringRoutine<RealVal>},
  };
  RegisterBuiltinDefault(ocGroupString, StringRoutine<ArgumentOnly>);
  RegisterBuiltinRoutines(Routines);
}
