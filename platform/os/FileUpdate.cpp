/*
 * Reads the whole file and replaces it only on a difference; a match restores the caller's last
 * error.
 */
#include "platform/os/FileUpdate.h"

#include "platform/os/Files.h"
#include "platform/os/SysError.h"

bool SysUpdateFileContents(const std::string& Name, std::string_view Data) {
  const int32_t error = SysGetLastError();
  std::string current;
  if (SysReadRegularFile(Name, current) && current == Data) {
    SysSetLastError(error);
    return true;
  }
  return SysReplaceFileContents(Name, Data);
}
