// The elements of a table family: forms, reports, database jobs and
// modules, each kept as a file of its own.
//
// A family owns its elements, a form owns its form module (which is never
// in the family's list).  The virtual operations follow the element's
// slots: complete name, family, clone, stream, file names, help texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/project/ProjectTypes.h"
#include "platform/classlib/Classes.h"

class THldProjectFamily;
class THldProjectModule;

class THldProjectElement : public TObject {
public:
  // The family is the owner when it is given.
  explicit THldProjectElement(THldProjectFamily* Owner);
  ~THldProjectElement() override;
  THldProjectElement(const THldProjectElement&) = delete;
  THldProjectElement& operator=(const THldProjectElement&) = delete;

  THldProjectFamily* Family() const { return FFamily; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Name) { FName = std::move(Name); }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string FileName) { FFileName = std::move(FileName); }
  int32_t ScriptObject() const { return FScriptObject; }
  void SetScriptObject(int32_t Handle) { FScriptObject = Handle; }
  std::string CompleteName() const { return GetCompleteName(); }

  // Family name + "." + name.
  virtual std::string GetCompleteName() const;
  virtual void SetFamily(THldProjectFamily* Family);
  // A new element of the same class owned by Owner, assigned from this one.
  virtual std::unique_ptr<THldProjectElement> Clone(THldProjectFamily* Owner) const = 0;
  // The element record after its kind code, names as stored.
  virtual void LoadFromStream(TStream& Stream, int16_t FileVersion);
  // The element record after its kind code, file names relative to
  // ProjectFolder; the element is not changed.
  virtual void SaveToStream(TStream& Stream, const std::string& ProjectFolder) const;
  // FileName from its stored form resolved against Folder.
  virtual void ExpandFileName(const std::string& Folder);
  // FileName made into its stored form relative to Folder.
  virtual void MakeRelativeFileName(const std::string& Folder);
  // The element's help texts for the inspector; the base adds none.
  virtual void AddHelpTexts(TStringList& List) const;

  // Copies family, name, file name and script object into Dest (a form
  // also its flags, form module and script class; a module its form).
  // EConvertError when Dest is no project element.
  virtual void AssignTo(TObject& Dest) const;
  void Assign(const THldProjectElement& Source) { Source.AssignTo(*this); }

protected:
  void WriteNames(TStream& Stream, const std::string& ProjectFolder) const;

private:
  THldProjectFamily* FFamily = nullptr;
  std::string FName;
  std::string FFileName;
  int32_t FScriptObject = 0;
};

class THldProjectForm : public THldProjectElement {
public:
  explicit THldProjectForm(THldProjectFamily* Owner);
  ~THldProjectForm() override;

  uint16_t Flags() const { return FFlags; }
  void SetFlags(uint16_t Flags) { FFlags = Flags; }
  TFormRights Rights() const;
  void SetRights(TFormRights Rights);
  TFormUsage Usage() const;
  void SetUsage(TFormUsage Usage);
  int32_t ScriptClass() const { return FScriptClass; }
  void SetScriptClass(int32_t Id) { FScriptClass = Id; }
  THldProjectModule* GetFormModule() const { return FFormModule.get(); }
  // True when the form module's file name without folder is not empty.
  bool HasFormModuleFile() const;

  void SetFamily(THldProjectFamily* Family) override;
  std::unique_ptr<THldProjectElement> Clone(THldProjectFamily* Owner) const override;
  void LoadFromStream(TStream& Stream, int16_t FileVersion) override;
  void SaveToStream(TStream& Stream, const std::string& ProjectFolder) const override;
  void ExpandFileName(const std::string& Folder) override;
  void MakeRelativeFileName(const std::string& Folder) override;
  void AssignTo(TObject& Dest) const override;

private:
  // Every right and usage except the form context.
  uint16_t FFlags = 0xFEFF;
  std::unique_ptr<THldProjectModule> FFormModule;
  int32_t FScriptClass = 0;
};

class THldProjectReport : public THldProjectElement {
public:
  using THldProjectElement::THldProjectElement;
  std::unique_ptr<THldProjectElement> Clone(THldProjectFamily* Owner) const override;
};

class THldProjectJob : public THldProjectElement {
public:
  using THldProjectElement::THldProjectElement;
  std::unique_ptr<THldProjectElement> Clone(THldProjectFamily* Owner) const override;
};

class THldProjectModule : public THldProjectElement {
public:
  using THldProjectElement::THldProjectElement;
  // The form this module belongs to; nil for a module of the family.
  THldProjectForm* Form() const { return FForm; }
  void SetForm(THldProjectForm* Form) { FForm = Form; }
  // A form's module: family, form and module name.
  std::string GetCompleteName() const override;
  std::unique_ptr<THldProjectElement> Clone(THldProjectFamily* Owner) const override;
  void AssignTo(TObject& Dest) const override;

private:
  THldProjectForm* FForm = nullptr;
};

// The kind code of the element record: form 1, report 2, job 3, module 5,
// any other class 0.
int16_t ElementKindCode(const THldProjectElement& Element);
// The kind code, then the element's record.
void WriteProjectElement(TStream& Stream, const THldProjectElement& Element, const std::string& ProjectFolder);
