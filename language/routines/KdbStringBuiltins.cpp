// Group 201, the evaluator's string and system routines.  Every routine of
// the group reads one String argument in brackets; a code without a
// routine reads it too and leaves the result as it was.  Routines that
// touch files, the environment or the host act only when executing and
// give their placeholder otherwise.
#include "engine/FullTextWords.h"
#include "foundation/CharRules.h"
#include "foundation/FileUtils.h"
#include "foundation/TextSearch.h"
#include "language/routines/KdbEasyFile.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/routines/KdbRunTimeServices.h"
#include "language/routines/KdbStringBuiltins.h"
#include "language/routines/KdbTextRoutines.h"
#include "language/solver/RoutineApi.h"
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

using TStringAction = void (*)(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result);

// Reads the argument, then acts.  A routine whose value depends on the
// moment (files, the environment, the host, data) is never constant.
template <TStringAction Action, bool Volatile = false>
void StringRoutine(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string text;
  if (!Api.ReadArgs({TextArg(text)})) return;
  Action(Api, text, Result);
  if (Volatile) Api.MarkVolatile();
}
template <TStringAction Action>
constexpr TKdbBuiltinRoutine VolatileRoutine = StringRoutine<Action, true>;

void ArgumentOnly(TKdbRoutineApi&, std::u16string&, TKdbVariant&) {}

// A routine that only reads its text sees it in place.
using TStringViewAction = void (*)(std::u16string_view Text, TKdbVariant& Result);

template <TStringViewAction Action>
void StringViewRoutine(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string_view text;
  std::u16string own;
  if (!Api.ReadArgs({TextViewArg(text, own)})) return;
  Action(text, Result);
}

// The same with its text given as a String in place (RegisterInPlaceRoutine).
template <TStringViewAction Action>
bool StringViewInPlace(TKdbRoutineApi&, const TKdbVariant* const* Args, int32_t Count, TKdbVariant& Result) {
  if (Count != 1 || Args[0]->VType != KdbVtString) return false;
  Action(Args[0]->Text, Result);
  return true;
}

// --- Texts, in every pass ---------------------------------------------------------

void Soundex(std::u16string_view Text, TKdbVariant& Result) {
  SetTextResult(Result, AnsiToWide(SoundexCode(Text)));
}
void Upper(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, BuiltinUpper(std::move(Text)));
}
void Lower(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, BuiltinLower(std::move(Text)));
}
void Length(std::u16string_view Text, TKdbVariant& Result) { SetIntResult(Result, BuiltinLength(Text)); }
void Asc(std::u16string_view Text, TKdbVariant& Result) { SetIntResult(Result, BuiltinAsc(Text)); }
void Swap(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  SwapCaretPartsW(Text);
  SetTextResult(Result, std::move(Text));
}
void OemToAnsi(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  OemToAnsiW(Text);
  SetTextResult(Result, std::move(Text));
}
void AnsiToOem(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  AnsiToOemW(Text);
  SetTextResult(Result, std::move(Text));
}
void StripHtmlTags(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, std::move(Text));
  StripHtml(Result);
}
void HtmlEncode(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, BuiltinToHtml(std::move(Text), u""));
}
void TestLn(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  std::u16string line = TrimTrailingChar(TrimLeadingChar(std::move(Text), u" "), u" ");
  if (!line.empty()) line += u"\r\n";
  SetTextResult(Result, std::move(line));
}
void RealVal(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  TKdbRoutineError error;
  BuiltinRealVal(Api.SolverServices(), Text, Api.IsExecuting(), error, Result);
  if (Result.VType == KdbVtNull) SetRealResult(Result, 0.0);
  Api.TakeRoutineError(error);
}
// Asks the file system in every pass.
void GetSize(TKdbRoutineApi&, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, GetTextFileSize(WideToAnsi(Text)));
}

// --- Files, environment and host, only when executing ----------------------------

template <int32_t (*Routine)(const std::u16string&)>
void Folder(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Api.IsExecuting() ? Routine(Text) : 0);
}
void DelFile(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Api.IsExecuting() ? EraseShortFile(WideToAnsi(Text)) : 0);
}
void IsFile(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Api.IsExecuting() && IsPlainFile(WideToAnsi(Text)) ? 1 : 0);
}
void GetEnv(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  // The environment holds UTF-8.
  SetTextResult(Result, Api.IsExecuting() ? Utf8ToWide(SysGetEnvironmentVariable(WideToUtf8(Text))) : u"");
}
void SetPara(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  const TKdbHostHooks& hooks = Api.HostHooks();
  if (Api.IsExecuting() && hooks.SetParam) hooks.SetParam(Text, 1);
  SetIntResult(Result, 0);
}
void GetPara(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  const TKdbHostHooks& hooks = Api.HostHooks();
  const bool ask = Api.IsExecuting() && hooks.GetParam;
  SetIntResult(Result, ask ? hooks.GetParam(Text.substr(0, ShortTextLength)) : 0);
}
void Compile(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  const TKdbHostHooks& hooks = Api.HostHooks();
  SetIntResult(Result, Api.IsExecuting() && hooks.Compile ? hooks.Compile(Text) : 0);
}
void InitFont(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  const TKdbHostHooks& hooks = Api.HostHooks();
  SetIntResult(Result, Api.IsExecuting() && hooks.InitFont ? hooks.InitFont(Text) : 0);
}
void TestKeys(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  SetTextResult(Result, Api.IsExecuting() ? BuiltinTestKeys(Text) : u"");
}

// The writer's status: 0, 1 access denied, 2 any other failure.
template <int32_t (*Write)(std::string_view)>
void Cgi(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  SetIntResult(Result, Api.IsExecuting() ? Write(WideToAnsi(Text.substr(0, ShortTextLength))) : 0);
}

// Val and ValStr: the text compiled as an expression for the context's
// current table and evaluated; after a failure the coder's error text is
// the detail and the value Fallback.
void Evaluate(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result, const TKdbVariant& Fallback) {
  KdbVarCopy(Result, Fallback);
  if (Text.empty() || !Api.IsExecuting()) return;
  TKdbVariant value;
  if (Api.EvaluateText(Text, value)) Result = std::move(value);
}

void Val(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  TKdbVariant zero;
  KdbVarSetReal(zero, false, 0.0);
  Evaluate(Api, Text, Result, zero);
}

void ValStr(TKdbRoutineApi& Api, std::u16string& Text, TKdbVariant& Result) {
  TKdbVariant empty;
  KdbVarSetString(empty, u"", false);
  Evaluate(Api, Text, Result, empty);
}

}  // namespace

void SetTestKeysHook(TKdbTestKeysHook Hook) { TestKeysHook() = std::move(Hook); }

std::u16string BuiltinTestKeys(const std::u16string& Filter) {
  return TestKeysHook() ? TestKeysHook()(Filter) : std::u16string();
}

void RegisterStringRoutines() {
  using TString = TKdbStringCode;
  static constexpr TKdbRoutineEntry Routines[] = {
      {TString::Soundex, StringViewRoutine<Soundex>},
      {TString::Upper, StringRoutine<Upper>},
      {TString::DelFile, VolatileRoutine<DelFile>},
      {TString::Length, StringViewRoutine<Length>},
      {TString::Swap, StringRoutine<Swap>},
      {TString::Asc, StringViewRoutine<Asc>},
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
  static constexpr TKdbInPlaceEntry InPlace[] = {
      {{TString::Soundex, StringViewRoutine<Soundex>}, StringViewInPlace<Soundex>},
      {{TString::Length, StringViewRoutine<Length>}, StringViewInPlace<Length>},
      {{TString::Asc, StringViewRoutine<Asc>}, StringViewInPlace<Asc>},
  };
  RegisterInPlaceRoutines(InPlace);
}
