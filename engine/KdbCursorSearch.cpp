// The cursor's searches: conditions in KestrelPL and SQL marked into lists,
// the full-text search into the marks, and moving from mark to mark.
#include <memory>

#include "engine/KdbCursor.h"
#include "engine/KdbCursorScope.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/SmallHelpers.h"
#include "foundation/SqlServices.h"
#include "storage/KdbFulltextResult.h"

namespace {

// The resolve options of an SQL condition for the search flags.
int32_t ResolveOptions(uint16_t Flags) {
  return 1 | ((Flags & KdbSearchIgnoreCase) ? 2 : 0) | ((Flags & KdbSearchPrefix) ? 4 : 0);
}

}  // namespace

TKdbResult TKdbCursor::CompileCondition(TKdbCode& Code, const std::u16string& Text, const TKdbByteSet& Tables) {
  Code.clear();
  IKdbCoderServices* coder = FSession.GetCoder();
  IKdbSolverServices* solver = FSession.GetSolver();
  if (!coder || !solver) return Fail(KdbErrorNotSupported, "KestrelPL");
  // Class 0: a condition of no class; the text is read from position 1.
  int32_t position = 1;
  TKdbByteSet used{};
  TKdbResult result = coder->Compile(0, FHandle, position, Text, used, Code, Tables);
  if (result >= 0) {
    uint16_t level = 0;
    result = solver->ValidateCondition(level, Code, 0);
  }
  if (result < 0) Code.clear();
  return result < 0 ? result : 0;
}

TKdbResult TKdbCursor::MarkRecords(const TKdbCode& Code, uint16_t Flags, const TKdbBookmarkList* Restrict,
                                   TKdbBookmarkList& Target, const TKdbProgressEvent& Progress) {
  TKdbRelation* relation = GetRelation();
  IKdbSolverServices* solver = FSession.GetSolver();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  if (!solver) return Fail(KdbErrorNotSupported, "KestrelPL");
  TKdbServices& services = FSession.Services();
  TKdbDbContext& context = FSession.Context();
  TKdbAccessor* walker = context.GetAccessor(FHandle);
  if (!walker) return Fail(KdbErrorInvalidTable, FAccessor->Name());

  // The search flags set the collate flags for the time of the walk; the
  // solver evaluates in the session's context, whose accessor walks.
  const TKdbCollateFlags collate = services.CollateFlags();
  services.SetCollateFlags(TKdbAccessor::SearchCollateFlags(Flags));
  const bool hadEntries = Target.Count() > 0;
  TKdbDbContext* previous = solver->SwapContext(&context);
  std::unique_ptr<TKdbBookmarkList> former;
  TKdbCursorRestore restore([&] {
    if (Restrict) {
      walker->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
      walker->SwapMarkList(std::move(former));
    }
    solver->SwapContext(previous);
    services.SetCollateFlags(collate);
    FSession.SetCancelFlag(false);
  });

  // The walk follows the restrict list, else the index and key range that
  // best limit the condition (mode 2 analyses the key range first).
  TKdbCode code = Code;
  uint8_t mode = 3;
  if (Restrict) {
    auto copy = std::make_unique<TKdbBookmarkList>(std::max(Restrict->Capacity(), 1));
    copy->Assign(*Restrict);
    former = walker->SwapMarkList(std::move(copy));
    walker->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
  } else {
    walker->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
    walker->ClearRange();
    walker->SelectBestIndex(code);
    if (walker->AccessMode() == KdbAccessIndex) mode = 2;
  }

  if (relation->BeginRead() < 0) return KdbCursorNotReadable;
  int32_t hits = 0;
  int32_t error = 0;
  {
    TKdbCursorRestore unlock([&] { relation->EndRead(); });
    // A cancel from the callback ends the walk after the current record.
    const int32_t total = walker->GetRecordCount();
    const int32_t interval = ProgressInterval(total);
    const uint16_t action = Flags & 0x0F;
    int32_t visited = 0;
    TKdbResult moved = walker->First();
    while (moved >= 0) {
      if (Progress && visited % interval == 0 && Progress(visited, total) != 0) FSession.SetCancelFlag(true);
      int32_t position = 0;
      bool hit = solver->AnalyseCondition(0, code, position, error, mode);
      if (hit && mode == 2 && error == 0) hit = solver->AnalyseCondition(0, code, position, error, 3);
      if (error != 0) break;
      ++visited;
      if (hit) {
        ++hits;
        const int32_t recNo = walker->RecNo();
        if (action == KdbSearchAdd) {
          if (!hadEntries || Target.IndexOf(recNo) < 0) Target.Add(recNo);
        } else if (action == KdbSearchToggle) {
          Target.Toggle(recNo);
        } else if (action == KdbSearchRemove) {
          Target.Remove(recNo);
        } else if (action == KdbSearchGoto || action == KdbSearchGoto + 1) {
          FAccessor->GotoRecord(recNo);
          break;
        }
      }
      if (FSession.CancelFlag()) break;
      moved = walker->Next();
    }
    // A move that fails other than at the end is a failed walk too.
    if (error == 0 && moved < 0 && moved != -KdbErrorRecordNotFound) error = -moved;
    if (action == KdbSearchToggle || action == KdbSearchRemove) Target.Pack();
  }
  return error != 0 && error != KdbErrorRecordNotFound ? KdbCursorEvaluationFailed : hits;
}

TKdbResult TKdbCursor::MarkRecordsInto(const TKdbCode& Code, uint16_t Flags, const TKdbProgressEvent& Progress) {
  const bool restricted = FAccessor->AccessMode() == KdbAccessMarkList;
  return MarkRecords(Code, Flags, restricted ? &FAccessor->Marks() : nullptr, Marks(), Progress);
}

TKdbResult TKdbCursor::FindByCondition(const std::u16string& Text, const TKdbProgressEvent& Progress,
                                       uint16_t Flags) {
  TKdbCode code;
  if (CompileCondition(code, Text, FSession.GetOpenRelationSet()) < 0) return KdbCursorBadCondition;
  return MarkRecordsInto(code, Flags, Progress);
}

TKdbResult TKdbCursor::SetFilterText(const std::u16string& Text, uint16_t Flags) {
  FSearchCode.clear();
  TKdbCode code;
  if (CompileCondition(code, Text, ByteSetOf(FHandle)) < 0) return KdbCursorBadCondition;
  FSearchCode = code;
  FSearchFlags = Flags;
  Marks().Clear();
  // Under the mark filter the accessor shows the list just emptied: the
  // hits come from every record.
  const TKdbResult marked = FMarkFilter ? MarkRecords(FSearchCode, FSearchFlags, nullptr, Marks(), {})
                                        : MarkRecordsInto(FSearchCode, FSearchFlags, {});
  return marked < 0 ? marked : 0;
}

TKdbResult TKdbCursor::SetFilter(const std::u16string& SqlText, uint16_t Flags) {
  // A failure's place is this text's, never one an earlier error left.
  FSession.Services().ClearError();
  return RunKdbEntryPoint(FSession.Services(), [&]() -> TKdbResult {
    IKdbSolverServices* solver = FSession.GetSolver();
    if (!solver) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL");
    // The context holds the cursor's accessor without owning it: it is
    // emptied before it goes.
    TKdbDbContext context(FSession, std::unique_ptr<TKdbAccessor>(FAccessor.get()));
    TKdbCursorRestore release([&] { context.Reset(); });
    std::unique_ptr<IKdbSqlParser> parser = RequireSqlServices().CreateParser(SqlText, true);
    std::unique_ptr<IKdbSearchCondition> condition;
    try {
      condition = parser->ParseSearchCondition(&FSession);
      parser->ExpectEnd();
    } catch (const ESqlParser& E) {
      // As for a statement: the engine message with its own argument, not
      // the parser's English text, at its place in its line.
      FSession.Services().SetErrorAt(E.ErrorCode, E.Argument, true, E.LineText, E.LinePosition);
      return -E.ErrorCode;
    }
    condition->Simplify();
    condition->Resolve(&context, ResolveOptions(Flags));
    const bool strict = solver->SetStrictTyping(true);
    TKdbCursorRestore typing([&] { solver->SetStrictTyping(strict); });
    std::u16string text;
    condition->GetKplText(text);
    return SetFilterText(text, Flags);
  });
}

TKdbResult TKdbCursor::SearchFulltext(const std::string& IndexName, const std::u16string& Text, int32_t Mode) {
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  auto hits = std::make_unique<TKdbFulltextResult>(IndexName, Text, relation->GetRecordCount());
  const TKdbResult result = relation->SearchFulltext(IndexName, Text, 1, *hits);
  if (result >= 0) hits->ApplyToBookmarks(Marks(), Mode);
  FFulltextText = Text;
  FFulltextIndex = IndexName;
  return result;
}

TKdbResult TKdbCursor::NextMarked(int32_t Direction, bool FromEnd) {
  TKdbRelation* relation = GetRelation();
  const TKdbBookmarkList& marks = Marks();
  if (!relation || marks.Count() == 0) return KdbCursorNoRecord;
  if (relation->BeginRead() < 0) return KdbCursorNotLockable;
  TKdbResult moved;
  {
    TKdbCursorRestore unlock([&] { relation->EndRead(); });
    const bool back = Direction < 0;
    if (FromEnd)
      moved = back ? FAccessor->Last() : FAccessor->First();
    else
      moved = back ? FAccessor->Prior() : FAccessor->Next();
    while (moved >= 0 && marks.IndexOf(FAccessor->RecNo()) < 0) moved = back ? FAccessor->Prior() : FAccessor->Next();
  }
  return moved >= 0 ? KdbCursorOnRecord : KdbCursorNoRecord;
}
