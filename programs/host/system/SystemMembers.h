// The member tables of the built-in language modules ":System" and ":Comm"
// as constant data, and the member numbers their objects dispatch on.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "language/values/MemberDefinitions.h"

constexpr const char* SystemClassName = ":System";
constexpr const char* CommClassName = ":Comm";

enum TSystemMember : int32_t {
  smText = 0,  // the detail text of the last failure
  smCloseFindFile = 1,
  smFindFirstFile,
  smFindNextFile,
  smImportOdbc,
  smGetOdbcError,
  smAssigned,
  smSetNumberFormats,
  smCheckMemos,
  smOpenDB,
  smCloseDB,
  smStrAdd,
  smStrComp,
  smIncField,
  smGetIdent,
  smFirstMark,
  smNextMark,
  smFileMode,
  smFirstDir,
  smNextDir,
  smFlush,
  smTestField,
  smNewGuid,
  smStrToDateTime,
  smUtcToLocal,
  smLocalToUtc,
  smGetDrive,
  smSleep,
  smMakeTime,
  smMakeDate,
  smMakeDateTime,
  smOpenSQL,
  smExecSQL,
  smDelTable,
  smErr,
  smDiskFree,
  smCheckDatabase,
  smRename,
  smCopyFile,
  smLastSystemMember = smCopyFile,
};

enum TCommMember : int32_t {
  cmCommClose = 1,
  cmCommIn,
  cmCommMode,
  cmCommOpen,
  cmCommOut,
  cmCommRead,
  cmCommState,
  cmCommWrite,
};

extern const std::array<TMemberDefinition, 38> SystemMemberDefinitions;
// The member attributes of one of the tables; raises EKdbEngine naming
// ClassName when a definition does not build.
TMemberAttributesList BuildModuleMembers(std::span<const TMemberDefinition> Definitions, const char* ClassName);
extern const std::array<TMemberDefinition, 8> CommMemberDefinitions;
