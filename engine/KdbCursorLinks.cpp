// The cursor's link to a master cursor: the records of this table that the
// session's link model joins to one record of the master's table, found
// once through a query execution plan and shown as the accessor's marks.
#include <memory>

#include "engine/KdbAdlModel.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorScope.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/SqlServices.h"
#include "foundation/TextScan.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/RelationList.h"

namespace {

std::u16string ColumnName(TKdbRelation& Relation, int32_t Column) {
  return Column >= 1 && Column <= Relation.GetColumnCount() ? AnsiToWide(Relation.GetColumnName(Column)) : u"";
}

}  // namespace

TKdbResult TKdbCursor::LinkToMaster(int32_t MasterCursorHandle, int32_t MasterRecNo, const std::u16string& LinkText,
                                    const std::u16string& OrderText) {
  const TKdbResult result = LinkFilter(MasterCursorHandle, MasterRecNo, OrderText, LinkText);
  if (result >= 0) {
    FMasterCursor = uint8_t(MasterCursorHandle);
    FMasterRecNo = MasterRecNo;
    FLinkText = LinkText;
    FOrderText = OrderText;
  }
  return result;
}

TKdbResult TKdbCursor::LinkFilter(int32_t MasterCursorHandle, int32_t MasterRecNo, const std::u16string& OrderText,
                                  const std::u16string& LinkText) {
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  TKdbCursor* master = GetCursor(MasterCursorHandle);
  if (!master) return KdbCursorNoHandle;
  TKdbRelation* masterRelation = master->GetRelation();
  if (!masterRelation) return Fail(KdbErrorInvalidTable, master->Accessor().Name());
  if (&master->Session() != &FSession)
    return Fail(KdbErrorOtherDatabase, relation->Name() + "<->" + masterRelation->Name());

  // The two sides of the link: table name and columns before and after
  // "=", else this table and the master's without columns.
  std::u16string table1, columns1, table2, columns2;
  if (!LinkText.empty()) {
    if (const int32_t parsed = ParseLinkTarget(1, LinkText, table1, columns1); parsed < 0) return parsed;
    if (const int32_t parsed = ParseLinkTarget(2, LinkText, table2, columns2); parsed < 0) return parsed;
  } else {
    table1 = AnsiToWide(relation->Name());
    table2 = AnsiToWide(masterRelation->Name());
  }

  // A table linked to itself meets an alias of itself.
  TKdbAdlModel& model = FSession.LinkModel();
  int32_t masterSide = master->Handle();
  int32_t alias = 0;
  if (master->Handle() == FHandle) {
    const std::string name = MakeUniqueRelationName(FSession, "Alias");
    alias = FSession.OpenVirtualRelation(name, *relation);
    if (alias < 0) return alias;
    table2 = AnsiToWide(name);
    masterSide = alias;
  }
  const int32_t savedPrimary = model.PrimaryTable();
  bool primarySet = false;
  // The link items, the primary table and the alias go again on every
  // path.
  TKdbCursorRestore restore([&] {
    model.RemoveUncountedItems();
    if (primarySet) model.SetPrimaryTable(savedPrimary);
    if (alias > 0) FSession.CloseRelation(alias, false, true);
  });

  return RunKdbEntryPoint(FSession.Services(), [&]() -> TKdbResult {
    // The link items: the link text itself, or the two links through a
    // Relation column when one side names no columns.
    TKdbResult result = 0;
    if (!LinkText.empty()) {
      if (LinkText.find(u"[]") == std::u16string::npos) {
        result = model.AddLinkItemCounted(FormatAdlLink(table1, columns1, table2, columns2));
      } else if (!columns1.empty() && columns2.empty()) {
        result = AddRelationLinks(FHandle, columns1);
      } else if (columns1.empty() && !columns2.empty()) {
        result = AddRelationLinks(masterSide, columns2);
      }
    }
    if (result < 0) return result;

    // The master side becomes the model's primary table; the mark filter
    // is off while the view is rebuilt.
    model.SetPrimaryTable(masterSide);
    primarySet = true;
    const bool filtered = FMarkFilter;
    if (filtered) SetMarkFilter(false);
    // A failure raised before the hits are marked again leaves the view
    // filtered as it was.
    TKdbCursorRestore refilter([&] {
      if (filtered && !FMarkFilter) SetMarkFilter(true);
    });

    IKdbCoderServices* coder = FSession.GetCoder();
    TKdbKeyPartList order{};
    const bool ordered = !OrderText.empty();
    if (ordered && !coder) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL");
    if (model.GetMasterTable(FHandle) != 0) {
      // Bound to a master: the plan's records, as marks.
      FParentCursor = model.GetMasterTable(FHandle) == masterSide ? uint8_t(MasterCursorHandle) : 0;
      if (ordered) result = coder->BuildOldIndexDefinition(OrderText, FHandle, order);
      if (result >= 0) result = FillFromPlan(*master, masterSide, MasterRecNo, ordered ? &OrderText : nullptr);
    } else {
      // Bound to none: the table in the order's index, when there is one.
      FAccessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
      if (ordered && coder->BuildOldIndexDefinition(OrderText, FHandle, order) >= 0) {
        const TKdbResult slot = relation->FindIndexForKeyFields(order, false, true);
        if (slot >= 0 && slot < KdbNoAccessIndex) FAccessor->SetAccessPath(KdbAccessIndex, uint8_t(slot));
      }
      FAccessor->First();
    }

    // The search condition's hits are marked again under the filter.
    if (filtered) {
      FMarks->Clear();
      if (!FSearchCode.empty()) MarkRecordsInto(FSearchCode, FSearchFlags, {});
      SetMarkFilter(true);
    }
    return result;
  });
}

TKdbResult TKdbCursor::AddRelationLinks(int32_t Handle, const std::u16string& ColumnText) {
  std::u16string name = ColumnText;
  if (!name.empty() && name.front() == u'$') name.erase(0, 1);
  const std::string column = WideToAnsi(name);
  TKdbRelation* table = FSession.GetRelation(Handle);
  const int32_t no = table ? table->ColumnNoOf(column) : 0;
  const auto* def = no > 0 && table->GetColumnType(no) == ctRelation
                        ? dynamic_cast<const TKdbAdlColumnDef*>(&table->GetColumnDef(no))
                        : nullptr;
  TKdbRelation* link = def ? FSession.GetRelation(def->LinkedTableNo()) : nullptr;
  TKdbRelation* target = def ? FSession.GetRelation(def->PartnerTableNo()) : nullptr;
  if (!link || !target) return Fail(KdbErrorRelationTableOpen, column);
  const std::u16string tableName = AnsiToWide(table->Name());
  const std::u16string linkName = AnsiToWide(link->Name());
  const std::u16string targetName = AnsiToWide(target->Name());
  TKdbResult result = FSession.LinkModel().AddLinkItemCounted(
      FormatAdlLink(tableName, ColumnName(*table, table->RecordIdColumn()), linkName, ColumnName(*link, 1)));
  if (result >= 0)
    result = FSession.LinkModel().AddLinkItemCounted(
        FormatAdlLink(linkName, ColumnName(*link, 2), targetName, ColumnName(*target, target->RecordIdColumn())));
  return result;
}

TKdbResult TKdbCursor::FillFromPlan(TKdbCursor& Master, int32_t MasterSide, int32_t MasterRecNo,
                                    const std::u16string* OrderText) {
  TKdbRelation* relation = GetRelation();
  TKdbRelation* masterRelation = FSession.GetRelation(MasterSide);
  TKdbBookmarkList& list = FAccessor->Marks();
  list.Clear();
  // Both read locks, or neither.
  if (!masterRelation || relation->BeginRead() < 0) {
    FAccessor->ResetPosition();
    return KdbCursorNotReadable;
  }
  TKdbCursorRestore unlock([&] { relation->EndRead(); });
  if (masterRelation->BeginRead() < 0) {
    FAccessor->ResetPosition();
    return KdbCursorNotReadable;
  }
  TKdbCursorRestore unlockMaster([&] { masterRelation->EndRead(); });
  TKdbResult result = 0;
  {
    // The plan over this table and its chain of masters, with the master
    // side fixed to the master record.
    TKdbAdlModel& model = FSession.LinkModel();
    TKdbDbContext& context = FSession.Context();
    // This table and its masters up to the first without one.
    TKdbByteSet tables = ByteSetOf(FHandle);
    for (int32_t a = FHandle, step = 0; step < KdbMaxTableNo && model.GetMasterTable(a) > 0; ++step) {
      a = model.GetMasterTable(a);
      ByteSetInclude(tables, a);
    }
    std::unique_ptr<IKdbQueryExecutionPlan> plan = RequireSqlServices().CreateQueryExecutionPlan(&FSession);
    TKdbStack& stack = FSession.Services().Stack();
    PushDbContext(context, stack);
    TKdbCursorRestore pop([&] { PopDbContext(context, stack); });
    plan->Build(&model, &context, tables, u"");
    if (TKdbAccessor* side = plan->GetAccessor(int16_t(MasterSide))) side->Assign(Master.Accessor(), 0);
    plan->SetFixedRecord(int16_t(MasterSide), MasterRecNo);
    plan->Rewind();
    // The rows' records of this table, each once when sorted or when more
    // than two tables meet.
    int32_t tableCount = 0;
    for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) tableCount += ByteSetContains(tables, handle);
    const bool unique = OrderText || tableCount > 2;
    if (MasterRecNo > 0) {
      while (plan->Next()) {
        TKdbAccessor* own = plan->GetAccessor(FHandle);
        const int32_t recNo = own ? own->RecNo() : 0;
        if (recNo > 0 && (!unique || list.IndexOf(recNo) < 0)) list.Add(recNo);
      }
      if (OrderText) result = relation->SortBookmarks(*OrderText, list);
    }
  }
  // The marks become the access path, on their first record.
  FAccessor->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
  if (FAccessor->First() < 0) FAccessor->ResetPosition();
  return result < 0 ? result : 0;
}
