/*
 * Gives the object inspector the German names, value lists and editing rules that form controls
 * have in common. Fixed tables map property names to display texts and to getters and setters, and
 * SetPropertyValue uses them to apply a value, refuse it or leave the assignment to the inspector.
 * Callbacks fetched from the control's interface do the work that needs a window, such as creating
 * a macro or editing a formula. Literals are UTF-8 while property texts are ANSI, so German words
 * pass through Utf8ToAnsi before they are compared or returned. The data source finder is one
 * pointer shared by all controls.
 */
#include "app/forms/HldInspectable.h"

#include <QString>
#include <array>
#include <utility>

#include "app/forms/HldControlParts.h"
#include "app/forms/HldDataRoutines.h"
#include "language/values/EasyIdentifiers.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

// Several keys share one German name, such as Left and akLeft with "Links", so a pair can be
// looked up by Key but not backwards by Name.
struct TNamePair {
  const char* Key;
  const char* Name;  // UTF-8
};

// Compared in this order; the first equal key wins.
constexpr TNamePair DisplayNames[] = {
    {"Anchors", "Anker"}, {"akLeft", "Links"}, {"akTop", "Oben"}, {"akRight", "Rechts"}, {"akBottom", "Unten"},
    {"HldName", "Name"}, {"Color", "Farbe"}, {"ColorFocused", "SelektierteFarbe"},
    {"Constraint", "Gültigkeitsbedingung"}, {"DataField", "DatenfeldName"}, {"EditAlignment", "Ausrichtung"},
    {"ElementType", "TypName"}, {"EnableCondition", "Aktivierungsbedingung"}, {"EnableNewOnly", "NurNeueingabe"},
    {"ErrorMessage", "Ungültigkeitsmeldung"}, {"Font", "Schriftart"}, {"FrameType", "Rahmen"}, {"Hint", "Hinweis"},
    {"Left", "Links"}, {"LineCount", "Zeilen"}, {"DecNum", "Nachkommastellen"}, {"MaxValue", "MaximalerWert"},
    {"MinValue", "MinimalerWert"}, {"OnChangeAction", "BeimÄndern"}, {"OnDblClickAction", "BeiDoppelklick"},
    {"OnEnterAction", "BeimBetreten"}, {"OnExitAction", "BeimVerlassen"}, {"Pattern", "Muster"},
    {"Preset", "Vorgabe"}, {"AutoEntry", "AutomatischerEintrag"}, {"ReadOnly", "NurLesen"}, {"Top", "Oben"},
    {"Visible", "Sichtbar"}, {"Width", "Breite"}, {"Height", "Höhe"}, {"Picture", "Bild"}, {"ShowMode", "Anzeige"},
    {"Caption", "Text"}, {"Alignment", "Ausrichtung"}, {"Glyph", "Bild"}, {"OnClickAction", "BeimAnklicken"},
    {"ValueList", "Werteliste"}, {"ShowTabs", "LaschenAnzeigen"}, {"AlignClient", "GanzeSeite"},
    {"PageIndex", "Position"}, {"DataGridColumns", "Spalten"}, {"TableName", "Tabelle"}, {"Formula", "Formel"},
    {"Interval", "Intervall"}, {"Enabled", "Aktiviert"}, {"OnTimerAction", "Aktion"},
    {"ValueListMode", "Wertelistentyp"}, {"AllowExport", "ExportZulassen"}, {"Formatting", "Formatierbar"},
    {"WantReturns", "NeueZeileMitReturn"}, {"WordWrap", "Zeilenumbruch"}, {"ShowNowButton", "JetztAnzeigen"},
    {"ShowClearButton", "LeerenAnzeigen"}, {"TimePortion", "ZeitAnteilAnzeigen"}, {"Comment", "Kommentar"},
    {"LookupColumns", "NachschlageSpalten"}, {"LookupFilter", "NachschlageFilter"},
    {"LookupFormName", "NachschlageFormular"}, {"LookupIndexName", "NachschlageSortierung"},
    {"LookupTable", "NachschlageTabelle"}, {"Embedded", "Eingebettet"}, {"FileName", "Quelle"},
    {"ActionType", "Aktion"}, {"CaptionFormula", "Formel"}, {"Direction", "Richtung"},
    {"Orientation", "Ausrichtung"}, {"Style", "Linienart"}, {"Password", "VerdeckteEingabe"},
    {"MasterName", "Master"}, {"Sorting", "Sortierung"}, {"ShowIndicator", "Markierungsleiste"},
    {"ShowHeader", "Kopfzeile"}, {"AllowScrolling", "Rollbalken"}, {"AllowFormat", "FormatierenZulassen"},
    {"AllowAppend", "EinfügenErlauben"}, {"AllowEdit", "ÄndernErlauben"}, {"AllowDelete", "LöschenErlauben"},
    {"Columns", "Spalten"},
};

// The position of a name is the numeric value of its THldFrameType, and both conversions rely on
// that. Index 2 is "DünnerRahmen" and stands for ftThin; moving an entry would make the same
// German word set another frame.
constexpr std::array<const char*, 7> FrameNames = {"Keiner",        "Standard", "DünnerRahmen", "DickerRahmen",
                                                   "Unterstrichen", "Flach",    "UltraFlach"};

// The eight text properties that the interface reads and writes, with the
// word a new procedure's name gets.
struct TTextProperty {
  const char* Name;
  // Appended to the control's language name: "Feld 1" and "BeimVerlassen" give
  // "Feld1BeimVerlassen" once the blanks are gone.
  const char* Word;  // UTF-8
  // The member pointers let the macro and formula branches of SetPropertyValue work on whichever
  // property was named, without a case for each.
  std::string (IHldMaskControl::*Get)();
  void (IHldMaskControl::*Set)(const std::string&);
  // Handed to the formula assistant, so that it knows whether the text is a condition or an
  // expression or action.
  bool IsCondition;
};

const TTextProperty TextProperties[] = {
    {"Constraint", "Gültigkeitsbedingung", &IHldMaskControl::GetConstraint, &IHldMaskControl::SetConstraint, true},
    {"EnableCondition", "Aktivierungsbedingung", &IHldMaskControl::GetEnableCondition,
     &IHldMaskControl::SetEnableCondition, true},
    {"OnClickAction", "BeimAnklicken", &IHldMaskControl::GetOnClickAction, &IHldMaskControl::SetOnClickAction, false},
    {"OnChangeAction", "BeimÄndern", &IHldMaskControl::GetOnChangeAction, &IHldMaskControl::SetOnChangeAction,
     false},
    {"OnDblClickAction", "BeiDoppelklick", &IHldMaskControl::GetOnDblClickAction,
     &IHldMaskControl::SetOnDblClickAction, false},
    {"OnEnterAction", "BeimBetreten", &IHldMaskControl::GetOnEnterAction, &IHldMaskControl::SetOnEnterAction, false},
    {"OnExitAction", "BeimVerlassen", &IHldMaskControl::GetOnExitAction, &IHldMaskControl::SetOnExitAction, false},
    {"Preset", "Vorgabe", &IHldMaskControl::GetPreset, &IHldMaskControl::SetPreset, false},
};

// The result points into the static table and stays valid. Null means the property has no text
// that can be reached this way, and the callers then store nothing.
const TTextProperty* FindTextProperty(const std::string& PropName) {
  for (const TTextProperty& p : TextProperties)
    if (PropName == p.Name) return &p;
  return nullptr;
}

// Takes its argument by value, so the caller's string keeps its blanks. Only the space character
// goes; tabs and other white space remain.
std::string RemoveBlanks(std::string Text) {
  std::erase(Text, ' ');
  return Text;
}

void ShowNameError(const std::string& Text) { MessageBox(AnsiToWide(Text), u"Fehler", MB_OK | MB_ICONERROR); }

// The default search. A control whose owner is no form host has no data source, and
// SetPropertyValue then skips the expression checks.
TDataSource* HostDataSource(TComponent* Control) {
  IHldFormHost* host = FormHostOf(Control);
  return host != nullptr ? host->FormDataSource() : nullptr;
}

// Holds the finder in a local static, which is initialised on first use; a finder installed during
// static initialisation of another source file therefore isn't overwritten later. The reference
// lets SetControlDataSourceFinder replace the pointer in place.
TControlDataSourceFinder& DataSourceFinder() {
  static TControlDataSourceFinder Finder = &HostDataSource;
  return Finder;
}

// Replaces every occurrence of From, ignoring case.
void ReplaceIgnoringCase(std::string& Text, const std::string& From, const std::string& To) {
  // The detour through QString gives a replacement that ignores case for non-ASCII letters too,
  // which a search over the ANSI bytes would not.
  QString text = AnsiToQString(Text);
  text.replace(AnsiToQString(From), AnsiToQString(To), Qt::CaseInsensitive);
  Text = QStringToAnsi(text);
}

}  // namespace

// The cast gives null both for a control without an owner and for an owner that is not a form
// host, so callers need only one test.
IHldFormHost* FormHostOf(TComponent* Control) {
  return Control != nullptr ? dynamic_cast<IHldFormHost*>(Control->Owner()) : nullptr;
}

TDataSource* FindControlDataSource(TComponent* Control) { return DataSourceFinder()(Control); }

// Returns the previous finder, so that a caller can put it back afterwards. Null restores the
// default search instead of being stored, which keeps the pointer callable at all times.
TControlDataSourceFinder SetControlDataSourceFinder(TControlDataSourceFinder Finder) {
  return std::exchange(DataSourceFinder(), Finder != nullptr ? Finder : &HostDataSource);
}

// A name without an entry comes back unchanged. The comparison is exact: "Left" becomes "Links",
// but "left" stays "left".
std::string PropertyDisplayName(const std::string& PropName) {
  for (const TNamePair& pair : DisplayNames)
    if (PropName == pair.Key) return Utf8ToAnsi(pair.Name);
  return PropName;
}

std::string FrameTypeDisplayName(THldFrameType Type) {
  // Converting to an unsigned type turns a negative value into a very large one, so the single
  // upper bound below catches both ends. A value of 42 shows as "Standard".
  auto index = static_cast<size_t>(Type);
  return Utf8ToAnsi(index < FrameNames.size() ? FrameNames[index] : "Standard");
}

// Type is written only on a match. "Flach" stops at index 5, while "flach" matches nothing and
// leaves Type as it was.
bool FrameTypeFromDisplayName(const std::string& Name, THldFrameType& Type) {
  for (size_t i = 0; i < FrameNames.size(); ++i)
    if (Name == Utf8ToAnsi(FrameNames[i])) {
      Type = static_cast<THldFrameType>(i);
      return true;
    }
  return false;
}

bool THldInspectableImpl::EditProperty(const std::string& PropName, bool& PassOn) {
  // PassOn leaves this method true on every path, also after the hint was edited.
  PassOn = true;
  if (PropName != "Hint") return false;
  IHldMaskControl& mask = Mask();
  TEditTextEvent edit = mask.GetOnEditText();
  if (!edit) return false;
  std::string text = FControl.ControlHint();
  // The callback works on a copy of the hint, so a refused edit leaves the control as it was. The
  // sender it gets is this delegate, not the control.
  bool accepted = edit(this, text);
  if (accepted) FControl.SetControlHint(text);
  return accepted;
}

bool THldInspectableImpl::HasExternalEditor(const std::string& PropName, bool& Has) {
  // The answer goes out twice, through Has and as the result, and the two are equal.
  Has = IsOneOf(PropName, {"Hint", "Color", "ColorFocused", "Font"});
  return Has;
}

uint8_t THldInspectableImpl::GetButtonType(const std::string& PropName) {
  // These are the same four names that HasExternalEditor accepts; a property added to one list
  // belongs in the other as well.
  if (IsOneOf(PropName, {"Color", "ColorFocused", "Hint", "Font"})) return 3;
  if (IsOneOf(PropName, {"DataField", "FrameType", "OnClickAction", "OnChangeAction", "OnDblClickAction",
                         "OnEnterAction", "OnExitAction", "Preset", "Constraint", "EnableCondition"}))
    return 1;
  return 0;
}

// Text comes in with the inspector's own rendering and is changed only where a better one exists.
// Properties without a branch keep it.
void THldInspectableImpl::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "FrameType") {
    Text = FrameTypeDisplayName(Mask().GetFrameType());
  } else if (PropName == "Anchors") {
    // Works on the set as text, so brackets and commas survive: "[akLeft,akTop]" becomes
    // "[Links,Oben]".
    ReplaceIgnoringCase(Text, "akLeft", "Links");
    ReplaceIgnoringCase(Text, "akTop", "Oben");
    ReplaceIgnoringCase(Text, "akRight", "Rechts");
    ReplaceIgnoringCase(Text, "akBottom", "Unten");
  } else if (PropName == "Font") {
    IHldFormHost* host = FormHostOf(FControl.ControlComponent());
    int32_t fontNo = Mask().GetFontNo();
    // A font number counts only within the host's formats. With two formats, 0 and 1 give a name,
    // while 2 or a negative number leaves the incoming text.
    if (host != nullptr && fontNo >= 0 && fontNo < host->TextFormatCount()) Text = host->TextFormatName(fontNo);
  }
}

// A property without a list, or an action without a callback, gets an empty list rather than null.
std::unique_ptr<TStringList> THldInspectableImpl::GetValueList(const std::string& PropName) {
  auto list = std::make_unique<TStringList>();
  if (PropName == "FrameType") {
    for (const char* name : FrameNames) list->Add(Utf8ToAnsi(name));
  } else if (IsOneOf(PropName, {"OnClickAction", "OnChangeAction", "OnDblClickAction", "Preset", "Constraint",
                                "EnableCondition", "OnEnterAction", "OnExitAction"})) {
    TGetMacroListEvent fill = Mask().GetOnGetMacroList();
    if (fill) {
      // The callback receives this pointer by reference: it can fill the list it is given or put
      // another one in its place.
      TStringList* given = list.get();
      fill(this, given);
      // A callee that made a list of its own hands that one over.
      if (given != list.get()) list.reset(given);
    }
  }
  return list;
}

// Virtual, so that a derived delegate can show further properties of its own kind of control.
bool THldInspectableImpl::IsPropertyVisible(const std::string& PropName) {
  return IsOneOf(PropName, {"Color", "ColorFocused", "Anchors", "ElementType", "Font", "FrameType", "Height", "Hint",
                            "Left", "HldName", "ReadOnly", "Top", "Transparent", "Visible", "Width"});
}

// SetPropertyValue does not consult this list: FrameType is named here and can still be set there
// by its German name.
bool THldInspectableImpl::IsPropertyReadOnly(const std::string& PropName) {
  return IsOneOf(PropName, {"ElementType", "Anchors", "Alignment", "Color", "ColorFocused", "Font", "FrameType"});
}

// True means the name was refused and the user has been told; false leaves the assignment to the
// inspector. The name itself is never stored here. The checks run from syntax to table scope to
// sibling controls and stop at the first failure, so one attempt shows at most one message.
bool THldInspectableImpl::SetLanguageName(const std::string& Value) {
  if (!IsValidEasyIdentifier(Value)) {
    // The message ends with a usable proposal: for "Kunde Neu" it suggests "Kunde_Neu".
    ShowNameError(Format(Utf8ToAnsi("Der Bezeichner '%s' ist kein gültiger KestrelPL Bezeichner. Um das "
                                    "Formularelement in KestrelPL verwenden zu können, muss der Name geändert "
                                    "werden."),
                         {Value}) +
                  "\n\r" + Format(Utf8ToAnsi("Ein gültiger Bezeichner wäre z.B: '%s'."), {MakeEasyIdentifier(Value)}));
    return true;
  }
  TComponent* self = FControl.ControlComponent();
  const std::string duplicate = Format("Es gibt bereits einen Bezeichner mit diesem Namen: '%s'", {Value});
  // A name that compiles in the table's scope already means a column or
  // something else there.
  if (NameInTableScope(FindControlDataSource(self), Value)) {
    ShowNameError(duplicate);
    return true;
  }
  TComponent* owner = self->Owner();
  // Finding a host also proves that owner is not null, because FormHostOf casts that same owner.
  // Without a host there are no siblings to compare with.
  if (FormHostOf(self) == nullptr) return false;
  QString wanted = AnsiToQString(Value);
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    TComponent* other = owner->Components(i);
    IHldMaskControl* mask = MaskControlOf(other);
    // Leaving out the control itself lets it change only the case of its own name, such as "Summe"
    // to "summe". Components that are not mask controls have no language name to clash with.
    if (other == self || mask == nullptr) continue;
    if (wanted.compare(AnsiToQString(mask->GetHldName()), Qt::CaseInsensitive) == 0) {
      ShowNameError(duplicate);
      return true;
    }
  }
  return false;
}

// The order of the branches matters: FrameType and HldName are tested before the two menu words,
// so "<Neues Makro>" typed as a name is checked as a name. A value that no branch handles goes on
// to the expression check.
bool THldInspectableImpl::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  IHldMaskControl& mask = Mask();
  bool handled = false;
  if (PropName == "FrameType") {
    THldFrameType type;
    if (FrameTypeFromDisplayName(Value, type)) {
      mask.SetFrameType(type);
      handled = true;
    }
  } else if (PropName == "HldName") {
    // An empty name skips the checks and goes back to the inspector.
    if (!Value.empty()) handled = SetLanguageName(Value);
  } else if (Value == "<Neues Makro>") {
    const TTextProperty* prop = FindTextProperty(PropName);
    // Blanks are removed from the joined text, as a language name may contain them. A property
    // outside the table proposes the language name alone: "Feld 1" gives "Feld1".
    std::string name = RemoveBlanks(mask.GetHldName() + (prop != nullptr ? Utf8ToAnsi(prop->Word) : ""));
    // Stored before the callback runs, so the callback finds the property already naming the
    // macro, and the proposal remains when no callback is set.
    if (prop != nullptr) (mask.*prop->Set)(name);
    handled = true;
    if (TNewMacroEvent newMacro = mask.GetOnNewMacro()) {
      newMacro(this, name);
      // The callee may have chosen another name; the action names that one.
      if (prop != nullptr) (mask.*prop->Set)(name);
    }
  } else if (Value == "<Formel-Assistent>") {
    // Set even without a callback, so that the menu word itself is never assigned as a formula.
    handled = true;
    if (TEditFormulaEvent edit = mask.GetOnEditFormula()) {
      const TTextProperty* prop = FindTextProperty(PropName);
      std::u16string text = prop != nullptr ? AnsiToWide((mask.*prop->Get)()) : std::u16string();
      // The assistant is called first in this condition, so it opens for a property outside the
      // table too; its text is then dropped, as there is no setter.
      if (edit(this, prop != nullptr && prop->IsCondition, text) && prop != nullptr)
        (mask.*prop->Set)(WideToAnsi(text));
    }
  }
  // Both menu words have set handled by now, so only ordinary input arrives here. Without a data
  // source there are no columns to check it against.
  if (!handled && FindControlDataSource(FControl.ControlComponent()) != nullptr) {
    TCheckExpressionEvent check;
    // These lists reach beyond TextProperties: Formula or OnTimerAction has no setter there but is
    // still checked. For any other name check stays empty and nothing is called.
    if (IsOneOf(PropName, {"Constraint", "EnableCondition", "RestrictionNewEntryOnly"}))
      check = mask.GetOnCheckCondition();
    else if (IsOneOf(PropName, {"OnChangeAction", "OnDblClickAction", "OnEnterAction", "OnExitAction", "Preset",
                                "OnClickAction", "Formula", "OnTimerAction", "CaptionFormula"}))
      check = mask.GetOnCheckExpression();
    // The check shows its errors; the inspector assigns the text either way.
    if (check)
      (void)check(this, AnsiToWide(mask.GetHldName()), AnsiToWide(Value), AnsiToWide(PropertyDisplayName(PropName)));
  }
  return handled;
}
