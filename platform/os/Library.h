// Shared libraries loaded at run time (language drivers and the like):
// load by file name, look up an exported function, free.
#pragma once

#include <memory>
#include <string>

#include "platform/classlib/SysUtils.h"

class TLibrary : public TObject {
public:
  // Loads FileName.  A name with a folder is resolved ignoring case; a bare
  // name is searched where the system keeps libraries.  Null when it cannot
  // be loaded: last error 126 and LastLibraryError() tells why.
  static std::unique_ptr<TLibrary> Load(const std::string& FileName);
  // Frees the library; addresses taken from it become invalid.
  ~TLibrary() override;
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  // The address of the export Name, or null with last error 127.
  void* GetProcAddress(const std::string& Name) const;
  const std::string& FileName() const { return FFileName; }

private:
  TLibrary(void* Handle, std::string FileName) : FHandle(Handle), FFileName(std::move(FileName)) {}
  void* FHandle;
  std::string FFileName;
};

// Why the last TLibrary::Load or GetProcAddress of this thread failed
// (single-byte text).
std::string LastLibraryError();
