// The table calls on a session handle, and restructuring: creating,
// opening, finding, dropping, renaming and listing tables, and altering an
// open one.
#include "access/KdbTableCalls.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "access/KdbCallRouting.h"
#include "foundation/Paths.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"

namespace {

// All rights, exclusive and secure flush: the opening that enters a new
// table into the catalogue.
constexpr uint16_t CatalogueOpenFlags = 0xFBFF;
// The level of a table record's level field: 1 to 5, any other value 5.
constexpr int16_t DefaultTableLevel = 5;
// Constraints are kept from this level on.
constexpr int16_t FirstConstraintLevel = 4;
// Column names stand in braces below this level and in brackets from it.
constexpr int16_t FirstSqlLevel = 5;
// A dropped table's relation tables go with it.
constexpr int32_t DropAllRelationTables = 1;

int16_t TableLevelOf(const TKdbTableSpec& Table) {
  const int16_t level = Table.Level();
  return level >= 1 && level <= DefaultTableLevel ? level : DefaultTableLevel;
}

// The first Count records of a list; a count beyond the list takes the
// list, a negative one none.
template <class TRecord>
std::span<const TRecord> FirstRecords(const std::vector<TRecord>& List, int16_t Count) {
  return std::span<const TRecord>(List).first(std::min(size_t(std::max<int32_t>(Count, 0)), List.size()));
}

// The definitions a create or alter call builds from its records.
struct TTableDefs {
  TKdbFieldSpecList Fields;
  TKdbNamedDefs Keys;
  TKdbNamedDefs Checks;
  TKdbNamedDefs ForeignKeys;
};

// Text through which a check condition passes before the factory makes it.
using TConditionConvert = std::function<std::u16string(const std::u16string&)>;

void BuildDefs(TKdbServices& Services, int16_t Level, std::span<const TKdbFieldSpec> Fields,
               std::span<const TKdbKeySpec> Keys, std::span<const TKdbCheckSpec> Checks,
               std::span<const TKdbIntegrityRuleSpec> ForeignKeys, const TConditionConvert& Convert, TTableDefs& Defs) {
  Defs.Fields.assign(Fields.begin(), Fields.end());
  KeySpecsToDefs(Keys, Defs.Keys);
  CheckSpecsToDefs(Checks, &Services, Level, Defs.Checks, Convert);
  IntegrityRuleSpecsToDefs(ForeignKeys, Defs.ForeignKeys);
}

// Column names of a condition moved from braces into brackets (ToBrackets)
// or back.  Quoted texts (single or double quotes) keep their characters:
// a literal holding a brace means the same afterwards.
std::u16string ConvertNameBrackets(const std::u16string& Text, bool ToBrackets) {
  const char16_t open = ToBrackets ? u'{' : u'[', close = ToBrackets ? u'}' : u']';
  const char16_t newOpen = ToBrackets ? u'[' : u'{', newClose = ToBrackets ? u']' : u'}';
  std::u16string result = Text;
  char16_t quote = 0;
  for (char16_t& c : result) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == open) {
      c = newOpen;
    } else if (c == close) {
      c = newClose;
    }
  }
  return result;
}

// The conversion of check texts when a table moves from level From to To:
// none unless the level crosses into or out of the SQL levels.
TConditionConvert LevelConversion(int16_t From, int16_t To) {
  if ((From >= FirstSqlLevel) == (To >= FirstSqlLevel)) return nullptr;
  const bool toBrackets = To >= FirstSqlLevel;
  return [toBrackets](const std::u16string& Text) { return ConvertNameBrackets(Text, toBrackets); };
}

// The catalogue refused a new table whose files exist: its message stays
// the recorded one, with the table's name in it, so the caller learns which
// table is missing from the catalogue.
void KeepCatalogueFailure(TKdbServices& Services, TKdbResult Failure, const std::string& Table) {
  const int32_t code = -Failure;
  if (code <= 0 || code > KdbMaxEngineMessage) return;
  const std::string arg = Services.ErrorCode() == Failure ? Services.ErrorArg() : std::string();
  if (arg.find(Table) != std::string::npos) return;
  Services.SetError(code, arg.empty() ? Table : Table + ": " + arg);
}

TKdbResult CreateTableLocal(TKdbLocalSession& Session, const TKdbTableSpec& Table, const std::u16string& Password,
                            const TTableDefs& Defs) {
  const std::string name = Table.TableName();
  const TKdbResult created =
      Session.CreateTable(name, Table.LanguageDriver(), nullptr, true, &Defs.Keys, &Defs.Checks, &Defs.ForeignKeys,
                          Defs.Fields, Table.Capacity(), TableLevelOf(Table), Password, Table.Encryption());
  if (created < 0) return created;
  // The table enters the catalogue when it is opened.
  const std::u16string key = Table.Encryption() != 0 ? Password : Session.GetPassword();
  const int32_t opened = Session.OpenAndCatalogTable(name, false, CatalogueOpenFlags, key);
  if (opened <= 0) {
    KeepCatalogueFailure(Session.Services(), opened < 0 ? opened : -KdbErrorTableNotFound,
                         ExtractFileNameNoExt(name));
    return KdbErrCannotCreateTable;
  }
  const TKdbResult closed = Session.CloseRelation(opened, true, true);
  return closed < 0 ? closed : KdbNoError;
}

// Restructures the table in TableNo; the engine's result.  Below level 4
// no constraint is kept, so asking for one fails with message 117.
TKdbResult AlterTableLocal(TKdbLocalSession& Session, int32_t TableNo, TKdbRelation& Current, const TKdbTableSpec* Table,
                           const std::u16string& Password, std::span<const TKdbFieldSpec> Fields,
                           std::span<const TKdbKeySpec> Keys, std::span<const TKdbCheckSpec> Checks,
                           std::span<const TKdbIntegrityRuleSpec> ForeignKeys, TKdbProgressCallback Progress) {
  if (!Table) return KdbErrCannotRestructure;
  const int16_t level = TableLevelOf(*Table);
  if (level < FirstConstraintLevel && (!Keys.empty() || !Checks.empty() || !ForeignKeys.empty())) {
    Session.Services().SetError(KdbErrorLevelFeature, Current.Name());
    return KdbErrCannotRestructure;
  }
  TTableDefs defs;
  BuildDefs(Session.Services(), level, Fields, Keys, Checks, ForeignKeys,
            LevelConversion(Current.GetTableLevel(), level), defs);
  const TKdbProgressEvent progress = KdbProgressEventOf(Progress);
  const TKdbResult altered =
      Session.AlterTable(TableNo, Table->LanguageDriver(), progress, &defs.ForeignKeys, &defs.Checks, &defs.Keys,
                         defs.Fields, Table->Capacity(), level, Password, Table->Encryption());
  return altered < 0 ? altered : KdbNoError;
}

// Any exception while a table is opened, engine errors included, is
// recorded as message 123 with its text.
TKdbResult OpenTableFailure(TKdbServices& Services) {
  std::u16string text;
  try {
    throw;
  } catch (const Exception& E) {
    text = E.Message();
  } catch (const std::exception& E) {
    text = Utf8ToWide(E.what());
  } catch (...) {  // the call's own frame: nothing may leave it
  }
  Services.SetError(KdbErrorException, text);
  return KdbErrException;
}

TKdbResult OpenTableLocal(TKdbLocalSession& Session, TKdbSessionHandle Handle, const std::string& Name,
                          const std::u16string& Password, uint16_t Flags, bool Tolerant) {
  int32_t opened = 0;
  try {
    opened = Session.OpenAndCatalogTable(Name, Tolerant, Flags, Password);
  } catch (...) {  // recorded as message 123, as every failure of this call from below
    return OpenTableFailure(Session.Services());
  }
  if (opened > 0) return KdbMakeRelationHandle(Handle, opened);
  if (opened == -KdbErrorTooManyTables) return KdbCursorNoHandle;
  if (opened == -KdbErrorInvalidCredentials) return KdbErrWrongPassword;
  return KdbCursorLinkTableClosed;
}

// The catalogue's or the folder's table names as one text: separated by
// ";", a name with blanks in double quotes.
std::string TableNamesText(TKdbLocalSession& Session) {
  TStringList names;
  for (const std::string& name : Session.ListTables()) names.Add(name);
  std::string text = names.GetCommaText();
  std::replace(text.begin(), text.end(), ',', ';');
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Calls on a session

TKdbResult KdbCreateTable(TKdbSessionHandle Session, const TKdbTableSpec* Table, const char16_t* Password,
                          int16_t FieldCount, const TKdbFieldSpecList& Fields, int16_t KeyCount,
                          const TKdbKeySpecList& Keys, int16_t CheckCount, const TKdbCheckSpecList& Checks,
                          int16_t ForeignKeyCount, const TKdbIntegrityRuleSpecList& ForeignKeys) {
  return KdbRouteSessionCall(
      Session, false,
      [&](TKdbRemoteSession& Remote) {
        return Remote.CreateTable(Session, Table, Password, FieldCount, Fields, KeyCount, Keys, CheckCount, Checks,
                                  ForeignKeyCount, ForeignKeys);
      },
      [&](TKdbLocalSession& Local) {
        // Every failure, an exception too, is a table that cannot be made.
        return KdbRunMapped(Local, [](TKdbResult) { return KdbErrCannotCreateTable; }, [&] {
          if (!Table) return KdbErrCannotCreateTable;
          TTableDefs defs;
          BuildDefs(Local.Services(), TableLevelOf(*Table), FirstRecords(Fields, FieldCount),
                    FirstRecords(Keys, KeyCount), FirstRecords(Checks, CheckCount),
                    FirstRecords(ForeignKeys, ForeignKeyCount), nullptr, defs);
          return CreateTableLocal(Local, *Table, KdbWideText(Password), defs);
        });
      });
}

TKdbResult KdbOpenTable(TKdbSessionHandle Session, const char16_t* Name, const char16_t* Password, uint16_t Flags,
                        uint8_t Option, uint8_t Tolerant) {
  return KdbRouteSessionCall(
      Session, true,
      [&](TKdbRemoteSession& Remote) { return Remote.OpenTable(Session, Name, Password, Flags, Option, Tolerant); },
      [&](TKdbLocalSession& Local) {
        return OpenTableLocal(Local, Session, WideToAnsi(KdbWideText(Name)), KdbWideText(Password), Flags,
                              Tolerant != 0);
      });
}

TKdbResult KdbFindTable(TKdbSessionHandle Session, const char16_t* Name) {
  return KdbRouteSessionCall(
      Session, false, [&](TKdbRemoteSession& Remote) { return Remote.FindTable(Session, Name); },
      [&](TKdbLocalSession& Local) {
        const int32_t table = Local.FindRelationNo(WideToAnsi(KdbWideText(Name)));
        return table > 0 ? KdbMakeRelationHandle(Session, table) : 0;
      });
}

TKdbResult KdbTableExists(TKdbSessionHandle Session, const char* Name) {
  return KdbRouteSessionCall(
      Session, true, [&](TKdbRemoteSession& Remote) { return Remote.TableExists(Session, Name); },
      [&](TKdbLocalSession& Local) { return Local.TableFileExists(KdbText(Name)) ? 1 : 0; });
}

TKdbResult KdbDropTable(TKdbSessionHandle Session, const char16_t* Name, const char16_t* Password) {
  return KdbRouteSessionCall(
      Session, true, [&](TKdbRemoteSession& Remote) { return Remote.DropTable(Session, Name, Password); },
      [&](TKdbLocalSession& Local) {
        const auto map = [](TKdbResult Failure) {
          return Failure == -KdbErrorInvalidCredentials ? KdbErrWrongPassword : KdbErrCannotDropTable;
        };
        return KdbRunMapped(Local, map, [&] {
          return Local.DropTable(WideToAnsi(KdbWideText(Name)), KdbWideText(Password), {}, DropAllRelationTables);
        });
      });
}

TKdbResult KdbRenameTable(TKdbSessionHandle Session, const char16_t* Table, const char16_t* NewName,
                          const char16_t* Password) {
  return KdbRouteSessionCall(
      Session, true, [&](TKdbRemoteSession& Remote) { return Remote.RenameTable(Session, Table, NewName, Password); },
      [&](TKdbLocalSession& Local) {
        return KdbRunMapped(Local, [](TKdbResult) { return KdbCursorBlobFailed; }, [&] {
          return Local.RenameTable(WideToAnsi(KdbWideText(Table)), WideToAnsi(KdbWideText(NewName)),
                                   KdbWideText(Password));
        });
      });
}

TKdbResult KdbGetTableNames(TKdbSessionHandle Session, char* Buffer, int32_t MaxLen) {
  return KdbRouteSessionCall(
      Session, true, [&](TKdbRemoteSession& Remote) { return Remote.GetTableNames(Session, Buffer, MaxLen); },
      [&](TKdbLocalSession& Local) {
        const std::string text = TableNamesText(Local);
        if (MaxLen > 0) KdbCopyText(Buffer, MaxLen, text);
        return TKdbResult(std::min<size_t>(text.size(), INT32_MAX));
      });
}

// ---------------------------------------------------------------------------
// Restructuring

TKdbResult KdbAlterTable(TKdbRelationHandle Relation, const TKdbTableSpec* Table, const char16_t* Password,
                         int16_t FieldCount, const TKdbFieldSpecList& Fields, int16_t KeyCount,
                         const TKdbKeySpecList& Keys, int16_t CheckCount, const TKdbCheckSpecList& Checks,
                         int16_t ForeignKeyCount, const TKdbIntegrityRuleSpecList& ForeignKeys,
                         TKdbProgressCallback Progress) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation,
      [&](TKdbRemoteSession& Remote) {
        return Remote.AlterTable(Relation, Table, Password, FieldCount, Fields, KeyCount, Keys, CheckCount, Checks,
                                 ForeignKeyCount, ForeignKeys, Progress);
      },
      [&](TKdbLocalSession& Local, int32_t TableNo, TKdbRelation& Current) {
        return KdbRunMapped(Local, [](TKdbResult) { return KdbErrCannotRestructure; },
                            [&] {
                              return AlterTableLocal(Local, TableNo, Current, Table, KdbWideText(Password),
                                                     FirstRecords(Fields, FieldCount), FirstRecords(Keys, KeyCount),
                                                     FirstRecords(Checks, CheckCount),
                                                     FirstRecords(ForeignKeys, ForeignKeyCount), Progress);
                            });
      });
}
