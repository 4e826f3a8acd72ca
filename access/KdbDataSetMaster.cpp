// Master/detail of the dataset component over a master that the engine does
// not link itself: the detail records of the master's active record are
// marked by a condition and shown in the detail's index order.
#include <string>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDataSetValues.h"
#include "access/KdbMarkCalls.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"

namespace KdbDataSet {

namespace {

constexpr size_t MaxFieldNameLength = 255;

// The names of a ";"-separated field list; a name may be quoted with '"'.
std::vector<std::string> SplitFieldNames(const std::string& List) {
  std::vector<std::string> Names;
  size_t Pos = 0;
  while (Pos < List.size()) {
    std::string Name;
    bool Quoted = false;
    for (; Pos < List.size(); ++Pos) {
      const char C = List[Pos];
      if (C == '"') {
        Quoted = !Quoted;
      } else if (C == ';' && !Quoted) {
        break;
      } else {
        Name += C;
      }
    }
    ++Pos;
    Name = Trim(Name);
    if (Name.size() > MaxFieldNameLength) Name.resize(MaxFieldNameLength);
    Names.push_back(std::move(Name));
  }
  return Names;
}

}  // namespace

std::u16string TKdbDataSet::MasterCondition(TDataSet& Master, const std::string& MasterFields,
                                            std::string DetailFields) {
  if (MasterFields.empty()) DatabaseError("Für MasterFields muss ein Wert angegeben werden", this);
  if (DetailFields.empty()) DetailFields = MasterFields;
  const std::vector<std::string> MasterNames = SplitFieldNames(MasterFields);
  const std::vector<std::string> DetailNames = SplitFieldNames(DetailFields);
  std::u16string Condition;
  for (size_t I = 0; I < MasterNames.size() && I < DetailNames.size(); ++I) {
    const TVariant Value = Master.FieldByName(MasterNames[I])->AsVariant();
    std::u16string Part;
    try {
      TField* Detail = FieldByName(DetailNames[I]);
      const std::u16string Column = u"$" + Utf8ToWide(Detail->FieldName());
      if (Value.IsNull() || Value.IsEmpty()) {
        // The engine's IsUndef does not see an empty column as undefined.
        Part = u"not " + Column;
      } else {
        const TKdbFieldDef* Def = FieldDefOfField(*this, *Detail);
        if (!Def) throw EDatabaseError("");
        std::u16string Literal;
        FieldValueToFilterLiteral(Value, *Def, Literal);
        Part = Column + u" = " + Literal;
      }
    } catch (const Exception&) {
      DatabaseError("Dieser Feldtyp kann nicht für eine Master-Detail Relation verwendet werden", this);
    }
    if (!Condition.empty()) Condition += u" and ";
    Condition += Part;
  }
  return Condition;
}

void TKdbDataSet::LinkToFieldMaster(TDataSet& Master, const std::string& MasterFields,
                                    const std::string& DetailFields, const std::string& IndexDefinition,
                                    const std::string& TableName) {
  const std::u16string Condition = MasterCondition(Master, MasterFields, DetailFields);
  KdbSetIndex(FCursor, "Nummer", 0);
  // The marks of the previous master record go first: marking adds to them.
  KdbClearMarks(FCursor);
  const TKdbResult Code = KdbFindByCondition(FCursor, Condition.c_str(), 1, nullptr);
  if (Code < 0) RaiseEngineErrorFmt(SessionHandle(), "KestrelDB Detail Tabelle %s öffnen", {TableName}, Code);
  KdbSortMarks(FCursor, IndexDefinition.c_str());
  KdbSetIndex(FCursor, "Markierung", 1);
  FFilterApplied = false;
  if (FCursor <= 0) RaiseEngineErrorFmt(SessionHandle(), "KestrelDB Detail Tabelle %s öffnen", {TableName}, FCursor);
}

void TKdbDataSet::CheckMasterSource(TDataSource* Source) {
  if (!Source) return;
  bool Circular = false;
  // Follow the masters from the new source: reaching this dataset closes a
  // ring, and every master change would then run round it without end.
  TDataSet* DataSet = Source->DataSet();
  for (int32_t Steps = 0; DataSet && !Circular && Steps < 10000; ++Steps) {
    if (DataSet == this) Circular = true;
    TDataSource* Next = DataSet->GetDataSource();
    DataSet = Next ? Next->DataSet() : nullptr;
  }
  if (Circular) DatabaseError("Zirkuläre Datenverknüpfung ist nicht erlaubt", this);
}

void TKdbDataSet::FillDetailFields(TDataSet& Master, const std::string& MasterFields, std::string DetailFields) {
  if (DetailFields.empty()) DetailFields = MasterFields;
  const std::vector<std::string> MasterNames = SplitFieldNames(MasterFields);
  const std::vector<std::string> DetailNames = SplitFieldNames(DetailFields);
  for (size_t I = 0; I < MasterNames.size() && I < DetailNames.size(); ++I) {
    try {
      FieldByName(DetailNames[I])->SetAsVariant(Master.FieldByName(MasterNames[I])->AsVariant());
    } catch (const Exception&) {
    }
  }
}

}  // namespace KdbDataSet
