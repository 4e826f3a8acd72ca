/*
 * Checks the display names for every code in the table, plain and with the top bit set, then for
 * codes outside it, and checks complete type texts from a list of cases. The expected strings are
 * written out in full, so a changed word or space in the wording fails here.
 */
#include "app/forms/model/HldColumnNames.h"

#include <gtest/gtest.h>

using HldColumnNames::ColumnTypeDescription;
using HldColumnNames::ColumnTypeName;
using HldColumnNames::THldColumnDescription;

namespace {

TEST(HldColumnNames, NamesOfEveryCodeWithAndWithoutTheTopBit) {
  // Typed from the list of display names, not from the code.
  const char* const names[] = {"Unbekannt", "Zeichenkette", "Integer",  "SmallInt", "Float",
                               "Byte",      "JaNein",       "Datum",    "Memo",     "Auswahl",
                               "AutoNummer", "Kopplung",    "Blob",     "Zeit",     "Relation",
                               "DatumZeit", "Unicode",      "UnicodeMemo", "LargeInt", "GUID"};
  for (int32_t code = 0; code < 20; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ColumnTypeName(code), names[code]);
    EXPECT_EQ(ColumnTypeName(code | 0x80), names[code]);
  }
  // 20 is the first code past the table, 128 is code 0 with the top bit set, 128 + 20 reduces to
  // 20, and 255 and -1 both reduce to 127.
  for (int32_t code : {20, 21, 127, 128, 128 + 20, 255, -1}) EXPECT_EQ(ColumnTypeName(code), "Unbekannt") << code;
}

TEST(HldColumnNames, Descriptions) {
  struct Case {
    THldColumnDescription Column;
    std::string Expected;
  };
  // Each case gives code, size, type text and required flag; size counts only for strings, and
  // type text is ignored for types without values or a target.
  const Case cases[] = {
      {{1, 30, "", false}, "Zeichenkette mit 30 Zeichen U"},
      {{1, 30, "", true}, "Zeichenkette mit 30 Zeichen"},
      {{1 | 0x80, 8, "", true}, "Zeichenkette mit 8 Zeichen"},
      {{16, 30, "", true}, "Unicode"},
      {{16, 30, "", false}, "Unicode U"},
      {{9, 0, "rot,gr\xFCn", true}, "Auswahl aus rot,gr\xFCn"},
      {{9, 0, "", false}, "Auswahl aus  U"},
      {{11, 0, "", true}, "Kopplung zu unbekannt"},
      {{11, 0, "@Kunde", true}, "Kopplung rekursiv"},
      {{11, 0, "Kunde", false}, "Kopplung zu Kunde U"},
      {{14, 0, "", false}, "Relation zu unbekannt U"},
      {{14, 0, "@", true}, "Relation rekursiv"},
      {{14, 0, "Artikel", true}, "Relation zu Artikel"},
      {{2, 4, "ignored", true}, "Integer"},
      {{10, 4, "$1", false}, "AutoNummer U"},
      {{0, 0, "", true}, "Unbekannt"},
      {{42, 0, "", false}, "Unbekannt U"},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnTypeDescription(c.Column), c.Expected) << c.Expected;
}

}  // namespace
