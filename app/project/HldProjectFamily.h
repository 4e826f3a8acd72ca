// A table family: one table of the project with the elements built on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/project/HldProjectElement.h"
#include "app/project/ProjectTypes.h"

class THldProject;

class THldProjectFamily : public TObject {
public:
  // Owner is the project when the family is read from a file, else nil
  // until the project adds it.
  explicit THldProjectFamily(THldProject* Owner = nullptr);
  ~THldProjectFamily() override;
  THldProjectFamily(const THldProjectFamily&) = delete;
  THldProjectFamily& operator=(const THldProjectFamily&) = delete;

  THldProject* Owner() const { return FOwner; }
  void SetOwner(THldProject* Owner) { FOwner = Owner; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Name) { FName = std::move(Name); }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string FileName) { FFileName = std::move(FileName); }
  // The stored value; 0 to 2 name a TTablePosition.
  uint16_t PositionValue() const { return FPosition; }
  TTablePosition Position() const { return TTablePosition(FPosition); }
  void SetPosition(TTablePosition Position) { FPosition = uint16_t(Position); }
  void SetPositionValue(uint16_t Value) { FPosition = Value; }
  uint16_t Flags() const { return FFlags; }
  void SetFlags(uint16_t Flags) { FFlags = Flags; }
  TTableRights Rights() const;
  void SetRights(TTableRights Rights);
  bool Exclusive() const { return (FFlags & pfExclusive) != 0; }
  void SetExclusive(bool Exclusive);

  // Elements, in order; removing one frees it.
  void AddElement(std::unique_ptr<THldProjectElement> Element);
  void InsertElement(int32_t Index, std::unique_ptr<THldProjectElement> Element);
  int32_t IndexOfElement(const THldProjectElement* Element) const;
  void RemoveElement(THldProjectElement* Element);
  // A list-index error outside the list.
  THldProjectElement* GetElement(int32_t Index) const;
  int32_t GetElementCount() const { return int32_t(FElements.size()); }

  THldProjectElement* FindElement(const std::string& Name) const;
  // The first element whose file name equals Path; a form's module when its
  // file does.
  THldProjectElement* FindElementByFileName(const std::string& Path) const;
  // The same with the file names without their folders.
  THldProjectElement* FindElementByFile(const std::string& FileName) const;
  THldProjectModule* GetModule() const;
  THldProjectForm* GetUserModeForm() const;
  THldProjectForm* GetLinkedRecordsForm() const;
  // The table's file name without its folder.
  std::string GetTableFileName() const;

  std::string GetTablePassword() const;
  // Keeps the first 40 characters, scrambled.
  void SetTablePassword(const std::string& Text);
  // The scrambled form, as the file holds it.
  const std::string& TablePassword() const { return FTablePassword; }
  void SetScrambledTablePassword(std::string Scrambled) { FTablePassword = std::move(Scrambled); }
  uint32_t GetTableKey(uint32_t MasterKey) const { return FTableKey ^ MasterKey; }
  void SetTableKey(uint32_t MasterKey, uint32_t Key) { FTableKey = Key ^ MasterKey; }
  // The key as stored, combined with the master key.
  uint32_t TableKey() const { return FTableKey; }

  int32_t ScriptClass() const { return FScriptClass; }
  void SetScriptClass(int32_t Id) { FScriptClass = Id; }
  int32_t ScriptObject() const { return FScriptObject; }
  void SetScriptObject(int32_t Handle) { FScriptObject = Handle; }
  // Grows the list to Index + 1 entries (new ones 0) when it is shorter.
  void SetIndexObject(int32_t Index, int32_t Handle);
  // A list-index error outside the list.
  int32_t GetIndexObject(int32_t Index) const;
  int32_t GetIndexObjectCount() const { return int32_t(FIndexObjects.size()); }
  int32_t IndexOfIndexObject(int32_t Handle) const;

  // File names from their stored form: the table's against the database
  // folder, the elements' against the project folder.  In a single-file
  // database a table name starting with "\" names a table inside it.
  void ExpandFileNames(const std::string& ProjectFolder, const std::string& DatabaseFolder, bool SingleFileDatabase);
  // File names into their stored form (the inverse of ExpandFileNames).
  void MakeRelativeFileNames(const std::string& ProjectFolder, const std::string& DatabaseFolder);

  // One family record, names as stored.  Raises for an element kind it
  // cannot read; elements read before stay.
  void LoadFromStream(TStream& Stream, int16_t FileVersion, bool WithTablePassword);
  // One family record with names relative to the folders; the family is
  // not changed.
  void SaveToStream(TStream& Stream, bool WithTablePassword, const std::string& ProjectFolder,
                    const std::string& DatabaseFolder) const;

private:
  THldProject* FOwner;
  std::string FName;
  std::string FFileName;
  uint16_t FPosition = uint16_t(TTablePosition::tpProject);
  uint16_t FFlags = pfAppend | pfEdit | pfDelete | pfIndex;
  std::string FTablePassword;
  uint32_t FTableKey = 0;
  std::vector<std::unique_ptr<THldProjectElement>> FElements;
  int32_t FScriptClass = 0;
  int32_t FScriptObject = 0;
  std::vector<int32_t> FIndexObjects;
};
