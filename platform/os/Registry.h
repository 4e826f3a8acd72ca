// The registry of the current user, kept in an INI file.
//
// The file is $XDG_CONFIG_HOME/Corvane/registry.ini ($HOME/.config in place
// of XDG_CONFIG_HOME when that is unset or not absolute).  Each key is a
// section named by its path ("Software\Corvane\..."), compared ignoring
// case; its values are the section's lines, integers in decimal.
//
// A TRegistry reads the file when it opens a key and keeps its changes in
// memory.  It writes them when it closes its key (also when it opens
// another one or ends): under an exclusive lock on "registry.ini.lock",
// waited for at most 2 seconds on the time source, it reads the file again,
// applies its changes in their order and replaces the file as one step.  So
// programs that change different values at once lose none.  Opening an
// existing key changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/SysUtils.h"
#include "platform/os/IniDocument.h"

KDB_DECLARE_EXCEPTION(ERegistryException, Exception);

class TRegistry {
public:
  TRegistry() = default;
  // Closes the key; a failure to write is lost here (call CloseKey to see it).
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // The registry file of the current user.
  static std::string FileName();

  // Opens Key: a path from the root when it starts with "\", else below the
  // open key (from the root when none is open).  A missing key is created
  // when CanCreate is set, else the result is false.
  bool OpenKey(const std::string& Key, bool CanCreate);
  // Writes the changes and closes the key; raises ERegistryException when
  // the file cannot be written (the changes are dropped then).
  void CloseKey();
  const std::string& CurrentPath() const { return FCurrentPath; }

  // The value as a decimal integer; ERegistryException when it is missing
  // or is no 32-bit number.
  int32_t ReadInteger(const std::string& Name);
  // The value; empty when it is missing.
  std::string ReadString(const std::string& Name);
  std::vector<std::string> GetValueNames();
  // True when keys lie below the open key.
  bool HasSubKeys() const;
  // ERegistryException when no key is open.
  void WriteInteger(const std::string& Name, int32_t Value);
  void WriteString(const std::string& Name, const std::string& Value);
  // Deletes Key (path as for OpenKey) with its values and every key below
  // it; false when there was none.
  bool DeleteKey(const std::string& Key);

private:
  struct TChange {
    enum class TKind { AddKey, SetValue, DeleteKey } Kind;
    std::string Key, Name, Value;
  };
  std::string FullPath(const std::string& Key) const;
  bool KeyExists(const std::string& Path) const;
  void Refresh();
  void Apply(TIniDocument& Document, const TChange& Change) const;
  void Change(TChange Change);
  void Flush();

  TIniDocument FDocument;
  std::vector<TChange> FChanges;
  std::string FCurrentPath;
  bool FKeyOpen = false;
};
