/*
 * Turns exceptions into negative result codes and keeps the engine's message texts by code. Code
 * inside the engine raises EKdbEngine; ReportKdbException later takes the caught exception, picks
 * a code and a description, tells the reporter and returns the negated code. Separately, the
 * message texts live in one shared array of slots, which InitEngineMessages fills and
 * FreeEngineMessages empties. Those two calls are counted, so several users can pair them
 * independently. SetEngineMessageText may replace single texts in between, and a code without a
 * stored text reads as an empty string.
 */
#include "foundation/KdbError.h"

#include <array>

#include "foundation/KdbErrorCodes.h"
#include "foundation/SqlServices.h"
#include "platform/classlib/CodePages.h"

// The base class is initialised before the members, so the message is formatted while the
// Description parameter still holds its text; only then is it moved into the member. Inside the
// initialisers the plain names mean the parameters, not the members. Code and description are also
// kept apart from the message so that ReportKdbException can pass them on without the "Code = "
// prefix.
EKdbEngine::EKdbEngine(int32_t ErrorCode, std::u16string Description)
    : Exception(FormatW(u"Code = %d, Description = %s", {ErrorCode, Description})),
      ErrorCode(ErrorCode),
      Description(std::move(Description)) {}

// Does not return. The description is copied into the exception, so the caller's string may go
// away during unwinding.
void RaiseKdbEngineError(int32_t ErrorCode, const std::u16string& Description) {
  throw EKdbEngine(ErrorCode, Description);
}

// ---------------------------------------------------------------------------
// Entry points

TKdbResult ReportKdbException(TKdbErrorReporter& Reporter, std::exception_ptr Error) noexcept {
  // This code stands unless a handler below finds a more specific one. Error must hold an
  // exception, because rethrowing a null exception_ptr is undefined.
  int32_t code = KdbErrorException;
  std::u16string description;
  try {
    try {
      // Rethrowing is how the type behind the exception_ptr is found. The first matching handler
      // wins, so the one for EKdbEngine has to stay ahead of the one for its base Exception, or
      // its error code would be lost.
      std::rethrow_exception(Error);
    } catch (const ESqlParser& E) {
      description = E.Message();
      // A parser error without a positive code falls through to the plain SetError below, with the
      // general code and without a position.
      if (E.ErrorCode > 0) {
        // The code is set before the reporter is called. If SetErrorAt throws, the outer handler
        // swallows that and the last return still gives the parser's code.
        code = E.ErrorCode;
        Reporter.SetErrorAt(code, description, E.LineText, E.LinePosition);
        // Returns here because SetErrorAt has already reported the error; going on would report it
        // a second time through SetError and without its position.
        return -code;
      }
    } catch (const EKdbEngine& E) {
      if (E.ErrorCode > 0) {
        // The code is taken before the description is copied, so if the copy runs out of memory
        // the caller still gets the right result.
        code = E.ErrorCode;
        description = E.Description;
      } else {
        // A code of 0 or below cannot serve as an error result. The full message is used instead,
        // so the number survives in the text, for example "Code = 0, Description = ...".
        description = E.Message();
      }
    } catch (const Exception& E) {
      description = E.Message();
    } catch (const std::exception& E) {
      // The text from what() is read as UTF-8 for the wide description.
      description = Utf8ToWide(E.what());
    } catch (...) {  // the entry points' last frame: any exception becomes a result
    }
    // With KdbErrorAlreadyReported the reporter is left untouched, so the details it was given
    // earlier are not overwritten. The caller still receives the negated code.
    if (code != KdbErrorAlreadyReported) Reporter.SetError(code, description);
  } catch (...) {  // noexcept: a reporter that fails does not change the result
  }
  // Errors are returned negated: an EKdbEngine with code 19 gives -19.
  return -code;
}

// ---------------------------------------------------------------------------
// Message table

namespace {

// Counted in bytes of the text as stored, after its conversion from UTF-8. The cut takes no notice
// of placeholders, so a %s has to lie within the first 255 bytes.
constexpr size_t MaxMessageLength = 255;

// One row per code. FormatEngineMessage supplies a single argument, so a text can use at most one
// %s. A row whose code lies outside 1 to KdbMaxEngineMessage is dropped silently on loading, and
// of two rows with the same code the later one wins.
struct TMessageSource {
  int32_t Code;
  const char* Text;  // UTF-8
};

// The German texts, by code; a code not listed has no text.
const TMessageSource MessageSources[] = {
    {1, "Kann Datei \"%s\" nicht öffnen"},
    {2, "Fehler beim Lesen aus Datei \"%s\""},
    {3, "Fehler beim Schreiben in Datei \"%s\""},
    {4, "Eintragen in Index \"%s\" nicht möglich"},
    {5, "Löschen aus Index \"%s\" nicht möglich"},
    {6, "Index \"%s\" nicht vorhanden"},
    {7, "Die Suchbedingung ist ungültig: %s"},
    {8, "Import-Fehler"},
    {9, "Fehler in Ausgabeformat"},
    {10, "Fehler beim Schließen der Datei \"%s\""},
    {11, "Index-Information zu groß"},
    {12, "Fehler beim Öffnen des Index \"%s\""},
    {13, "Index \"%s\" passt nicht zur Tabelle"},
    {14, "\"%s\" ist kein Datenfeld"},
    {16, "Tabellen in unterschiedlichen Datenbanken können nicht verknüpft werden"},
    {18, "Ungültiger Handle für Textdatei"},
    {19, "Datensatz nicht gefunden"},
    {20, "Modul \"%s\" nicht gefunden. (Falls es sich um einen Aufruf von ExecMacro handelt, ersetzen Sie diesen durch einen direkten Aufruf, da ExecMacro nicht mehr empfohlen wird. Lesen Sie die Online-Hilfe zu ExecMacro)"},
    {22, "Indexdatei \"%s\" existiert bereits"},
    {23, "Index \"%s\" bereits geöffnet"},
    {25, "Syntax-Fehler im Ausdruck \"%s\""},
    {26, "Illegaler Dateiname"},
    {28, "Fehlerhafte Definition für Index \"%s\""},
    {29, "Falsche Programmversion"},
    {30, "Datensätze müssen bezüglich \"%s\" eindeutig sein"},
    {31, "Memo-Datei \"%s\" kann nicht geöffnet werden"},
    {32, "Memo- und Blobfelder nicht zulässig"},
    {33, "Fehler beim Schreiben des Memos"},
    {34, "Berechtigung für diese Operation nicht vorhanden"},
    {35, "Eine Tabelle namens \"%s\" ist bereits geöffnet"},
    {36, "\"%s\" ist kein gültiger Zugriff für die Tabelle"},
    {37, "Datei nicht gefunden oder Zugriff verweigert: \"%s\""},
    {38, "Die angegebenen Zugangsdaten sind ungültig"},
    {41, "Ausdruck nicht vollständig"},
    {42, "Operator passt nicht zu Operand: %s"},
    {43, "Der Wert ist außerhalb des erlaubten Bereichs"},
    {44, "Typen stimmen nicht überein: %s"},
    {45, "Die Zeichenfolge \"%s\" ist hier nicht erlaubt"},
    {46, "\"%s\" ist keine gültige Zahl"},
    {47, "\"%s\" kann keine NULL-Werte aufnehmen"},
    {48, "Logischer Operand fehlt"},
    {49, "Parameter \"%s\" hat einen ungültigen Wert"},
    {50, "Unbekannter Bezeichner \"%s\""},
    {51, "Array-Variable erwartet"},
    {52, "Unbekannter Fehler: %s"},
    {53, "Zu viele Variablen"},
    {54, "'=' fehlt"},
    {55, "Zahl erwartet"},
    {56, "\"%s\" erwartet"},
    {57, "Die Anzahl der angegebenen Tabellenspalten passt nicht"},
    {58, "Tabellenname oder -nummer ist ungültig"},
    {59, "Anzahl der Tabellenspalten überschreitet 1000 oder Datensatzgröße über 32 KB"},
    {60, "Der Ausdruck ist zu lang oder enthält zu viele verschachtelte Ebenen"},
    {61, "Hierarchischer Index hat zu viele Ebenen (Maximum ist 10 bzw. 256 für Level 3 bzw. Level 4 Tabellen)"},
    {64, "Tabelle enthält keine Auto-Nummer-Spalte"},
    {65, "Datei nicht gefunden bei L(NAME) oder R(NAME)"},
    {66, "Das Recht zum Restrukturieren der Tabelle fehlt"},
    {67, "Die Anzahl der Index überschreitet das Maximum"},
    {68, "Auswahl ist leer"},
    {69, "Formel nicht spezifiziert"},
    {70, "Ungültige Bereichs-Überprüfung"},
    {71, "Bezeichner \"%s\" ist doppelt definiert"},
    {72, "Tabellen-Datei \"%s\" existiert bereits"},
    {73, "Tabelle kann bis zu 9 indizierte Koppelfelder enthalten"},
    {74, "Nur 15 Stellen erlaubt"},
    {75, "Ausdrücke und Befehle dürfen nicht länger als 255 Zeichen lang sein"},
    {76, "Nur ein N-Feld erlaubt"},
    {77, "Zu wenig Platzhalter"},
    {78, "Zu viele Platzhalter"},
    {79, "Zu wenig Platz auf der Seite"},
    {80, "Nur ein ID_Index erlaubt"},
    {81, "Der Wert ist außerhalb des zugelassenen Bereichs"},
    {82, "Der Befehl \"%s\" darf hier nicht benutzt werden"},
    {83, "Datenfeld nicht gefunden: %s"},
    {84, "Kein ID-Index festgelegt"},
    {85, "Keine Definition"},
    {86, "Report-Bereichen müssen die Reihenfolge Prolog, Kopf, Fuß, Gruppe, Daten, Epilog einhalten und der Modul-Typ (Report, Serienbrief, Class) muss in der ersten Zeile stehen"},
    {87, "Ungültiger Zugriff"},
    {88, "Tabelle \"%s\" nicht gefunden"},
    {89, "Variable erwartet"},
    {90, "Fehler beim Schreiben in den Index"},
    {91, "Fehler beim Lesen aus dem Index \"%s\""},
    {92, "Ende des Unterreports nicht gefunden"},
    {93, "Kommando in diesem Bereich nicht erlaubt"},
    {94, "Es können nicht mehr als 255 Tabellen pro Sitzung geöffnet werden"},
    {95, "Index \"%s\" ist defekt und muss gelöscht werden"},
    {97, "Der Block \"%s\" ist nicht korrekt abgeschlossen"},
    {98, "Fehlerhafte Indexdefinition \"%s\""},
    {99, "Speicher reicht nicht aus"},
    {101, "Prozeduren dürfen nicht verschachtelt werden"},
    {102, "\"endproc\" erwartet"},
    {103, "Tabelle \"%s\" wird von dieser oder einer anderen Anwendungen noch benutzt"},
    {104, "Tabelle ist von einer anderen Sitzung gesperrt"},
    {105, "Datensatz wird bereits editiert"},
    {106, "Fehler beim Einloggen"},
    {107, "Ungültige Verbindungs-Id"},
    {108, "Timeout-Fehler"},
    {109, "Unbekannter Fehler im Netz"},
    {110, "Locking-Fehler"},
    {111, "Blob-Datei \"%s\" kann nicht geöffnet werden"},
    {112, "Memo defekt"},
    {113, "Blob defekt"},
    {114, "Operation abgebrochen"},
    {115, "Kein Schreibrecht auf Datei"},
    {116, "Index noch in Gebrauch"},
    {117, "Das Merkmal wird in Tabellen mit diesem Level nicht unterstützt"},
    {118, "Die externen Prozedur \"%s\" hat entweder eine Ausnahme ausgelöst oder die dllproc-Deklaration ist nicht korrekt"},
    {119, "Externe Prozedur nicht gefunden: %s"},
    {120, "ODBC konnte nicht initialisiert werden"},
    {121, "Die ODBC-Datenquelle kann nicht geöffnet werden"},
    {122, "Bei der SQL-Abfrage ist ein Fehler aufgetreten"},
    {123, "Ausnahme: %s"},
    {124, "Veraltete Version der Tabellen-Datei. Bitte reparieren Sie die Tabelle mit einer aktuellen Version von KestrelDB Viewer und versuchen Sie es erneut"},
    {125, "Einer Konstanten kann nichts zugewiesen werden"},
    {126, "Diese Prozedur benötigt ein Objekt, für das sie ausgeführt werden kann"},
    {127, "Array hat zuviele Elemente (bis zu 16 MB möglich)"},
    {128, "Die Volltext-Suchbedingung enthält einen Fehler"},
    {129, "Die Version der dBase-Datei ist unbekannt"},
    {130, "Die Datei wird noch von einem anderen Anwender benutzt"},
    {132, "Unbekannte Klasse \"%s\""},
    {133, "Ungültige Objekt-Referenz"},
    {134, "Tabelle hat eine unbekannte Version (Level > 5) oder Dateikopf ist beschädigt"},
    {135, "%s"},
    {136, "Methode oder Eigenschaft \"%s\" nicht gefunden"},
    {137, "\"%s\" ist kein gültiges Datum"},
    {138, "Sprachtreiber \"%s\" wurde nicht gefunden, ist eine alte Version oder entspricht nicht der Spezifikation"},
    {139, "Das Argument einer Aggregations-Funktion muss nummerisch sein"},
    {140, "\"%s\" ist keine gültige Zeitangabe"},
    {141, "Kein Recht, Datei \"%s\" zu erstellen"},
    {142, "Kein Recht, Datei %s zu lesen"},
    {143, "Feld \"%s\" hat die Größe null"},
    {144, "Unbekannter Feldtyp %s"},
    {145, "Auto-Nummer-Feld \"%s\" hat keine Anzeige"},
    {146, "Der Verbund \"%s\" enthält ein inkompabibles Feld-Paar"},
    {147, "Alle Tabellen einer Sitzung müssen den selben Sprachtreiber benutzen"},
    {149, "Kein Recht, einen Index zu erstellen"},
    {150, "Die Liste der Werte enthält mehr Einträge als die Liste der Spalten"},
    {151, "Equate join hat genau eine Tabelle auf jeder Seite des ="},
    {152, "DBase III-Dateien können diese Datenstruktur nicht aufnehmen"},
    {153, "Fehler in externer Tabelle: %s"},
    {154, "Relations-Tabelle für \"%s\" konnte nicht geöffnet werden"},
    {155, "Mindestens eine Datei konnte nicht gelöscht werden (\"%s\")"},
    {156, "Memo/Blob-Datei überschreitet maximale Größe"},
    {157, "AutoInc-Feld darf nicht geändert werden"},
    {158, "\"%s\" ist kein gültiger Zeitstempel"},
    {159, "Sprachtreiber \"%s\" wird vom Betriebssystem nicht unterstützt"},
    {160, "Schreibrecht für Tabelle %s fehlt"},
    {161, "Die Auswertung des Ausdrucks liefert keinen Wert"},
    {162, "Das Datenfeld \"%s\" hat nicht den erforderlichen Typ"},
    {164, "\"%s\" ist kein bekannter Typ für Variablen und Parameter"},
    {165, "Fehler bei der Ausführung einer OLE-Funktion: %s"},
    {166, "Modul benutzt sich indirekt selbst"},
    {167, "Der Datensatz verletzt eine Gültigkeitsbedingung: \"%s\""},
    {168, "Blob-Feld erwartet"},
    {169, "Memo-Feld erwartet"},
    {170, "Es liegen Sperren für Tabelle \"%s\" vor"},
    {171, "Die maximale Kapazität für \"%s\" ist erreicht"},
    {172, "Die nicht aggregierten Ausdrücke in der SELECT-Klausel müssen mit der GROUP By-Klausel übereinstimmen, aber \"%s\" tut das nicht"},
    {173, "\"%s\" ist kein gültiger Bezeichner (maximale Länge ist 40 und Spaltennamen für Level 3 und vorher dürfen weder Leerzeichen noch andere Sonderzeichen enthalten)"},
    {174, "Der Bezeichner \"%s\" ist nicht eindeutig. Bitte stellen Sie Feldnamen den Tabellennamen voran und fügen Sie ein Dollar-Zeichen ($) hinzu, um zwischen Feldern und Variablen oder Prozeduren zu unterscheiden"},
    {175, "Auf die Tabelle \"%s\" wird von dieser Sitzung noch zugegriffen"},
    {176, "\"%s\" is kein gültiger Index-Name. Index-Namen müssen gültige KestrelDB Bezeichner sein und dürfen nicht mit \"sys\" oder \"tmpIdx\" beginnen\""},
    {177, "Nicht genügend Argumente für Prozeduraufruf angegeben"},
    {178, "Division durch 0"},
    {179, "Für die Integritätsregel \"%s\" wurde keine Zeile in der Vater-Tabelle gefunden"},
    {180, "Die Operation verletzt die Integritätsregel \"%s\""},
    {181, "Der Datensatz ist nicht im Editiermodus (rufen Sie NewRec oder ModifyRec auf)"},
    {182, "Der Kursor steht nicht auf einem gültigen Datensatz"},
    {183, "Es läuft schon eine Transaktion"},
    {184, "Die Eltern-Tabelle \"%s\" konnte entweder nicht gefunden oder nicht geöffnet werden"},
    {185, "Die Sperren-Datei \"%s\" ist entweder ungültig oder nicht kompatibel mit dieser Anwendung. Löschen Sie es und versuchen Sie es erneut"},
    {186, "Das Passwort ist ungültig (zu kurz, zu lang oder der nummerische Schlüssel fehlt bei klassischer Verschlüsselung)"},
    {187, "Dieses Funktionsmerkmal wird nicht unterstützt"},
    {188, "Elemente der ORDER BY-Klausel müssen sich auf Spalten der Ergebnistabelle beziehen"},
};

// Number of InitEngineMessages calls not yet matched by FreeEngineMessages. As constinit it is 0
// before any dynamic initialisation runs, so a static object's constructor may already call
// InitEngineMessages.
constinit int StartCount = 0;

// The array is built on first use, which makes it available to static initialisers in other files
// whatever their order. It has one element more than the highest code so that a code is its own
// index; slot 0 stays empty because the range checks start at 1.
std::array<std::string, KdbMaxEngineMessage + 1>& Slots() {
  static std::array<std::string, KdbMaxEngineMessage + 1> slots;
  return slots;
}

}  // namespace

// A code out of range is ignored without an error. The text is copied, so the view only has to
// live for the call, and an empty text clears the slot. Texts set before the first
// InitEngineMessages are overwritten for the codes in the table; texts set afterwards last until
// the final FreeEngineMessages.
void SetEngineMessageText(int32_t Code, std::string_view Text) {
  if (Code < 1 || Code > KdbMaxEngineMessage) return;
  Slots()[Code] = std::string(Text.substr(0, MaxMessageLength));
}

void InitEngineMessages() {
  // The old value is tested, so only the call that raises the count from 0 to 1 loads the table.
  // Later calls just count and leave replaced texts alone.
  if (StartCount++ > 0) return;
  for (const TMessageSource& m : MessageSources) SetEngineMessageText(m.Code, Utf8ToAnsi(m.Text));
}

// After two InitEngineMessages calls the first call here lowers the count to 1 and returns, and
// the second reaches 0 and empties the slots. The test for 0 comes first so that a surplus call
// cannot push the count below 0, which would make a later InitEngineMessages miss its load.
void FreeEngineMessages() {
  if (StartCount == 0 || --StartCount > 0) return;
  // Swapping with a temporary gives the memory back, whereas clear() may keep the capacity. The
  // array itself stays, so the texts can be loaded again.
  for (std::string& s : Slots()) std::string().swap(s);
}

// Returns a copy, so the result stays valid after FreeEngineMessages. A code out of range, one
// without a text, such as 15, and a table not yet loaded all give an empty string.
std::string GetEngineMessageText(int32_t Code) {
  if (Code < 1 || Code > KdbMaxEngineMessage) return {};
  return Slots()[Code];
}

// Puts the description in place of the %s: code 6 with "idx" gives Index "idx" nicht vorhanden.
// The description does not show up where the text has no placeholder, as with code 8.
std::string FormatEngineMessage(int32_t Code, const std::string& Description) {
  std::string text = GetEngineMessageText(Code);
  try {
    return Format(text, {Description});
  } catch (const EConvertError&) {
    // Only a text stored with another placeholder gets here; show it as it is.
    return text;
  }
}
