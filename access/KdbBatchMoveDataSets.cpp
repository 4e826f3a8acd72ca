// The batch move between two datasets: the source walked record by record,
// each record appended to the target, or its key looked up there to update
// or delete the matching record; tbmCopy first makes the target's table.
#include <string>
#include <utility>
#include <vector>

#include "access/KdbBatchMove.h"
#include "access/KdbColumnNames.h"
#include "access/KdbDataSet.h"
#include "access/KdbDatabase.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableComponent.h"
#include "access/KdbDataSetErrors.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/Variants.h"
#include "platform/data/DataSet.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"

namespace KdbDataSet {

namespace {

// The engine data type of a field of a KestrelDB dataset; dtUnknown for
// a field of another dataset.
TKdbDataType EngineType(TDataSet& DataSet, const TField& Field) {
  auto* kdb = dynamic_cast<TKdbDataSet*>(&DataSet);
  if (!kdb) return dtUnknown;
  TKdbFieldDef* def = kdb->FieldDefsKdb().Find(Field.FieldName());
  return def ? def->DataTypeKdb() : dtUnknown;
}

// The field named by Text: a field name, else "$" and a 1-based number.
TField* MappedField(TDataSet& DataSet, const std::string& Text, int32_t Number) {
  if (TField* field = DataSet.FindField(Text)) return field;
  if (Number >= 1 && Number <= DataSet.FieldCount()) return DataSet.Fields()[Number - 1];
  return nullptr;
}

// A value as the text a problem list shows (UTF-8); empty for Null.
std::string VariantText(const TVariant& Value) {
  try {
    if (Value.VarType() == varOleStr) return WideToUtf8(Value.AsWideString());
    return Value.IsNull() ? std::string() : AnsiToUtf8(Value.AsString());
  } catch (const Exception&) {
    return {};
  }
}

// Why a field of Type refuses Value, in the engine's words (UTF-8); empty
// for a type without its own reason.
std::string RefusalReason(TKdbDataType Type, const TVariant& Value) {
  const std::string text = Value.IsNull() ? std::string() : WideToAnsi(Utf8ToWide(VariantText(Value)));
  switch (Type) {
    case dtInteger:
    case dtSmallInt:
    case dtFloat:
    case dtByte:
    case dtAutoInc:
    case dtLargeInt: {
      // A number beyond the column's range, or no number at all.
      bool number = true;
      try {
        (void)Value.AsDouble();
      } catch (const Exception&) {
        number = false;
      }
      return AnsiToUtf8(GetEngineMessageText(number ? KdbErrorValueNotAllowed : KdbErrorNumberExpected));
    }
    case dtDate: return AnsiToUtf8(FormatEngineMessage(KdbErrorNoDate, text));
    case dtDateTime: return AnsiToUtf8(FormatEngineMessage(KdbErrorNoTimeStamp, text));
    case dtTime: return AnsiToUtf8(FormatEngineMessage(KdbErrorNoTime, text));
    default: return {};
  }
}

// Gives the source its filter back however the move ends.
class TFilterRestore {
public:
  explicit TFilterRestore(TDataSet& Source)
      : FSource(Source), FFilter(Source.Filter()), FFiltered(Source.Filtered()) {}
  ~TFilterRestore() {
    try {
      FSource.SetFiltered(FFiltered);
      FSource.SetFilter(FFilter);
    } catch (const Exception&) {
      // A filter that was applied before applies again; nothing to report
      // from a destructor.
    }
  }
  TFilterRestore(const TFilterRestore&) = delete;
  TFilterRestore& operator=(const TFilterRestore&) = delete;

private:
  TDataSet& FSource;
  std::string FFilter;
  bool FFiltered;
};

}  // namespace

void TKdbBatchMove::DataSetMove() {
  TDataSet& source = FDirection == bmdExport ? *FKdbDataSet : *FDataSet;
  TDataSet& target = FDirection == bmdExport ? *FDataSet : *FKdbDataSet;
  auto* targetTable = dynamic_cast<TKdbTable*>(&target);
  if (FMode != tbmAppend && !targetTable) DatabaseError("Export to non-KestrelDB table only works in append mode");
  if (!source.Active()) DatabaseError("Source data set must be open for the batch move");
  if (FMode == tbmCopy) CopyStructure(source, *targetTable);
  target.Open();
  TFilterRestore restore(source);
  // All or nothing into a KestrelDB table: the move runs in a transaction
  // of the target's session, rolled back after a refusal or a stop.
  auto* kdbTarget = dynamic_cast<TKdbDataSet*>(&target);
  if (!FAllOrNothing || !kdbTarget) {
    MoveRecords(source, target);
    return;
  }
  const int16_t session = kdbTarget->SessionHandle();
  if (const TKdbResult started = KdbStartTransaction(session); started < 0)
    RaiseEngineError(session, "Starting the transfer", started);
  const auto rollBack = [&] {
    if (target.State() == TDataSetState::dsEdit || target.State() == TDataSetState::dsInsert) target.Cancel();
    KdbEndTransaction(session, 0);
    if (target.Active()) target.Refresh();
  };
  try {
    MoveRecords(source, target);
  } catch (const Exception& e) {
    rollBack();
    // The source's record number names the row.
    AddProblem(source.RecNo(), FFailedField, FFailedValue, WideToUtf8(e.Message()));
    RaiseUndone();
  }
  if (FProblemCount > 0 || FCancelled) {
    rollBack();
    RaiseUndone();
  }
  if (const TKdbResult ended = KdbEndTransaction(session, 1); ended < 0) {
    rollBack();
    RaiseEngineError(session, "Ending the transfer", ended);
  }
}

void TKdbBatchMove::CopyStructure(TDataSet& Source, TKdbTable& Target) {
  Target.Close();
  if (Target.Exists()) {
    // Tables the session keeps open for nobody do not count.
    if (TKdbDatabase* database = Target.GetDatabase()) database->CloseUnusedTables();
    CheckTargetNotOpen(Target.GetFileName(), Target.TableName());
    Target.DeleteTable();
  }
  auto* sourceTable = dynamic_cast<TKdbTable*>(&Source);
  const int32_t level = sourceTable ? sourceTable->TableLevel() : KdbGetDefaultTableLevel();
  Target.SetTableLevel(level);
  auto* kdbSource = dynamic_cast<TKdbDataSet*>(&Source);
  if (FMappings->Count() > 0) {
    Target.FieldDefs().Clear();
    for (const std::string& line : FMappings->Strings()) {
      std::string name, from;
      SplitMapping(line, name, from);
      if (from.empty()) from = name;
      if (kdbSource) {
        TKdbFieldDef* def = kdbSource->FieldDefsKdb().Find(from);
        if (!def) DatabaseErrorFmt("Unknown source column name \"%s\".", {from});
        TKdbFieldDef* copy = Target.FieldDefsKdb().AddFieldDef(name, def->DataTypeKdb(), 0, false);
        copy->Assign(def);
        copy->SetName(name);
      } else {
        TFieldDef* def = Source.FieldDefs().Find(from);
        if (!def) DatabaseErrorFmt("Unknown source column name \"%s\".", {from});
        TFieldDef* copy = Target.FieldDefs().AddFieldDef();
        copy->Assign(def);
        copy->SetName(name);
      }
    }
  } else if (kdbSource) {
    Target.FieldDefsKdb().Assign(&kdbSource->FieldDefsKdb());
  } else {
    Target.FieldDefs().Assign(&Source.FieldDefs());
  }
  // Tables up to level 3 take only names of the column-name rule.
  if (level <= 3) {
    TFieldDefs& defs = Target.FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      TFieldDef* def = defs.Items(i);
      if (CheckColumnName(def->Name()) != 0) def->SetName(MakeValidColumnName(def->Name()));
    }
  }
  Target.CreateTable();
}

std::vector<std::pair<TField*, TField*>> TKdbBatchMove::FieldMap(TDataSet& Source, TDataSet& Target) {
  std::vector<std::pair<TField*, TField*>> map;
  if (FMappings->Count() == 0) {
    for (int32_t i = 0; i < Target.FieldCount() && i < Source.FieldCount(); ++i) {
      TField* field = Target.Fields()[i];
      if (field->DataType() == ftAutoInc && FRecalcAutoInc) continue;
      map.emplace_back(field, Source.Fields()[i]);
    }
    return map;
  }
  for (const std::string& line : FMappings->Strings()) {
    std::string to, from;
    SplitMapping(line, to, from);
    if (from.empty()) from = to;
    TField* target = MappedField(Target, to, MappingFieldNumber(to));
    // tbmCopy into a low level has made the name valid.
    if (!target && FMode == tbmCopy) target = Target.FindField(MakeValidColumnName(to));
    if (!target) DatabaseErrorFmt("Unknown target column name \"%s\".", {to});
    TField* source = MappedField(Source, from, MappingFieldNumber(from));
    if (!source) DatabaseErrorFmt("Unknown source column name \"%s\".", {from});
    if (target->DataType() == ftAutoInc && FRecalcAutoInc)
      DatabaseErrorFmt("KdbBatchMove cannot assign to AutoInc field \"%s\", if property RecalcAutoInc is set",
                       {target->FieldName()});
    map.emplace_back(target, source);
  }
  return map;
}

void TKdbBatchMove::MoveRecords(TDataSet& Source, TDataSet& Target) {
  const std::vector<std::pair<TField*, TField*>> map = FieldMap(Source, Target);
  for (const auto& [target, source] : map) target->SetReadOnly(false);
  Source.SetFilter(WideToAnsi(FFilter));
  Source.SetFiltered(true);
  const int32_t total = Source.RecordCount();
  FMovedCount = 0;
  bool stop = false;
  if (OnProgress) OnProgress(this, 0, stop);
  stop = false;
  Source.First();
  int32_t done = 0;
  while (!stop && !Source.Eof() && done < total) {
    try {
      MoveRecord(Source, Target, map);
    } catch (const Exception& e) {
      // The row is refused and listed; the source's record number names
      // it.  All or nothing checks the rows left, which are undone with
      // the rest; else the move ends here.
      Target.Cancel();
      const TKdbTransferProblem problem{Source.RecNo(), FFailedField, FFailedValue, WideToUtf8(e.Message())};
      AddProblem(problem.Line, problem.Column, problem.Value, problem.Reason);
      FFailedField.clear();
      FFailedValue.clear();
      if (!FAllOrNothing) DatabaseError(ProblemText(problem));
    }
    ++done;
    if (OnProgress) OnProgress(this, uint8_t(int64_t(done) * 100 / total), stop);
    FCancelled = FCancelled || stop;
    Source.Next();
  }
}

void TKdbBatchMove::MoveRecord(TDataSet& Source, TDataSet& Target,
                               const std::vector<std::pair<TField*, TField*>>& Map) {
  FFailedField.clear();
  FFailedValue.clear();
  // Names the field and the value of a refusal.
  const auto write = [&](TField& To, TField& From) {
    const TVariant value = ReadValue(Source, From);
    FFailedField = AnsiToUtf8(To.FieldName());
    FFailedValue = VariantText(value);
    WriteValue(Target, To, value);
  };
  if (FMode == tbmUpdate || FMode == tbmAppendUpdate || FMode == tbmDelete) {
    auto& table = dynamic_cast<TKdbTable&>(Target);
    table.SetKey();
    for (const auto& [target, source] : Map)
      if (!target->IsBlob()) write(*target, *source);
    FFailedField.clear();
    FFailedValue.clear();
    if (table.GotoKey()) {
      if (FMode == tbmDelete)
        Target.Delete();
      else
        Target.Edit();
    } else if (FMode == tbmAppendUpdate) {
      Target.Append();
    }
  } else {
    Target.Append();
  }
  if (Target.State() == TDataSetState::dsEdit || Target.State() == TDataSetState::dsInsert) {
    for (const auto& [target, source] : Map) write(*target, *source);
    FFailedField.clear();
    FFailedValue.clear();
    Target.Post();
    ++FMovedCount;
  }
}

TVariant TKdbBatchMove::ReadValue(TDataSet& Source, TField& Field) {
  auto* kdb = dynamic_cast<TKdbDataSet*>(&Source);
  const TKdbDataType type = EngineType(Source, Field);
  if (kdb && type == dtLink) return LinksAsNumbers ? TVariant(kdb->GetLinkRecordId(&Field)) : TVariant(Field.AsString());
  if (kdb && type == dtRelation && LinksAsNumbers) return TVariant::Null();
  return Field.Value();
}

void TKdbBatchMove::WriteValue(TDataSet& Target, TField& Field, const TVariant& Value) {
  auto* kdb = dynamic_cast<TKdbDataSet*>(&Target);
  if (!kdb) {
    Field.SetValue(Value);
    return;
  }
  const TKdbDataType type = EngineType(Target, Field);
  const bool text = type == dtString || type == dtMemo || type == dtWideString || type == dtWideMemo;
  if ((Value.IsNull() || Value.IsEmpty()) && text && kdb->TableLevel() < 4) {
    Field.SetAsString("");
  } else if (type == dtLink && LinksAsNumbers) {
    kdb->SetLinkRecordId(&Field, Value.IsNull() || Value.IsEmpty() ? 0 : Value.AsInteger());
  } else if (type == dtRelation && LinksAsNumbers) {
    Field.Clear();
  } else {
    // The field would cut a longer text: refused as the file imports do.
    if ((type == dtString || type == dtWideString) && !Value.IsNull()) {
      const size_t length = type == dtWideString ? Value.AsWideString().size() : Value.AsString().size();
      if (length > size_t(Field.Size()))
        DatabaseError("Der Wert ist länger als " + std::to_string(Field.Size()) + " Zeichen.");
    }
    try {
      Field.SetValue(Value);
    } catch (const Exception&) {
      if (const std::string reason = RefusalReason(type, Value); !reason.empty()) DatabaseError(reason);
      throw;
    }
  }
}

}  // namespace KdbDataSet
