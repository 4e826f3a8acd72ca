// The project model: the in-memory form of a project file with its title,
// protection, application settings, database record and table families.
//
// The project owns its families and its database record, a family its
// elements, a form its module.  The model holds full file names; the
// project file (LoadFromFile, SaveToFile) holds them relative to the
// project's folder and, for tables, to the database folder.
//
// Saving never changes the model and never leaves a half-written file:
// the whole file is made in memory first (refused when a text, the icon or
// a count does not fit its field) and then replaces the old one as one
// step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/project/HldProjectFamily.h"
#include "app/project/ProjectTypes.h"

class THldProjectDatabase : public TObject {
public:
  const std::string& Name() const { return FName; }
  void SetName(std::string Name) { FName = std::move(Name); }
  // A folder of table files, or the file of a single-file database.
  const std::string& Location() const { return FLocation; }
  void SetLocation(std::string Location) { FLocation = std::move(Location); }
  // dtSingleFile when the location has a file extension.
  TDatabaseType DatabaseType() const;

  // Location from its stored form resolved against the project folder.
  void ExpandLocation(const std::string& ProjectFolder);
  // Location into its stored form (a folder gets its delimiter first).
  void MakeRelativeLocation(const std::string& ProjectFolder);
  // Name and location as stored.
  void LoadFromStream(TStream& Stream);
  // Name and location relative to the project folder; the record is not
  // changed.
  void SaveToStream(TStream& Stream, const std::string& ProjectFolder) const;

private:
  std::string FName;
  std::string FLocation;
};

class THldProject : public TObject {
public:
  THldProject();
  ~THldProject() override;
  THldProject(const THldProject&) = delete;
  THldProject& operator=(const THldProject&) = delete;

  // Families, in project order; removing one frees it with its elements.
  int32_t AddFamily(std::unique_ptr<THldProjectFamily> Family);
  int32_t IndexOfFamily(const THldProjectFamily* Family) const;
  void MoveFamily(int32_t From, int32_t To);
  void RemoveFamily(THldProjectFamily* Family);
  // A list-index error outside the list.
  THldProjectFamily* GetFamily(int32_t Index) const;
  int32_t GetFamilyCount() const { return int32_t(FFamilies.size()); }

  // By name, or by the table's file name without folder when Text has an
  // extension.
  THldProjectFamily* FindFamily(const std::string& Text) const;
  THldProjectFamily* FindFamilyByFileName(const std::string& Path) const;
  THldProjectFamily* FindFamilyOfElement(const THldProjectElement* Element) const;
  // Handle 0 finds nothing: it means "not registered".
  THldProjectFamily* FindFamilyByScriptObject(int32_t Handle) const;
  bool FindIndexObject(int32_t Handle, THldProjectFamily*& Family, int32_t& Index) const;
  // "Family.Element"; nil without a "." (form modules are not found so).
  THldProjectElement* FindElementByCompleteName(const std::string& Text) const;
  // The complete name first, else the first element of that name.
  THldProjectElement* FindElementByName(const std::string& Text) const;
  THldProjectElement* FindElementByFileName(const std::string& Path) const;
  THldProjectElement* FindElementByFile(const std::string& FileName) const;
  THldProjectElement* FindElementByScriptObject(int32_t Handle) const;

  // The location; else the project's ".kdbd" file when it exists; else the
  // project folder without its delimiter.
  std::string GetDatabaseLocation() const;
  void SetDatabaseLocation(std::string Location) { FDatabase->SetLocation(std::move(Location)); }
  THldProjectDatabase& Database() const { return *FDatabase; }

  std::string GetMasterPassword() const;
  std::string GetAdminPassword() const;
  // EConvertError for a text over 40 characters; the project stays as it
  // was.
  void SetAdminPassword(const std::string& Text);
  // Sets the password and moves every table key to the new master key.
  // EConvertError for a text over 40 characters; nothing changes then.
  void SetMasterPassword(const std::string& Password, uint32_t Key);
  // The scrambled forms, as the file holds them.
  const std::string& MasterPassword() const { return FMasterPassword; }
  const std::string& AdminPassword() const { return FAdminPassword; }
  uint32_t MasterKey() const { return FMasterKey; }
  // Sets the key of the session without touching the table keys.
  void SetMasterKey(uint32_t Key) { FMasterKey = Key; }

  // The file named by FileName.  A damaged file raises EReadError; a file
  // of another kind, an old version or an element kind that cannot be read
  // raise Exception.  What was read before a failure stays.  Temporary
  // files that killed saves of the file left beside it are removed first.
  void LoadFromFile();
  // Replaces the file named by FileName.  The model is not changed.
  void SaveToFile() const;
  // The file's bytes; folders are taken from FileName.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;

  // The full folder of FileName with its delimiter; a relative FileName is
  // taken from the current directory.
  std::string ProjectFolder() const;

  std::string FileName;
  std::string Name;
  std::string Copyright, Edition, Authors;
  int16_t Version = 1;
  int16_t Revision = 1;
  std::string Description;
  std::string Reserved;
  std::string IconFile;
  std::string TableLinks;
  // Format version of the file last read.
  int16_t FileVersion = 20;

  // The stored values: unknown ones are kept and written back as read.
  uint16_t ApplicationTypeValue = 0;
  int16_t IncludePasswordValue = 0;
  uint16_t HelpLevelValue = 0;
  // 1 reads as atSDI, every other value as atMDI.
  TApplicationType ApplicationType() const;
  void SetApplicationType(TApplicationType Type) { ApplicationTypeValue = uint16_t(Type); }
  bool IncludePassword() const { return IncludePasswordValue != 0; }
  void SetIncludePassword(bool Include) { IncludePasswordValue = Include ? -1 : 0; }
  // 1 and 2 read as they are, every other value as hlNone.
  THelpLevel HelpLevel() const;
  void SetHelpLevel(THelpLevel Level) { HelpLevelValue = uint16_t(Level); }

private:
  void ReadFields(TStream& Stream);
  std::vector<std::unique_ptr<THldProjectFamily>> FFamilies;
  std::string FMasterPassword;
  uint32_t FMasterKey = 0;
  std::string FAdminPassword;
  std::unique_ptr<THldProjectDatabase> FDatabase;
};
