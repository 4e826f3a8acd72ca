/*
 * Holds one table's settings and its owned, ordered list of elements, and converts both to and
 * from the family record of the project file. Loading takes file names as they are stored, so
 * ExpandFileNames has to run afterwards, once the database record has given the database folder.
 * Saving builds the stored names as temporaries and leaves the members alone. Searches walk the
 * list from the front and return borrowed pointers, which die with the element.
 */
#include "app/project/HldProjectFamily.h"

#include "app/project/ProjectNames.h"
#include "foundation/StreamStrings.h"

THldProjectFamily::THldProjectFamily(THldProject* Owner) : FOwner(Owner) {}

THldProjectFamily::~THldProjectFamily() = default;

TTableRights THldProjectFamily::Rights() const { return FlagsToSet<TTableRight>(FFlags, TableRightFlags); }

void THldProjectFamily::SetRights(TTableRights Rights) { FFlags = SetToFlags(FFlags, Rights, TableRightFlags); }

void THldProjectFamily::SetExclusive(bool Exclusive) {
  // Touches one bit of the word it shares with the table rights. The cast is needed because | and
  // & promote to int.
  FFlags = Exclusive ? uint16_t(FFlags | pfExclusive) : uint16_t(FFlags & ~pfExclusive);
}

void THldProjectFamily::AddElement(std::unique_ptr<THldProjectElement> Element) {
  // The raw pointer is taken before the move, which leaves Element empty. Element must not be
  // null, as it is dereferenced below.
  THldProjectElement* element = Element.get();
  FElements.push_back(std::move(Element));
  element->SetFamily(this);
}

void THldProjectFamily::InsertElement(int32_t Index, std::unique_ptr<THldProjectElement> Element) {
  // An index equal to the count is accepted and appends: with three elements 0 to 3 are valid,
  // while GetElement takes 0 to 2.
  if (Index < 0 || Index > GetElementCount()) RaiseListIndexError(Index);
  THldProjectElement* element = Element.get();
  FElements.insert(FElements.begin() + Index, std::move(Element));
  element->SetFamily(this);
}

int32_t THldProjectFamily::IndexOfElement(const THldProjectElement* Element) const {
  for (size_t i = 0; i < FElements.size(); ++i)
    if (FElements[i].get() == Element) return int32_t(i);
  return -1;
}

void THldProjectFamily::RemoveElement(THldProjectElement* Element) {
  const int32_t index = IndexOfElement(Element);
  // An element that is not in the list is ignored. Erasing destroys the element, so the caller's
  // pointer must not be used afterwards.
  if (index >= 0) FElements.erase(FElements.begin() + index);
}

THldProjectElement* THldProjectFamily::GetElement(int32_t Index) const {
  if (Index < 0 || Index >= GetElementCount()) RaiseListIndexError(Index);
  return FElements[size_t(Index)].get();
}

THldProjectElement* THldProjectFamily::FindElement(const std::string& Name) const {
  for (const auto& e : FElements)
    if (SameProjectName(e->Name(), Name)) return e.get();
  return nullptr;
}

THldProjectElement* THldProjectFamily::FindElementByFileName(const std::string& Path) const {
  // A form's own file is compared first, then its module's, then the next element, so the module
  // of an early form wins over a later element. Relies on each form having a module object, even
  // one without a file.
  for (const auto& e : FElements) {
    if (SameProjectFileName(e->FileName(), Path)) return e.get();
    if (auto* form = dynamic_cast<THldProjectForm*>(e.get()))
      if (SameProjectFileName(form->GetFormModule()->FileName(), Path)) return form->GetFormModule();
  }
  return nullptr;
}

THldProjectElement* THldProjectFamily::FindElementByFile(const std::string& FileName) const {
  // A view into FileName, which outlives the search. Equal names in different folders count as the
  // same file here, and the first in the list wins.
  const std::string_view name = ProjectFileNamePart(FileName);
  for (const auto& e : FElements) {
    if (SameProjectFileName(ProjectFileNamePart(e->FileName()), name)) return e.get();
    if (auto* form = dynamic_cast<THldProjectForm*>(e.get()))
      if (SameProjectFileName(ProjectFileNamePart(form->GetFormModule()->FileName()), name))
        return form->GetFormModule();
  }
  return nullptr;
}

THldProjectModule* THldProjectFamily::GetModule() const {
  // Finds a module of the family itself; the modules of forms are not in this list.
  for (const auto& e : FElements)
    if (auto* module = dynamic_cast<THldProjectModule*>(e.get())) return module;
  return nullptr;
}

THldProjectForm* THldProjectFamily::GetUserModeForm() const {
  for (const auto& e : FElements)
    if (auto* form = dynamic_cast<THldProjectForm*>(e.get()))
      if (form->Usage().Contains(TFormUse::fuUserMode)) return form;
  return nullptr;
}

THldProjectForm* THldProjectFamily::GetLinkedRecordsForm() const {
  for (const auto& e : FElements)
    if (auto* form = dynamic_cast<THldProjectForm*>(e.get()))
      if (form->Usage().Contains(TFormUse::fuLinkedRecords)) return form;
  return nullptr;
}

std::string THldProjectFamily::GetTableFileName() const { return std::string(ProjectFileNamePart(FFileName)); }

std::string THldProjectFamily::GetTablePassword() const { return UnscramblePassword(FTablePassword); }

void THldProjectFamily::SetTablePassword(const std::string& Text) { FTablePassword = ScramblePassword(Text); }

void THldProjectFamily::SetIndexObject(int32_t Index, int32_t Handle) {
  if (Index < 0) RaiseListIndexError(Index);
  // Setting index 4 in an empty list makes five entries, of which 0 to 3 hold 0.
  if (size_t(Index) >= FIndexObjects.size()) FIndexObjects.resize(size_t(Index) + 1, 0);
  FIndexObjects[size_t(Index)] = Handle;
}

int32_t THldProjectFamily::GetIndexObject(int32_t Index) const {
  if (Index < 0 || Index >= GetIndexObjectCount()) RaiseListIndexError(Index);
  return FIndexObjects[size_t(Index)];
}

int32_t THldProjectFamily::IndexOfIndexObject(int32_t Handle) const {
  // Handle 0 marks an index without a language object.
  if (Handle == 0) return -1;
  for (size_t i = 0; i < FIndexObjects.size(); ++i)
    if (FIndexObjects[i] == Handle) return int32_t(i);
  return -1;
}

void THldProjectFamily::ExpandFileNames(const std::string& ProjectFolder, const std::string& DatabaseFolder,
                                        bool SingleFileDatabase) {
  FFileName = ModelTableFileName(DatabaseFolder, FFileName, SingleFileDatabase);
  for (const auto& e : FElements) e->ExpandFileName(ProjectFolder);
}

void THldProjectFamily::MakeRelativeFileNames(const std::string& ProjectFolder, const std::string& DatabaseFolder) {
  // DatabaseFolder must be the folder the names were expanded against, or the stored name points
  // elsewhere.
  FFileName = StoredFileName(DatabaseFolder, FFileName);
  for (const auto& e : FElements) e->MakeRelativeFileName(ProjectFolder);
}

// Appends to the element list without clearing it, so it expects a new family.
void THldProjectFamily::LoadFromStream(TStream& Stream, int16_t FileVersion, bool WithTablePassword) {
  FName = ReadStr16(Stream);
  FFileName = ReadStr16(Stream);
  FFlags = ReadProjectWord(Stream);
  FPosition = ReadProjectWord(Stream);
  const int16_t count = ReadProjectInt16(Stream);
  // A negative count runs no pass and so reads as no elements.
  for (int16_t i = 0; i < count; ++i) {
    std::unique_ptr<THldProjectElement> element;
    switch (ReadProjectInt16(Stream)) {
      case 1: element = std::make_unique<THldProjectForm>(this); break;
      case 2: element = std::make_unique<THldProjectReport>(this); break;
      case 3: element = std::make_unique<THldProjectJob>(this); break;
      case 5: element = std::make_unique<THldProjectModule>(this); break;
      case 4:
        throw Exception::FromUtf8(
            "Im Projekt ist eine Liste enthalten.\r\nListen werden nicht mehr unterstützt. Öffnen Sie das Projekt "
            "mit HLD3 und entfernen Sie alle Listen aus dem Projekt.");
      default: throw Exception::FromUtf8("Im Projekt ist ein unbekanntes Element enthalten.");
    }
    // Loaded before it is added: if the record breaks off, the unique_ptr frees the half-read
    // element and the list keeps just complete ones.
    element->LoadFromStream(Stream, FileVersion);
    AddElement(std::move(element));
  }
  // Nothing in the record tells whether these two fields follow. The project derives the flag from
  // its master password for reading and writing alike; a wrong flag would shift everything read
  // after this family.
  if (WithTablePassword) {
    FTablePassword = ReadStr16(Stream);
    FTableKey = ReadProjectDWord(Stream);
  }
}

void THldProjectFamily::SaveToStream(TStream& Stream, bool WithTablePassword, const std::string& ProjectFolder,
                                     const std::string& DatabaseFolder) const {
  WriteProjectText(Stream, FName, FName);
  WriteProjectText(Stream, StoredFileName(DatabaseFolder, FFileName), FName);
  WriteProjectWord(Stream, FFlags);
  WriteProjectWord(Stream, FPosition);
  WriteProjectCount(Stream, FElements.size(), FName);
  // Writes the kind code in front of each record, which the switch in LoadFromStream reads back.
  for (const auto& e : FElements) WriteProjectElement(Stream, *e, ProjectFolder);
  if (WithTablePassword) {
    WriteProjectText(Stream, FTablePassword, FName);
    WriteProjectDWord(Stream, FTableKey);
  }
}
