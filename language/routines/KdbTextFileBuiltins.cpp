// The glue of the text files: group 204 and NHandles of group 207 read
// their arguments here and call the handle table of KdbEasyFile.  Each
// acts only when executing; a failure of the table (an engine exception)
// becomes the routine's error and detail.
#include "foundation/KdbError.h"
#include "language/routines/KdbEasyFile.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/RoutineApi.h"
#include "platform/classlib/CodePages.h"

namespace {

// The language's text files hold one byte a character.
constexpr uint8_t LanguageFileEncoding = EasyFileAnsi;

// Runs Action, turning an engine exception into the routine's error.
template <class TAction>
void Guarded(TKdbRoutineApi& Api, TAction&& Action) {
  try {
    Action();
  } catch (const EKdbEngine& e) {
    Api.Fail(e.ErrorCode, e.Description);
  }
}

template <uint8_t Mode>
void Open(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string name;
  if (!Api.ReadArgs({TextArg(name)}) || !Api.ActVolatile(Result, 0)) return;
  Guarded(Api, [&] { SetIntResult(Result, OpenTextFile(WideToAnsi(name), LanguageFileEncoding, Mode)); });
}

// Write and Writeln give their text back.
template <bool Line>
void Write(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t handle = 0;
  std::u16string text;
  if (!Api.ReadArgs({IntArg(handle), TextArg(text)})) return;
  Api.MarkVolatile();
  if (Api.IsExecuting())
    Guarded(Api, [&] { Line ? WriteTextFileLine(handle, text) : WriteTextFile(handle, text); });
  SetTextResult(Result, std::move(text));
}

void Read(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t handle = 0;
  int64_t count = 1;
  if (!Api.ReadArgs({IntArg(handle), IntArg(count, 1)})) return;
  SetTextResult(Result, u"");
  Api.MarkVolatile();
  if (!Api.IsExecuting()) return;
  // Counts beyond 32 bits read what is left.
  const int32_t wanted = count < 1 || count > INT32_MAX ? 0 : static_cast<int32_t>(count);
  Guarded(Api, [&] { SetTextResult(Result, ReadTextFile(handle, wanted)); });
}

void ReadLn(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t handle = 0;
  if (!Api.ReadArgs({IntArg(handle)})) return;
  SetTextResult(Result, u"");
  Api.MarkVolatile();
  if (!Api.IsExecuting()) return;
  Guarded(Api, [&] { SetTextResult(Result, ReadTextFileLine(handle)); });
}

void EoT(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t handle = 0;
  if (!Api.ReadArgs({IntArg(handle)}) || !Api.ActVolatile(Result, 0)) return;
  Guarded(Api, [&] { SetIntResult(Result, TextFileEof(handle)); });
}

void Close(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t handle = 0;
  if (!Api.ReadArgs({IntArg(handle)}) || !Api.ActVolatile(Result, 0)) return;
  Guarded(Api, [&] { CloseTextFile(handle); });
}

void NHandles(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (Api.ActVolatile(Result, 0)) SetIntResult(Result, CountFreeTextHandles());
}

}  // namespace

void RegisterTextFileRoutines() {
  using TFile = TKdbTextFileCode;
  static constexpr TKdbRoutineEntry Routines[] = {
      {TFile::Reset, Open<EasyFileRead>},
      {TFile::Rewrite, Open<EasyFileCreate>},
      {TFile::TAppend, Open<EasyFileAppend>},
      {TFile::Write, Write<false>},
      {TFile::Writeln, Write<true>},
      {TFile::Read, Read},
      {TFile::ReadLn, ReadLn},
      {TFile::EoT, EoT},
      {TFile::Close, Close},
      {TKdbMiscCode::NHandles, NHandles},
  };
  RegisterBuiltinRoutines(Routines);
}
