// The table-level settings the table designer edits: location and file
// name, level, password and key number, language driver.  They are read
// from a table component and written back to it when the structure is
// applied.  The password and key number stand for a classic key
// ("password;number"); a table read with any other encryption keeps its
// method and key as read until the user edits the password or the number,
// so that restructuring never re-encrypts or decrypts a table by itself.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbTypes.h"
#include "platform/classlib/SysUtils.h"

// Out-of-range values in the designer and its editors.
KDB_DECLARE_EXCEPTION(EKdbTableDesigner, Exception);

class TKdbTableProperties {
public:
  std::string Location;
  std::string FileName;
  std::string LangDriver;

  int32_t TableLevel() const { return FTableLevel; }
  // Levels 1 to 5; else EKdbTableDesigner "Version must be between 1 and 5.".
  void SetTableLevel(int32_t Value);
  const std::string& Password() const { return FPassword; }
  // At most 10 characters; else EKdbTableDesigner "Maximum length of
  // password is 10 characters.".
  void SetPassword(const std::string& Value);
  uint32_t Code() const { return FCode; }
  void SetCode(uint32_t Value);

  // The method and key to give the table: those read by SetEncryption
  // while password and number are unedited; otherwise none without a
  // password, else classic with "password;number".
  TKdbEncryptionMethod SecurityLevel() const;
  std::u16string Key() const;
  // Takes a table's encryption method and key apart into password and number.
  void SetEncryption(TKdbEncryptionMethod Method, const std::u16string& Key);

private:
  int32_t FTableLevel = 2;
  std::string FPassword;
  uint32_t FCode = 0;
  // What SetEncryption read; FKept while password and number are unedited.
  bool FKept = false;
  TKdbEncryptionMethod FMethod = temNone;
  std::u16string FKey;
};
