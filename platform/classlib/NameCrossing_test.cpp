#include "platform/classlib/NameCrossing.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Names held by Windows-1252 cross both ways and come back unchanged.
TEST(NameCrossingTest, NamesWindows1252HoldsCrossBothWaysOnce) {
  struct Case {
    const char* Name;      // Windows-1252
    const char* Platform;  // UTF-8
  } cases[] = {
      {"/home/a/Kunden.kdb", "/home/a/Kunden.kdb"},
      {"/x/M\xFCller & S\xF6hne/B\xFCro 2026/", "/x/M\xC3\xBCller & S\xC3\xB6hne/B\xC3\xBCro 2026/"},
      {"Auftr\xE4ge.dat", "Auftr\xC3\xA4ge.dat"},
      {"\x80-Preise", "\xE2\x82\xAC-Preise"},
      // An unassigned byte stands for the control character of its value.
      {"a\x81z", "a\xC2\x81z"},
      {"Wer?", "Wer?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Platform);
    EXPECT_EQ(NameToPlatform(c.Name), c.Platform);
    std::string back = "unchanged";
    ASSERT_TRUE(TryNameFromPlatform(c.Platform, back));
    EXPECT_EQ(back, c.Name);
    EXPECT_EQ(NameFromPlatform(c.Platform), c.Name);
  }
}

// A name with a character Windows-1252 lacks is refused, never turned
// into another name with "?", and the message names it.
TEST(NameCrossingTest, ANameWindows1252CannotHoldIsRefusedByName) {
  struct Case {
    const char* Platform;
    const char* Message;  // UTF-8
  } cases[] = {
      {"/home/a/\xC5\x81\xC3\xB3" "d\xC5\xBA/x.kdb",
       "Der Name \"/home/a/\xC5\x81\xC3\xB3" "d\xC5\xBA/x.kdb\" enth\xC3\xA4lt das Zeichen \"\xC5\x81\", das der "
       "Zeichensatz Windows-1252 nicht darstellen kann"},
      // A character beyond UTF-16's first plane is named whole.
      {"Bild \xF0\x9F\x98\x80.bmp",
       "Der Name \"Bild \xF0\x9F\x98\x80.bmp\" enth\xC3\xA4lt das Zeichen \"\xF0\x9F\x98\x80\", das der "
       "Zeichensatz Windows-1252 nicht darstellen kann"},
      // Bytes that are no UTF-8 name no character at all.
      {"a\xFF" "b",
       "Der Name \"a\xEF\xBF\xBD" "b\" enth\xC3\xA4lt das Zeichen \"\xEF\xBF\xBD\", das der "
       "Zeichensatz Windows-1252 nicht darstellen kann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    std::string name = "unchanged";
    EXPECT_FALSE(TryNameFromPlatform(c.Platform, name));
    EXPECT_EQ(name, "unchanged");
    try {
      NameFromPlatform(c.Platform);
      ADD_FAILURE() << "not refused";
    } catch (const EConvertError& E) {
      EXPECT_EQ(WideToUtf8(E.Message()), c.Message);
    }
  }
}

}  // namespace
