/*
 * Keeps the catalogue of names the language understands, in German and English, and answers
 * lookups by name, by group and code, and by number. The source rows are converted to Windows-1252
 * and sorted by name once, on the first lookup, and every function reads that one sorted table. A
 * name search yields a group and a code, a code search yields a number from 1, and that number
 * opens the kind, parameter counts, signature and description. The number is a place in the sorted
 * order, so adding a name shifts the numbers of the names sorted after it. A failed search gives a
 * number outside the table, which the number functions answer with 0 or an empty text.
 */
#include "language/code/BuiltinNames.h"

#include <algorithm>
#include <iterator>

#include "foundation/Collation.h"
#include "platform/classlib/CodePages.h"

namespace {

// One name as the source writes it (UTF-8); converted to Windows-1252 when
// the table is built.
struct TBuiltinSource {
  // The sort and the name search work on the converted form, where an umlaut takes one byte:
  // "Größer" is eight bytes here and six in the table. Two names that compare equal in the
  // collation would make the search return either of them, so each spelling has to stay distinct.
  const char* Name;
  // Unique within a group at most: code 1 is "Day" in group 200, "Soundex" in 201 and "Abs" in
  // 202. Synonyms share group and code on purpose, as "Day" and "Tag" do with 200 and 1. No row
  // uses code 0, so a code of 0 from a lookup means that nothing was found.
  uint8_t Code;
  // Group 0 holds the operators, range words, layout words and the special forms over linked
  // records, and it is a real group, so a group of 0 alone does not tell a miss from a hit. The
  // functions start at 200; rows of 201 take a single text, rows of 202 a single number, and 227
  // holds the aggregates.
  uint8_t Group;
  // The rows use 1 and 2, mostly 1 for a German spelling and 2 for an English one, but not
  // strictly: "Upper" has 1 and "XWert" has 2. The mark is carried into the table and takes no
  // part in the lookups below, which find both languages alike.
  uint8_t LanguageMark;
  // The rows use 0 to 3. The kind belongs to the spelling, not to the code: "From" and "von" share
  // group 0 and code 127 but have the kinds 0 and 2.
  int32_t Kind;
  // The separators are counted to get the number of parameters, so a comma or semicolon may stand
  // only between two parameters. A semicolon ends a run of names with one type, a comma parts
  // names within the run: "Year, Month, Day: Integer" is three parameters.
  const char* ParamText;
  // How many leading arguments a call must give. 0 means that every parameter in the text is
  // required, not that none is; for a function whose parameters are all optional the row holds
  // KdbBuiltinNoneRequired, as "Note" does. "FindRec" has four parameters and 3 here, so its last
  // one may be left out.
  uint16_t RequiredArgs;
  // Empty when the signature is to show no result. The text is shown as the row spells it, and
  // both "String" and "string" occur, so a comparison of type names has to allow for case.
  const char* ResultType;
  const char* Description;
};

// By group; the table order is made from it by sorting.  Parameter texts
// and result types use the type names of the declaration parser, so that
// the class registry can build signatures from them.  Names whose arguments
// have no such type (fields, arrays of any value, records, search
// conditions) have no parameter text, except a few special forms whose
// texts only describe them.
// clang-format off
const TBuiltinSource BuiltinSource[] = {
    {"and", 44, 0, 2, 2, "", 0, "", "Logisches Und"},
    {"und", 44, 0, 1, 2, "", 0, "", "Logisches Und"},
    {"HL", 73, 0, 2, 0, "", 0, "", "Drucklayout: waagerechte Linie"},
    {"VL", 74, 0, 2, 2, "", 0, "", "Drucklayout: senkrechte Linie"},
    {"EVL", 75, 0, 2, 0, "", 0, "", "Drucklayout: Ende der senkrechten Linie"},
    {"VX", 76, 0, 2, 2, "", 0, "", "Drucklayout: Position einer senkrechten Linie"},
    {"C_Form", 88, 0, 2, 0, "", 0, "", "Drucklayout: zentrierte Breite"},
    {"L_Form", 89, 0, 2, 0, "", 0, "", "Drucklayout: linksbündige Breite"},
    {"R_Form", 90, 0, 2, 2, "", 0, "", "Drucklayout: rechtsbündige Breite"},
    {"Oder", 92, 0, 1, 0, "", 0, "", "Logisches Oder"},
    {"or", 92, 0, 2, 0, "", 0, "", "Logisches Oder"},
    {"Nicht", 126, 0, 1, 0, "", 0, "", "Logische Verneinung"},
    {"not", 126, 0, 2, 0, "", 0, "", "Logische Verneinung"},
    {"From", 127, 0, 2, 0, "", 0, "", "Untere Grenze eines Bereichs"},
    {"von", 127, 0, 1, 2, "", 0, "", "Untere Grenze eines Bereichs"},
    {"Kleiner", 128, 0, 1, 0, "", 0, "", "Kleiner als"},
    {"Less", 128, 0, 2, 0, "", 0, "", "Kleiner als"},
    {"bis", 129, 0, 1, 0, "", 0, "", "Obere Grenze eines Bereichs"},
    {"upto", 129, 0, 2, 2, "", 0, "", "Obere Grenze eines Bereichs"},
    {"Equal", 130, 0, 2, 0, "", 0, "", "Gleich"},
    {"ist", 130, 0, 1, 0, "", 0, "", "Gleich"},
    {"Not_Equal", 131, 0, 2, 0, "", 0, "", "Ungleich"},
    {"ungleich", 131, 0, 1, 2, "", 0, "", "Ungleich"},
    {"Ab", 132, 0, 1, 2, "", 0, "", "Größer oder gleich"},
    {"Greater", 133, 0, 2, 2, "", 0, "", "Größer als"},
    {"Größer", 133, 0, 1, 2, "", 0, "", "Größer als"},
    {"Enthält", 134, 0, 1, 0, "", 0, "", "Der linke Text enthält den rechten"},
    {"Has", 134, 0, 2, 2, "", 0, "", "Der linke Text enthält den rechten"},
    {"Hat", 134, 0, 1, 2, "", 0, "", "Der linke Text enthält den rechten"},
    {"Like", 135, 0, 2, 0, "", 0, "", "Vergleich mit einem Muster aus * und ?"},
    {"wie", 135, 0, 1, 2, "", 0, "", "Vergleich mit einem Muster aus * und ?"},
    {"similar", 136, 0, 2, 2, "", 0, "", "Klingt ähnlich"},
    {"Ähnlich", 136, 0, 1, 2, "", 0, "", "Klingt ähnlich"},
    {"in", 138, 0, 2, 0, "", 0, "", "Enthalten in einer Liste"},
    {"Mod", 153, 0, 2, 0, "", 0, "", "Rest der ganzzahligen Division"},
    {"Div", 154, 0, 2, 2, "", 0, "", "Ganzzahlige Division"},
    {"Print", 210, 0, 2, 3, "Output format", 0, "Integer", "Gibt Text im Druckformat aus"},
    {"Alles", 211, 0, 1, 0, "", 0, "", "Alle Felder der aktuellen Tabelle"},
    {"Choice", 213, 0, 2, 1, "Select: Integer; ...", 0, "Variant", "Wählt einen Wert nach seiner Nummer"},
    {"XWert", 213, 0, 2, 3, "", 0, "", "Wählt einen Wert nach seiner Nummer"},
    {"NLoop", 215, 0, 2, 3, "Variable, UpperBound: Integer; Expression1, Expression2, ...", 0, "Integer", "Schleife über eine Variable"},
    {"Sel", 216, 0, 2, 1, "", 0, "", "Bedingung über verknüpfte Datensätze"},
    {"Link", 217, 0, 2, 3, "", 0, "", "Durchläuft die verknüpften Datensätze"},
    {"LoopRecs", 217, 0, 2, 3, "Cond: Search-Condition", 0, "Integer", "Durchläuft die verknüpften Datensätze"},
    {"EsGibt", 218, 0, 1, 0, "", 0, "", "Ob ein verknüpfter Datensatz die Bedingung erfüllt"},
    {"Exists", 218, 0, 2, 0, "", 0, "", "Ob ein verknüpfter Datensatz die Bedingung erfüllt"},
    {"Sub", 218, 0, 2, 3, "", 0, "", "Ob ein verknüpfter Datensatz die Bedingung erfüllt"},
    {"CountRecs", 219, 0, 2, 3, "", 0, "", "Anzahl der verknüpften Datensätze, die die Bedingung erfüllen"},
    {"LinkCount", 219, 0, 2, 3, "SearchCondition", 0, "Integer", "Anzahl der verknüpften Datensätze, die die Bedingung erfüllen"},
    {"ExecMacro", 220, 0, 2, 3, "Module, Expression", 0, "Variant", "Wertet Ausdrücke in einem Modul aus"},
    {"Fields", 221, 0, 2, 0, "", 0, "", "Liste von Spalten"},
    {"LinkSum", 222, 0, 2, 3, "Column: TableField", 0, "Real", "Summe über die verknüpften Datensätze"},
    {"SumRecs", 222, 0, 2, 0, "Expr: Expression", 0, "Real", "Summe über die verknüpften Datensätze"},
    {"Default", 223, 0, 2, 0, "", 0, "", "Standardwert"},
    {"Day", 1, 200, 2, 1, "TimeStamp: DateTime", 0, "Integer", "Tag des Monats"},
    {"Tag", 1, 200, 1, 1, "TimeStamp: DateTime", 0, "Integer", "Tag des Monats"},
    {"Monat", 2, 200, 1, 1, "TimeStamp: DateTime", 0, "Integer", "Monat"},
    {"Month", 2, 200, 2, 1, "TimeStamp: DateTime", 0, "Integer", "Monat"},
    {"Jahr", 3, 200, 1, 1, "TimeStamp: DateTime", 0, "Integer", "Jahr"},
    {"Year", 3, 200, 2, 1, "TimeStamp: DateTime", 0, "Integer", "Jahr"},
    {"TimeStr", 4, 200, 2, 1, "Value: DateTime; Precision: Integer", 1, "String", "Uhrzeit als Text"},
    {"DateStr", 5, 200, 2, 1, "Value: Date", 0, "String", "Datum als Text"},
    {"DayOfWeek", 6, 200, 2, 1, "TimeStamp: DateTime", 0, "String", "Name des Wochentags"},
    {"Week", 7, 200, 2, 1, "TimeStamp: DateTime", 0, "Integer", "Kalenderwoche nach ISO 8601"},
    {"DateTimeStr", 8, 200, 2, 1, "Value: DateTime; Precision: Integer", 1, "string", "Datum und Uhrzeit als Text"},
    {"DateTimeVal", 9, 200, 2, 1, "DateTimeStr: String", 0, "DateTime", "Zeitstempel aus einem Text"},
    {"Hour", 10, 200, 2, 1, "Value: DateTime", 0, "Integer", "Stunde"},
    {"Stunde", 10, 200, 1, 1, "Value: DateTime", 0, "Integer", "Stunde"},
    {"Minute", 11, 200, 2, 1, "TimeStamp: DateTime", 0, "Integer", "Minute"},
    {"Second", 12, 200, 2, 1, "TimeStamp: DateTime", 0, "Integer", "Sekunde"},
    {"Sekunde", 12, 200, 1, 1, "TimeStamp: DateTime", 0, "Integer", "Sekunde"},
    {"Millisecond", 13, 200, 2, 1, "TimeStamp: DateTime", 0, "Integer", "Millisekunde"},
    {"Millisekunde", 13, 200, 1, 1, "TimeStamp: DateTime", 0, "Integer", "Millisekunde"},
    {"IntervalBound", 14, 200, 2, 1, "TimeStamp: DateTime; Interval, Bound: Integer; Offset: DateTime", 2, "DateTime", "Zeitstempel auf einem Raster von Intervallen"},
    {"CombineDateTime", 15, 200, 2, 1, "ADate: Date; ATime: Time", 0, "DateTime", "Zeitstempel aus Datum und Uhrzeit"},
    {"WeekDayNo", 16, 200, 2, 1, "TimeStamp: DateTime", 0, "Integer", "Nummer des Wochentags, Montag = 1"},
    {"MakeDate", 17, 200, 2, 1, "Year, Month, Day: Integer", 1, "Date", "Datum aus Jahr, Monat und Tag"},
    {"MakeTime", 18, 200, 2, 1, "Hour, Minute, Second, Millisecond: Integer", 1, "Time", "Uhrzeit aus Stunde, Minute, Sekunde und Millisekunde"},
    {"MakeDateTime", 19, 200, 2, 1, "Year, Month, Day, Hour, Minute, Second, Millisecond: Integer", 1, "DateTime", "Zeitstempel aus seinen Teilen"},
    {"Soundex", 1, 201, 2, 1, "S: String", 0, "String", "Soundex-Code eines Texts"},
    {"Groß", 3, 201, 1, 1, "S: String", 0, "String", "Text in Großbuchstaben"},
    {"Upper", 3, 201, 1, 1, "S: String", 0, "String", "Text in Großbuchstaben"},
    {"DelFile", 4, 201, 2, 3, "FileName: String", 0, "Integer", "Löscht eine Datei"},
    {"Length", 5, 201, 2, 1, "S: String", 0, "Integer", "Anzahl der Zeichen eines Texts"},
    {"Länge", 5, 201, 1, 1, "S: String", 0, "Integer", "Anzahl der Zeichen eines Texts"},
    {"Swap", 6, 201, 2, 1, "S: String", 0, "String", "Tauscht die Teile vor und nach dem ersten ^"},
    {"Asc", 9, 201, 2, 1, "S: String", 0, "Integer", "Code des ersten Zeichens"},
    {"Ascii", 9, 201, 2, 1, "S: String", 0, "Integer", "Code des ersten Zeichens"},
    {"GetEnv", 11, 201, 2, 1, "Name: String", 0, "String", "Wert einer Umgebungsvariablen"},
    {"IsFile", 15, 201, 2, 1, "FileName: String", 0, "Integer", "1, wenn die Datei existiert"},
    {"MakeDir", 17, 201, 2, 3, "Dir: String", 0, "Integer", "Legt ein Verzeichnis an"},
    {"ChDir", 18, 201, 2, 3, "Dir: String", 0, "Integer", "Wechselt das aktuelle Verzeichnis"},
    {"RemDir", 19, 201, 2, 3, "Dir: String", 0, "Integer", "Entfernt ein Verzeichnis"},
    {"SetPara", 21, 201, 2, 3, "Text: String", 0, "Integer", "Übergibt einen Parameter an die Anwendung"},
    {"Val", 22, 201, 2, 1, "Expression: String", 0, "Real", "Wert des Ausdrucks in einem Text"},
    {"ValStr", 23, 201, 2, 1, "Expression: String", 0, "String", "Wert des Ausdrucks in einem Text als Text"},
    {"Compile", 24, 201, 2, 3, "ModuleFile: String", 0, "Integer", "Übersetzt ein Modul"},
    {"GetPara", 25, 201, 2, 1, "Text: String", 0, "Integer", "Fragt einen Parameter der Anwendung ab"},
    {"OemToAnsi", 26, 201, 2, 1, "S: String", 0, "String", "Text vom OEM- in den ANSI-Zeichensatz"},
    {"AnsiToOem", 27, 201, 2, 1, "S: String", 0, "String", "Text vom ANSI- in den OEM-Zeichensatz"},
    {"TestKeys", 30, 201, 2, 1, "Filter: String", 0, "String", "Die gedrückte Taste"},
    {"InitFont", 35, 201, 2, 3, "FontDefinition: String", 0, "Integer", "Richtet eine Schrift ein"},
    {"TestLn", 37, 201, 2, 3, "S: String", 0, "String", "Text ohne Leerzeichen am Rand, mit Zeilenende"},
    {"GetSize", 38, 201, 2, 1, "FileName: String", 0, "Integer", "Größe einer Textdatei"},
    {"CgiGetParam", 40, 201, 2, 0, "Name: String", 0, "", "CGI-Parameter"},
    {"CgiWrite", 41, 201, 2, 0, "S: String", 0, "Integer", "CGI-Ausgabe"},
    {"CgiWriteLn", 42, 201, 2, 0, "S: String", 0, "Integer", "CGI-Ausgabe mit Zeilenende"},
    {"CgiWriteHtm", 44, 201, 2, 0, "S: String", 0, "Integer", "CGI-Ausgabe als HTML"},
    {"Klein", 46, 201, 1, 1, "S: String", 0, "String", "Text in Kleinbuchstaben"},
    {"Lower", 46, 201, 2, 1, "S: String", 0, "String", "Text in Kleinbuchstaben"},
    {"RealVal", 47, 201, 2, 1, "S: String", 0, "Real", "Zahl aus einem Text"},
    {"Abs", 1, 202, 2, 1, "X: Real", 0, "Real", "Absoluter Betrag"},
    {"Frac", 2, 202, 2, 1, "X: Real", 0, "Real", "Nachkommateil"},
    {"Int", 3, 202, 2, 1, "Value: Real", 0, "Integer", "Ganzzahliger Teil"},
    {"Random", 4, 202, 2, 1, "High: Integer", 0, "Integer", "Zufallszahl von 0 bis High - 1"},
    {"Sin", 5, 202, 2, 1, "Value: Real", 0, "Real", "Sinus"},
    {"Cos", 6, 202, 2, 1, "X: Real", 0, "Real", "Kosinus"},
    {"Log", 7, 202, 2, 1, "Value: Real", 0, "Real", "Natürlicher Logarithmus"},
    {"Exp", 8, 202, 2, 1, "X: Real", 0, "Real", "Exponentialfunktion"},
    {"Sqrt", 9, 202, 2, 1, "Value: Real", 0, "Real", "Quadratwurzel"},
    {"Chr", 10, 202, 2, 1, "Code: Integer", 0, "String", "Zeichen eines Codes"},
    {"DigitStr", 11, 202, 2, 1, "Number: Real", 0, "String", "Zahl Ziffer für Ziffer in Worten"},
    {"GetDir", 17, 202, 2, 1, "Drive: Integer", 0, "String", "Aktuelles Verzeichnis eines Laufwerks"},
    {"DelMemo", 24, 202, 2, 3, "Active: Integer", 0, "Integer", "Ohne Wirkung"},
    {"ParamStr", 25, 202, 2, 1, "ParamNo: Integer", 0, "String", "Parameter der Befehlszeile"},
    {"Arctan", 27, 202, 2, 1, "X: Real", 0, "Real", "Arkustangens"},
    {"Ceil", 28, 202, 2, 0, "X: Real", 0, "Real", "Kleinste ganze Zahl, die nicht kleiner ist"},
    {"Floor", 29, 202, 2, 0, "X: Real", 0, "Real", "Größte ganze Zahl, die nicht größer ist"},
    {"FirstRec", 2, 203, 2, 3, "Table: Integer", 0, "Integer", "Nummer des ersten Datensatzes"},
    {"LastRec", 3, 203, 2, 3, "Table: Integer", 0, "Integer", "Nummer des letzten Datensatzes"},
    {"NextRec", 4, 203, 2, 3, "Table: Integer", 0, "Integer", "Nummer des nächsten Datensatzes"},
    {"PrevRec", 5, 203, 2, 3, "Table: Integer", 0, "Integer", "Nummer des vorigen Datensatzes"},
    {"FindRec", 6, 203, 2, 3, "Table: Integer; Searched, Index: string; Mode: Integer", 3, "Integer", "Sucht einen Schlüssel in einem Index"},
    {"ReadRec", 7, 203, 2, 3, "Table, RecordNo: Integer", 0, "Integer", "Liest einen Datensatz"},
    {"WriteRec", 8, 203, 2, 3, "Table, RecNo, Flag: Integer", 2, "Integer", "Schreibt einen Datensatz"},
    {"DelRec", 9, 203, 2, 3, "Table, RecordNo: Integer", 1, "Integer", "Löscht einen Datensatz"},
    {"FileSize", 10, 203, 2, 3, "Table: Integer", 0, "Integer", "Anzahl der Datensätze"},
    {"IsMark", 11, 203, 2, 1, "Table, RecNo: Integer", 0, "Integer", "1, wenn der Datensatz markiert ist"},
    {"SetMark", 12, 203, 2, 3, "Table, RecNo: Integer", 0, "Integer", "Markiert einen Datensatz"},
    {"DelMark", 13, 203, 2, 3, "Table, RecordNo: Integer", 0, "Integer", "Entfernt eine Markierung"},
    {"DelMarks", 14, 203, 2, 3, "Table: Integer", 0, "Integer", "Entfernt alle Markierungen"},
    {"NMarks", 15, 203, 2, 1, "Table: Integer", 0, "Integer", "Anzahl der Markierungen"},
    {"DbName", 16, 203, 2, 3, "Table: Integer", 0, "String", "Dateiname der Tabelle"},
    {"Label", 17, 203, 2, 1, "Table, ColNo: Integer; Complete: Integer", 2, "String", "Name einer Spalte"},
    {"TransOn", 18, 203, 2, 3, "Table: Integer", 0, "Integer", "Beginnt eine Transaktion"},
    {"TransOff", 19, 203, 2, 3, "Table: Integer", 0, "Integer", "Schließt die Transaktion ab"},
    {"RollBack", 20, 203, 2, 3, "Table: Integer", 0, "Integer", "Nimmt die Transaktion zurück"},
    {"PrimFile", 21, 203, 2, 3, "Table: Integer", 0, "Integer", "Macht die Tabelle zur aktuellen Tabelle"},
    {"Access", 22, 203, 2, 3, "Table: Integer; Access: string", 0, "", "Setzt die Zugriffsreihenfolge"},
    {"RegenAll", 23, 203, 2, 3, "Table: Integer", 0, "Integer", "Baut alle Indizes neu auf"},
    {"RecNo", 25, 203, 2, 3, "Table: Integer", 0, "Integer", "Nummer des aktuellen Datensatzes"},
    {"RecNr", 25, 203, 1, 3, "Table: Integer", 0, "Integer", "Nummer des aktuellen Datensatzes"},
    {"IndName", 27, 203, 2, 1, "Table, IndexNo: Integer", 0, "String", "Name eines Index"},
    {"IndDef", 28, 203, 2, 1, "Table, IndexNo, Options: Integer", 2, "String", "Definition eines Index"},
    {"GenIndex", 29, 203, 2, 3, "Table: Integer; IndexDef, IndexName: String; Unique: Integer; Capacity: Integer", 3, "Integer", "Legt einen Index an"},
    {"DelIndex", 30, 203, 2, 3, "Table, IndexNo: Integer", 0, "Integer", "Löscht einen Index"},
    {"IndNo", 31, 203, 2, 1, "Table: Integer", 0, "Integer", "Nummer des Index der Zugriffsreihenfolge"},
    {"IndNr", 31, 203, 1, 1, "Table: Integer", 0, "Integer", "Nummer des Index der Zugriffsreihenfolge"},
    {"EditOn", 33, 203, 2, 3, "Table: Integer", 0, "Integer", "Sperrt den aktuellen Datensatz"},
    {"EditOff", 34, 203, 2, 3, "Table: Integer", 0, "Integer", "Gibt den aktuellen Datensatz frei"},
    {"SortMark", 35, 203, 2, 3, "Table: Integer; IndexDefinition: String", 0, "Integer", "Sortiert die Markierungen"},
    {"GetType", 36, 203, 2, 1, "Table, FieldNo, Level: Integer", 2, "String", "Typ einer Spalte"},
    {"LabelNo", 37, 203, 2, 1, "Table: Integer; ColumnName: string", 0, "Integer", "Nummer einer Spalte"},
    {"LabelNr", 37, 203, 1, 1, "Table: Integer; ColumnName: string", 0, "Integer", "Nummer einer Spalte"},
    {"MaxLabel", 38, 203, 2, 1, "Table: Integer", 0, "Integer", "Anzahl der Spalten"},
    {"Lock", 39, 203, 2, 3, "Table, ForWrite, DontWait: Integer", 1, "Integer", "Sperrt die Tabelle zum Lesen oder Schreiben"},
    {"Unlock", 40, 203, 2, 3, "Table, LockType: Integer", 1, "Integer", "Gibt eine Sperre der Tabelle frei"},
    {"RegenInd", 41, 203, 2, 3, "Table, IndexNo: Integer", 0, "Integer", "Baut einen Index neu auf"},
    {"GetField", 42, 203, 2, 3, "Table, FieldNo: Integer", 0, "String", "Spalte des aktuellen Datensatzes als Text"},
    {"SetField", 43, 203, 2, 3, "Table, FieldNo: Integer; Value: String", 0, "Integer", "Setzt eine Spalte des aktuellen Datensatzes aus einem Text"},
    {"NetUsers", 44, 203, 2, 1, "Table: Integer", 0, "Integer", "Anzahl der Benutzer der Tabelle"},
    {"SetAuto", 45, 203, 2, 3, "Table, StartValue: Integer", 0, "Integer", "Liest oder setzt die nächste RecordId"},
    {"ClearDat", 47, 203, 2, 3, "Table: Integer", 0, "Integer", "Löscht alle Datensätze"},
    {"DbDir", 48, 203, 2, 1, "Table: Integer", 0, "String", "Verzeichnis der Tabelle"},
    {"PutMarks", 49, 203, 2, 3, "Table: Integer; Bookmarks: Integer[]", 0, "Integer", "Markierungen aus einem Array"},
    {"GetMarks", 50, 203, 2, 3, "", 0, "", "Markierungen in ein Array"},
    {"GetRec", 51, 203, 2, 3, "", 0, "", "Aktueller Datensatz in eine Variable"},
    {"PutRec", 52, 203, 2, 3, "", 0, "", "Variable in den aktuellen Datensatz"},
    {"AndMarks", 53, 203, 2, 0, "", 0, "", "Behält die Markierungen, die auch das Array enthält"},
    {"NotMarks", 54, 203, 2, 3, "Table: Integer; Bookmarks: Integer[]", 0, "Integer", "Markiert die Datensätze des Arrays, die nicht markiert waren"},
    {"NewTable", 55, 203, 2, 3, "Table: Integer; NewTableName: String; FirstRecordId, TableLeveToken: Integer", 2, "Integer", "Legt eine leere Tabelle mit derselben Struktur an"},
    {"SetRecord", 56, 203, 2, 3, "SourceTable, TargetTable: Integer", 0, "", "Kopiert die gleichnamigen Spalten der aktuellen Datensätze"},
    {"ScanRecs", 59, 203, 2, 3, "", 0, "", "Baut einen Stichwortindex auf"},
    {"MarkTable", 60, 203, 2, 3, "Table, IndexTable: Integer; SearchExpr: String; ExtABC, Operators: String; Mask: Integer; RelTable, Extra1, Extra2, Extra3, Extra4, Extra5, Extra6, Extra7, Extra8, Extra9: Integer", 3, "Integer", "Markiert die Treffer einer Stichwortsuche"},
    {"ConvBlob", 61, 203, 2, 0, "Table, Value: Integer", 0, "Integer", "Ohne Wirkung"},
    {"SetFilter", 62, 203, 2, 3, "Table: Integer; LowerBound: String; UpperBound: String", 2, "Integer", "Setzt den Schlüsselbereich des Index"},
    {"DatToDbf", 63, 203, 2, 3, "Table: Integer; DBaseFile: string; Flag, Option: Integer", 2, "Integer", "Exportiert die Tabelle nach dBase"},
    {"ScanRec", 64, 203, 2, 3, "", 0, "", "Nimmt den aktuellen Datensatz in den Stichwortindex auf"},
    {"CurrentRecordId", 72, 203, 2, 1, "Table: Integer", 0, "Integer", "Zuletzt vergebene RecordId"},
    {"MoveBegin", 73, 203, 2, 3, "Table: Integer", 0, "Integer", "Vor den ersten Datensatz"},
    {"ReadNext", 74, 203, 2, 3, "Table: Integer", 0, "Integer", "Zum nächsten Datensatz"},
    {"ReadPrev", 75, 203, 2, 3, "Table: Integer", 0, "Integer", "Zum vorigen Datensatz"},
    {"MoveEnd", 76, 203, 2, 3, "Table: Integer", 0, "Integer", "Hinter den letzten Datensatz"},
    {"ModifyRec", 77, 203, 2, 3, "Table: Integer", 0, "", "Beginnt das Ändern des aktuellen Datensatzes"},
    {"NewRec", 78, 203, 2, 3, "Table: Integer", 0, "", "Beginnt einen neuen Datensatz"},
    {"PostRec", 79, 203, 2, 3, "Table: Integer", 0, "Integer", "Speichert den bearbeiteten Datensatz"},
    {"EnumStr", 90, 203, 2, 1, "Table, FieldNo, EnumValue: Integer", 0, "String", "Text eines Aufzählungswerts"},
    {"EnumVal", 91, 203, 2, 1, "Table, FieldNo: Integer; EnumName: String", 0, "Integer", "Wert eines Aufzählungstexts"},
    {"Contains", 187, 203, 2, 3, "Table: Integer; FullTextExpression: String", 0, "Integer", "1, wenn der Datensatz zum Volltext-Ergebnis gehört"},
    {"FullTextRank", 188, 203, 2, 3, "Table: Integer; FullTextExpression: String", 0, "Integer", "Rang des Datensatzes im Volltext-Ergebnis"},
    {"Reset", 1, 204, 2, 3, "FileName: String", 0, "Integer", "Öffnet eine Textdatei zum Lesen"},
    {"Rewrite", 2, 204, 2, 3, "FileName: String", 0, "Integer", "Legt eine Textdatei an"},
    {"Write", 3, 204, 2, 3, "FileHdToken: Integer; S: String", 0, "String", "Schreibt einen Text"},
    {"Writeln", 4, 204, 2, 3, "FileHdToken: Integer; S: String", 0, "String", "Schreibt einen Text und ein Zeilenende"},
    {"Read", 5, 204, 2, 3, "FileHandle, Count: Integer", 1, "String", "Liest Zeichen"},
    {"ReadLn", 6, 204, 2, 3, "FileHandle: Integer", 0, "String", "Liest eine Zeile"},
    {"EoT", 7, 204, 2, 3, "FileHdToken: Integer", 0, "Integer", "1 am Ende des Texts"},
    {"Close", 8, 204, 2, 3, "FileHdToken: Integer", 0, "Integer", "Schließt die Datei"},
    {"TAppend", 9, 204, 2, 3, "FileName: String", 0, "Integer", "Öffnet eine Textdatei zum Anhängen"},
    {"Pos", 1, 206, 2, 1, "SubStr, Str: string", 0, "Integer", "Position eines Teiltexts"},
    {"Scan", 2, 206, 2, 1, "PartialString, Str: string", 0, "Integer", "Anzahl der Vorkommen eines Teiltexts"},
    {"SubPath", 10, 206, 2, 1, "WholeString, PartialString: String", 0, "String", "Text ohne so viele Zeichen am Anfang, wie der Teiltext hat"},
    {"LTrim", 15, 206, 2, 1, "Str, TrimChar: string", 1, "String", "Text ohne führende Zeichen"},
    {"RTrim", 16, 206, 2, 1, "Str, TrimChar: string", 1, "String", "Text ohne abschließende Zeichen"},
    {"High", 1, 207, 2, 3, "", 0, "", "Obere Grenze einer Dimension eines Arrays"},
    {"Note", 2, 207, 2, 1, "Text: String", KdbBuiltinNoneRequired, "String", "Speichert oder liefert einen Notiztext"},
    {"ReadMemo", 3, 207, 2, 3, "", 0, "", "Memofeld aus einer Textdatei"},
    {"CopyMemo", 5, 207, 2, 3, "", 0, "", "Memofeld in eine Textdatei"},
    {"CopyBlob", 6, 207, 2, 3, "", 0, "", "Blobfeld in eine Datei"},
    {"ClearBlob", 7, 207, 2, 3, "", 0, "", "Leert ein Blobfeld"},
    {"FileNo", 9, 207, 2, 3, "", 0, "Integer", "Nummer der aktuellen Tabelle"},
    {"FileNr", 9, 207, 2, 3, "", 0, "Integer", "Nummer der aktuellen Tabelle"},
    {"TestBit", 10, 207, 2, 1, "Number, BitPos: Integer", 0, "Integer", "1, wenn das Bit gesetzt ist"},
    {"MaxFile", 14, 207, 2, 1, "", 0, "Integer", "Höchste benutzte Tabellennummer"},
    {"FindTable", 15, 207, 2, 1, "TableName: String", 0, "Integer", "Nummer der Tabelle eines Namens"},
    {"StrSort", 17, 207, 2, 3, "List: String[]; Index: Integer", 0, "Integer", "Sortiert ein Array von Texten"},
    {"Round", 22, 207, 2, 1, "Number: Real; Precision: Integer", 0, "Real", "Rundet auf Nachkommastellen"},
    {"UserNo", 25, 207, 2, 1, "", 0, "Integer", "Benutzernummer der Sitzung"},
    {"Calc", 26, 207, 2, 0, "", 0, "", "Wert des Ausdrucks"},
    {"Wert", 26, 207, 1, 1, "", 0, "", "Wert des Ausdrucks"},
    {"NTimes", 27, 207, 2, 1, "Str: string; Count: Integer", 0, "String", "Text mehrmals hintereinander"},
    {"XMal", 27, 207, 2, 1, "Str: string; Count: Integer", 0, "String", "Text mehrmals hintereinander"},
    {"Exchange", 28, 207, 2, 1, "S, Old, New: string", 0, "String", "Ersetzt jedes Vorkommen eines Teiltexts"},
    {"GotoXY", 29, 207, 2, 3, "X, Y: Integer", 0, "Integer", "Setzt die Druckposition"},
    {"Str", 30, 207, 2, 1, "Value: Real; Width, Precision: Integer; ThousandSeparator, FillChar, DecimalChar: String", 1, "String", "Zahl als Text"},
    {"Halt", 31, 207, 2, 3, "", 0, "Integer", "Beendet das laufende Programm"},
    {"Today", 33, 207, 2, 1, "", 0, "Date", "Heutiges Datum"},
    {"Now", 34, 207, 2, 1, "", 0, "Time", "Aktuelle Uhrzeit"},
    {"LeftStr", 35, 207, 2, 1, "Str: String; Count: Integer", 0, "String", "Die ersten Zeichen eines Texts"},
    {"Links", 35, 207, 1, 1, "Str: String; Count: Integer", 0, "String", "Die ersten Zeichen eines Texts"},
    {"Rechts", 36, 207, 2, 1, "Str: string; Count: Integer", 0, "String", "Die letzten Zeichen eines Texts"},
    {"RightStr", 36, 207, 2, 1, "Str: string; Count: Integer", 0, "String", "Die letzten Zeichen eines Texts"},
    {"PlaySound", 37, 207, 2, 0, "", 0, "", "Spielt einen Klang aus einem Blobfeld"},
    {"LinkBlob", 38, 207, 2, 3, "", 0, "", "Verknüpft eine Datei mit einem Blobfeld"},
    {"WhereX", 39, 207, 2, 1, "", 0, "Integer", "Druckspalte"},
    {"WhereY", 40, 207, 2, 1, "", 0, "Integer", "Druckzeile"},
    {"FSum", 41, 207, 2, 0, "", 0, "", "Summe aufeinander folgender Zahlenspalten"},
    {"Redim", 43, 207, 2, 3, "", 0, "", "Neue Dimensionen eines Arrays"},
    {"InArray", 46, 207, 2, 3, "", 0, "", "1, wenn das Array den Wert enthält"},
    {"MarkRel", 47, 207, 2, 3, "Table, RelTable, Mode, Mask: Integer", 2, "Integer", "Markiert über eine Beziehungstabelle"},
    {"RelIndex", 48, 207, 2, 3, "RelTable, IndexNo, Option: Integer", 2, "Integer", "Baut einen Index einer Beziehungstabelle auf"},
    {"ClrArray", 49, 207, 2, 3, "", 0, "", "Leert ein Array"},
    {"NetId", 50, 207, 2, 1, "", 0, "String", "Netzwerkkennung der Sitzung"},
    {"ExecProg", 51, 207, 2, 3, "", 0, "", "Führt Programmtext aus"},
    {"PrivDir", 52, 207, 2, 1, "", 0, "String", "Privates Verzeichnis der Sitzung"},
    {"NHandles", 56, 207, 2, 3, "", 0, "Integer", "Anzahl der freien Textdateinummern"},
    {"MemoStr", 57, 207, 2, 3, "", 0, "", "Text eines Memofelds"},
    {"Memo2Html", 59, 207, 2, 3, "", 0, "", "Memofeld als HTML-Datei"},
    {"Text2Clip", 61, 207, 2, 3, "", 0, "Integer", "RAM-Text in die Zwischenablage"},
    {"Clip2Text", 62, 207, 2, 3, "", 0, "Integer", "Zwischenablage in den RAM-Text"},
    {"MemoLen", 63, 207, 2, 3, "", 0, "", "Länge eines Memofelds"},
    {"EmbedBlob", 66, 207, 2, 3, "", 0, "", "Dateiinhalt in ein Blobfeld"},
    {"BlobSize", 67, 207, 2, 3, "", 0, "", "Größe der Daten eines Blobfelds"},
    {"BitAnd", 68, 207, 2, 1, "O1, O2: Integer", 0, "Integer", "Bitweises Und"},
    {"BitAndNot", 70, 207, 2, 1, "O1, O2: Integer", 0, "Integer", "Bitweises Und mit dem Komplement"},
    {"BitOr", 71, 207, 2, 1, "O1, O2: Integer", 0, "Integer", "Bitweises Oder"},
    {"FillStr", 73, 207, 2, 1, "Str, FillStr: String; Length: Integer", 1, "String", "Text bis zu einer Länge aufgefüllt"},
    {"Subst", 74, 207, 2, 3, "OldString, NewString: String; Mode: Integer", 2, "Integer", "Ersetzt im RAM-Text"},
    {"ToHtml", 75, 207, 2, 1, "S, KeepChars: String", 1, "String", "Text mit HTML-Entitäten"},
    {"GetLinkedFile", 80, 207, 2, 3, "", 0, "", "Name der mit einem Blobfeld verknüpften Datei"},
    {"DbfToDat", 81, 207, 2, 3, "DBaseFile, KDBFile: string", 0, "Integer", "Legt eine Tabelle aus einer dBase-Datei an"},
    {"CreateObject", 82, 207, 2, 0, "ClassName: String", 0, "Object", "Neues Objekt einer Klasse"},
    {"CreateOleObject", 83, 207, 2, 3, "ClassName: string", 0, "OleObject", "Neues OLE-Automatisierungsobjekt"},
    {"BitNot", 84, 207, 2, 1, "O: Integer", 0, "Integer", "Bitweises Nicht"},
    {"BitXor", 85, 207, 2, 1, "O1, O2: Integer", 0, "Integer", "Bitweises exklusives Oder"},
    {"BitShl", 86, 207, 2, 1, "O, N: Integer", 1, "Integer", "Verschiebt die Bits nach links"},
    {"BitShr", 87, 207, 2, 1, "O, N: Integer", 1, "Integer", "Verschiebt die Bits nach rechts"},
    {"HexStr", 88, 207, 2, 1, "Value: Integer; Digits: Integer", 1, "String", "Zahl als Hexadezimaltext"},
    {"IsUndef", 89, 207, 2, 3, "", 0, "", "1, wenn der Wert NULL ist"},
    {"NewGuid", 90, 207, 2, 1, "", 0, "String", "Text einer neuen GUID"},
    {"Assigned", 91, 207, 2, 1, "Arg: Object", 0, "Integer", "1, wenn ein Objekt zugewiesen ist"},
    {"Zugewiesen", 91, 207, 1, 1, "Arg: Object", 0, "Integer", "1, wenn ein Objekt zugewiesen ist"},
    {"Bold", 1, 209, 2, 0, "Value: Integer", 0, "String", "Steuerzeichen für Fettdruck ein oder aus"},
    {"Italic", 2, 209, 2, 3, "Value: Integer", 0, "String", "Steuerzeichen für Kursivdruck ein oder aus"},
    {"First", 1, 227, 2, 2, "", 0, "", "Erster Wert"},
    {"Last", 2, 227, 2, 3, "", 0, "", "Letzter Wert"},
    {"Pick", 3, 227, 2, 2, "", 0, "", "Wert des Datensatzes, der die Bedingung erfüllt"},
    {"Sum", 4, 227, 2, 2, "", 0, "", "Summe"},
    {"Max", 5, 227, 2, 2, "", 0, "", "Größter Wert"},
    {"Min", 6, 227, 2, 0, "", 0, "", "Kleinster Wert"},
    {"MaxN", 7, 227, 2, 2, "", 0, "", "Drittgrößter Wert"},
    {"MinN", 8, 227, 2, 0, "", 0, "", "Drittkleinster Wert"},
    {"Count", 9, 227, 2, 3, "E: Expression", 0, "Integer", "Anzahl der Werte"},
    {"Avg", 10, 227, 2, 2, "", 0, "", "Mittelwert"},
    {"Mean", 10, 227, 2, 2, "", 0, "", "Mittelwert"},
    {"ZSum", 11, 227, 2, 2, "", 0, "", "Gesamtsumme"},
    {"ZCount", 12, 227, 2, 2, "", 0, "", "Gesamtanzahl"},
};
// clang-format on

static_assert(std::size(BuiltinSource) == KdbBuiltinCount);

// Makes the sorted table from the source rows. The rows can stand in any order in the source,
// because the sort here sets the order that both the binary search and the numbering from 1 depend
// on.
TKdbResWords BuildTable() {
  TKdbResWords table;
  table.reserve(std::size(BuiltinSource));
  // The values are passed by position, so this list has to follow the member order of TKdbResWord;
  // the plain 0 between the language mark and the kind fills a member that no source row supplies.
  // The four texts are converted here, so that the functions below can join and compare them
  // without a further conversion.
  for (const TBuiltinSource& s : BuiltinSource)
    table.push_back({Utf8ToAnsi(s.Name), s.Code, s.Group, s.LanguageMark, 0, s.Kind, Utf8ToAnsi(s.ParamText),
                     s.RequiredArgs, Utf8ToAnsi(s.ResultType), Utf8ToAnsi(s.Description)});
  // The sort comes after the conversion because the collation compares the Windows-1252 names.
  // std::sort promises no order among equal elements, so the numbers are settled only as long as
  // no two names compare equal.
  std::sort(table.begin(), table.end(), [](const TKdbResWord& A, const TKdbResWord& B) {
    // This has to be the same comparison that FindBuiltinByName uses. With another order, such as
    // plain byte order, the binary search would turn the wrong way at names with umlauts or mixed
    // case and miss entries that are in the table. The test must stay a strict "less than", which
    // std::sort requires.
    return CollateCompareShort(A.Name, B.Name) < 0;
  });
  return table;
}

// The local static is built by the first caller, and the language makes other threads wait until
// it is complete. After that the table does not change, so references and pointers into it stay
// valid while the program runs. The order is fixed at that moment too, so the search relies on the
// collation ordering these names the same way from then on.
const TKdbResWords& Table() {
  static const TKdbResWords table = BuildTable();
  return table;
}

// The entry of a number from 1, or nullptr.
const TKdbResWord* Entry(int32_t N) {
  // The number is checked before it becomes an index: 1 is the first element, KdbBuiltinCount the
  // last, and 0, negative and larger numbers give nullptr. That is why the -1 of a failed code
  // search can be passed on without a check. The static_assert on the source rows ties
  // KdbBuiltinCount to the real size of the table.
  return N >= 1 && N <= KdbBuiltinCount ? &Table()[N - 1] : nullptr;
}

}  // namespace

// Binary search by name in the sorted table. Whether two spellings count as the same name is
// decided by CollateCompareShort alone. Name is expected in Windows-1252 like the table; UTF-8
// bytes of an umlaut would not match. The result is the group and code, which synonyms share, so
// the caller does not learn which spelling was found.
bool FindBuiltinByName(std::string_view Name, uint8_t& Group, uint8_t& Code) {
  // Both results are cleared before the first return, so a caller that ignores the return value
  // sees group 0 and code 0 after a miss instead of old values.
  Group = 0;
  Code = 0;
  // A text longer than KdbBuiltinNameMax is turned away before any comparison. A new name longer
  // than that limit could stand in the table but would not be found here.
  if (Name.size() > KdbBuiltinNameMax) return false;
  const TKdbResWords& table = Table();
  int32_t low = 0;
  // Signed on purpose: for a name that sorts before the first entry, high ends at -1, which stops
  // the loop. An unsigned index would wrap round to a huge value and read outside the table.
  int32_t high = static_cast<int32_t>(table.size()) - 1;
  // Both bounds belong to the range still to be searched, so low == high means that one entry is
  // left and must still be compared. The loop ends when the bounds have crossed.
  while (high >= low) {
    int32_t middle = (low + high) / 2;
    int c = CollateCompareShort(Name, table[middle].Name);
    if (c == 0) {
      Group = table[middle].Group;
      Code = table[middle].Code;
      return true;
    }
    // The middle entry has been compared, so the new bound leaves it out. That makes the range
    // smaller in each round; keeping middle in the range would repeat forever once low and high
    // are equal.
    if (c < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return false;
}

// Walks the table from the start, since it is sorted by name and not by code. When synonyms share
// a code, the spelling that sorts first wins: 200 and 1 give the number of "Day", not of "Tag".
// The result counts from 1, and -1 means that no entry has this pair.
int32_t FindBuiltinByCode(uint8_t Group, uint8_t Code) {
  const TKdbResWords& table = Table();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].Group == Group && table[i].Code == Code) return static_cast<int32_t>(i) + 1;
  return -1;
}

// An unknown pair gives an empty text, because GetBuiltinName accepts the -1 of the search. Going
// from a name to its code and back can change the spelling: "Mean" has group 227 and code 10, and
// these lead back to "Avg", which sorts first.
std::string GetBuiltinNameByCode(uint8_t Group, uint8_t Code) { return GetBuiltinName(FindBuiltinByCode(Group, Code)); }

// Counts spellings, not different codes: group 227 gives 13 although it has 12 codes, because
// "Avg" and "Mean" share code 10. A group without entries, such as 205, gives 0. The count is the
// upper limit for N in GetBuiltinOfGroup.
int32_t CountBuiltinsOfGroup(uint8_t Group) {
  const TKdbResWords& table = Table();
  return static_cast<int32_t>(
      std::count_if(table.begin(), table.end(), [Group](const TKdbResWord& W) { return W.Group == Group; }));
}

// N counts from 1 within the group, in name order, and is not the table-wide number that the other
// functions take. Calling it with 1 up to CountBuiltinsOfGroup visits each spelling of the group
// once. Each call starts at the top of the table and returns a copy of the entry.
TKdbResWord GetBuiltinOfGroup(uint8_t Group, int32_t N, uint8_t& Code) {
  Code = 0;
  // N is lowered only for entries of the wanted group, because the && skips the decrement for the
  // others. For group 206 and N = 2, "LTrim" brings N to 1 and "Pos" brings it to 0, so "Pos" is
  // returned with code 1. An N of 0 goes straight to -1 and finds nothing.
  for (const TKdbResWord& w : Table())
    if (w.Group == Group && --N == 0) {
      Code = w.Code;
      return w;
    }
  // Reached when the group has fewer than N entries or N is not positive. Code is still 0 here,
  // which no real entry has, so the caller can test it to end a loop over the group.
  return {};
}

// Gets the number of parameters from the text itself, as separators plus one. For "Table: Integer;
// Searched, Index: string; Mode: Integer" that is two semicolons and one comma, so 4. In the texts
// that only describe a special form the dots count as a parameter as well: "Select: Integer; ..."
// gives 2.
int32_t GetBuiltinParamCount(int32_t N) {
  const TKdbResWord* w = Entry(N);
  // An empty text needs its own answer, since no separators plus one would make it 1. The 0 covers
  // both an unknown number and an entry without a parameter text, and the latter does not prove
  // that the name takes no arguments: "High" has no text, yet its description speaks of an array.
  if (!w || w->ParamText.empty()) return 0;
  return static_cast<int32_t>(
             std::count_if(w->ParamText.begin(), w->ParamText.end(), [](char C) { return C == ',' || C == ';'; })) +
         1;
}

// Gives the least number of arguments, while GetBuiltinParamCount gives the number of parameters
// listed. "MakeDate" has 3 parameters and needs 1, "CombineDateTime" stores 0 and so needs both of
// its 2, and "Note" has 1 and needs none. An unknown number gives 0.
int32_t GetBuiltinArgCount(int32_t N) {
  const TKdbResWord* w = Entry(N);
  // The marker is not a count, so it is sorted out before the stored value is used as one.
  if (w && w->RequiredArgs == KdbBuiltinNoneRequired) return 0;
  if (w && w->RequiredArgs != 0) return w->RequiredArgs;
  // A stored 0 stands for "as many as the text lists", so a change to such a row's parameter text
  // changes the required count with it. A new optional parameter therefore needs an explicit count
  // in the row.
  return GetBuiltinParamCount(N);
}

// Joins the parameters and the result type in the declaration style: "Day" gives "(TimeStamp:
// DateTime): Integer", "Today" without parameters gives ": Date", and "ModifyRec" without a result
// gives "(Table: Integer)". The texts belong to the spelling, so "LinkCount" gives
// "(SearchCondition): Integer" while its synonym "CountRecs" gives the notice below.
std::string GetBuiltinSignature(int32_t N) {
  const TKdbResWord* w = Entry(N);
  if (!w) return {};
  // The notice is a text for display, not a signature that can be parsed. It keeps a known name
  // without texts apart from an unknown number, which gives an empty result. It is converted
  // because its "ü" must arrive in the same character set as the texts taken from the table.
  if (w->ParamText.empty() && w->ResultType.empty()) return Utf8ToAnsi("*Weder Parameter noch Rückgabewert*");
  std::string s;
  if (!w->ParamText.empty()) s = "(" + w->ParamText + ")";
  if (!w->ResultType.empty()) s += ": " + w->ResultType;
  return s;
}

// The 0 for an unknown number is also the kind of real entries such as "HL", so the caller has to
// know that N is valid before it reads anything into a 0.
int32_t GetBuiltinKind(int32_t N) {
  const TKdbResWord* w = Entry(N);
  return w ? w->Kind : 0;
}

// Returns the spelling in Windows-1252, as a copy. No entry has an empty name, so an empty result
// means that N lies outside the table.
std::string GetBuiltinName(int32_t N) {
  const TKdbResWord* w = Entry(N);
  return w ? w->Name : std::string();
}

std::string GetBuiltinDescription(int32_t N) {
  const TKdbResWord* w = Entry(N);
  return w ? w->Description : std::string();
}

// Replaces whatever Result held with a copy of its own, so the caller may sort or change it
// without upsetting the order that the search needs. As delivered, Result[N - 1] is the entry with
// number N.
void CopyBuiltinTable(TKdbResWords& Result) { Result = Table(); }

// A name's position is its index, from 0 for "NULL" to 22 for "Guid", so a new name belongs at the
// end or the later ones move. More names than KdbDataTypeNameCount do not compile, but a count
// larger than the list would leave null pointers at the end. The names are plain ASCII and need no
// conversion.
const char* const KdbDataTypeNames[KdbDataTypeNameCount] = {
    "NULL",     "Char",    "string",  "SmallInt",  "Float",      "Byte",     "Boolean", "Date",
    "Memo",     "Enum",    "RecordId", "Link",     "Blob",       "Relation", "Time",    "<Direct>",
    "<HLine>",  "LongInt", "TimeStamp", "WideString", "WideMemo", "HugeInt", "Guid"};
