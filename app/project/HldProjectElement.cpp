/*
 * Implements the elements of a project family: forms, reports, jobs and modules, with their names,
 * files and stream records. Loading leaves file names in their stored form until ExpandFileName
 * makes them full, while saving works out the stored form on the side. A form owns a module and
 * passes changes of family and folder on to it, so the two must be kept in step. Clone creates an
 * object of the same class and fills it through AssignTo, where each class adds its own fields to
 * those of its base.
 */
#include "app/project/HldProjectElement.h"

#include "app/project/HldProjectFamily.h"
#include "app/project/ProjectNames.h"
#include "foundation/StreamStrings.h"

THldProjectElement::THldProjectElement(THldProjectFamily* Owner) : FFamily(Owner) {}

THldProjectElement::~THldProjectElement() = default;

// Without a family the first part is empty, so an element "X" gives ".X".
std::string THldProjectElement::GetCompleteName() const {
  return (FFamily ? FFamily->Name() : std::string()) + "." + FName;
}

void THldProjectElement::SetFamily(THldProjectFamily* Family) { FFamily = Family; }

// Reads the two texts in the order WriteNames puts them. The version makes no difference to this
// part of the record.
void THldProjectElement::LoadFromStream(TStream& Stream, int16_t) {
  FName = ReadStr16(Stream);
  FFileName = ReadStr16(Stream);
}

void THldProjectElement::WriteNames(TStream& Stream, const std::string& ProjectFolder) const {
  WriteProjectText(Stream, FName, GetCompleteName());
  // The stored form is a temporary, so saving leaves the full name in FFileName.
  WriteProjectText(Stream, StoredFileName(ProjectFolder, FFileName), GetCompleteName());
}

void THldProjectElement::SaveToStream(TStream& Stream, const std::string& ProjectFolder) const {
  WriteNames(Stream, ProjectFolder);
}

void THldProjectElement::ExpandFileName(const std::string& Folder) { FFileName = ModelFileName(Folder, FFileName); }

// Unlike saving, this changes the element itself; ExpandFileName with the same folder is its
// counterpart.
void THldProjectElement::MakeRelativeFileName(const std::string& Folder) {
  FFileName = StoredFileName(Folder, FFileName);
}

void THldProjectElement::AddHelpTexts(TStringList&) const {}

void THldProjectElement::AssignTo(TObject& Dest) const {
  auto* target = dynamic_cast<THldProjectElement*>(&Dest);
  // Raised before a field is written, so an unsuitable target stays as it was. The AssignTo
  // methods of forms and modules call this one first and so get the same check.
  if (target == nullptr) throw EConvertError("Cannot assign a project element to an object of another class");
  target->FFamily = FFamily;
  target->FName = FName;
  target->FFileName = FFileName;
  target->FScriptObject = FScriptObject;
}

// Forms.

THldProjectForm::THldProjectForm(THldProjectFamily* Owner)
    : THldProjectElement(Owner), FFormModule(std::make_unique<THldProjectModule>(Owner)) {
  // The link back to the form puts the form's name into the module's complete name.
  FFormModule->SetForm(this);
}

THldProjectForm::~THldProjectForm() = default;

TFormRights THldProjectForm::Rights() const { return FlagsToSet<TFormRight>(FFlags, FormRightFlags); }

// Rights and usage share the word FFlags, each with its own flag table. The setters pass the
// current word in with the new set because it also holds the other group's flags.
void THldProjectForm::SetRights(TFormRights Rights) { FFlags = SetToFlags(FFlags, Rights, FormRightFlags); }

TFormUsage THldProjectForm::Usage() const { return FlagsToSet<TFormUse>(FFlags, FormUsageFlags); }

void THldProjectForm::SetUsage(TFormUsage Usage) { FFlags = SetToFlags(FFlags, Usage, FormUsageFlags); }

// Looks only at the part after the folder, so a path that ends in its delimiter counts as no file.
bool THldProjectForm::HasFormModuleFile() const { return !ProjectFileNamePart(FFormModule->FileName()).empty(); }

void THldProjectForm::SetFamily(THldProjectFamily* Family) {
  THldProjectElement::SetFamily(Family);
  // The module builds its complete name from its own family link, which would otherwise still name
  // the old family.
  FFormModule->SetFamily(Family);
}

std::unique_ptr<THldProjectElement> THldProjectForm::Clone(THldProjectFamily* Owner) const {
  auto copy = std::make_unique<THldProjectForm>(Owner);
  AssignTo(*copy);
  return copy;
}

// The record holds name, file name and flags, then from version 19 on the module's name and file
// name. For version 18 and older nothing more is read and the module keeps the names it had;
// reading on would take bytes of whatever follows.
void THldProjectForm::LoadFromStream(TStream& Stream, int16_t FileVersion) {
  THldProjectElement::LoadFromStream(Stream, FileVersion);
  FFlags = ReadProjectWord(Stream);
  // Version 19 wrote 0 for a form with every flag.
  if (FileVersion == 19 && FFlags == 0) FFlags = 0xFFFF;
  if (FileVersion > 18) {
    FFormModule->SetForm(this);
    // The qualified call reads just the two names, whatever a derived class does in its own
    // LoadFromStream.
    FFormModule->THldProjectElement::LoadFromStream(Stream, FileVersion);
  }
}

void THldProjectForm::SaveToStream(TStream& Stream, const std::string& ProjectFolder) const {
  WriteNames(Stream, ProjectFolder);
  WriteProjectWord(Stream, FFlags);
  // The module follows directly, without a kind code before it, as LoadFromStream expects. It is
  // written even when its names are empty, because the reader decides by the version alone.
  FFormModule->SaveToStream(Stream, ProjectFolder);
}

void THldProjectForm::ExpandFileName(const std::string& Folder) {
  THldProjectElement::ExpandFileName(Folder);
  // The module's file is stored relative to the same folder as the form's own.
  FFormModule->ExpandFileName(Folder);
}

void THldProjectForm::MakeRelativeFileName(const std::string& Folder) {
  THldProjectElement::MakeRelativeFileName(Folder);
  FFormModule->MakeRelativeFileName(Folder);
}

void THldProjectForm::AssignTo(TObject& Dest) const {
  THldProjectElement::AssignTo(Dest);
  // A target that is an element but not a form gets only the base fields.
  if (auto* form = dynamic_cast<THldProjectForm*>(&Dest)) {
    form->FFlags = FFlags;
    form->FScriptClass = FScriptClass;
    // The copy's module stays the copy's own.
    form->FFormModule->SetName(FFormModule->Name());
    form->FFormModule->SetFileName(FFormModule->FileName());
    // The base AssignTo sets the family field directly and not through SetFamily, so the module
    // has to be told here.
    form->FFormModule->SetFamily(form->Family());
  }
}

// Reports, jobs and modules.

std::unique_ptr<THldProjectElement> THldProjectReport::Clone(THldProjectFamily* Owner) const {
  auto copy = std::make_unique<THldProjectReport>(Owner);
  AssignTo(*copy);
  return copy;
}

std::unique_ptr<THldProjectElement> THldProjectJob::Clone(THldProjectFamily* Owner) const {
  auto copy = std::make_unique<THldProjectJob>(Owner);
  AssignTo(*copy);
  return copy;
}

std::string THldProjectModule::GetCompleteName() const {
  if (FForm == nullptr) return THldProjectElement::GetCompleteName();
  // A form's module has three parts, "Family.Form.Module"; a module without a form has the usual
  // two.
  return (Family() ? Family()->Name() : std::string()) + "." + FForm->Name() + "." + Name();
}

std::unique_ptr<THldProjectElement> THldProjectModule::Clone(THldProjectFamily* Owner) const {
  auto copy = std::make_unique<THldProjectModule>(Owner);
  AssignTo(*copy);
  return copy;
}

void THldProjectModule::AssignTo(TObject& Dest) const {
  THldProjectElement::AssignTo(Dest);
  // Copies the plain pointer, so both modules name the same form. THldProjectForm::AssignTo sets
  // its module's fields one by one for this reason: coming through here would tie the copy's
  // module to the source form.
  if (auto* module = dynamic_cast<THldProjectModule*>(&Dest)) module->FForm = FForm;
}

// These numbers are part of the file format, so changing one would make files already written read
// as another kind.
int16_t ElementKindCode(const THldProjectElement& Element) {
  if (dynamic_cast<const THldProjectForm*>(&Element)) return 1;
  if (dynamic_cast<const THldProjectReport*>(&Element)) return 2;
  if (dynamic_cast<const THldProjectJob*>(&Element)) return 3;
  if (dynamic_cast<const THldProjectModule*>(&Element)) return 5;
  return 0;
}

void WriteProjectElement(TStream& Stream, const THldProjectElement& Element, const std::string& ProjectFolder) {
  // The code goes before the record and is not part of it: the element's LoadFromStream starts at
  // the name, so a reader has to take the code first and choose the class by it.
  WriteProjectWord(Stream, uint16_t(ElementKindCode(Element)));
  Element.SaveToStream(Stream, ProjectFolder);
}
