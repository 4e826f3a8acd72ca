/*
 * Checks TIniDocument by writing values, saving them as text and loading that text into a second
 * document, and by loading text with broken lines. Together the tests pin the exact layout, the
 * lookup that ignores case, the quoting of awkward fields and the skipping of unreadable lines.
 */
#include "platform/os/IniDocument.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

TEST(IniDocumentTest, WritesLinesAndReadsThemBack) {
  TIniDocument doc;
  doc.WriteValue("Software\\A", "MaxHistory", "10");
  // The other spelling finds the first section, so the saved text has one header, in the spelling
  // added first.
  doc.WriteValue("software\\a", "Pfad", Utf8ToAnsi("/home/jörg/ä.kdb"));
  doc.AddSection("Leer");
  EXPECT_EQ("[Software\\A]\nMaxHistory=10\nPfad=/home/jörg/ä.kdb\n\n[Leer]\n", doc.SaveToText());

  TIniDocument read;
  read.LoadFromText(doc.SaveToText());
  std::string value;
  ASSERT_TRUE(read.ReadValue("SOFTWARE\\A", "pfad", value));
  EXPECT_EQ(Utf8ToAnsi("/home/jörg/ä.kdb"), value);
  EXPECT_TRUE(read.SectionExists("leer"));
  EXPECT_FALSE(read.ReadValue("Leer", "x", value));
  EXPECT_EQ((std::vector<std::string>{"Software\\A", "Leer"}), read.SectionNames());
  EXPECT_TRUE(read.EraseSection("LEER"));
  EXPECT_FALSE(read.SectionExists("Leer"));
}

TEST(IniDocumentTest, AwkwardNamesAndValuesComeBackEqual) {
  const std::string texts[] = {"a=b",         "; kein Kommentar", "[x]", "  außen  ", "\"zitiert\"",
                               "back\\slash", "zeile\nzwei\r",    "",    "tab\t",     "\x01\x7F",
                               "\xE4\xFF\x81"};
  TIniDocument doc;
  for (const std::string& t : texts) {
    // The leading n makes the name differ from the text and hides its first character, so "[x]" is
    // bare as "n[x]" but quoted as the section.
    doc.WriteValue(t.empty() ? "leer" : t, "n" + t, t);
    doc.WriteValue("Werte", t, t);
  }
  TIniDocument read;
  read.LoadFromText(doc.SaveToText());
  for (const std::string& t : texts) {
    std::string value;
    ASSERT_TRUE(read.ReadValue(t.empty() ? "leer" : t, "n" + t, value)) << t;
    EXPECT_EQ(t, value);
    ASSERT_TRUE(read.ReadValue("Werte", t, value)) << t;
    EXPECT_EQ(t, value);
  }
  // Equal text also shows that the order of sections and values survived the round trip.
  EXPECT_EQ(read.SaveToText(), doc.SaveToText());
}

TEST(IniDocumentTest, UnreadableLinesAreSkipped) {
  TIniDocument doc;
  // The open quote and the unknown escape \q each cost one line, while "[B" costs its own line and
  // w=4 after it, which must not land in A.
  doc.LoadFromText(
      "vorher=1\n[A]\r\nx=1\nohne Gleichheitszeichen\n\"offen=2\ny=\"kaputt\\q\"\n; Kommentar\n"
      "# auch\n  z = 3  \n[B\nw=4\n[C]\nx=5\nx=6\n");
  std::string value;
  EXPECT_FALSE(doc.ReadValue("", "vorher", value));
  EXPECT_TRUE(doc.ReadValue("A", "x", value));
  EXPECT_EQ("1", value);
  EXPECT_FALSE(doc.ReadValue("A", "y", value));
  EXPECT_TRUE(doc.ReadValue("A", "z", value));
  EXPECT_EQ("3", value);
  EXPECT_FALSE(doc.ReadValue("A", "w", value));
  EXPECT_EQ((std::vector<std::string>{"A", "C"}), doc.SectionNames());
  EXPECT_TRUE(doc.ReadValue("C", "x", value));
  EXPECT_EQ("6", value);
  // The second x replaced the first instead of adding a name.
  EXPECT_EQ(std::vector<std::string>{"x"}, doc.ValueNames("C"));
}

}  // namespace
