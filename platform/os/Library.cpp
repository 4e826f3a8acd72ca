/*
 * Opens shared libraries with dlopen and finds their exports with dlsym. Load passes the handle to
 * a TLibrary, whose destructor closes it. A failure sets the last error and a per-thread text; a
 * later success leaves that text as it was.
 */
#include "platform/os/Library.h"

#include <dlfcn.h>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/os/FileNames.h"
#include "platform/os/SysError.h"

namespace {

thread_local std::string gLibraryError;

void SetLibraryError(int32_t Code, const std::string& Text) {
  SysSetLastError(Code);
  gLibraryError = Text;
}

std::string LoaderMessage() {
  const char* message = dlerror();
  return message ? Utf8ToAnsi(message) : std::string();
}

}  // namespace

std::unique_ptr<TLibrary> TLibrary::Load(const std::string& FileName) {
  std::string path = NameToPlatform(FileName);
  if (FileName.find_first_of("/\\") != std::string::npos) {
    TResolvedName resolved;
    if (!ResolveFileName(FileName, resolved) || !resolved.Exists) {
      SetLibraryError(ERROR_MOD_NOT_FOUND, "Library \"" + FileName + "\" not found");
      return nullptr;
    }
    path = resolved.Path;
  }
  // RTLD_NOW makes a library with unresolved functions fail here instead of at its first call;
  // RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLibraryError(ERROR_MOD_NOT_FOUND, "Library \"" + FileName + "\" cannot be loaded: " + LoaderMessage());
    return nullptr;
  }
  return std::unique_ptr<TLibrary>(new TLibrary(handle, FileName));
}

TLibrary::~TLibrary() { dlclose(FHandle); }

void* TLibrary::GetProcAddress(const std::string& Name) const {
  dlerror();
  void* address = dlsym(FHandle, Name.c_str());
  // An export whose address is null counts as missing too.
  if (!address) {
    SetLibraryError(ERROR_PROC_NOT_FOUND, "Library \"" + FFileName + "\" has no export \"" + Name + "\"");
    return nullptr;
  }
  return address;
}

std::string LastLibraryError() { return gLibraryError; }
