// What the local session's data definition and restructuring share: the
// parts of table paths they take apart, and the level rule for checks and
// foreign keys.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/NamedDefs.h"
#include "foundation/Paths.h"
#include "platform/os/FileNames.h"

// The folder of Path with its trailing delimiter.
inline std::string SessionFolderOf(const std::string& Path) {
  std::string dir, name;
  SplitFilePath(Path, dir, name);
  return dir;
}

// The extension of Path with its dot; empty when none.
inline std::string SessionExtensionOf(const std::string& Path) {
  std::string dir, base, ext;
  SplitShortFileName(Path, dir, base, ext);
  return ext;
}

// False when a table of Level (1 to 3; any other value counts as 5) was
// given checks or foreign keys, which its data file cannot keep.
bool LevelKeepsDefinitions(int32_t Level, const TKdbNamedDefs* CheckDefs, const TKdbNamedDefs* ForeignKeyDefs);
