// The glue of the text files: group 204 and NHandles of group 207 read
// their arguments here and call the handle table of KdbEasyFile.  Each
// acts only when executing; a failure of the table (an engine exception)
// becomes the solver's error and detail.
#include "foundation/KdbError.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbEasyFile.h"
#include "language/routines/KdbRoutineGlue.h"
#include "platform/classlib/CodePages.h"

namespace {

// The language's text files hold one byte a character.
constexpr uint8_t LanguageFileEncoding = EasyFileAnsi;

// Runs Action, turning an engine exception into the solver's error.
template <class TAction>
void Guarded(TKdbCoreSolver& Solver, TAction&& Action) {
  try {
    Action();
  } catch (const EKdbEngine& e) {
    Solver.Fail(e.ErrorCode, e.Description);
  }
}

template <uint8_t Mode>
void Open(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string name;
  if (!ReadOnlyString(Solver, name)) return;
  SetIntResult(Result, 0);
  Solver.MarkVolatile();
  if (!Solver.IsExecuting()) return;
  Guarded(Solver, [&] { SetIntResult(Result, OpenTextFile(WideToAnsi(name), LanguageFileEncoding, Mode)); });
}

// Write and Writeln give their text back.
template <bool Line>
void Write(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t handle = 0;
  std::u16string text;
  if (!Solver.ReadIntArg(handle, ocOpen, 0, true) || !Solver.ReadStringArg(text, ocComma, {}, false) ||
      !Solver.ExpectClose())
    return;
  Solver.MarkVolatile();
  if (Solver.IsExecuting())
    Guarded(Solver, [&] { Line ? WriteTextFileLine(handle, text) : WriteTextFile(handle, text); });
  SetTextResult(Result, std::move(text));
}

void Read(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t handle = 0;
  int64_t count = 1;
  if (!Solver.ReadIntArg(handle, ocOpen, 0, true) || !Solver.ReadIntArg(count, ocComma, 1, false) ||
      !Solver.ExpectClose())
    return;
  SetTextResult(Result, u"");
  Solver.MarkVolatile();
  if (!Solver.IsExecuting()) return;
  // Counts beyond 32 bits read what is left.
  const int32_t wanted = count < 1 || count > INT32_MAX ? 0 : static_cast<int32_t>(count);
  Guarded(Solver, [&] { SetTextResult(Result, ReadTextFile(handle, wanted)); });
}

void ReadLn(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t handle = 0;
  if (!ReadOnlyInt(Solver, handle)) return;
  SetTextResult(Result, u"");
  Solver.MarkVolatile();
  if (!Solver.IsExecuting()) return;
  Guarded(Solver, [&] { SetTextResult(Result, ReadTextFileLine(handle)); });
}

void EoT(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t handle = 0;
  if (!ReadOnlyInt(Solver, handle)) return;
  SetIntResult(Result, 0);
  Solver.MarkVolatile();
  if (!Solver.IsExecuting()) return;
  Guarded(Solver, [&] { SetIntResult(Result, TextFileEof(handle)); });
}

void Close(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t handle = 0;
  if (!ReadOnlyInt(Solver, handle)) return;
  SetIntResult(Result, 0);
  Solver.MarkVolatile();
  if (!Solver.IsExecuting()) return;
  Guarded(Solver, [&] { CloseTextFile(handle); });
}

void NHandles(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  SetIntResult(Result, CountFreeTextHandles());
  Solver.MarkVolatile();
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
