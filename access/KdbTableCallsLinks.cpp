// The table calls about links between the open tables of a session: the
// master of a relation in the session's link model, and the tables its
// Relation columns point to.
#include <algorithm>

#include "access/KdbTableCalls.h"
#include "access/KdbCallRouting.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbTable.h"
#include "foundation/Collation.h"
#include "foundation/Paths.h"

namespace {

// What binds a relation to its master: the master's table number and the
// texts of both sides.
struct TMasterLink {
  int32_t Master = 0;
  std::string MasterText;
  std::string OwnText;
};

TKdbAdlColumnDef* RelationColumnDef(TKdbRelation& Relation, int32_t Column) {
  if (Relation.GetColumnType(Column) != ctRelation) return nullptr;
  return dynamic_cast<TKdbAdlColumnDef*>(&Relation.GetColumnDef(Column));
}

// The name of the first Relation column of Relation whose relation table
// is the file FileName (names compared ignoring case); empty when none.
std::string RelationColumnFor(TKdbRelation* Relation, const std::string& FileName) {
  for (int32_t column = 1; Relation && column <= Relation->GetColumnCount(); ++column)
    if (RelationColumnDef(*Relation, column) &&
        CollateCompareStr(Relation->GetRelationTableName(Relation->GetColumnName(column)), FileName) == 0)
      return Relation->GetColumnName(column);
  return {};
}

// True when the first column of LinkTable is a Link column to Table.
bool FirstColumnLinksTo(TKdbRelation& LinkTable, int32_t Table) {
  if (LinkTable.GetColumnCount() < 1 || LinkTable.GetColumnType(1) != ctLink) return false;
  auto* def = dynamic_cast<TKdbAdlColumnDef*>(&LinkTable.GetColumnDef(1));
  return def && def->LinkedTableNo() == Table;
}

// The master link of Table: 1 with Link filled, 0 without master, or a
// reported failure.  The relation table of a Relation column between two
// tables stands for the table beyond it: its master, named by the Relation
// column on the side that owns it.
TKdbResult FindMasterLink(TKdbLocalSession& Session, int32_t Table, TMasterLink& Link) {
  const TKdbAdlModel& model = Session.LinkModel();
  const int32_t master = model.GetMasterTable(Table);
  if (master <= 0) return 0;
  auto* linkTable = dynamic_cast<TKdbTable*>(Session.GetRelation(master));
  if (linkTable && linkTable->IsRelationTable() && master != model.PrimaryTable()) {
    Link.Master = model.GetMasterTable(master);
    const std::string file = linkTable->GetFileName();
    if (FirstColumnLinksTo(*linkTable, Table))
      Link.OwnText = RelationColumnFor(Session.GetRelation(Table), file);
    else
      Link.MasterText = RelationColumnFor(Session.GetRelation(Link.Master), file);
    return 1;
  }
  Link.Master = master;
  TKdbResult result = model.GetLinkKeyText(Table, master, Link.OwnText);
  if (result >= 0) result = model.GetMasterKeyText(Table, master, Link.MasterText);
  if (result < 0) {
    Session.Services().SetError(-result, Session.GetRelation(Table)->Name());
    return result;
  }
  return 1;
}

// Both texts into their buffers, or -103 with nothing written when one is
// longer than its maximum.
TKdbResult WriteLinkTexts(const TMasterLink& Link, char* MasterBuffer, char* OwnBuffer, int16_t MasterMaxLen,
                          int16_t OwnMaxLen) {
  if (int32_t(Link.MasterText.size()) > MasterMaxLen || int32_t(Link.OwnText.size()) > OwnMaxLen)
    return KdbErrBufferTooSmall;
  KdbCopyText(MasterBuffer, MasterMaxLen, Link.MasterText);
  KdbCopyText(OwnBuffer, OwnMaxLen, Link.OwnText);
  return KdbNoError;
}

// The table a Relation column points to, as a base name.
std::string LinkedTableName(TKdbRelation& Relation, const TKdbAdlColumnDef& Def) {
  return Def.LinkedTable() == "@" ? Relation.Name() : ExtractFileNameNoExt(Def.LinkedTable());
}

// The names each followed by a zero byte and the list by one more, in Size
// bytes: only names that fit whole, so that a caller walking to the empty
// name never leaves the buffer.  Nothing for a Size below 1.
void WriteNameList(const std::vector<std::string>& Names, char* Buffer, int32_t Size) {
  if (!Buffer || Size < 1) return;
  size_t used = 0;
  const size_t room = size_t(Size) - 1;  // the closing zero
  for (const std::string& name : Names) {
    if (name.empty()) continue;
    if (used + name.size() + 1 > room) break;
    std::copy(name.begin(), name.end(), Buffer + used);
    used += name.size();
    Buffer[used++] = 0;
  }
  Buffer[used] = 0;
}

}  // namespace

int32_t KdbSameSessionTable(TKdbRelationHandle Relation, TKdbRelationHandle Other) {
  if (KdbRelationSessionNo(Other) != KdbRelationSessionNo(Relation)) return 0;
  return KdbRelationHandleKind(Other) == KdbHandleLocal ? KdbRelationTableNo(Other) : 0;
}

TKdbResult KdbGetMasterLink(TKdbRelationHandle Relation, char* MasterBuffer, char* OwnBuffer, int16_t MasterMaxLen,
                            int16_t OwnMaxLen) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation,
      [&](TKdbRemoteSession& Remote) {
        return Remote.GetMasterLink(Relation, MasterBuffer, OwnBuffer, MasterMaxLen, OwnMaxLen);
      },
      [&](TKdbLocalSession& Local, int32_t Table, TKdbRelation&) {
        TMasterLink link;
        const TKdbResult found = FindMasterLink(Local, Table, link);
        if (found <= 0) return found;
        const TKdbResult written = WriteLinkTexts(link, MasterBuffer, OwnBuffer, MasterMaxLen, OwnMaxLen);
        return written < 0 ? written : KdbMakeRelationHandle(Local.GetSessionNo(), link.Master);
      });
}

TKdbResult KdbGetLinkInfo(TKdbRelationHandle Relation, TKdbRelationHandle Other, char* MasterBuffer, char* OwnBuffer,
                          int16_t MasterMaxLen, int16_t OwnMaxLen) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidSession,
      [&](TKdbRemoteSession& Remote) {
        return Remote.GetLinkInfo(Relation, Other, MasterBuffer, OwnBuffer, MasterMaxLen, OwnMaxLen);
      },
      [&](TKdbLocalSession& Local, int32_t Table, TKdbRelation&) {
        // A relation of another session is not open here, whatever its
        // table number names in this one.
        const int32_t other = KdbSameSessionTable(Relation, Other);
        if (other <= 0) return KdbCursorLinkTableClosed;
        TKdbAdlModel& model = Local.LinkModel();
        struct TPrimaryKeeper {
          TKdbAdlModel& Model;
          int32_t Primary;
          ~TPrimaryKeeper() { Model.SetPrimaryTable(Primary); }
        } keeper{model, model.PrimaryTable()};
        model.SetPrimaryTable(other);
        TMasterLink link;
        const TKdbResult found = FindMasterLink(Local, Table, link);
        if (found <= 0) return found;
        const TKdbResult written = WriteLinkTexts(link, MasterBuffer, OwnBuffer, MasterMaxLen, OwnMaxLen);
        if (written < 0) return written;
        return link.Master == other ? 2 : 1;
      });
}

TKdbResult KdbGetLinkedTableNames(TKdbRelationHandle Relation, char* Buffer, int32_t Size) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation,
      [&](TKdbRemoteSession& Remote) { return Remote.GetLinkedTableNames(Relation, Buffer, Size); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) {
        std::vector<std::string> names;
        for (int32_t column = 1; column <= Current.GetColumnCount(); ++column)
          if (const TKdbAdlColumnDef* def = RelationColumnDef(Current, column))
            names.push_back(LinkedTableName(Current, *def));
        WriteNameList(names, Buffer, Size);
        return KdbNoError;
      });
}

TKdbResult KdbGetRelationFieldNames(TKdbRelationHandle Relation, TKdbRelationHandle Other, char* Buffer,
                                    int16_t MaxLen) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation,
      [&](TKdbRemoteSession& Remote) { return Remote.GetRelationFieldNames(Relation, Other, Buffer, MaxLen); },
      [&](TKdbLocalSession& Local, int32_t, TKdbRelation& Current) {
        const int32_t other = KdbSameSessionTable(Relation, Other);
        if (other <= 0) return KdbErrInvalidRelation;
        const std::string otherName = Local.GetRelation(other)->Name();
        std::string found;
        for (int32_t column = 1; found.empty() && column <= Current.GetColumnCount(); ++column) {
          const TKdbAdlColumnDef* def = RelationColumnDef(Current, column);
          if (def && (def->PartnerTableNo() == other ||
                      (def->PartnerTableNo() <= 0 && CollateCompareStr(LinkedTableName(Current, *def), otherName) == 0)))
            found = Current.GetColumnName(column);
        }
        KdbCopyText(Buffer, MaxLen, found);
        return KdbNoError;
      });
}
