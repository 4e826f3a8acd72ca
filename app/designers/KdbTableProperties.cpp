/*
 * Holds a table's encryption in two forms: the method and key exactly as SetEncryption got them,
 * and the password and number taken out of them. While FKept is true, SecurityLevel and Key answer
 * from the first form. A setter that changes the password or number clears FKept, both then build
 * on the second form, and only another SetEncryption sets it again.
 */
#include "app/designers/KdbTableProperties.h"

#include "platform/classlib/CodePages.h"

void TKdbTableProperties::SetTableLevel(int32_t Value) {
  if (Value < 1 || Value > 5) throw EKdbTableDesigner(std::string("Version must be between 1 and 5."));
  FTableLevel = Value;
}

void TKdbTableProperties::SetPassword(const std::string& Value) {
  if (Value.size() > 10) throw EKdbTableDesigner(std::string("Maximum length of password is 10 characters."));
  if (Value != FPassword) FKept = false;
  FPassword = Value;
}

void TKdbTableProperties::SetCode(uint32_t Value) {
  if (Value != FCode) FKept = false;
  FCode = Value;
}

TKdbEncryptionMethod TKdbTableProperties::SecurityLevel() const {
  if (FKept) return FMethod;
  return FPassword.empty() ? temNone : temClassic;
}

std::u16string TKdbTableProperties::Key() const {
  if (FKept) return FKey;
  // A number without a password yields no key, matching temNone in SecurityLevel.
  if (FPassword.empty()) return {};
  return AnsiToWide(FPassword + ";" + std::to_string(FCode));
}

void TKdbTableProperties::SetEncryption(TKdbEncryptionMethod Method, const std::u16string& Key) {
  switch (Method) {
    case temDefault:
    case temNone:
      FPassword.clear();
      FCode = 0;
      break;
    case temProtection:
    case temFastEncrypt:
    case temBlowfish:
      // Assigned directly, so a key longer than SetPassword's 10 characters is accepted here.
      FPassword = WideToAnsi(Key);
      FCode = 0;
      break;
    case temClassic: {
      const std::string key = WideToAnsi(Key.substr(0, 255));
      // The last semicolon splits, so a password may contain one: "ab;c;42" gives "ab;c" and 42.
      const size_t semicolon = key.rfind(';');
      FPassword = semicolon == std::string::npos ? std::string() : key.substr(0, semicolon);
      int32_t code = 0;
      if (!TryStrToInt(semicolon == std::string::npos ? key : key.substr(semicolon + 1), code)) code = 0;
      FCode = uint32_t(code);
      break;
    }
    case temRijndael: break;
  }
  FMethod = Method;
  FKey = Key;
  FKept = true;
}
