#include "foundation/OutString.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(OutStringTest, TextWrittenByTheCalleeIsCutAtItsNull) {
  TcvOutString empty;
  EXPECT_EQ(empty.GetAsString(), "");
  EXPECT_EQ(empty.GetAsWideString(), u"");

  TcvOutString ansi;
  char* buffer = ansi.GetBuffer(10);
  std::memcpy(buffer, "M\xFCh\0rest", 9);  // "Müh", a null, then left-overs
  EXPECT_EQ(ansi.GetAsString(), "M\xFCh");
  EXPECT_EQ(ansi.GetAsWideString(), u"Müh");

  TcvOutString wide;
  char16_t* wbuffer = wide.GetWideBuffer(10);
  const char16_t text[] = u"Straße\0xy";
  std::memcpy(wbuffer, text, sizeof text);  // ten units: nine and the null
  EXPECT_EQ(wide.GetAsWideString(), u"Straße");
  EXPECT_EQ(wide.GetAsString(), "Stra\xDF" "e");

  // A callee may fill the whole length and its terminator.
  TcvOutString full;
  char* fbuffer = full.GetBuffer(3);
  std::memcpy(fbuffer, "abc", 4);
  EXPECT_EQ(full.GetAsString(), "abc");
  EXPECT_NE(full.GetBuffer(-5), nullptr);
  EXPECT_EQ(full.GetAsString(), "");
}
