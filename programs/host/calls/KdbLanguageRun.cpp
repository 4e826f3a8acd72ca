// Running programs and evaluating code for language objects: the run of a
// module against a cursor, conditions, statements and values evaluated in
// a context made from cursors, and the positions a run hands back.
#include <memory>
#include <set>
#include <span>
#include <string>

#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/calls/KdbLanguageSession.h"
#include "programs/modules/compiler/KdbContextSwap.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbDataFileFormat.h"
#include "storage/KdbFieldCodec.h"

namespace {

// The name of the contexts the calls make.
constexpr const char* ContextName = "Compiler_Context";
// The size of the count in front of a counted code.
constexpr int32_t CountSize = 4;
// The highest local cursor handle.
constexpr int32_t LastCursorHandle = 255;
// A master byte with this bit set names no master.
constexpr int32_t NoMasterBit = 0x80;

// The cursor of a handle that takes a cursor first: 0 with Cursor set, -107
// for a remote one, -101 for one that names no cursor.
TKdbResult CheckCursor(TKdbCursorHandle Handle, TKdbCursor*& Cursor) {
  const int32_t kind = KdbCursorHandleKind(Handle);
  if (kind == KdbHandleRemote) return KdbErrNotSupported;
  Cursor = kind == KdbHandleLocal ? KdbLocalCursor(Handle) : nullptr;
  return Cursor != nullptr ? 0 : KdbErrInvalidCursor;
}

// The cursor of a local handle when it belongs to Session; null otherwise.
TKdbCursor* SessionCursor(TKdbLocalSession& Session, int16_t Handle) {
  TKdbCursor* cursor = KdbIsLocalCursor(Handle) ? KdbLocalCursor(Handle) : nullptr;
  return cursor != nullptr && &cursor->Session() == &Session ? cursor : nullptr;
}

// The code behind its 32-bit count; false for a missing or empty code.
bool CountedCode(const uint8_t* Counted, TKdbCode& Code) {
  if (Counted == nullptr) return false;
  const int32_t count = int32_t(uint32_t(Counted[0]) | uint32_t(Counted[1]) << 8 | uint32_t(Counted[2]) << 16 |
                                uint32_t(Counted[3]) << 24);
  if (count <= 0) return false;
  Code.assign(reinterpret_cast<const char*>(Counted + CountSize), size_t(count));
  return true;
}

// The position, buffers and marks of each cursor of the list copied into
// the accessor of its table in Context.  False for a handle that names no
// cursor of the session.
bool TakeCursorPositions(TKdbLocalSession& Session, const TKdbTableHdlList& Cursors, TKdbDbContext& Context) {
  for (const int16_t handle : Cursors) {
    if (handle <= 0) continue;
    TKdbCursor* cursor = SessionCursor(Session, handle);
    if (cursor == nullptr) return false;
    if (TKdbAccessor* accessor = Context.GetAccessor(cursor->Handle()))
      accessor->Assign(cursor->Accessor(), KdbAssignCopyMarks);
  }
  return true;
}

// The first cursor of a list for an evaluation: null for an empty list or
// a handle that names no cursor of the session.
TKdbCursor* FirstCursor(TKdbLocalSession& Session, const TKdbTableHdlList& Cursors) {
  return Cursors.empty() ? nullptr : SessionCursor(Session, Cursors.front());
}

// Solver settings of an evaluation, given back on every path; the engine
// stack goes back to its mark when an exception passes.
class TEvaluationFrame {
public:
  TEvaluationFrame(TKdbLocalSession& Session, TKdbCoreSolver& Solver, bool Strict)
      : FSession(Session), FSolver(Solver), FRun(Solver.RunFlag), FStrict(Solver.StrictTyping),
        FMark(Session.Services().Stack().Mark()), FExceptions(std::uncaught_exceptions()) {
    FSolver.RunFlag = true;
    if (Strict) FSolver.StrictTyping = true;
    FSession.SetAbortFlag(false);
    FSession.SetCancelFlag(false);
  }
  ~TEvaluationFrame() {
    FSolver.RunFlag = FRun;
    FSolver.StrictTyping = FStrict;
    if (std::uncaught_exceptions() > FExceptions) FSession.Services().Stack().PopTo(FMark);
  }
  TEvaluationFrame(const TEvaluationFrame&) = delete;
  TEvaluationFrame& operator=(const TEvaluationFrame&) = delete;

private:
  TKdbLocalSession& FSession;
  TKdbCoreSolver& FSolver;
  bool FRun;
  bool FStrict;
  const TKdbStackNode* FMark;
  int FExceptions;
};

// The marks a run starts with: a copy of the cursor's marks, sorted by its
// index, when they are its own, else a copy of its accessor's.
void TakeCursorMarks(TKdbCursor& Cursor, TKdbAccessor& Accessor) {
  Accessor.Assign(Cursor.Accessor(), KdbAssignCopyMarks);
  TKdbBookmarkList& own = Cursor.Marks();
  if (own.Count() == 0 || Cursor.Accessor().Marks().Count() != 0) return;
  auto marks = std::make_unique<TKdbBookmarkList>(KdbAccessorMarkCapacity);
  marks->Assign(own);
  TKdbRelation* relation = Cursor.GetRelation();
  const uint8_t index = Cursor.Accessor().IndexNo();
  if (relation != nullptr && Cursor.Accessor().AccessMode() == KdbAccessIndex && relation->CheckIndexOpen(index, false))
    relation->SortBookmarks(AnsiToWide(relation->GetIndexDefText(index, true, 1, false)), *marks);
  Accessor.SetMarkList(std::move(marks));
}

// The pending error of a run that gave Result: 0 none.
int32_t PendingRunError(TKdbLocalSession& Session, TKdbCompiler& Compiler, int32_t Result,
                        const std::string& OutputFile) {
  if (Result == -KdbErrorException) return KdbErrorException;
  if (Result > 0) return Result;  // the host refused the document
  if (Compiler.ErrorCode() > 0) return Compiler.ErrorCode();
  // An output file that could not be made leaves its error with the session.
  const TKdbServices& services = Session.Services();
  if (!OutputFile.empty() && services.ErrorCode() == -KdbErrorWriteFile && services.ErrorArg() == OutputFile)
    return KdbErrorWriteFile;
  return 0;
}

// A checking pass over each statement of Code, which reads no data and
// stores nothing; false when one does not evaluate.  A missing separator
// is left to the run.
bool Prepared(TKdbCoreSolver& Solver, int16_t Object, const TKdbCode& Code, TKdbDbContext& Context) {
  constexpr uint8_t CheckingPass = 0;
  int32_t position = 1;
  while (position <= int32_t(Code.size())) {
    TKdbVariant value;
    uint16_t level = 0;
    const uint16_t error = Solver.EvaluateIn(Object, Code, position, CheckingPass, &Context, value, level);
    if (error != 0 && error != KdbEvaluateVolatile) return false;
    if (position > int32_t(Code.size()) || uint8_t(Code[size_t(position - 1)]) != ocRoundTo) break;
    ++position;
  }
  return true;
}

// The cursor's accessor on the position (and with marks the marks) of the
// accessor of its table in Context.
void SyncCursor(TKdbCursor& Cursor, TKdbDbContext& Context, bool WithMarks) {
  TKdbAccessor* source = Context.GetAccessor(Cursor.Handle());
  if (source == nullptr || source == &Cursor.Accessor()) return;
  Cursor.Accessor().Assign(*source, WithMarks ? KdbAssignCopyMarks : KdbAssignRecord);
  Cursor.ValidateView();
}

}  // namespace

TKdbResult KdbRunProgram(TKdbCursorHandle Cursor, const char* ProgramFile, const char* OutputFile,
                         int16_t OutputMode, uint8_t UseMarks, uint8_t BreakAtStart) {
  TKdbCursor* cursor = nullptr;
  if (const TKdbResult checked = CheckCursor(Cursor, cursor); checked != 0) return checked;
  TKdbLocalSession& session = cursor->Session();
  return KdbRunLocal(session, [&]() -> TKdbResult {
    TKdbCompiler& compiler = KdbLanguageCompiler(session);
    const TKdbLanguageRunMark running(session.GetSessionNo());
    auto context = std::make_unique<TKdbDbContext>(session, KdbOtherContext);
    context->CreateAccessors(cursor->Handle(), ContextName);
    TKdbAccessor* accessor = context->GetAccessor(cursor->Handle());
    if (UseMarks && accessor != nullptr) TakeCursorMarks(*cursor, *accessor);

    std::string module = KdbText(ProgramFile);
    if (const size_t slash = module.find_last_of("/\\"); slash != std::string::npos) module.erase(0, slash + 1);
    const std::string output = KdbText(OutputFile);
    // The run catches what derives from std::exception; anything else
    // still must not leave the solver on the context freed below.
    TKdbCoreSolver* solver = compiler.Solver();
    TKdbDbContext* before = solver != nullptr ? solver->GetContext() : nullptr;
    int32_t result = 0;
    try {
      result = compiler.RunJob(module, output, BreakAtStart != 0, context.get(), uint8_t(OutputMode));
    } catch (...) {  // no exception leaves a call
      if (solver != nullptr && solver == compiler.Solver()) solver->SwapContext(before);
      // The print-out as the run's end leaves it: no page printing, the
      // output closed.
      TKdbPrintOut& out = compiler.PrintOut();
      while (out.OutputDepth() > 0) out.EndPrinting();
      out.SetPageBreakHandler(nullptr);
      out.SetPageUnknown();
      out.CloseOutput();
      compiler.EndRunState(true);
      session.Services().SetError(KdbErrorException, std::string("?"));
      result = -KdbErrorException;
    }
    const int32_t pending = PendingRunError(session, compiler, result, output);
    if (pending != 0 && session.Services().ErrorCode() == 0) session.Services().SetError(pending, compiler.ErrorText());

    if (UseMarks && accessor != nullptr) {
      TKdbBookmarkList& marks = cursor->Marks();
      marks.Clear();
      marks.Assign(accessor->Marks());
    }
    if (pending == 0) return KdbNoError;
    return pending == KdbErrorException ? KdbErrException : KdbErrRun;
  });
}

TKdbResult KdbAbortProgram(TKdbSessionHandle Session) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    Compiler.AbortProgram();
    return KdbNoError;
  });
}

TKdbResult KdbEndProgram(TKdbSessionHandle Session) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    if (const TKdbResult refused = KdbRefuseDuringRun(Local, "KdbEndProgram")) return refused;
    Compiler.UnloadProgram();
    return KdbNoError;
  });
}

TKdbResult KdbEvaluateCondition(TKdbSessionHandle Session, int16_t Object, const TKdbTableHdlList& Cursors,
                                const uint8_t* Code) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbCode code;
    if (!CountedCode(Code, code)) return KdbNoError;
    TKdbCursor* first = FirstCursor(Local, Cursors);
    if (first == nullptr) return KdbErrInvalidCursor;
    TKdbCoreSolver& solver = KdbLanguageSolver(Compiler);
    const TKdbLanguageRunMark running(Local.GetSessionNo());
    const TKdbContextSwap swap(Compiler, Local, first->Handle(), ContextName);
    if (!TakeCursorPositions(Local, Cursors, *Compiler.DbContext())) return KdbErrInvalidCursor;
    const TEvaluationFrame frame(Local, solver, false);
    int32_t pair = 0;
    int32_t error = 0;
    const bool holds = solver.EvaluateConditionFor(Object, code, Compiler.DbContext(), pair, error, KdbModeExecute);
    if (error > 0) return -error;
    if (holds) return KdbNoError;
    return std::max(1, pair & 0xFF);
  });
}

TKdbResult KdbExecute(TKdbSessionHandle Session, int16_t Object, const TKdbTableHdlList& Cursors,
                      const char16_t* Text, int16_t Mode) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbCursor* first = FirstCursor(Local, Cursors);
    if (first == nullptr) return KdbErrInvalidCursor;
    TKdbCoreSolver& solver = KdbLanguageSolver(Compiler);
    TKdbCoreCoder* coder = Compiler.Coder();
    if (coder == nullptr) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL");
    const TKdbLanguageRunMark running(Local.GetSessionNo());
    // The debug state for the statements, the previous one given back.
    struct TDebugState {
      TKdbCompiler& Compiler;
      uint8_t Saved;
      ~TDebugState() { Compiler.SetDebugState(Saved); }
    } debug{Compiler, Compiler.DebugState()};
    Compiler.SetDebugState(Mode == KdbExecuteToBreakpoint ? 1 : Mode == KdbExecuteStepLine ? 4 : 0);

    const TKdbContextSwap swap(Compiler, Local, first->Handle(), ContextName);
    const int32_t classId = solver.IsValidObject(Object) ? solver.GetObjectClassId(Object) : 0;
    const std::u16string text = KdbWideText(Text);
    TKdbByteSet tables{};
    TKdbCode code;
    Local.Services().ClearError();
    if (coder->CompileCondition(classId, first->Handle(), text, tables, code) < 0) return KdbErrCompile;
    if (!TakeCursorPositions(Local, Cursors, *Compiler.DbContext())) return KdbErrInvalidCursor;
    if (!Prepared(solver, Object, code, *Compiler.DbContext())) return KdbErrCompile;

    const TEvaluationFrame frame(Local, solver, false);
    int32_t position = 1;
    while (position <= int32_t(code.size())) {
      TKdbVariant value;
      uint16_t level = 0;
      const uint16_t error =
          solver.EvaluateIn(Object, code, position, KdbModeExecute, Compiler.DbContext(), value, level);
      if (error != 0 && error != KdbEvaluateVolatile) return KdbCursorBadAssignments;
      // A statement that aborted the program is the last to run, as an
      // opcode is in a module; the text itself did not fail.
      if (Local.CancelFlag()) break;
      if (position > int32_t(code.size())) break;
      if (uint8_t(code[size_t(position - 1)]) != ocRoundTo) {
        coder->ReportCodeError(KdbErrorExpected, ";", 1, position, code, uint16_t(classId));
        return KdbCursorBadAssignments;
      }
      ++position;
    }
    return KdbNoError;
  });
}

TKdbResult KdbEvaluateToBuffer(TKdbSessionHandle Session, int16_t Object, const TKdbTableHdlList& Cursors,
                               const uint8_t* Code, uint8_t* Buffer, int32_t* Size, uint8_t* NullByte) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbCode code;
    if (!CountedCode(Code, code) || Size == nullptr) return KdbCursorBadAssignments;
    TKdbCoreSolver& solver = KdbLanguageSolver(Compiler);
    const TKdbLanguageRunMark running(Local.GetSessionNo());
    std::unique_ptr<TKdbContextSwap> swap;
    if (!Cursors.empty()) {
      TKdbCursor* first = FirstCursor(Local, Cursors);
      if (first == nullptr) return KdbErrInvalidCursor;
      swap = std::make_unique<TKdbContextSwap>(Compiler, Local, first->Handle(), ContextName);
      if (!TakeCursorPositions(Local, Cursors, *Compiler.DbContext())) return KdbErrInvalidCursor;
    }
    TKdbVariant value;
    {
      const TEvaluationFrame frame(Local, solver, true);
      int32_t position = 1;
      uint16_t level = 0;
      const uint16_t error =
          solver.EvaluateIn(Object, code, position, KdbModeExecute, Compiler.DbContext(), value, level);
      if (error != 0 && error != KdbEvaluateVolatile) return KdbCursorBadAssignments;
    }

    int16_t type = ctWideString;
    switch (value.VType) {
      case KdbVtInteger: type = ctHugeInt; break;
      case KdbVtReal: type = ctFloat; break;
      case KdbVtTime: type = ctTime; break;
      case KdbVtDate: type = ctDate; break;
      case KdbVtDateTime: type = ctTimeStamp; break;
      default: break;
    }
    TKdbFieldPlace place;
    place.Level = KdbAnyTableLevel;
    place.HasNullByte = NeedsNullByte(type, KdbAnyTableLevel);
    place.Size = type == ctWideString ? *Size : DefaultColumnSize(type, KdbAnyTableLevel) + (place.HasNullByte ? 1 : 0);
    // A text needs its count and the null byte at least.
    const int32_t least = type == ctWideString ? 2 + (place.HasNullByte ? 1 : 0) : place.Size;
    if (Buffer == nullptr || *Size < least) return KdbErrBufferTooSmall;
    const TKdbBytes bytes(Buffer, size_t(*Size));
    if (type == ctWideString) {
      FieldPutWideString(bytes, place, value.VType == KdbVtString ? std::u16string_view(value.Text) : u"", false);
    } else {
      const TKdbResult put = FieldPutVariant(bytes, type, place, value);
      if (put < 0) return put;
    }
    *Size = place.Size;
    if (NullByte) *NullByte = place.HasNullByte ? 1 : 0;
    return type;
  });
}

TKdbResult KdbSyncCursorFromProgram(TKdbCursorHandle Cursor, uint8_t WithMarks) {
  TKdbCursor* cursor = nullptr;
  if (const TKdbResult checked = CheckCursor(Cursor, cursor); checked != 0) return checked;
  TKdbLocalSession& session = cursor->Session();
  return KdbRunLocal(session, [&]() -> TKdbResult {
    TKdbCompiler& compiler = KdbLanguageCompiler(session);
    // The context of the run on the stack, else the compiler's own.
    TKdbCoreSolver* solver = compiler.Solver();
    TKdbDbContext* context = solver != nullptr && KdbLanguageRunActive(session.GetSessionNo())
                                 ? solver->GetContext()
                                 : compiler.DbContext();
    if (context == nullptr) return KdbNoError;
    SyncCursor(*cursor, *context, WithMarks != 0);
    // Round after round the cursors whose master was synchronised before.
    std::set<int32_t> synced{Cursor};
    for (;;) {
      std::set<int32_t> added;
      for (int32_t handle = 1; handle <= LastCursorHandle; ++handle) {
        if (synced.count(handle) != 0) continue;
        TKdbCursor* detail = KdbLocalCursor(handle);
        if (detail == nullptr || &detail->Session() != &session) continue;
        const int32_t master = detail->MasterCursor();
        if (master == 0 || (master & NoMasterBit) != 0 || synced.count(master) == 0) continue;
        SyncCursor(*detail, *context, WithMarks != 0);
        added.insert(handle);
      }
      if (added.empty()) break;
      synced.insert(added.begin(), added.end());
    }
    return KdbNoError;
  });
}
