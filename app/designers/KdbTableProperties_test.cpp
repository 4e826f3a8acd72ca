/*
 * Checks how a key is split into password and number, when the key as read gives way to a classic
 * one, and which values the setters refuse. Each test works on fresh TKdbTableProperties objects
 * and needs no table or database. Refusal turns a thrown EKdbTableDesigner into its text, so that
 * messages can be compared directly.
 */
#include "app/designers/KdbTableProperties.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

// Returns an empty string when Action throws nothing; an exception of another type passes through
// and fails the test.
std::string Refusal(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EKdbTableDesigner& e) {
    return WideToUtf8(e.Message());
  }
  return "";
}

TEST(KdbTablePropertiesTest, TakesATablesKeyApart) {
  struct Case {
    TKdbEncryptionMethod Method;
    std::u16string Key;
    std::string Password;
    uint32_t Code;
  } cases[] = {
      {temNone, u"egal", "", 0},
      {temDefault, u"", "", 0},
      {temClassic, u"ab;c;42", "ab;c", 42},
      {temClassic, u"geheim;7", "geheim", 7},
      // Without ";" the whole key is the number.
      {temClassic, u"17", "", 17},
      {temClassic, u"pw;x", "pw", 0},
      {temBlowfish, u"fischig", "fischig", 0},
      {temFastEncrypt, u"schnell", "schnell", 0},
      {temProtection, u"schutz", "schutz", 0},
  };
  for (const Case& c : cases) {
    TKdbTableProperties properties;
    properties.SetEncryption(c.Method, c.Key);
    // The key is streamed into the failure message because the loop runs many cases through the
    // same two checks.
    EXPECT_EQ(properties.Password(), c.Password) << WideToUtf8(c.Key);
    EXPECT_EQ(properties.Code(), c.Code) << WideToUtf8(c.Key);
  }
}

TEST(KdbTablePropertiesTest, KeepsTheMethodAndKeyAsReadUntilEdited) {
  // Any method and key read come back unchanged, so that restructuring
  // neither re-encrypts nor decrypts the table.
  for (const TKdbEncryptionMethod method : {temBlowfish, temRijndael, temFastEncrypt, temProtection, temClassic}) {
    TKdbTableProperties properties;
    properties.SetEncryption(method, u"langer-schluessel;5");
    EXPECT_EQ(properties.SecurityLevel(), method);
    EXPECT_EQ(properties.Key(), u"langer-schluessel;5");
  }
  // Edited, the key is a classic one made of password and number.
  TKdbTableProperties properties;
  // The blowfish key became the password "fisch" with number 0, so changing only the number to 9
  // already switches the method to classic.
  properties.SetEncryption(temBlowfish, u"fisch");
  properties.SetCode(9);
  EXPECT_EQ(properties.SecurityLevel(), temClassic);
  EXPECT_EQ(properties.Key(), u"fisch;9");
  // The number is still 9 here, but without a password it gives neither a method nor a key.
  properties.SetPassword("");
  EXPECT_EQ(properties.SecurityLevel(), temNone);
  EXPECT_EQ(properties.Key(), u"");
}

TEST(KdbTablePropertiesTest, RefusesOutOfRangeValues) {
  TKdbTableProperties properties;
  EXPECT_EQ(properties.TableLevel(), 2);
  for (const int32_t level : {1, 3, 4, 5}) {
    properties.SetTableLevel(level);
    EXPECT_EQ(properties.TableLevel(), level);
  }
  for (const int32_t level : {0, 6})
    EXPECT_EQ(Refusal([&] { properties.SetTableLevel(level); }), "Version must be between 1 and 5.");
  // The last accepted level survives, since 0 and 6 are refused before anything is assigned.
  EXPECT_EQ(properties.TableLevel(), 5);
  // Ten characters are the longest accepted password; the eleven below are refused and leave these
  // in place.
  properties.SetPassword("0123456789");
  EXPECT_EQ(Refusal([&] { properties.SetPassword("01234567890"); }), "Maximum length of password is 10 characters.");
  EXPECT_EQ(properties.Password(), "0123456789");
}

}  // namespace
