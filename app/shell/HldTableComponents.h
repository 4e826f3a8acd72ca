// The table components through which the windows reach the project's
// tables: one per family with the family's rights, its table file and its
// password, named uniquely within their owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TComponent;
class THldProjectFamily;
class THldProjectForm;
namespace KdbDataSet {
class TKdbDatabase;
class TKdbTable;
}

// Rights bits of a table component.
constexpr uint8_t hrIndex = 8;

// The family's rights (1 append, 2 edit, 4 delete, 8 index; none without a
// family), less each of append, edit and delete that the form lacks.
uint8_t CombineRights(const THldProjectFamily* Family, const THldProjectForm* Form);

// Where the family's table lives: a local table in the private folder, a
// project table as named, an installed one in the setup folder; empty for
// an unknown position.
std::string GetFamilyTableName(const THldProjectFamily& Family, const std::string& PrivateDir,
                               const std::string& SetupFolder);

// Gives Table a component name unique within its owner: the table's base
// name, "_" and the owner's caption (a window) or name, as an identifier;
// a number from 1 on is appended while the owner holds that name already.
void NameTableComponent(KdbDataSet::TKdbTable& Table);

struct THldFamilyTableSettings {
  std::string DatabaseName;
  std::string PrivateDir;
  std::string SetupFolder;
  bool LinkInquiry = false;
};

// A new, closed table component of the family, owned by Owner: table level
// 3, not exclusive, read-only when the family has none of the four rights.
KdbDataSet::TKdbTable* CreateFamilyTable(TComponent* Owner, const THldProjectFamily& Family,
                                         const THldFamilyTableSettings& Settings);
// A copy of Table's settings owned by Owner; null for null.
KdbDataSet::TKdbTable* CloneTableComponent(TComponent* Owner, const KdbDataSet::TKdbTable* Table);

// Opens the family's table in Database and then Table over it: first
// without a password, the database's password hook silenced, then with
// the family's password, ";" and its table key (MasterKey taken out) in
// decimal, the hook asked again for a wrong one.  The hook is the caller's
// again afterwards; an error of the second try reaches the caller.
void OpenFamilyTable(KdbDataSet::TKdbDatabase& Database, KdbDataSet::TKdbTable& Table,
                     const THldProjectFamily& Family, uint32_t MasterKey, bool NoRights);
