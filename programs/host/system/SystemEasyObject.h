// The built-in language module ":System": files and folders, drives, tables
// opened by file name, marks, SQL statements, string utilities, time-zone
// conversion and ini-style look-ups for KestrelPL programs.
//
// The class is registered once for the program; every solver keeps one
// object of it, whose CallMember runs a member on the argument block and
// answers 0 or a negative status.  Members that open tables or run SQL work
// in the program's evaluation context, the context of the session's
// compiler: the accessors they add stay there until the context ends or
// CloseDB takes them out.
//
// The files, by topic:
//   SystemEasyObject.cpp  the class, the dispatch, strings, times, drives
//   SystemFiles.cpp       file searches, directory lines, ini look-ups,
//                         renaming and copying
//   SystemTables.cpp      tables, marks, fields and SQL statements
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbErrorCodes.h"
#include "language/values/EasyClasses.h"
#include "platform/os/FileSearch.h"

class TKdbAccessor;
class TKdbDbContext;
class TKdbLocalSession;

// Status codes of ":System": negated engine messages whose text names the
// detail ("Tabelle "#5" nicht gefunden"), and two of its own.
constexpr int32_t SystemStatusTimeStamp = -KdbErrorInvalidParameter;  // a stamp before 1 January 1602
constexpr int32_t SystemStatusNoSearch = -KdbErrorCommandNotAllowed;  // FindNextFile without a search
constexpr int32_t SystemStatusNoTable = -KdbErrorTableNotFound;       // a number without relation
constexpr int32_t SystemStatusTooManyTables = -KdbErrorTooManyTables;  // 253 relations open
constexpr int32_t SystemStatusTooManySearches = -KdbErrorNoMemory;
constexpr int32_t SystemStatusNoFunction = -128;  // a member without function
constexpr int32_t SystemStatusFailed = -9999;     // a table or SQL statement failed

// Open file searches beyond which FindFirstFile refuses another.
constexpr int32_t SystemMaxSearches = 100;

class TSystemEasyObjectClass : public TEasyObjectClass {
public:
  // Raises EKdbEngine when the member table does not build.
  TSystemEasyObjectClass();
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override;
};

class TSystemEasyObject : public TEasyObject {
public:
  using TEasyObject::TEasyObject;
  ~TSystemEasyObject() override;

  // Runs member MemberNo with the execute flag Mode; without it a member
  // only leaves its default result.  0 or a negative status.
  int32_t CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool Read) override;

  // The detail text of the last failure (member 0).
  const std::u16string& Text() const { return FText; }
  int32_t OpenSearchCount() const { return int32_t(FSearches.size()); }

private:
  struct TSearch {
    std::string Folder;
    TFileSearch Search;
    bool Hidden = false;  // names beginning with "." are found too
  };

  // Sets the detail text; Status.
  int32_t Fail(int32_t Status, const std::u16string& Detail);
  // Status -88 with "#" and the number.
  int32_t NoTable(int64_t Table);
  // The session of the object's session number; null without an open one.
  TKdbLocalSession* LocalSession() const;
  // The program's evaluation context; null when the session has none.
  TKdbDbContext* ProgramContext() const;
  // The accessor of Table in the program's context, else the session's.
  TKdbAccessor* TableAccessor(int64_t Table) const;
  // A member's result when it does not run: 0, 1 or an empty text.
  static void WriteDefault(int32_t MemberNo, TUserStack& Stack);

  // SystemEasyObject.cpp
  int32_t SetNumberFormats(TUserStack& Stack);
  int32_t ConvertTimeStamp(TUserStack& Stack, bool ToLocal);
  int32_t DiskFree(TUserStack& Stack);

  // SystemFiles.cpp
  int32_t FindFirstFile(TUserStack& Stack);
  int32_t FindNextFile(TUserStack& Stack);
  void CloseFindFile();
  // The entry Search found (Found false: none) into the var parameters
  // from parameter First on, names beginning with "." skipped unless the
  // search admits them; the member's result.
  static int32_t NextFound(TSearch& Search, bool Found, TUserStack& Stack, int32_t First);
  int32_t FirstDir(TUserStack& Stack);
  int32_t NextDir(TUserStack& Stack);
  std::u16string DirectoryLine(bool Found) const;
  int32_t GetIdent(TUserStack& Stack);
  void ReadIniFile(const std::string& FileName);
  int32_t CopyFile(TUserStack& Stack);
  int32_t Rename(TUserStack& Stack);

  // SystemTables.cpp
  int32_t OpenDB(TUserStack& Stack);
  int32_t CloseDB(TUserStack& Stack);
  void CloseAllTables();
  int32_t CheckMemos(TUserStack& Stack);
  int32_t IncField(TUserStack& Stack);
  int32_t TestField(TUserStack& Stack);
  int32_t FirstMark(TUserStack& Stack);
  int32_t NextMark(TUserStack& Stack);
  int32_t FileMode(TUserStack& Stack);
  int32_t RunSql(TUserStack& Stack, bool WithResult);
  int32_t DelTable(TUserStack& Stack);
  int32_t CheckDatabase(TUserStack& Stack);
  // Adds an accessor named Name on Handle to the program's context.
  void AddContextAccessor(int32_t Handle, const char* Name);
  // Takes the accessors of handles without relation out of the program's
  // context.
  void DropStaleAccessors();

  bool FExecute = false;
  std::u16string FText;
  std::vector<std::unique_ptr<TSearch>> FSearches;
  // The old-style directory search.
  TSearch FDirSearch;
  bool FDirFound = false;
  bool FDirOpen = false;
  // The ini look-up: keys ("section.key") without regard to case.
  struct TNoCaseLess {
    bool operator()(const std::string& A, const std::string& B) const;
  };
  std::map<std::string, std::string, TNoCaseLess> FIni;
  std::string FIniFile;
  bool FIniRead = false;
};

// The 53-character line of a directory entry: the name from column 1
// (overwritten from column 15), the size right-aligned in columns 15 to 24,
// date and time from column 27, the attribute letters in columns 46 to 51;
// then Folder.
std::string FormatDirectoryLine(const TFileFindData& Entry, bool Hidden, const std::string& Folder);
