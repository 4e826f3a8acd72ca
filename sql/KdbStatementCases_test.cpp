// Whole statements over a small customer database: each case runs its texts
// one after the other on a fresh database and checks the code, the recorded
// message and the rows read through an accessor on the result's handle.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "foundation/KdbServices.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSql.h"
#include "sql/KdbStatement.h"
#include "sql/tests/support/StatementFixture.h"
#include "storage/KdbRelation.h"

namespace {

// One text and what it gives:
//   "S code msg text @row:col"  SetSqlText fails
//   "P code msg text"           Prepare fails
//   "X code [msg [text]]"       Execute gives code (negative: msg recorded)
//   "R rows"                    Execute succeeds; the rows as a multiset
//   "O rows"                    the rows in this order
//   "C names"                   the result's column names
// Rows are separated by "|", values by ","; NULL is written NULL.
struct TStep {
  // Handed to SetSqlText as it stands; every step here holds a single statement except the one in
  // SyntaxError, whose second SELECT is there to break the text.
  std::u16string Text;
  // The first character is the kind and the third begins the details, so exactly one space must
  // stand between them. The file is taken to be compiled with UTF-8 narrow strings, because cells
  // and messages are compared with this text byte by byte.
  std::string Expect;
};

// One parameter of the test: its steps share a database that begins with the rows of FixtureSteps,
// so a later step sees what the earlier ones inserted, altered or deleted, and the order of the
// steps is part of the case.
struct TCase {
  // Becomes the last part of the test's name. GoogleTest requires it to be unique among the
  // parameters and to consist of letters and digits (underscores are best avoided), so no blanks
  // or hyphens.
  const char* Name;
  // Run in order by RunsItsTexts. A SELECT after a failing write is how a case shows that the
  // write left no rows behind.
  std::vector<TStep> Steps;
};

// The base rows on which the expectations in Cases are computed, so a changed value here shifts
// results in many of them. Customer 2 has a NULL bonus and customer 4 a bonus of 0: COUNT(Bonus)
// is therefore 3 and not 4, AVG is 15.5 / 3, and NOT (Bonus > 1) keeps customer 4 alone, since the
// comparison with NULL is unknown. Order 13 names customer 9, who does not exist, which gives FULL
// JOIN its row without a customer. Stamm holds copies of customers 1 and 2 for EXCEPT and
// INTERSECT.
const std::vector<TStep> FixtureSteps = {
    {u"CREATE TABLE Kunde LEVEL 5 (Nr INTEGER NOT NULL, Name VARCHAR(20), Ort VARCHAR(20), Bonus FLOAT)", "X 0"},
    {u"INSERT INTO Kunde VALUES (1, 'Meier', 'Bonn', 10.0)", "X 1"},
    {u"INSERT INTO Kunde VALUES (2, 'Schulz', 'Köln', NULL)", "X 1"},
    {u"INSERT INTO Kunde VALUES (3, 'Adler', 'Bonn', 5.5)", "X 1"},
    {u"INSERT INTO Kunde VALUES (4, 'Zander', 'Aachen', 0)", "X 1"},
    {u"CREATE TABLE Auftrag LEVEL 5 (ANr INTEGER NOT NULL, KNr INTEGER, Betrag FLOAT, Datum DATE)", "X 0"},
    {u"INSERT INTO Auftrag VALUES (10, 1, 100.0, DATE '2009-03-05')", "X 1"},
    {u"INSERT INTO Auftrag VALUES (11, 1, 50.0, DATE '2009-03-06')", "X 1"},
    {u"INSERT INTO Auftrag VALUES (12, 3, 20.0, DATE '2009-04-01')", "X 1"},
    {u"INSERT INTO Auftrag VALUES (13, 9, 5.0, DATE '2009-04-02')", "X 1"},
    {u"CREATE TABLE Stamm LEVEL 5 (Nr INTEGER NOT NULL, Name VARCHAR(20), Ort VARCHAR(20), Bonus FLOAT)", "X 0"},
    {u"INSERT INTO Stamm SELECT * FROM Kunde WHERE Nr <= 2", "X 2"},
};

// Some data is chosen to expose one wrong result. In JoinsByKey, 4294967297 is 2^32 + 1 and
// -4294967296 is -2^32: cut to 32 bits they would become 1 and 0 and match customers 1 and 0,
// which is why a customer 0 is inserted there. The joins written with "+ 0" repeat a join on plain
// columns and must give the same rows. TOP 0 expects all four names, so it stands for no limit. In
// Update, Bonus = Nr expects 11 where Nr was 1, so an assignment sees the value set by the one
// before it.
const TCase Cases[] = {
    {"WhereAndOrder",
     {{u"SELECT Name FROM Kunde WHERE Ort = 'Bonn' ORDER BY Name", "O Adler|Meier"},
      {u"SELECT Name FROM Kunde WHERE Ort = 'bonn'", "R "},
      {u"SELECT Name FROM Kunde WHERE NOT (Bonus > 1)", "R Zander"},
      {u"SELECT * FROM Kunde ORDER BY Name", "O 3,Adler,Bonn,5.5|1,Meier,Bonn,10|2,Schulz,Köln,NULL|4,Zander,Aachen,0"}}},
    {"ResolveErrors",
     {{u"SELECT NULL + 1 FROM Kunde", "P -44 44 NULL->HugeInt"},
      {u"SELECT a-b FROM Kunde", "P -50 50 Unbekannter Bezeichner \"a-b\""}}},
    {"Aggregates",
     {{u"SELECT COUNT(*), COUNT(Bonus), MAX(Name), MIN(Bonus), SUM(Bonus), AVG(Bonus) FROM Kunde",
       "R 4,3,Zander,0,15.5,5.166666666666667"},
      {u"SELECT COUNT(*) FROM Kunde WHERE Nr > 100", "R 0"},
      {u"SELECT Ort, COUNT(*) FROM Kunde WHERE Nr > 100 GROUP BY Ort", "R "},
      {u"SELECT Ort, COUNT(*) FROM Kunde", "P -172 172 Ort"}}},
    {"Grouping",
     {{u"SELECT Ort, COUNT(*), SUM(Bonus) FROM Kunde GROUP BY Ort", "R Aachen,1,0|Bonn,2,15.5|Köln,1,NULL"},
      {u"SELECT Ort, COUNT(*), SUM(Bonus) FROM Kunde GROUP BY Ort HAVING COUNT(*) > 1", "R Bonn,2,15.5"},
      {u"SELECT Ort, COUNT(*) FROM Kunde GROUP BY Ort ORDER BY Ort DESC", "O Köln,1|Bonn,2|Aachen,1"}}},
    {"TopAndOrder",
     {{u"SELECT TOP 2 Name FROM Kunde ORDER BY Name", "O Adler|Meier"},
      {u"SELECT TOP 0 Name FROM Kunde", "R Adler|Meier|Schulz|Zander"},
      {u"SELECT Name FROM Kunde ORDER BY Nr", "P -188 188"},
      {u"SELECT DISTINCT Ort FROM Kunde ORDER BY Ort DESC", "O Köln|Bonn|Aachen"}}},
    {"Joins",
     {{u"SELECT k.Name, a.ANr FROM Kunde k LEFT JOIN Auftrag a ON k.Nr = a.KNr",
       "R Meier,10|Meier,11|Schulz,NULL|Adler,12|Zander,NULL"},
      {u"SELECT k.Name, a.ANr FROM Kunde k FULL JOIN Auftrag a ON k.Nr = a.KNr",
       "R Meier,10|Meier,11|Adler,12|Schulz,NULL|Zander,NULL|NULL,13"},
      {u"SELECT k1.Nr, k2.Nr FROM Kunde k1, Kunde k2 WHERE k1.Nr = k2.Nr", "R 1,1|2,2|3,3|4,4"},
      {u"SELECT k1.Nr, k2.Nr FROM Kunde k1, Kunde k2 WHERE k1.Nr = k2.Nr", "C Nr,Nr_1"}}},
    {"JoinsByKey",
     // Joins whose inner table is read by its key per outer row: duplicates,
     // NULLs and values that the integer key cannot hold as they are.
     {{u"CREATE INDEX ixNr ON Kunde (Nr)", "X 0"},
      {u"INSERT INTO Kunde VALUES (0, 'Null', 'Bonn', 1.0)", "X 1"},
      {u"INSERT INTO Auftrag VALUES (14, NULL, 1.0, NULL)", "X 1"},
      {u"INSERT INTO Auftrag VALUES (15, 3, 2.0, NULL)", "X 1"},
      {u"SELECT a.ANr, k.Name FROM Auftrag a JOIN Kunde k ON a.KNr = k.Nr", "R 10,Meier|11,Meier|12,Adler|15,Adler"},
      {u"SELECT a.ANr, k.Name FROM Auftrag a JOIN Kunde k ON k.Nr = a.KNr", "R 10,Meier|11,Meier|12,Adler|15,Adler"},
      {u"SELECT a.ANr, k.Name FROM Auftrag a LEFT JOIN Kunde k ON a.KNr = k.Nr",
       "R 10,Meier|11,Meier|12,Adler|13,NULL|14,NULL|15,Adler"},
      {u"CREATE TABLE Bezug LEVEL 5 (Wert FLOAT)", "X 0"},
      {u"INSERT INTO Bezug VALUES (1)", "X 1"},
      {u"INSERT INTO Bezug VALUES (NULL)", "X 1"},
      {u"INSERT INTO Bezug VALUES (2.5)", "X 1"},
      {u"INSERT INTO Bezug VALUES (4294967297)", "X 1"},
      {u"INSERT INTO Bezug VALUES (-4294967296)", "X 1"},
      {u"SELECT b.Wert, k.Name FROM Bezug b JOIN Kunde k ON b.Wert = k.Nr", "R 1,Meier"},
      {u"CREATE TABLE Gross LEVEL 5 (Wert BIGINT)", "X 0"},
      {u"INSERT INTO Gross VALUES (3)", "X 1"},
      {u"INSERT INTO Gross VALUES (4294967297)", "X 1"},
      {u"INSERT INTO Gross VALUES (-4294967296)", "X 1"},
      {u"INSERT INTO Gross VALUES (NULL)", "X 1"},
      {u"SELECT g.Wert, k.Name FROM Gross g JOIN Kunde k ON g.Wert = k.Nr", "R 3,Adler"},
      {u"SELECT k.Nr, COUNT(*) FROM Auftrag a JOIN Kunde k ON a.KNr = k.Nr GROUP BY k.Nr", "R 1,2|3,2"}}},
    {"JoinsByPrimaryKey",
     // A primary key bound in all its fields gives its one row per outer
     // row; bound in its first field only, every row of that value.
     {{u"CREATE TABLE Kopf LEVEL 5 (Nr INTEGER NOT NULL, Name VARCHAR(20), CONSTRAINT pkKopf PRIMARY KEY (Nr))",
       "X 0"},
      {u"INSERT INTO Kopf SELECT Nr, Name FROM Kunde", "X 4"},
      {u"INSERT INTO Auftrag VALUES (14, NULL, 1.0, NULL)", "X 1"},
      {u"INSERT INTO Auftrag VALUES (15, 3, 2.0, NULL)", "X 1"},
      {u"SELECT a.ANr, k.Name FROM Auftrag a JOIN Kopf k ON a.KNr = k.Nr", "R 10,Meier|11,Meier|12,Adler|15,Adler"},
      {u"SELECT a.ANr, k.Name FROM Auftrag a LEFT JOIN Kopf k ON k.Nr = a.KNr",
       "R 10,Meier|11,Meier|12,Adler|13,NULL|14,NULL|15,Adler"},
      {u"SELECT a.ANr, k.Name FROM Auftrag a RIGHT JOIN Kopf k ON a.KNr = k.Nr",
       "R 10,Meier|11,Meier|12,Adler|15,Adler|NULL,Schulz|NULL,Zander"},
      {u"SELECT a.ANr, k.Name FROM Auftrag a FULL JOIN Kopf k ON a.KNr = k.Nr",
       "R 10,Meier|11,Meier|12,Adler|13,NULL|14,NULL|15,Adler|NULL,Schulz|NULL,Zander"},
      {u"SELECT k.Nr, COUNT(*) FROM Auftrag a JOIN Kopf k ON a.KNr = k.Nr GROUP BY k.Nr", "R 1,2|3,2"},
      {u"SELECT b.Name, k.Name FROM Kunde b JOIN Kopf k ON b.Bonus = k.Nr", "R "},
      {u"CREATE TABLE Pos LEVEL 5 (A INTEGER NOT NULL, B INTEGER NOT NULL, W VARCHAR(5), "
       u"CONSTRAINT pkPos PRIMARY KEY (A, B))",
       "X 0"},
      {u"INSERT INTO Pos VALUES (1, 1, 'a')", "X 1"},
      {u"INSERT INTO Pos VALUES (1, 2, 'b')", "X 1"},
      {u"INSERT INTO Pos VALUES (3, 1, 'c')", "X 1"},
      {u"SELECT a.ANr, p.W FROM Auftrag a JOIN Pos p ON p.A = a.KNr AND p.B = 1", "R 10,a|11,a|12,c|15,c"},
      {u"SELECT a.ANr, p.W FROM Auftrag a JOIN Pos p ON p.A = a.KNr AND p.B = 2", "R 10,b|11,b"},
      {u"SELECT a.ANr, p.W FROM Auftrag a JOIN Pos p ON p.A = a.KNr", "R 10,a|10,b|11,a|11,b|12,c|15,c"},
      // Every field bound by a column of another table, its key taken from
      // those columns' bytes; the same with "+ 0", which is evaluated.  A
      // table left on no record by an outer join binds nothing.
      {u"SELECT a.ANr, p.W FROM Auftrag a JOIN Pos p ON p.A = a.KNr AND p.B = a.KNr", "R 10,a|11,a"},
      {u"SELECT a.ANr, p.W FROM Auftrag a JOIN Pos p ON p.A = a.KNr + 0 AND p.B = a.KNr + 0", "R 10,a|11,a"},
      {u"SELECT k.Nr, a.ANr, p.W FROM Kopf k LEFT JOIN Auftrag a ON a.KNr = k.Nr "
       u"LEFT JOIN Pos p ON p.A = a.KNr AND p.B = k.Nr",
       "R 1,10,a|1,11,a|2,NULL,NULL|3,12,NULL|3,15,NULL|4,NULL,NULL"},
      {u"SELECT k.Nr, a.ANr, p.W FROM Kopf k LEFT JOIN Auftrag a ON a.KNr = k.Nr "
       u"LEFT JOIN Pos p ON p.A = a.KNr + 0 AND p.B = k.Nr + 0",
       "R 1,10,a|1,11,a|2,NULL,NULL|3,12,NULL|3,15,NULL|4,NULL,NULL"}}},
    {"Subqueries",
     {{u"SELECT Name FROM Kunde WHERE Nr IN (SELECT KNr FROM Auftrag)", "R Meier|Adler"},
      {u"SELECT Name FROM Kunde WHERE Nr > ALL (SELECT KNr FROM Auftrag WHERE KNr < 5)", "R Zander"},
      {u"SELECT Name FROM Kunde WHERE NOT EXISTS (SELECT ANr FROM Auftrag WHERE KNr = Kunde.Nr)", "R Schulz|Zander"}}},
    {"SetOperations",
     {{u"SELECT Ort FROM Kunde UNION SELECT Ort FROM Kunde", "R Aachen|Bonn|Köln"},
      {u"SELECT Ort FROM Kunde UNION ALL SELECT Ort FROM Kunde", "R Aachen|Aachen|Bonn|Bonn|Bonn|Bonn|Köln|Köln"},
      {u"SELECT Ort FROM Kunde UNION SELECT Ort FROM Kunde ORDER BY Ort DESC", "O Köln|Bonn|Aachen"},
      {u"SELECT Nr FROM Kunde UNION SELECT Name FROM Kunde", "P -44 44 string<->LongInt"},
      {u"TABLE Kunde EXCEPT TABLE Stamm", "R 3,Adler,Bonn,5.5|4,Zander,Aachen,0"},
      {u"TABLE Kunde INTERSECT TABLE Stamm", "R 1,Meier,Bonn,10|2,Schulz,Köln,NULL"},
      {u"SELECT Ort FROM Kunde EXCEPT SELECT Ort FROM Stamm", "X -60 187"}}},
    {"Update",
     {{u"UPDATE Stamm SET Nr = Nr + 10, Bonus = Nr", "X 2"},
      {u"SELECT Nr, Bonus FROM Stamm", "R 11,11|12,12"},
      {u"UPDATE Kunde SET Bonus = 0 WHERE Nr = 99", "X 0"},
      {u"DELETE FROM Auftrag WHERE KNr = 9", "X 1"},
      {u"SELECT ANr FROM Auftrag", "R 10|11|12"}}},
    {"Insert",
     {{u"INSERT INTO Stamm SELECT Nr, Name FROM Kunde WHERE Nr > 2", "X 2"},
      {u"SELECT Nr, Name, Ort FROM Stamm", "R 1,Meier,Bonn|2,Schulz,Köln|3,Adler,NULL|4,Zander,NULL"},
      {u"INSERT INTO Stamm (zz) SELECT Nr FROM Kunde", "X -60 50 zz"},
      {u"INSERT INTO Kunde (Nr, Name) VALUES (7)", "P -64 57"},
      {u"SELECT Nr FROM Kunde", "R 1|2|3|4"}}},
    {"AlterTable",
     {{u"ALTER TABLE Kunde ADD Telefon VARCHAR(30)", "X 0"},
      {u"SELECT * FROM Kunde", "C Nr,Name,Ort,Bonus,Telefon"},
      {u"SELECT Telefon FROM Kunde", "R NULL|NULL|NULL|NULL"},
      {u"ALTER TABLE Kunde DROP COLUMN zz", "X -60 14 zz"},
      {u"SELECT * FROM Kunde", "C Nr,Name,Ort,Bonus,Telefon"},
      {u"ALTER TABLE Stamm RENAME Name TO Nachname", "X 0"},
      {u"SELECT Nachname FROM Stamm", "R Meier|Schulz"}}},
    {"Indexes",
     {{u"CREATE INDEX ixOrt ON Kunde (Ort)", "X 0"},
      {u"DROP INDEX Kunde.ixOrt", "X 0"},
      {u"DROP INDEX Kunde.nope", "X -60 6 nope"}}},
    {"CheckConstraint",
     {{u"CREATE TABLE Preis LEVEL 5 (Id INTEGER, Wert FLOAT, CHECK (Wert > 0))", "X 0"},
      {u"INSERT INTO Preis VALUES (1, NULL)", "X -60"},
      {u"SELECT Id FROM Preis", "R "},
      {u"INSERT INTO Preis VALUES (2, 5.0)", "X 1"},
      {u"SELECT Id, Wert FROM Preis", "R 2,5"}}},
    {"SyntaxError", {{u"SELECT * FROM Kunde SELECT Name FROM Kunde", "S -59 56 <end of statement> @1:21"}}},
    {"ColumnsNamedLikeFunctions",
     {{u"CREATE TABLE P LEVEL 5 (Nr INTEGER, Note VARCHAR(20), Year INTEGER, Now INTEGER, Round FLOAT, "
       u"Wert INTEGER, Length INTEGER, Label VARCHAR(10))",
       "X 0"},
      {u"INSERT INTO P (Nr, Note, Year, Now, Round, Wert, Length, Label) VALUES (1, 'gut', 2001, 7, 1.5, 10, 3, 'a')",
       "X 1"},
      {u"INSERT INTO P (nr, note, year, now, round, wert, length, label) VALUES (2, 'neu', 1999, 8, 2.5, 20, 4, 'b')",
       "X 1"},
      {u"SELECT note, year, now, round, wert, length, label FROM P", "R gut,2001,7,1.5,10,3,a|neu,1999,8,2.5,20,4,b"},
      {u"SELECT now, note FROM P", "C Now,Note"},
      {u"SELECT Nr FROM P WHERE now = 7", "R 1"},
      {u"SELECT Nr FROM P WHERE year < 2000 AND length = 4 AND note = 'neu'", "R 2"},
      {u"SELECT Nr, now + wert, year FROM P ORDER BY year", "O 2,28,1999|1,17,2001"},
      {u"SELECT Nr, now FROM P ORDER BY now DESC", "O 2,8|1,7"},
      {u"SELECT year, COUNT(*) FROM P GROUP BY year", "R 1999,1|2001,1"},
      {u"UPDATE P SET note = 'alt', now = now + 10 WHERE wert = 20", "X 1"},
      {u"SELECT Nr, Note, \"Now\", Length(note) FROM P", "R 1,gut,7,3|2,alt,18,3"},
      // Without such a column the name calls the function, with its
      // parentheses the function is called in any case.
      {u"SELECT Nr FROM Kunde WHERE Now >= TIME '00:00:00' AND Length(Name) = 5", "R 1|3"},
      {u"SELECT Nr FROM Kunde WHERE year = 1", "P -100 50 year"}}},
    {"SignedLoneColumns",
     {{u"SELECT -Nr, +Nr FROM Kunde", "R -1,1|-2,2|-3,3|-4,4"},
      {u"SELECT -Bonus FROM Kunde WHERE Bonus > 0", "R -10|-5.5"},
      {u"SELECT DISTINCT -Nr FROM Kunde WHERE Nr < 3", "R -1|-2"},
      {u"SELECT -KNr, COUNT(*) FROM Auftrag GROUP BY -KNr", "R -1,2|-3,1|-9,1"},
      {u"SELECT -Nr FROM Kunde ORDER BY Nr", "P -188 188"},
      {u"SELECT -Nr FROM Kunde ORDER BY 1", "O -4|-3|-2|-1"},
      {u"SELECT Name FROM Kunde WHERE -Nr < -2", "R Adler|Zander"},
      // NOT belongs to conditions: a select item cannot hold one.
      {u"SELECT NOT Nr FROM Kunde", "S -59 56 <identifier> @1:8"}}},
    {"OrderByPosition",
     {{u"SELECT Ort, Nr FROM Kunde ORDER BY 2 DESC", "O Aachen,4|Bonn,3|Köln,2|Bonn,1"},
      {u"SELECT Nr, Name, Nr FROM Kunde ORDER BY 3 DESC", "O 4,Zander,4|3,Adler,3|2,Schulz,2|1,Meier,1"},
      {u"SELECT Name, Nr * -1 FROM Kunde ORDER BY 2", "O Zander,-4|Adler,-3|Schulz,-2|Meier,-1"},
      {u"SELECT Name, Ort FROM Kunde ORDER BY 2, 1", "O Zander,Aachen|Adler,Bonn|Meier,Bonn|Schulz,Köln"},
      {u"SELECT DISTINCT Name, Nr FROM Kunde ORDER BY 2 DESC", "O Zander,4|Adler,3|Schulz,2|Meier,1"},
      {u"SELECT COUNT(*), Ort FROM Kunde GROUP BY Ort ORDER BY 2", "O 1,Aachen|2,Bonn|1,Köln"}}},
    {"EvaluationErrorsWhereRowsAreFilled",
     {{u"SELECT 1 / 0 FROM Kunde ORDER BY 1", "X -60 178"},
      {u"SELECT Name, 10 / (3 - Nr) FROM Kunde ORDER BY Name", "X -60 178"},
      {u"SELECT DISTINCT 1 / 0 FROM Kunde", "X -60 178"},
      {u"SELECT Ort, SUM(10 / (3 - Nr)) FROM Kunde GROUP BY Ort", "X -60 178"}}},
    {"TextsLongerThanTheirColumn",
     {{u"CREATE TABLE Kurz LEVEL 5 (Nr INTEGER, T VARCHAR(5), W VARWCHAR(5))", "X 0"},
      {u"INSERT INTO Kurz VALUES (1, 'abcdefghij', 'x')", "X -60 135 Spalte \"T\" (höchstens 5 Zeichen)"},
      {u"INSERT INTO Kurz (Nr, W) VALUES (2, 'abcdef')", "X -60 135 Spalte \"W\" (höchstens 5 Zeichen)"},
      {u"INSERT INTO Kurz (Nr, T) VALUES (3, 123456)", "X -60 135 \"T\""},
      {u"SELECT Nr FROM Kurz", "R "},
      {u"INSERT INTO Kurz VALUES (4, 'abcde', 'vwxyz')", "X 1"},
      {u"UPDATE Kurz SET T = T + 'f' WHERE Nr = 4", "X -60 135 \"T\""},
      {u"UPDATE Kurz SET T = Nr * 100000", "X -60 135 \"T\""},
      {u"SELECT Nr, T, W FROM Kurz", "R 4,abcde,vwxyz"},
      {u"INSERT INTO Kurz (Nr) VALUES (99999999999)", "X -60"},
      {u"INSERT INTO Kurz (Nr, T) SELECT Nr, Name FROM Kunde", "X -60 135 \"T\""},
      {u"SELECT Nr, T FROM Kurz", "R 1,Meier|4,abcde"}}},
    {"RealsForIntegerColumns",
     {{u"INSERT INTO Auftrag (ANr, KNr) VALUES (2.7, 1)", "P -44 44 2.7->LongInt"},
      {u"UPDATE Auftrag SET KNr = -0.5", "P -44 44 -0.5->LongInt"},
      {u"INSERT INTO Auftrag (ANr, KNr) VALUES (3.0, 1)", "X 1"},
      {u"INSERT INTO Auftrag (ANr, KNr) VALUES (2.7 * 10, 1)", "X 1"},
      {u"SELECT ANr FROM Auftrag WHERE ANr < 10 OR ANr > 20", "R 3|27"},
      {u"SELECT Note FROM Kunde", "C Note"}}},
};

// Cuts Text at each Separator and keeps empty parts: "a||b" gives "a", "" and "b", and a separator
// at the end gives an empty last part. There is no escaping, so a value in the test data must not
// contain "|", and one containing "," would look like two values.
std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  // Without this, an empty text would give one empty part, and "R " would expect a single empty
  // row instead of none.
  if (Text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t end = Text.find(Separator, start);
    // When no separator is left, the count npos takes everything up to the end. That last part is
    // stored before the loop is left on the next line.
    parts.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    // May equal the length of Text after a trailing separator. That is still a valid position:
    // find then reports npos and substr gives the empty last part.
    start = end + 1;
  }
}

// Turns a field into the notation of the expectations. NULL and the empty variant both read
// "NULL", whereas a string of length zero gives an empty cell, so the two can be told apart in a
// row.
std::string FormatCell(const TKdbVariant& Value) {
  switch (Value.VType) {
    case KdbVtNull:
    case KdbVtEmpty:
      return "NULL";
    case KdbVtInteger:
      return std::to_string(Value.VInteger);
    // to_chars without a format writes the shortest text that reads back as the same number,
    // independent of the locale: 10.0 becomes "10", 5.5 stays "5.5", and 15.5 / 3 becomes
    // "5.166666666666667". Expectations must be written in that form, not as "10.0".
    case KdbVtReal: {
      char buffer[32];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, Value.VReal).ptr;
      // to_chars writes no terminating zero, so the string has to be built from the begin and end
      // pointers.
      return std::string(buffer, end);
    }
    case KdbVtString:
      return WideToUtf8(Value.Text);
    default:
      // A type without a notation of its own shows up by its number, so the comparison fails with
      // a readable hint instead of passing unnoticed.
      return "type " + std::to_string(Value.VType);
  }
}

// GoogleTest builds a new object of this class for each case and calls SetUp and TearDown around
// it, so no case depends on another and they can run alone or in any order.
class StatementCasesTest : public SqlStatementTest, public ::testing::WithParamInterface<TCase> {
protected:
  // The base comes first here and last in TearDown, so that the SQL registration is made and reset
  // while the base fixture is set up.
  void SetUp() override {
    SqlStatementTest::SetUp();
    RegisterKdbSql();
  }
  void TearDown() override {
    ResetKdbSql();
    SqlStatementTest::TearDown();
  }

  // Runs one step; a failure names the text.
  void Run(const TStep& Step) {
    // The trace lasts until Run returns and so also covers the checks made inside CheckFailure,
    // which by themselves would not tell which step they belong to.
    SCOPED_TRACE(WideToUtf8(Step.Text) + "  ->  " + Step.Expect);
    // The session is shared by all steps of a case. A message left over from an earlier failing
    // step could otherwise satisfy the check of a later one that recorded nothing.
    FSession->Services().ClearError();
    // The kind decides how far the step goes: "S" ends after SetSqlText, "P" after Prepare, "X"
    // after Execute, and the others go on to the result. A letter not tested below would end up in
    // the row comparison and be compared in order, like "O".
    const std::string kind = Step.Expect.substr(0, 1);
    // Skips the letter and the blank. The size test keeps substr from throwing on an expectation
    // shorter than two characters, and "R " leaves an empty rest, meaning no rows.
    const std::string rest = Step.Expect.size() > 2 ? Step.Expect.substr(2) : "";
    // Each step has a statement of its own, so only the session and its database carry anything
    // over to the next step.
    TKdbStatement statement(FSession);
    TKdbResult result = statement.SetSqlText(Step.Text);
    if (kind == "S") {
      CheckFailure(result, rest);
      // Searched from the end, so that an "@" within the expected message would not be mistaken
      // for the position.
      const size_t at = rest.rfind('@');
      // Needed before the substr below: npos + 1 wraps to 0, and the whole expectation would be
      // compared as if it were a position.
      ASSERT_NE(at, std::string::npos);
      // Row and column count from 1. In "SELECT * FROM Kunde SELECT ..." the first 20 characters
      // are accepted, and the second SELECT begins at column 21, hence "@1:21".
      EXPECT_EQ(std::to_string(statement.ErrorRow) + ":" + std::to_string(statement.ErrorColumn), rest.substr(at + 1));
      return;
    }
    // For every kind but "S" the text has to parse. A failing ASSERT leaves only this function;
    // the caller's ASSERT_NO_FATAL_FAILURE is what ends the test.
    ASSERT_EQ(result, 0) << Message();
    result = statement.Prepare();
    // Tested before the general check of the result, because a negative code is what this kind
    // wants; a Prepare that succeeds fails the comparison in CheckFailure.
    if (kind == "P") {
      CheckFailure(result, rest);
      return;
    }
    ASSERT_GE(result, 0) << Message();
    result = statement.Execute();
    if (kind == "X") {
      // Only the first word is used here. CheckFailure gets the uncut rest, since the message part
      // may itself contain blanks.
      const std::vector<std::string> words = Split(rest, ' ');
      const int32_t code = std::stoi(words.at(0));
      // A count is compared exactly: "X 2" for an INSERT of two rows, "X 0" for a CREATE or for an
      // UPDATE that matches no row.
      if (code >= 0) {
        EXPECT_EQ(result, code) << Message();
      } else {
        CheckFailure(result, rest);
      }
      statement.Unprepare();
      return;
    }
    // The count itself is not compared for "R", "O" and "C"; what counts is the content of the
    // result relation.
    ASSERT_GE(result, 0) << Message();
    const int16_t handle = statement.GetResultSet();
    // A handle of 0 means that the text produced no query result, so a write command under one of
    // these kinds stops here.
    ASSERT_GT(handle, 0);
    TKdbRelation* relation = FSession->GetRelation(handle);
    ASSERT_NE(relation, nullptr);
    // Checks the names as the result relation carries them: a second Nr column appears as "Nr_1",
    // and a column selected as "now" keeps the spelling "Now" of its table.
    if (kind == "C") {
      std::string names;
      // Columns are numbered from 1, here and in GetFieldAsVariant below.
      for (int32_t c = 1; c <= relation->GetColumnCount(); ++c)
        names += (c > 1 ? "," : "") + relation->GetColumnName(c);
      EXPECT_EQ(names, rest);
      return;
    }
    std::vector<std::string> rows;
    {
      // The inner block destroys the accessor before Unprepare is called on the statement whose
      // result it reads.
      TKdbAccessor reader(uint16_t(FSession->GetSessionNo()), "Cases", handle);
      // A negative code from First or Next ends the loop, so an empty result leaves rows empty,
      // which equals the empty list that Split makes of "R ".
      for (TKdbResult r = reader.First(); r >= 0; r = reader.Next()) {
        // First and Next choose the record, and ReadRecord has to succeed before its fields are
        // taken. The ASSERT returns from Run, and the destructors of the reader and the statement
        // clean up.
        ASSERT_GE(reader.ReadRecord(), 0) << Message();
        std::string row;
        for (int32_t c = 1; c <= relation->GetColumnCount(); ++c) {
          // Declared inside the loop so that each field starts from a fresh variant and nothing of
          // the previous column can show through.
          TKdbVariant value;
          reader.GetFieldAsVariant(c, value);
          row += (c > 1 ? "," : "") + FormatCell(value);
        }
        rows.push_back(row);
      }
    }
    std::vector<std::string> expected = Split(rest, '|');
    // Sorting both sides ignores the order but keeps duplicates: the UNION ALL case needs "Bonn"
    // four times, and three would fail. For "O" both lists stay as they are, so ORDER BY is really
    // tested.
    if (kind == "R") {
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(rows, expected);
    statement.Unprepare();
  }

  // "code msg [text]": the result, the recorded message number and a part
  // of the recorded message.
  void CheckFailure(TKdbResult Result, const std::string& Expect) {
    // Words are cut at single blanks; a doubled blank would produce an empty word and shift the
    // message number out of its place.
    const std::vector<std::string> words = Split(Expect, ' ');
    EXPECT_EQ(Result, std::stoi(words.at(0))) << Message();
    // The session holds the code negated, so "-60 187" means that Execute returned -60 and
    // ErrorCode is -187. With the result alone, as in "X -60", the recorded message is left
    // unchecked.
    if (words.size() > 1) {
      EXPECT_EQ(FSession->Services().ErrorCode(), -std::stoi(words[1])) << Message();
    }
    if (words.size() > 2) {
      // Takes everything after the first two words and their two blanks, keeping the blanks inside
      // the message. For "-44 44 NULL->HugeInt" the offset is 3 + 2 + 2 = 7, which leaves
      // "NULL->HugeInt".
      std::string text = Expect.substr(words[0].size() + words[1].size() + 2);
      const size_t at = text.rfind(" @");
      // Cuts off the position of an "S" step, which Run compares separately: "<end of statement>
      // @1:21" becomes "<end of statement>".
      if (at != std::string::npos) text.resize(at);
      // A part is enough, so an expectation may name just the column or value concerned and leave
      // out the wording around it.
      EXPECT_NE(Message().find(text), std::string::npos) << Message();
    }
  }
};

// The fixture texts go through the same Run as the steps of the case, so every case also checks
// their row counts.
TEST_P(StatementCasesTest, RunsItsTexts) {
  for (const TStep& step : FixtureSteps) {
    ASSERT_NO_FATAL_FAILURE(Run(step));
    // Run reports a wrong count or code with EXPECT, which is not fatal and passes the line above.
    // Stopping here avoids a row of follow-up failures on incomplete tables.
    if (HasFailure()) return;
  }
  // Only a fatal failure ends the case. After a mere mismatch the remaining steps still run, so
  // one run can report several wrong results.
  for (const TStep& step : GetParam().Steps) ASSERT_NO_FATAL_FAILURE(Run(step));
}

// The last argument names each test after its case instead of its index, giving for example
// Statements/StatementCasesTest.RunsItsTexts/Joins, which can be used as a filter to run that case
// alone.
INSTANTIATE_TEST_SUITE_P(Statements, StatementCasesTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
