/*
 * Keeps a project's families in order, finds families and elements in them, and manages the
 * passwords and the database location. Lookups walk the families in project order, leave the
 * matching of elements to each family, and return pointers that the project still owns. Passwords
 * are held scrambled and unscrambled on request. The table keys depend on the master key, so
 * setting the master password converts them all along with it.
 */
#include "app/project/HldProject.h"

#include "app/project/ProjectNames.h"
#include "platform/os/Files.h"

namespace {

// Both password setters call this before they assign anything, which is why a refused text leaves
// the project as it was.
void CheckPasswordLength(const std::string& Text) {
  if (Text.size() > MaxPasswordLength)
    throw EConvertError(Exception::FromUtf8("Ein Passwort darf höchstens 40 Zeichen lang sein.").Message());
}

}  // namespace

// Judged from the text of the location alone, without asking the disk, so the answer can change
// whenever the location does.
TDatabaseType THldProjectDatabase::DatabaseType() const {
  return HasFileExtension(FLocation) ? TDatabaseType::dtSingleFile : TDatabaseType::dtDirectory;
}

void THldProjectDatabase::ExpandLocation(const std::string& ProjectFolder) {
  FLocation = ModelFileName(ProjectFolder, FLocation);
  // An empty location stands for the project folder itself.
  if (FLocation.empty()) FLocation = ProjectFolder;
}

// Rewrites the record in place: Location then returns the stored form until ExpandLocation
// resolves it against the same folder.
void THldProjectDatabase::MakeRelativeLocation(const std::string& ProjectFolder) {
  FLocation = StoredFileName(ProjectFolder, LocationWithDelimiter(FLocation));
}

THldProject::THldProject() : FDatabase(std::make_unique<THldProjectDatabase>()) {}

THldProject::~THldProject() = default;

// Takes ownership and sets the family's link back to this project. Family must not be null. The
// result is the new family's index, which is the last one.
int32_t THldProject::AddFamily(std::unique_ptr<THldProjectFamily> Family) {
  Family->SetOwner(this);
  FFamilies.push_back(std::move(Family));
  return GetFamilyCount() - 1;
}

// Compares addresses without looking into Family, so null or a family of another project gives -1.
int32_t THldProject::IndexOfFamily(const THldProjectFamily* Family) const {
  for (size_t i = 0; i < FFamilies.size(); ++i)
    if (FFamilies[i].get() == Family) return int32_t(i);
  return -1;
}

// To is the place in the finished list, because the family is taken out before it is inserted.
// With A, B, C, moving 0 to 2 first leaves B, C and then gives B, C, A. Both indexes are checked
// before the pointer is moved out, so an index error leaves the list intact.
void THldProject::MoveFamily(int32_t From, int32_t To) {
  if (From == To) return;
  if (From < 0 || From >= GetFamilyCount()) RaiseListIndexError(From);
  if (To < 0 || To >= GetFamilyCount()) RaiseListIndexError(To);
  std::unique_ptr<THldProjectFamily> family = std::move(FFamilies[size_t(From)]);
  FFamilies.erase(FFamilies.begin() + From);
  FFamilies.insert(FFamilies.begin() + To, std::move(family));
}

// Erasing the entry destroys the family, so Family and pointers to its elements must not be used
// afterwards. A family that is not in the list is ignored.
void THldProject::RemoveFamily(THldProjectFamily* Family) {
  const int32_t index = IndexOfFamily(Family);
  if (index >= 0) FFamilies.erase(FFamilies.begin() + index);
}

THldProjectFamily* THldProject::GetFamily(int32_t Index) const {
  if (Index < 0 || Index >= GetFamilyCount()) RaiseListIndexError(Index);
  return FFamilies[size_t(Index)].get();
}

// The extension in Text picks the kind of comparison for the whole search. For files the folders
// are dropped on both sides, so tables of the same file name in different folders match alike and
// the first family wins.
THldProjectFamily* THldProject::FindFamily(const std::string& Text) const {
  const bool byFile = HasFileExtension(Text);
  const std::string_view file = ProjectFileNamePart(Text);
  for (const auto& f : FFamilies)
    if (byFile ? SameProjectFileName(ProjectFileNamePart(f->FileName()), file) : SameProjectName(f->Name(), Text))
      return f.get();
  return nullptr;
}

// Compares the whole path, where FindFamily compares only the part after the folder.
THldProjectFamily* THldProject::FindFamilyByFileName(const std::string& Path) const {
  for (const auto& f : FFamilies)
    if (SameProjectFileName(f->FileName(), Path)) return f.get();
  return nullptr;
}

// Searches the families' lists and does not use the element's own family link, so an element that
// has a link but is in no list gives nullptr.
THldProjectFamily* THldProject::FindFamilyOfElement(const THldProjectElement* Element) const {
  for (const auto& f : FFamilies)
    if (f->IndexOfElement(Element) >= 0) return f.get();
  return nullptr;
}

THldProjectFamily* THldProject::FindFamilyByScriptObject(int32_t Handle) const {
  if (Handle == 0) return nullptr;
  for (const auto& f : FFamilies)
    if (f->ScriptObject() == Handle) return f.get();
  return nullptr;
}

// Both out parameters are set on either path; a failed search leaves nullptr and -1 in them.
bool THldProject::FindIndexObject(int32_t Handle, THldProjectFamily*& Family, int32_t& Index) const {
  for (const auto& f : FFamilies) {
    const int32_t i = f->IndexOfIndexObject(Handle);
    if (i >= 0) {
      Family = f.get();
      Index = i;
      return true;
    }
  }
  Family = nullptr;
  Index = -1;
  return false;
}

THldProjectElement* THldProject::FindElementByCompleteName(const std::string& Text) const {
  // The first dot divides the text: "A.B.C" looks for the element "B.C" in the family "A".
  const size_t dot = Text.find('.');
  if (dot == std::string::npos) return nullptr;
  // The family part has no extension, so it is looked up by name.
  const THldProjectFamily* family = FindFamily(Text.substr(0, dot));
  return family ? family->FindElement(Text.substr(dot + 1)) : nullptr;
}

THldProjectElement* THldProject::FindElementByName(const std::string& Text) const {
  if (THldProjectElement* e = FindElementByCompleteName(Text)) return e;
  // The fallback searches for the whole Text, including a dot if it has one, and takes the first
  // hit in project order.
  for (const auto& f : FFamilies)
    if (THldProjectElement* e = f->FindElement(Text)) return e;
  return nullptr;
}

THldProjectElement* THldProject::FindElementByFileName(const std::string& Path) const {
  for (const auto& f : FFamilies)
    if (THldProjectElement* e = f->FindElementByFileName(Path)) return e;
  return nullptr;
}

THldProjectElement* THldProject::FindElementByFile(const std::string& FileName) const {
  for (const auto& f : FFamilies)
    if (THldProjectElement* e = f->FindElementByFile(FileName)) return e;
  return nullptr;
}

THldProjectElement* THldProject::FindElementByScriptObject(int32_t Handle) const {
  if (Handle == 0) return nullptr;
  THldProjectElement* found = nullptr;
  // The loops go on after a hit, so if several elements carry the handle, the last one is
  // returned.
  for (const auto& f : FFamilies)
    for (int32_t i = 0; i < f->GetElementCount(); ++i)
      if (f->GetElement(i)->ScriptObject() == Handle) found = f->GetElement(i);
  return found;
}

std::string THldProject::ProjectFolder() const { return ProjectFolderPart(FullFileName(FileName)); }

// With the project file "/p/A.kdb" and no location set, this tries "/p/A.kdbd" and otherwise
// returns "/p". A project name without a dot is used whole, because substr then gets npos as its
// length.
std::string THldProject::GetDatabaseLocation() const {
  if (!FDatabase->Location().empty()) return FDatabase->Location();
  std::string folder = ProjectFolder();
  const std::string_view name = ProjectFileNamePart(FileName);
  const std::string single = folder + std::string(name.substr(0, name.rfind('.'))) + ".kdbd";
  if (SysFileExists(single)) return single;
  // The root folder "/" is its own delimiter and has to stay.
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

std::string THldProject::GetMasterPassword() const { return UnscramblePassword(FMasterPassword); }

std::string THldProject::GetAdminPassword() const { return UnscramblePassword(FAdminPassword); }

void THldProject::SetAdminPassword(const std::string& Text) {
  CheckPasswordLength(Text);
  FAdminPassword = ScramblePassword(Text);
}

void THldProject::SetMasterPassword(const std::string& Password, uint32_t Key) {
  CheckPasswordLength(Password);
  FMasterPassword = ScramblePassword(Password);
  // Each table key is read with the old master key and stored under the new one, so FMasterKey may
  // change only after this loop. It must also be the key the tables are under when the method is
  // called.
  for (const auto& f : FFamilies) f->SetTableKey(Key, f->GetTableKey(FMasterKey));
  FMasterKey = Key;
}

TApplicationType THldProject::ApplicationType() const {
  return ApplicationTypeValue == 1 ? TApplicationType::atSDI : TApplicationType::atMDI;
}

THelpLevel THldProject::HelpLevel() const {
  // The cast is made only for 1 and 2. A stored 7 reads as hlNone while HelpLevelValue stays 7.
  return HelpLevelValue == 1 || HelpLevelValue == 2 ? THelpLevel(HelpLevelValue) : THelpLevel::hlNone;
}
