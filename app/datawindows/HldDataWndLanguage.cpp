// The data window as a language object: the class "DataWnd" with the
// window's methods (1001 to 1038) and its data controller's members (1201
// to 1221, reached also as 1039 on), the form's own class below it with one
// member per validly named form element from 1500, and the window's member
// dispatcher.
//
// The language numbers an object's members by their place in its class:
// the form class's own members first, then those of "DataWnd".  The main
// window's global class forwards its calls with the member numbers
// themselves, which are all above the places a form can have.
#include <QApplication>
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldMemberTable.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "language/values/EasyIdentifiers.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

// A row's number is this plus its position from 0, and WindowMember switches on these numbers. A
// row put in the middle would therefore move the later ones away from their cases.
constexpr int32_t FirstWindowMember = 1001;
// Size of the table and upper bound in the dispatcher: 1001 + 38 - 1 = 1038. The number after it,
// 1039, already stands for the first controller member, so a further row here touches the
// dispatcher's arithmetic too.
constexpr int32_t WindowMemberCount = 38;
// Lies above the window's and the controller's numbers, so the dispatcher can tell a form element
// by its number alone.
constexpr int32_t FirstControlMember = 1500;
// Status of a member that failed, its message kept as the last error.
constexpr int16_t MemberFailed = -135;

// In the order of their numbers from 1001; texts in UTF-8.
const THldMemberRow WindowMemberRows[WindowMemberCount] = {
    {"Cancel", "Abbruch", "", 0, "",
     "Schließt modales Datenfenster als hätte der Anwender auf den Abbruch-Schalter gedrückt"},
    {"ViewLastPage", "AnDasEndeBlättern", "", 0, "",
     "Im aktuellen Datenfenster wird die letzte Seite eines mehrseitigen Formulars angezeigt"},
    {"ViewFirstPage", "AnDenAnfangBlättern", "", 0, "",
     "Im aktuellen Datenfenster wird die erste Seite eines mehrseitigen Formulars angezeigt"},
    {"Refresh", "Auffrischen", "", 0, "",
     "Frischt die Darstellung im Datenfenster auf"},
    {"ChooseRec", "DatensatzAuswählen", "Comment: String", 1, "Integer",
     "Schaltet das aktive Datenfenster zur Auswahl eines Datensatzes auf modal"},
    {"ViewRec", "DatensatzBetrachten", "Comment: String", 1, "",
     "Wechselt im aktuellen Datenfenster zum Betrachten des aktuellen Datensatzes in den modalen Modus"},
    {"ModifyRecords", "DatensätzeÄndern", "", 0, "",
     "Schaltet im aktuellen Datenfenster die Editiermöglichkeit ein und aus"},
    {"ViewRecs", "DatensätzeBetrachten", "Comment: String", 1, "",
     "Wechselt im aktuellen Datenfenster zum Betrachten der Datensätze in den modalen Modus"},
    {"EditRec", "DatensatzEditieren", "Comment: String", 1, "Integer",
     "Schaltet das aktive Datenfenster auf modal und sperrt alle Befehle außer den zum Ändern des aktuellen Datensatzes nötigen"},
    {"EditRecs", "DatensätzeEditieren", "Comment: String", 1, "Integer",
     "Schaltet das aktive Datenfenster auf modal und sperrt alle Befehle, die nicht zum Editieren der Datensätze benötigt werden."},
    {"ImportRecords", "DatensätzeImportieren", "", 0, "Integer",
     "Aufruf des Import Assistenten"},
    {"ExportRecords", "DatensätzeExportieren", "", 0, "Integer",
     "Aufruf des Export Assistenten"},
    {"MarkRecs", "DatensätzeMarkieren", "Comment: String", 1, "Integer",
     "Schaltet das aktive Datenfenster auf modal und sperrt alle Befehle außer den zur Markierung von Datensätzen nötigen"},
    {"ExecModal", "", "Comment: String; Mode: Integer", 1, "Integer",
     "ExecModal schaltet das aktuelle Datenfenster auf modal und zeigt den Kommentar im Panel an"},
    {"ReplaceFields", "Ersetzen", "Condition, Replacement: String", 2, "Integer",
     "Auf alle Datensätze, die die Bedingung erfüllen wird die Ersetzung angewandt"},
    {"GetMode", "GibModus", "", 0, "Integer",
     "Ermittelt, auf welche Weise der aktuelle Datensatz im aktuellen Datenfenster gerade bearbeitet wird"},
    {"GetView", "GibSicht", "", 0, "Integer",
     "Ermittelt ob sich das aktuelle Datenfenster in der Tabellen- oder Formularsicht befindet"},
    {"Coupling", "Kopplung", "FieldName, Comment, Form: String", 0, "",
     "Falls das aktuelle Datenfeld im aktuellen Datenfenster ein Koppel- oder Relationsfeld ist, öffnet diese Funktion ein modales Datenfenster der angekoppelten Tabelle"},
    {"AppendRecs", "NeueDatensätze", "Comment: String", 1, "Integer",
     "Schaltet das aktive Datenfenster auf modal und fügt einen leeren Datensatz an"},
    {"AppendNewRecords", "NeueDatensätzeEingeben", "", 0, "",
     "Schaltet im aktuellen Datenfenster den Modus für Neueingabe ein bzw. aus"},
    {"AppendRec", "NeuerDatensatz", "Comment: String", 1, "Integer",
     "Schaltet das aktive Datenfenster auf modal und fügt einen leeren Datensatz an"},
    {"AppendLinkedRec", "NeuenVerknüpftenDatensatzEingeben", "Tabelle, Kommentar, Formular: String", 1, "Integer",
     "Öffnet ein modales Datenfenster für die angegebenen Tabelle, um dort einen neuen Datensatze einzugeben, der automatisch mit dem aktuellen Datensatz des ursprünglichen Datenfensters verknüpft wird"},
    {"AppendLinkedRecs", "NeueVerknüpfteDatensätzeEingeben", "Tabelle, Kommentar, Formular: String", 1, "Integer",
     "Öffnet ein modales Datenfenster für die angegebenen Tabelle, um dort neue Datensätze einzugeben, die automatisch mit dem aktuellen Datensatz des ursprünglichen Datenfensters verknüpft werden"},
    {"CloseWnd", "Schließen", "", 0, "",
     "Schließt das aktuelle Fenster"},
    {"SetView", "SetzeSicht", "Mode: Integer", 1, "",
     "Schaltet das aktuelle Datenfenster zwischen Tabellen- und Formularsicht um"},
    {"SetTabTarget", "SetzeTabZiel", "Vorwärts, Rückwärts: Integer; SeitennrVorwärts, SeitennrRückwärts: Integer", 1,
     "", "Ändern der normalen Reihenfolge der Felder im Formular"},
    {"ViewPage", "SeiteAnzeigen", "PageNo: Integer", 1, "Integer",
     "Umschalten der Formularseite"},
    {"ViewLinkedRecs", "VerknüpfteDatensätze", "Tabelle: String; Ansicht: Integer; Kommentar, Formular: String", 2, "",
     "Zeigt ein Datenfenster mit den verknüpften Datensätze aus der angegebenen Tabelle an"},
    {"ViewNextPage", "Weiterblättern", "", 0, "",
     "Zeigt im aktuellen Datenfenster die nächste Seite eines Registers an"},
    {"ViewPrevPage", "Zurückblättern", "", 0, "",
     "Zeigt im aktuellen Datenfenster die vorherige Seite eines Registers an"},
    {"SetColor", "SetColor", "Color: Integer", 1, "",
     ""},
    {"FindControl", "", "ControlName: String", 1, "Control",
     ""},
    {"Find", "Suchen", "Index, SearchCondition: String", 2, "Integer",
     "Sucht über die Sortierordnung des Index nach dem ersten Auftreten des Suchbegriffs"},
    {"Activate", "Aktivieren", "Mode: Integer", 0, "",
     ""},
    {"FindNext", "Weitersuchen", "", 0, "",
     "Wiederholt die letzte Suchaktion"},
    {"Maximize", "Maximieren", "", 0, "",
     "Maximiert das Formular"},
    {"Restore", "Wiederherstellen", "", 0, "",
     "Stellt die ursprüngliche Formulargröße wieder her"},
    {"Minimize", "Minimieren", "", 0, "",
     "Minimiert das Formular"},
};

// Built on the first call and kept. The order is part of the contract: places 1 to 38 are the
// window's rows, and the controller's follow from place 39. WindowMemberNumber finds a member by
// that place.
const std::vector<TMemberDefinition>& AllMembers() {
  static const std::vector<TMemberDefinition> Table = [] {
    std::vector<TMemberDefinition> table = BuildMemberTable(WindowMemberRows, FirstWindowMember);
    const std::span<const TMemberDefinition> own = THldDataController::MemberDefinitions();
    // The controller's rows keep the numbers they bring along, so a lookup by place yields a
    // number the dispatcher can hand to the controller directly.
    table.insert(table.end(), own.begin(), own.end());
    return table;
  }();
  return Table;
}

// The elements that get a form-class member, in member order: every
// validly named element of every page, a page control's pages right after
// its own member.  Invalid(Element) is told of each element left out; a
// page control left out takes its pages with it.
template <typename TInvalid>
void CollectFormClassElements(const THldMaskPage& Page, std::vector<const THldMaskElement*>& Elements,
                              TInvalid Invalid) {
  for (const auto& element : Page.Elements) {
    if (!IsValidEasyIdentifier(element->Name)) {
      Invalid(*element);
      // Skips the descent into inner pages as well, since elements there get no member without
      // their page control.
      continue;
    }
    // The position in this list decides the member number. A page control P with A and B on its
    // pages, followed by C, gives P, A, B, C and thus 1500 to 1503.
    Elements.push_back(element.get());
    for (int32_t i = 0; i < element->GetInnerPageCount(); ++i)
      CollectFormClassElements(*element->GetInnerPage(i), Elements, Invalid);
  }
}

// Uses the same walk as the registration, so a position here means the same element as the member
// number given there. The pointers belong to Form and must not be kept beyond it.
std::vector<const THldMaskElement*> FormClassElements(const THldMask& Form) {
  std::vector<const THldMaskElement*> elements;
  for (const auto& page : Form.Pages) CollectFormClassElements(*page, elements, [](const THldMaskElement&) {});
  return elements;
}

// The arguments of a call start at slot 2, so argument 0 is read from slot 2 and argument 3 from
// slot 5. Texts arrive wide and go on in the ANSI code page.
std::string TextArgument(TUserStack& Call, int32_t Index) { return WideToAnsi(Call.Text(Index + 2)); }
// Keeps the low 32 bits of the program's 64-bit number.
int32_t IntArgument(TUserStack& Call, int32_t Index) { return static_cast<int32_t>(Call.Int64(Index + 2)); }
// The result goes into slot 0, with its kind set along with the value. A member that does not come
// here leaves the slot as it found it.
void SetResult(TUserStack& Call, int64_t Value) {
  Call.SetKind(0, UskInt64);
  Call.SetInt64(0, Value);
}

}  // namespace

// ---------------------------------------------------------------------------
// The class

int32_t THldDataWindow::GetMemberCount() { return static_cast<int32_t>(AllMembers().size()); }

TMemberDefinition THldDataWindow::GetMemberDefinition(int32_t Index) {
  // Index counts from 1, so 0 is refused just like a number past the end.
  if (Index < 1 || Index > GetMemberCount()) throw Exception(Format("Member %d not defined", {Index}));
  return AllMembers()[static_cast<size_t>(Index - 1)];
}

std::span<const TMemberDefinition> THldDataWindow::MemberDefinitions() { return AllMembers(); }

namespace {

// What a form gives its class: one member per validly named element, and
// the names of the elements left out, in order.
struct TFormClassParts {
  std::vector<TMemberDefinition> Members;
  std::vector<std::string> Invalid;
};

// Gathers without reporting: the result may be cached and used for several registrations, and the
// names left out have to be told at each of them.
TFormClassParts FormClassParts(const THldMask& Form) {
  // The parts may outlive the form, as in RegisterFormFileClass, where the mask is gone once the
  // parts are cached. Nothing put in here may point into Form.
  TFormClassParts parts;
  std::vector<const THldMaskElement*> elements;
  // One list runs through all pages, so the numbering goes on from page to page and does not start
  // again.
  for (const auto& page : Form.Pages)
    CollectFormClassElements(*page, elements,
                             [&parts](const THldMaskElement& Element) { parts.Invalid.push_back(Element.Name); });
  parts.Members.resize(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    TMemberDefinition& d = parts.Members[i];
    d = TMemberDefinition{};
    // Must agree with WindowMemberNumber, which turns place 1 into 1500. The field has 16 bits,
    // which leaves room for i up to 64035.
    d.Number = static_cast<uint16_t>(FirstControlMember + i);
    // The form's names are Windows-1252, the records UTF-8.
    const std::string name = AnsiToUtf8(elements[i]->Name);
    SetMemberField(d.Name, name);
    // The result type is the language class of the control, as the member hands out the control's
    // object and not its value.
    SetMemberField(d.ResultType, ElementLanguageClassName(*elements[i]));
    SetMemberField(d.Description, "Zugriff auf das Steuerelement " + name);
  }
  return parts;
}

// The class of a form: "DataWnd" below it, the form's members.  Caption
// names the form in the box about each element left out.
int32_t RegisterFormClassParts(TKdbEasyScripting* Scripting, const std::string& ClassName,
                               const std::string& Caption, const TFormClassParts& Parts) {
  // Returns the number of the new class, or 0 after telling the user why there is none; an
  // Exception does not reach the caller.
  try {
    // One box for each element left out, shown before the class is registered and also when the
    // parts come from the cache. Caption and element names are ANSI while the literal with umlauts
    // is UTF-8, hence the two conversions in one text.
    for (const std::string& element : Parts.Invalid)
      MessageBox(AnsiToWide("Im Formular '" + Caption + "' kann das Formularelement '" + element) +
                     Utf8ToWide("' nicht registriert werden, da es sich bei dem Namen um keinen gültigen "
                                "Bezeichner handelt.\n\rUm das Element in KestrelPL verwenden zu können, muss es "
                                "umbenannt werden."),
                 u"Information", MB_OK | MB_ICONINFORMATION);
    // Thrown inside the try so that a missing scripting host ends like a failed registration, with
    // the error box and 0.
    if (Scripting == nullptr) throw Exception(std::string("Keine Programmumgebung"));
    return Scripting->RegisterClass(ClassName, "DataWnd", Parts.Members);
  } catch (const Exception& e) {
    MessageBox(u"Formularklasse kann nicht registriert werden. " + e.Message() + u".", u"Fehler",
               MB_OK | MB_ICONERROR);
    return 0;
  }
}

// The parts of form files registered before, by file name and bytes: a
// project opened again reads its form files but parses only what changed.
// Past MaxBytes of files the oldest go.  Only the user-interface thread
// registers classes.
class TFormClassCache {
public:
  // Compares the whole content, so a file changed under the same name counts as not found. The
  // shared pointer keeps the parts alive for the caller even if the entry is dropped meanwhile.
  std::shared_ptr<const TFormClassParts> Find(const std::string& FileName, const std::string& Bytes) const {
    const auto found = FEntries.find(FileName);
    return found != FEntries.end() && found->second.Bytes == Bytes ? found->second.Parts : nullptr;
  }
  void Keep(const std::string& FileName, const std::string& Bytes, std::shared_ptr<const TFormClassParts> Parts) {
    // Comes first for two reasons: the name must not stand twice in FOrder, and an outdated entry
    // has to go even when the new content is too large to be kept.
    Drop(FileName);
    // This also lets the loop below end: a file within the limit fits at the latest when the cache
    // is empty. With 7 MiB held and 2 MiB coming, the oldest entries go until at most 6 MiB are
    // left.
    if (Bytes.size() > MaxBytes) return;
    while (FBytes + Bytes.size() > MaxBytes) Drop(FOrder.front());
    FEntries[FileName] = {Bytes, std::move(Parts)};
    FOrder.push_back(FileName);
    FBytes += Bytes.size();
  }

private:
  // 8 * 1048576 = 8388608 bytes. Counted are the bytes of the files, not the memory of the parsed
  // parts.
  static constexpr size_t MaxBytes = size_t(8) << 20;
  void Drop(const std::string& FileName) {
    const auto found = FEntries.find(FileName);
    // An unknown name is the normal case for a file seen for the first time, as Keep calls this
    // without asking.
    if (found == FEntries.end()) return;
    // Taken off before the erase, which makes the iterator invalid.
    FBytes -= found->second.Bytes.size();
    FEntries.erase(found);
    std::erase(FOrder, FileName);
  }
  struct TEntry {
    std::string Bytes;
    std::shared_ptr<const TFormClassParts> Parts;
  };
  // Each key here stands once in FOrder, and FBytes is the sum of the sizes of the kept Bytes.
  // Keep and Drop have to change the three together.
  std::unordered_map<std::string, TEntry> FEntries;
  std::deque<std::string> FOrder;  // oldest first
  size_t FBytes = 0;
};

}  // namespace

// Works from the form model already in memory, without the cache. FFormModel must be set when this
// is called.
int32_t THldDataWindow::RegisterFormClass() {
  return RegisterFormClassParts(FFormModule->Scripting(), FClassName, QStringToAnsi(windowTitle()),
                                FormClassParts(*FFormModel));
}

// Registers the class of a form from its file, without a window. Errors while reading or parsing
// go to the caller, because the error box in RegisterFormClassParts covers the registration alone;
// nothing is cached in that case.
int32_t RegisterFormFileClass(TKdbEasyScripting& Scripting, const std::string& ClassName, const std::string& Caption,
                              const std::string& FileName) {
  // Shared by the calls for the rest of the run. That works across projects because the parts
  // depend on the file's content and not on the class name, caption or scripting host, which are
  // passed anew each time.
  static TFormClassCache cache;
  // Read even when the parts are cached, since comparing the bytes is how a change is noticed.
  const std::string bytes = ReadFormFileBytes(FileName);
  std::shared_ptr<const TFormClassParts> parts = cache.Find(FileName, bytes);
  if (parts == nullptr) {
    THldMask form;
    LoadFormFileBytes(form, FileName, bytes);
    parts = std::make_shared<const TFormClassParts>(FormClassParts(form));
    cache.Keep(FileName, bytes, parts);
  }
  return RegisterFormClassParts(&Scripting, ClassName, Caption, *parts);
}

// ---------------------------------------------------------------------------
// The objects

namespace {

// The controls that are language objects: not the editors inside grids.
bool OwnsLanguageObject(TComponent* Control) {
  // A component that is no widget has no parents to search and is judged by MaskControlOf alone.
  auto* widget = dynamic_cast<QWidget*>(Control);
  // Goes up the whole chain of parents, because an editor may sit several widgets deep inside a
  // grid.
  for (QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr; parent != nullptr;
       parent = parent->parentWidget())
    if (dynamic_cast<THldDataGrid*>(parent) != nullptr) return false;
  return MaskControlOf(Control) != nullptr;
}

}  // namespace

// Gives the window and its controls their language objects. FFormClassSize is fixed here along
// with them, as WindowMemberNumber needs it to tell the form's places from those of "DataWnd".
void THldDataWindow::RegisterEasyObjects() {
  TKdbEasyScripting* scripting = FFormModule->Scripting();
  // An object number other than 0 means already registered, so a repeated call changes nothing.
  if (FEasyObject != 0 || scripting == nullptr) return;
  // Without a class of its own the window is a plain "DataWnd".
  FFormClassSize = FFormModel != nullptr && !FClassName.empty()
                       ? static_cast<int32_t>(FormClassElements(*FFormModel).size())
                       : 0;
  // A host that takes no objects (a remote server's session) leaves the
  // window without its language objects; the window works on.
  try {
    FEasyObject = scripting->RegisterObject(
        FClassName.empty() ? "DataWnd" : FClassName,
        [this](int16_t Group, int16_t Command, bool ExtMode, TUserStack& Stack, int16_t& Error) {
          // Group arrives as Operation, Command as the member and ExtMode as Execute. The callback
          // holds the bare window pointer, so UnregisterEasyObjects has to run before the window
          // goes.
          DataWindowMethodCall(static_cast<uint16_t>(Group), static_cast<uint16_t>(Command), Error, Stack, ExtMode);
        });
    ForEachControl([scripting](TComponent* Control, bool&) {
      if (OwnsLanguageObject(Control)) MaskControlOf(Control)->RegisterEasyObject(scripting);
    });
  } catch (const Exception&) {
    FEasyObject = 0;
  }
}

void THldDataWindow::UnregisterEasyObjects() {
  // Covers a window that was never registered, one whose host refused, and a second call.
  if (FEasyObject <= 0) return;
  TKdbEasyScripting* scripting = FFormModule->Scripting();
  // Applies the same test as the registration, so editors inside grids are passed over here too.
  // The controls give up their objects before the window does.
  ForEachControl([scripting](TComponent* Control, bool&) {
    if (OwnsLanguageObject(Control)) MaskControlOf(Control)->UnregisterEasyObject(scripting);
  });
  if (scripting != nullptr) scripting->UnregisterObject(static_cast<int16_t>(FEasyObject));
  // Back to 0, so that RegisterEasyObjects can register the window again.
  FEasyObject = 0;
}

// Index counts from 0: member 1502 arrives as 2 and means the third validly named element. Without
// a form model, or with an index outside the list, the answer is null.
TComponent* THldDataWindow::FormClassControl(int32_t Index) {
  if (FFormModel == nullptr) return nullptr;
  const std::vector<const THldMaskElement*> elements = FormClassElements(*FFormModel);
  if (Index < 0 || Index >= static_cast<int32_t>(elements.size())) return nullptr;
  // The model knows elements and not controls, so the name is the link between the two.
  return FindControlByName(elements[static_cast<size_t>(Index)]->Name);
}

// ---------------------------------------------------------------------------
// The dispatcher

int32_t THldDataWindow::WindowMemberNumber(int32_t Member) const {
  // Numbers as such come from the global class; below them, places.
  if (Member <= 0 || Member >= FirstWindowMember) return Member;
  // Example with three form elements: place 1 becomes 1500 and place 3 becomes 1502.
  if (Member <= FFormClassSize) return FirstControlMember + Member - 1;
  // With the same three elements, place 5 is place 2 of "DataWnd" and so 1002, while place 42 is
  // place 39 and so the controller's first member.
  const int32_t place = Member - FFormClassSize;
  if (place <= GetMemberCount()) return AllMembers()[static_cast<size_t>(place - 1)].Number;
  // A place beyond both classes stays as it is. Being below 1001 and not 0, it ends in the
  // dispatcher's "not defined".
  return Member;
}

// Finds who serves the member and turns the outcome into Status, so that an Exception does not run
// into the language's interpreter. The message of a failure is kept at the controller as the last
// error.
void THldDataWindow::DataWindowMethodCall(uint16_t Operation, int32_t Member, int16_t& Status, TUserStack& Call,
                                          bool Execute) {
  // A call that is not to be executed succeeds at once and leaves the stack alone.
  if (!Execute) {
    Status = 0;
    return;
  }
  const int32_t number = WindowMemberNumber(Member);
  const int32_t firstController = THldDataController::FirstMember;
  const int32_t lastController = firstController + THldDataController::GetMemberCount() - 1;
  try {
    if (number == 0 || (number >= firstController && number <= lastController)) {
      (void)Operation;  // the controller's members are all methods
      // The controller sets Status itself, unlike the branches below, which set 0 before they
      // begin.
      FController.EasyMemberCall(number, Status, Call, true);
    } else if (number > FirstWindowMember + WindowMemberCount - 1 && number < firstController) {
      // The second way to the controller's members: 1039 gives firstController + 1 - 1, its first
      // member, and 1040 the second.
      FController.EasyMemberCall(firstController + (number - 1038) - 1, Status, Call, true);
    } else if (number >= FirstWindowMember && number < FirstWindowMember + WindowMemberCount) {
      // Set before the call; if the member throws, the handlers below overwrite it.
      Status = 0;
      WindowMember(number, Call);
    } else if (number >= FirstControlMember) {
      TComponent* control = FormClassControl(number - FirstControlMember);
      IHldMaskControl* mask = MaskControlOf(control);
      if (mask == nullptr) throw Exception(Format("Das Formular hat kein Steuerelement Nummer %d", {number}));
      Status = 0;
      // The program receives the number of the control's language object and goes on with that.
      SetResult(Call, mask->GetEasyObject());
    } else {
      throw Exception(Format("Member %d not defined", {number}));
    }
  } catch (const EAbort&) {
    Status = 0;
  } catch (const KdbDataSet::EKestrelDBError& e) {
    FController.SetLastError(e.Message());
    // A database error passes on its own reason. A reason of 0 would read as success, so the
    // general failure status takes its place.
    Status = e.Reason != 0 ? e.Reason : MemberFailed;
  } catch (const Exception& e) {
    FController.SetLastError(e.Message());
    Status = MemberFailed;
  }
}

// Carries out one of the window's own members. Failures leave as exceptions, which
// DataWindowMethodCall turns into a status, and a member with a value writes it through SetResult.
void THldDataWindow::WindowMember(int32_t Number, TUserStack& Call) {
  THldSelectionList list;
  // Answers 0 when the window has no primary table.
  auto recordNumber = [this]() -> int64_t { return FPrimaryTable ? FPrimaryTable->GetRecordNumber() : 0; };
  // Shows the window modally with the member's first argument as comment. The cases take 1 as
  // confirmed; list is shared with them, so they can read the selection afterwards.
  auto modal = [&](int32_t Mode) { return ExecModal(TextArgument(Call, 0), Mode, list, {}, false); };
  switch (Number) {
    case 1001: Cancel(); break;
    // Negative page numbers are steps: -1 goes to the last page, -4 to the first, -2 to the next
    // and -3 to the previous one. ViewPage passes its argument on unchanged, so a program can use
    // them there as well.
    case 1002: ShowPage(-1, FPageControl); break;
    case 1003: ShowPage(-4, FPageControl); break;
    case 1004: RefreshFromProgram(); break;
    case 1005: {
      // The list is tested too, because front() must not be called on an empty one. Without a
      // choice the program gets 0.
      const bool confirmed = modal(4) == 1 && !list.empty();
      SetResult(Call, confirmed ? list.front() : 0);
      break;
    }
    case 1006: modal(0); break;
    case 1007:
      // An abort ends here quietly: the member counts as done and no error is kept.
      try {
        SetEditMode(!FEditMode);
      } catch (const EAbort&) {
      }
      break;
    case 1008: modal(1); break;
    case 1009: SetResult(Call, EditRecordModally(TextArgument(Call, 0))); break;
    case 1010: SetResult(Call, modal(7) == 1 ? recordNumber() : 0); break;
    case 1011:
      ImportRecords();
      // The member is declared with an Integer result, so a fixed 0 is written.
      SetResult(Call, 0);
      break;
    case 1012:
      ExportRecords();
      SetResult(Call, 0);
      break;
    case 1013: SetResult(Call, modal(5) == 1 ? 1 : 0); break;
    case 1014: {
      // Only the sign of the second argument counts: -1 selects mode 11, while 0 or 5 select mode
      // 10.
      const int32_t mode = IntArgument(Call, 1) < 0 ? 11 : 10;
      SetResult(Call, modal(mode) == 1 ? recordNumber() : 0);
      break;
    }
    case 1015:
      try {
        SetResult(Call, ReplaceWithCondition(TextArgument(Call, 0), TextArgument(Call, 1)));
      } catch (const Exception&) {
      }
      break;
    case 1016: {
      // A record being added takes precedence over the edit mode: the answer is 2 then, otherwise
      // 1 with editing switched on and 0 without.
      const bool inserting = FPrimaryTable && FPrimaryTable->State() == TDataSetState::dsInsert;
      SetResult(Call, inserting ? 2 : (FEditMode ? 1 : 0));
      break;
    }
    // The same numbers that SetView takes, so a program can save the view and set it again later.
    case 1017: SetResult(Call, FFormView ? 1 : 2); break;
    case 1018: Coupling(TextArgument(Call, 0), TextArgument(Call, 1), TextArgument(Call, 2)); break;
    case 1019:
      modal(9);
      SetResult(Call, recordNumber());
      break;
    case 1020: SetAppendMode(!FAppendMode); break;
    case 1021: SetResult(Call, modal(8) == 1 ? recordNumber() : 0); break;
    case 1022:
    case 1023: {
      const int32_t mode = Number == 1022 ? 8 : 9;
      // The program passes table, comment, form, but the method wants the form before the comment;
      // hence argument 2 before argument 1. The result is the length of the returned list.
      list = AppendLinkedRecords(TextArgument(Call, 0), mode, TextArgument(Call, 2), TextArgument(Call, 1), true);
      SetResult(Call, static_cast<int64_t>(list.size()));
      break;
    }
    case 1024: CloseWnd(); break;
    case 1025: {
      const int32_t mode = IntArgument(Call, 0);
      // 0 switches to the other view, 1 selects the form and 2 the table. Other numbers change
      // nothing.
      if (mode == 0) SetFormView(!FFormView);
      if (mode == 1 || mode == 2) SetFormView(mode == 1);
      break;
    }
    case 1026:
      // The targets are merely noted here; the focus does not move during this call.
      FTabTarget.Forward = IntArgument(Call, 0);
      FTabTarget.Backward = IntArgument(Call, 1);
      FTabTarget.PageForward = IntArgument(Call, 2);
      FTabTarget.PageBackward = IntArgument(Call, 3);
      break;
    case 1027: SetResult(Call, ShowPage(IntArgument(Call, 0), FPageControl)); break;
    case 1028:
      // The view is the form for 1 and the table for other numbers, and here too form and comment
      // change places.
      ViewLinkedRecords(TextArgument(Call, 0), IntArgument(Call, 1) == 1, TextArgument(Call, 3),
                        TextArgument(Call, 2));
      break;
    case 1029: ShowPage(-2, FPageControl); break;
    case 1030: ShowPage(-3, FPageControl); break;
    case 1031: {
      // Ends as a failed member with this text as the last error, before the first page is
      // touched.
      if (FPageControl == nullptr || FPageControl->PageCount() == 0)
        throw Exception(std::string("Das Formular hat keine Seiten"));
      THldTabSheet* sheet = FPageControl->Page(0);
      sheet->SetColor(static_cast<TColor>(IntArgument(Call, 0)));
      sheet->update();
      break;
    }
    case 1032: {
      IHldMaskControl* control = MaskControlOf(FindControlByName(TextArgument(Call, 0)));
      SetResult(Call, control != nullptr ? control->GetEasyObject() : 0);
      break;
    }
    case 1033: SetResult(Call, FindByKey(TextArgument(Call, 0), TextArgument(Call, 1))); break;
    case 1034: break;
    // Continues on the index of the last search that FindByKey found something with.
    case 1035: FindNextInIndex(FLastSearchIndex); break;
    case 1036: setWindowState(Qt::WindowMaximized); break;
    case 1037: setWindowState(Qt::WindowNoState); break;
    case 1038: setWindowState(Qt::WindowMinimized); break;
    default: break;
  }
}

// Repeats the modal editing until the record is accepted or the user gives up. The result is the
// record number, or 0 after giving up.
int32_t THldDataWindow::EditRecordModally(const std::string& Comment) {
  THldSelectionList list;
  while (ExecModal(Comment, 6, list, {}, false) == 1) {
    try {
      // If this throws, the message is shown and the window opens modally again, so the user can
      // correct the record. The number is read only after it went through.
      FPrimaryTable->CheckBrowseMode();
      return FPrimaryTable->GetRecordNumber();
    } catch (const Exception& e) {
      MessageBox(e.Message() + u".", u"Fehler", MB_OK | MB_ICONERROR);
    }
  }
  return 0;
}

int32_t THldDataWindow::FindByKey(const std::string& IndexName, const std::string& KeyText) {
  if (FPrimaryTable == nullptr) return 0;
  uint8_t flag = 0;
  const TKdbResult found =
      KdbLocateKey(FPrimaryTable->Cursor(), IndexName.c_str(), AnsiToWide(KeyText).c_str(), &flag);
  if (found <= 0) return found;
  // Remembered after a hit only, so a search without one leaves FindNext on the earlier index.
  FLastSearchIndex = IndexName;
  // The search moved the cursor beneath the table, so the table is set to the cursor's record
  // first and then brings its rows into line.
  FPrimaryTable->SetRecordNumber(KdbGetRecordNumber(FPrimaryTable->Cursor()));
  FPrimaryTable->Resync(0);
  return 0;
}

// Brings the window up to date after a program has worked on the cursors directly, beneath the
// tables the window shows.
void THldDataWindow::RefreshFromProgram() {
  auto follow = [](KdbDataSet::TKdbDataSet& Table) {
    // A program can change the open record without the table noticing, so a record being edited or
    // added is marked as modified.
    if (Table.State() == TDataSetState::dsEdit || Table.State() == TDataSetState::dsInsert) Table.MarkModified();
    KdbSyncCursorFromProgram(Table.Cursor(), 0);
  };
  if (FPrimaryTable != nullptr) {
    follow(*FPrimaryTable);
    // Taken after the cursor was synchronised but before Resync, which may move the table's rows
    // and with them the end mark.
    FAtEnd = FPrimaryTable->Eof();
    FPrimaryTable->Resync(0);
    FPrimaryTable->UpdateCursorPos();
  }
  for (const auto& table : FOtherTables) {
    follow(*table);
    table->UpdateCursorPos();
    table->Resync(0);
  }
  // Comes last, because the formulas may draw on the primary table as well as on the others.
  RefreshFormulas();
}
