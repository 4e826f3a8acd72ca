/*
 * Makes and opens the table components that stand for project families. CreateFamilyTable works
 * out the table file from the family's position, fills in a component and names it after its
 * owner; CloneTableComponent takes the settings from an existing component instead. Neither opens
 * what it makes. OpenFamilyTable opens the file in the database first, with rights and password,
 * and the component after that.
 */
#include "app/shell/HldTableComponents.h"

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/forms/model/HldRecordStrings.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/ui/Forms.h"

namespace {

std::string FilePart(const std::string& Path) {
  std::string folder, name;
  SplitFilePath(Path, folder, name);
  return name;
}

// "/daten/Kunde.dat" gives "KUNDE".
std::string BaseName(const std::string& TableName) { return UpperCase(ExtractFileNameNoExt(TableName)); }

}  // namespace

// The form can only take rights away. A family with all four (15) and a form with append alone
// give 15, then 13 without edit, then 9 without delete; the index bit has no counterpart in the
// form and stays.
uint8_t CombineRights(const THldProjectFamily* Family, const THldProjectForm* Form) {
  if (Family == nullptr) return 0;
  uint8_t rights = Family->Rights().Value();
  if (Form != nullptr) {
    const TFormRights form = Form->Rights();
    if (!form.Contains(TFormRight::frAppend)) rights &= uint8_t(~1u);
    if (!form.Contains(TFormRight::frEdit)) rights &= uint8_t(~2u);
    if (!form.Contains(TFormRight::frDelete)) rights &= uint8_t(~4u);
  }
  return rights;
}

std::string GetFamilyTableName(const THldProjectFamily& Family, const std::string& PrivateDir,
                               const std::string& SetupFolder) {
  // Switches over the stored number, which may be none of the enum's values; such a number ends in
  // the default branch with an empty name.
  switch (Family.PositionValue()) {
    case uint16_t(TTablePosition::tpLocal):
      // Only the file's own name is kept: "/daten/Kunde.dat" with the private folder "/p" becomes
      // "/p/Kunde.dat".
      return PrivateDir.empty() ? Family.FileName() : JoinFileName(PrivateDir, FilePart(Family.FileName()), "");
    case uint16_t(TTablePosition::tpProject):
      return Family.FileName();
    case uint16_t(TTablePosition::tpInstall):
      return SetupFolder.empty() ? Family.FileName() : JoinFileName(SetupFolder, FilePart(Family.FileName()), "");
    default:
      return {};
  }
}

void NameTableComponent(KdbDataSet::TKdbTable& Table) {
  TComponent* owner = Table.Owner();
  std::string ownerPart;
  if (auto* form = dynamic_cast<TForm*>(owner))
    ownerPart = form->Caption();
  else if (owner != nullptr)
    ownerPart = owner->Name();
  const std::string base = MakeValidIdentifier(BaseName(Table.TableName()) + "_" + ownerPart);
  std::string name = base;
  for (int32_t i = 1; owner != nullptr; ++i) {
    TComponent* holder = owner->FindComponent(name);
    // A name held by Table itself counts as free, so naming a component again does not push it on
    // to the next number. Without an owner the loop does not run and the base name is used.
    if (holder == nullptr || holder == &Table) break;
    name = base + std::to_string(i);
  }
  Table.SetName(name);
}

KdbDataSet::TKdbTable* CreateFamilyTable(TComponent* Owner, const THldProjectFamily& Family,
                                         const THldFamilyTableSettings& Settings) {
  auto* table = new KdbDataSet::TKdbTable(Owner);
  table->SetTableLevel(3);
  table->SetDatabaseName(Settings.DatabaseName);
  table->SetTableName(GetFamilyTableName(Family, Settings.PrivateDir, Settings.SetupFolder));
  table->LinkInquiry = Settings.LinkInquiry;
  table->SetExclusive(false);
  // Must follow SetTableName, because the component's name is built from the table's.
  NameTableComponent(*table);
  table->SetReadOnly(Family.Rights().Value() == 0);
  return table;
}

KdbDataSet::TKdbTable* CloneTableComponent(TComponent* Owner, const KdbDataSet::TKdbTable* Table) {
  if (Table == nullptr) return nullptr;
  auto* copy = new KdbDataSet::TKdbTable(Owner);
  copy->SetDatabaseName(Table->DatabaseName());
  copy->SetTableName(Table->TableName());
  copy->SetReadOnly(Table->ReadOnly());
  copy->SetExclusive(Table->Exclusive());
  copy->LinkInquiry = Table->LinkInquiry;
  NameTableComponent(*copy);
  return copy;
}

void OpenFamilyTable(KdbDataSet::TKdbDatabase& Database, KdbDataSet::TKdbTable& Table,
                     const THldProjectFamily& Family, uint32_t MasterKey, bool NoRights) {
  const uint8_t rights = NoRights ? 0 : CombineRights(&Family, nullptr);
  const bool exclusive = Family.Exclusive();
  Table.SetExclusive(exclusive);
  // The caller's hook comes back however the opens end.
  struct THookGuard {
    KdbDataSet::TKdbDatabase& Database;
    KdbDataSet::TKdbPasswordEvent Saved;
    ~THookGuard() { Database.OnPassword = Saved; }
  } guard{Database, Database.OnPassword};
  // Retry set to false makes a protected table fail at once instead of asking the user, as the
  // stored password has not been tried yet.
  Database.OnPassword = [](TObject*, const std::string&, std::u16string&, bool& Retry) { Retry = false; };
  try {
    Database.OpenTable(Table.TableName(), u"", exclusive, rights, KdbDataSet::TKdbFlushMode::tfmFast);
  } catch (const Exception&) {
    // The hook must be back before the second try, so that a wrong stored password leads to a
    // question. With password "geheim" and table key 7 the key below is "geheim;7".
    Database.OnPassword = guard.Saved;
    const std::string key = Family.GetTablePassword() + ";" + std::to_string(Family.GetTableKey(MasterKey));
    Database.OpenTable(Table.TableName(), AnsiToWide(key), exclusive, rights, KdbDataSet::TKdbFlushMode::tfmFast);
  }
  Database.OnPassword = guard.Saved;
  Table.Open();
}
