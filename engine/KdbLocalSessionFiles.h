// Parts of table paths that the local session's data definition and
// restructuring take apart.
#pragma once

#include <string>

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
