// The report objects' wrappers: their properties, their answers to the
// inspector and their type information.
#include "app/designers/HldReportWrappers.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "app/designers/HldReportDesigner.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/report/designer/RpDesignerDialogs.h"
#include "platform/report/designer/RpDesignerSettings.h"
#include "platform/ui/Printers.h"
#include "platform/ui/designer/Inspector.h"

namespace {

using TNames = std::vector<std::string>;
using TPairs = std::initializer_list<std::pair<const char*, const char*>>;

// UTF-8 source texts as the inspector's Windows-1252.
TNames Ansi(std::initializer_list<const char*> Utf8) {
  TNames names;
  // Converting here means later comparisons and display work on the inspector's own encoding: the
  // "ö" of "Größe" takes two bytes in the source text and one byte in the list.
  for (const char* text : Utf8) names.push_back(Utf8ToAnsi(text));
  return names;
}

// The display name of PropName in Pairs (UTF-8), or empty.
std::string Lookup(TPairs Pairs, const std::string& PropName) {
  // The comparison is exact and case-sensitive, and the first match wins. The empty result for a
  // missing name is what lets a derived wrapper fall back to its base class's table.
  for (const auto& [name, shown] : Pairs)
    if (PropName == name) return Utf8ToAnsi(shown);
  return {};
}

bool OneOf(const std::string& Name, std::initializer_list<const char*> Names) {
  return std::any_of(Names.begin(), Names.end(), [&](const char* n) { return Name == n; });
}

// The numeric twin of the overload above; the band wrapper uses it to test a band type against a
// set of types.
bool OneOf(int32_t Value, std::initializer_list<int32_t> Values) {
  return std::find(Values.begin(), Values.end(), Value) != Values.end();
}

// The position of Name in Names, or -1.
int32_t IndexOfName(const TNames& Names, const std::string& Name) {
  // With duplicate names the first position is returned. Callers choose what -1 means: some ignore
  // the input, others turn it into a default with std::max.
  const auto it = std::find(Names.begin(), Names.end(), Name);
  return it == Names.end() ? -1 : static_cast<int32_t>(it - Names.begin());
}

// Bounds-checked access: a negative or too large Index yields Other. The result is a copy, so a
// caller may pass the same string as Other that it then assigns to, as the AlignInBand display
// does to keep its text.
std::string NameAt(const TNames& Names, int32_t Index, const std::string& Other) {
  return Index >= 0 && Index < static_cast<int32_t>(Names.size()) ? Names[static_cast<size_t>(Index)] : Other;
}

// The caller owns the new list, which is filled in the order of Names so that list positions and
// name positions agree.
std::unique_ptr<TStringList> ListOf(const TNames& Names) {
  auto list = std::make_unique<TStringList>();
  for (const std::string& name : Names) list->Add(name);
  return list;
}

// Edits Text in place by way of a QString, whose replace can ignore case. Each occurrence of From
// is replaced and the text around it stays as it was.
void ReplaceIgnoringCase(std::string& Text, const char* From, const char* To) {
  QString text = AnsiToQString(Text);
  text.replace(QString::fromLatin1(From), QString::fromLatin1(To), Qt::CaseInsensitive);
  Text = QStringToAnsi(text);
}

// The position is the stored AlignInBand value, so the order has to match the aib names registered
// at the end of this file: "Zentriert" at 3 belongs to aibCenter. The list is built on the first
// call and then kept.
const TNames& AlignInBandNames() {
  static const TNames names = Ansi({"Keine", "Links", "Rechts", "Zentriert", "Breite", "Unten", "Oben", "Aufgelegt"});
  return names;
}

// The position of a name is written directly into the view's FrameStyle, so reordering this list
// would change the meaning of stored styles.
const TNames& FrameStyleNames() {
  static const TNames names = Ansi({"Linie", "Striche", "Punkte", "StrichPunkt", "StrichPunktPunkt", "DoppelLinie"});
  return names;
}

// Indexed by the result of ShowMode(), so the order has to stay that of smOriginal, smAdjustSize
// and smAdjustBounds in the type information.
const TNames& ShowModeNames() {
  static const TNames names = Ansi({"Original", "GrößeAnpassen", "SeitenAnpassen"});
  return names;
}

// Position 0 is portrait and 1 is landscape, the same numbers SetOrientation takes.
const TNames& OrientationNames() {
  static const TNames names = Ansi({"Hochformat", "Querformat"});
  return names;
}

// The text alignment's list order and display order differ: the list is
// left, right, centre as the published enumeration.
const TNames& ViewAlignmentNames() {
  static const TNames names = Ansi({"Links", "Rechts", "Zentriert"});
  return names;
}

// Top, bottom, centre is the order of the published enumeration, not the order from top to bottom;
// VAlignment() is used as an index into it.
const TNames& VAlignmentNames() {
  static const TNames names = Ansi({"Oben", "Unten", "Zentriert"});
  return names;
}

// The printer's papers: their codes and, at the same positions, names.
void PrinterPapers(std::vector<int32_t>& Codes, TNames& Names) {
  // Both outputs are replaced, whatever they held before.
  Codes = Printer().PaperCodes();
  Names.clear();
  for (int32_t code : Codes) {
    const TPaperInfo* paper = PaperOfCode(code);
    // A code without paper information still gets an entry, its number as text. Skipping it would
    // shift the later names against their codes, and callers use a position from one list in the
    // other.
    Names.push_back(paper ? WideToAnsi(paper->Name) : std::to_string(code));
  }
}

// Turns a frame line's ordinal into its bit in the published set. These bits are separate from the
// frb flags that the view stores in FrameTyp.
constexpr uint32_t Bit(TFrameLine Line) { return 1u << Line; }

}  // namespace

// --- Designer link ---

int32_t TfrDesignerLink::ToUnits(int32_t Pixels) const { return RpPixelsToUnits(Pixels, FUnits); }

// The counterpart of ToUnits, with the same FUnits. The setters for positions, sizes, gaps and
// margins use it because the report objects hold pixels while the inspector works in the
// designer's unit.
int32_t TfrDesignerLink::ToPixels(int32_t Value) const { return RpUnitsToPixels(Value, FUnits); }

void TfrDesignerLink::Change(const std::function<void()>& Apply, TfrAfterChange After) const {
  // The snapshot has to come before Apply, or it would hold the new state instead of the old one.
  // It is taken for each kind of follow-up, including Nothing.
  FDesigner.KeepSnapshot();
  // Apply runs before this call returns, which is why the setters can hand over lambdas that
  // capture their parameters by reference. If it throws, the follow-up is skipped.
  Apply();
  if (After == TfrAfterChange::Redraw)
    FDesigner.AfterChange();
  else if (After == TfrAfterChange::MarkModified)
    FDesigner.MarkModified();
}

// --- Views ---

TfrViewAsInspectable::TfrViewAsInspectable(TcvReportDesigner& Designer, TRpView& View, int32_t Units)
    : TComponent(nullptr), FLink(Designer, Units), FView(View) {
  // The type information has to exist before a property of this wrapper can be looked up.
  // Repeating the call for each new wrapper costs one lookup, because registration returns early
  // once it has been done.
  RegisterReportWrapperTypeInfo();
}

// The wrapper keeps its own copy of the callbacks. An empty one is allowed: RunEditor then reports
// false without calling anything.
void TfrViewAsInspectable::SetEditors(TfrEditorProc DataField, TfrEditorProc FillColor, TfrEditorProc FrameColor) {
  FDataFieldEditor = std::move(DataField);
  FFillColorEditor = std::move(FillColor);
  FFrameColorEditor = std::move(FrameColor);
}

// Answers from the registered type information, not from the display tables, so a property counts
// as published once RegisterReportWrapperTypeInfo has added it.
bool TfrViewAsInspectable::Publishes(const std::string& PropName) const {
  return FindPublishedProperty(*this, PropName) != nullptr;
}

// A new name keeps a snapshot but asks for neither a redraw nor the modified mark, unlike the
// setters that follow.
void TfrViewAsInspectable::SetObjectName(const std::string& Value) {
  FLink.Change([&] { FView.Name = Value; }, TfrAfterChange::Nothing);
}

void TfrViewAsInspectable::SetAlignInBand(int32_t Value) {
  // Out-of-range values are pulled to the nearest end instead of being refused: -1 becomes aibNone
  // and a number above aibRest becomes aibRest.
  FLink.Change([&] { FView.AlignInBand = std::clamp(Value, int32_t(aibNone), int32_t(aibRest)); });
}

// CanGrow is the view's Stretched flag under another name. The change marks the report as modified
// without calling AfterChange.
void TfrViewAsInspectable::SetCanGrow(bool Value) {
  FLink.Change([&] { FView.Stretched = Value; }, TfrAfterChange::MarkModified);
}

// The data field has no storage of its own; it is the view's memo text, and setting it replaces
// that text as a whole.
void TfrViewAsInspectable::SetDataField(const std::string& Value) {
  FLink.Change([&] { FView.SetMemoText(Value); });
}

void TfrViewAsInspectable::SetFillColor(TColor Value) {
  FLink.Change([&] { FView.FillColor = Value; });
}

void TfrViewAsInspectable::SetFrameColor(TColor Value) {
  FLink.Change([&] { FView.FrameColor = Value; });
}

int32_t TfrViewAsInspectable::FrameWidth() const {
  // The view's frame width can be fractional, so it is rounded to whole pixels before the
  // conversion. In the default rounding mode ties go to the even number: 1.5 and 2.5 both become
  // 2.
  return FLink.ToUnits(static_cast<int32_t>(std::nearbyint(FView.FrameWidth)));
}

void TfrViewAsInspectable::SetFrameWidth(int32_t Value) {
  // ToPixels yields an integer, so a width entered here is stored in whole pixels even though the
  // field can hold fractions.
  FLink.Change([&] { FView.FrameWidth = FLink.ToPixels(Value); });
}

uint32_t TfrViewAsInspectable::FrameLines() const {
  // Translates the view's frb flags into the bits of the published set flag by flag, since the two
  // encodings are independent. SetFrameLines is the reverse and has to cover the same four sides.
  uint32_t lines = 0;
  if (FView.FrameTyp & frbRight) lines |= Bit(flRight);
  if (FView.FrameTyp & frbBottom) lines |= Bit(flBottom);
  if (FView.FrameTyp & frbLeft) lines |= Bit(flLeft);
  if (FView.FrameTyp & frbTop) lines |= Bit(flTop);
  return lines;
}

void TfrViewAsInspectable::SetFrameLines(uint32_t Value) {
  // The mask is built from nothing, so a side missing from Value is switched off. With just the
  // bits for flLeft and flTop set, the result is frbLeft | frbTop and the right and bottom lines
  // disappear.
  int32_t typ = 0;
  if (Value & Bit(flRight)) typ |= frbRight;
  if (Value & Bit(flBottom)) typ |= frbBottom;
  if (Value & Bit(flLeft)) typ |= frbLeft;
  if (Value & Bit(flTop)) typ |= frbTop;
  FLink.Change([&] { FView.FrameTyp = typ; });
}

// Takes the raw number, without the fill adjustment that SetPropertyValue makes when a double line
// is chosen by name.
void TfrViewAsInspectable::SetFrameStyle(int32_t Value) {
  FLink.Change([&] { FView.FrameStyle = Value; });
}

// Value is in the designer's unit. When it comes through the type information, InRange has already
// checked it there; this setter adds no bounds of its own.
void TfrViewAsInspectable::SetLeft(int32_t Value) {
  FLink.Change([&] { FView.Left = FLink.ToPixels(Value); });
}

void TfrViewAsInspectable::SetTop(int32_t Value) {
  FLink.Change([&] { FView.Top = FLink.ToPixels(Value); });
}

void TfrViewAsInspectable::SetWidth(int32_t Value) {
  FLink.Change([&] { FView.Width = FLink.ToPixels(Value); });
}

void TfrViewAsInspectable::SetHeight(int32_t Value) {
  FLink.Change([&] { FView.Height = FLink.ToPixels(Value); });
}

bool TfrViewAsInspectable::RunEditor(const TfrEditorProc& Editor, bool& PassOn) {
  // PassOn is cleared even when no editor is set, so the caller learns that the property was dealt
  // with here. The return value is a separate answer: the editor's own result, or false without an
  // editor.
  PassOn = false;
  return Editor && Editor(*this);
}

bool TfrViewAsInspectable::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "DataField") return RunEditor(FDataFieldEditor, PassOn);
  if (PropName == "FillColor") return RunEditor(FFillColorEditor, PassOn);
  if (PropName == "FrameColor") return RunEditor(FFrameColorEditor, PassOn);
  // No editor belongs to this property at this level, so PassOn hands the request back to the
  // caller. Derived wrappers test their own properties first and end up here for the rest.
  PassOn = true;
  return false;
}

bool TfrViewAsInspectable::HasExternalEditor(const std::string& PropName, bool& Has) {
  // The same answer goes out through Has and the return value. Font is listed although
  // EditProperty has no branch for it, so editing a font comes back with PassOn set.
  Has = OneOf(PropName, {"Font", "DataField", "FillColor", "FrameColor"});
  return Has;
}

// Tag is published by each view through the base type, but it is a constant 0 and is kept out of
// the inspector.
bool TfrViewAsInspectable::IsPropertyVisible(const std::string& PropName) { return PropName != "Tag"; }

bool TfrViewAsInspectable::IsPropertyReadOnly(const std::string& PropName) {
  // FrameStyle is in this list and still has a list button, and SetPropertyValue accepts its
  // names. The colours and the data field are paired with dialog buttons in GetButtonType.
  return OneOf(PropName, {"ElementType", "FrameStyle", "FillColor", "FrameColor", "DataField"});
}

std::string TfrViewAsInspectable::GetDisplayName(const std::string& PropName) {
  // The table mixes property names with the members of the FrameLines set. Whole names are
  // compared, so "Left" and "flLeft" are separate entries that happen to share the text "Links".
  const std::string shown = Lookup({{"AlignInBand", "AusrichtungImBereich"},
                                    {"DataField", "Formel"},
                                    {"FillColor", "Füllfarbe"},
                                    {"FrameColor", "Rahmenfarbe"},
                                    {"FrameLines", "Rahmenlinien"},
                                    {"FrameWidth", "Rahmenbreite"},
                                    {"FrameStyle", "Linienart"},
                                    {"Left", "Links"},
                                    {"Top", "Oben"},
                                    {"Width", "Breite"},
                                    {"Height", "Höhe"},
                                    {"flLeft", "Links"},
                                    {"flTop", "Oben"},
                                    {"flRight", "Rechts"},
                                    {"flBottom", "Unten"}},
                                   PropName);
  // A name without a translation is shown as it is. Derived wrappers search their own table first,
  // so they can replace an entry of this one.
  return shown.empty() ? PropName : shown;
}

uint8_t TfrViewAsInspectable::GetButtonType(const std::string& PropName) {
  if (OneOf(PropName, {"AlignInBand", "FrameStyle"})) return ibkList;
  if (OneOf(PropName, {"DataField", "FillColor", "FrameColor"})) return ibkDialog;
  return ibkNone;
}

void TfrViewAsInspectable::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "AlignInBand") {
    // Text arrives with the value already in it and serves as the fallback: an alignment outside
    // the list leaves it unchanged.
    Text = NameAt(AlignInBandNames(), FView.AlignInBand, Text);
  } else if (PropName == "FrameLines") {
    // The member names are replaced inside the text, so separators and order survive:
    // "flLeft,flTop" turns into "Links,Oben".
    ReplaceIgnoringCase(Text, "flLeft", "Links");
    ReplaceIgnoringCase(Text, "flTop", "Oben");
    ReplaceIgnoringCase(Text, "flRight", "Rechts");
    ReplaceIgnoringCase(Text, "flBottom", "Unten");
  } else if (PropName == "FrameStyle") {
    // A number without a name is shown as the first style. The published property accepts 0 to
    // 65535, so a style of 9, for example, reads "Linie" while the stored value stays 9.
    Text = NameAt(FrameStyleNames(), FView.FrameStyle, FrameStyleNames().front());
  }
}

// The caller owns the result, which is an empty list and not null for a property without choices.
std::unique_ptr<TStringList> TfrViewAsInspectable::GetValueList(const std::string& PropName) {
  if (PropName == "AlignInBand") return ListOf(AlignInBandNames());
  if (PropName == "FrameStyle") return ListOf(FrameStyleNames());
  return std::make_unique<TStringList>();
}

// True means the value was dealt with here, even if nothing changed; false leaves it to the
// caller. The texts compared are the translated names from the lists above, not the names of the
// published enumeration.
bool TfrViewAsInspectable::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "AlignInBand") {
    // An unknown name changes nothing.
    const int32_t align = IndexOfName(AlignInBandNames(), Value);
    if (align >= 0) SetAlignInBand(align);
    return true;
  }
  if (PropName == "FrameStyle") {
    // An unknown name gives -1, which std::max raises to fsSolid. This differs from AlignInBand,
    // where an unknown name leaves the view alone.
    const int32_t style = std::max(IndexOfName(FrameStyleNames(), Value), int32_t(fsSolid));
    // A double line needs a fill to show as one: a view without fill and
    // with a black frame gets a white one.
    FLink.Change([&] {
      // This test needs the old style and therefore runs before the assignment below. The fill is
      // added on the change to a double line and not again while the style stays double, and a
      // view with a fill or a frame in another colour keeps its look.
      if (style == fsDouble && FView.FrameStyle != fsDouble && FView.FillColor == rpNoColor &&
          FView.FrameColor == clBlack)
        FView.FillColor = clWhite;
      FView.FrameStyle = style;
    });
    return true;
  }
  return false;
}

// --- Text views ---

int32_t TfrMemoViewAsInspectable::Alignment() const {
  // The result is a position in the published enumeration: 0 left, 1 right, 2 centre. Right is
  // tested first and wins if both flags are set; left has no flag and is what remains.
  if (FText.Alignment & rpAlignRight) return 1;
  if (FText.Alignment & rpAlignCenter) return 2;
  return 0;
}

void TfrMemoViewAsInspectable::SetAlignment(int32_t Value) {
  // A value other than 1 or 2 means left, which is expressed by setting neither flag.
  const int32_t horizontal = Value == 1 ? rpAlignRight : Value == 2 ? rpAlignCenter : 0;
  // Horizontal and vertical alignment share one field. The two horizontal bits are cleared and the
  // new one is put in, so the vertical bits keep their state.
  Link().Change([&] { FText.Alignment = (FText.Alignment & ~(rpAlignRight | rpAlignCenter)) | horizontal; });
}

int32_t TfrMemoViewAsInspectable::VAlignment() const {
  // Centre is tested before bottom and wins if both flags are set. Top is the absence of both.
  if (FText.Alignment & rpAlignVCenter) return valCenter;
  if (FText.Alignment & rpAlignBottom) return valBottom;
  return valTop;
}

void TfrMemoViewAsInspectable::SetVAlignment(int32_t Value) {
  const int32_t vertical = Value == valCenter ? rpAlignVCenter : Value == valBottom ? rpAlignBottom : 0;
  // The mirror image of SetAlignment: the two vertical bits are replaced and the horizontal ones
  // are left as they are.
  Link().Change([&] { FText.Alignment = (FText.Alignment & ~(rpAlignVCenter | rpAlignBottom)) | vertical; });
}

void TfrMemoViewAsInspectable::SetFont(const TFont& Value) {
  Link().Change([&] { FText.Font = Value; });
}

bool TfrMemoViewAsInspectable::EditProperty(const std::string& PropName, bool& PassOn) {
  // The wrapper's own property is tried before the base class, whose last step would otherwise set
  // PassOn and hand the request back.
  if (PropName == "DisplayFormat") return RunEditor(FDisplayFormatEditor, PassOn);
  return TfrViewAsInspectable::EditProperty(PropName, PassOn);
}

bool TfrMemoViewAsInspectable::HasExternalEditor(const std::string& PropName, bool& Has) {
  // For DisplayFormat the base class is not asked at all. Otherwise it writes Has itself and
  // returns the same value, so the outer assignment repeats it.
  Has = PropName == "DisplayFormat" || TfrViewAsInspectable::HasExternalEditor(PropName, Has);
  return Has;
}

bool TfrMemoViewAsInspectable::IsPropertyReadOnly(const std::string& PropName) {
  return OneOf(PropName, {"Alignment", "VAlignment", "DisplayFormat"}) ||
         TfrViewAsInspectable::IsPropertyReadOnly(PropName);
}

std::string TfrMemoViewAsInspectable::GetDisplayName(const std::string& PropName) {
  // CanGrow is translated here and not in the base table, because each wrapper that publishes it
  // names it itself.
  const std::string shown = Lookup({{"Alignment", "Textausrichtung"},
                                    {"VAlignment", "VertikaleAusrichtung"},
                                    {"Font", "Schriftart"},
                                    {"CanGrow", "HöheAnpassen"},
                                    {"DisplayFormat", "Format"}},
                                   PropName);
  // An empty lookup means this class has no name of its own, and the base table, or finally the
  // plain property name, is used.
  return shown.empty() ? TfrViewAsInspectable::GetDisplayName(PropName) : shown;
}

uint8_t TfrMemoViewAsInspectable::GetButtonType(const std::string& PropName) {
  if (OneOf(PropName, {"Alignment", "VAlignment"})) return ibkList;
  if (OneOf(PropName, {"Font", "DisplayFormat"})) return ibkDialog;
  return TfrViewAsInspectable::GetButtonType(PropName);
}

// The two lists are indexed without a bounds check. That holds as long as Alignment() returns 0 to
// 2 and the val constants match the positions in VAlignmentNames; a new alignment needs a name at
// its position.
void TfrMemoViewAsInspectable::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "Alignment")
    Text = ViewAlignmentNames()[static_cast<size_t>(Alignment())];
  else if (PropName == "VAlignment")
    Text = VAlignmentNames()[static_cast<size_t>(VAlignment())];
  else
    TfrViewAsInspectable::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> TfrMemoViewAsInspectable::GetValueList(const std::string& PropName) {
  if (PropName == "Alignment") return ListOf(ViewAlignmentNames());
  if (PropName == "VAlignment") return ListOf(VAlignmentNames());
  return TfrViewAsInspectable::GetValueList(PropName);
}

bool TfrMemoViewAsInspectable::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "Alignment") {
    // An unknown name ends as position 0, left, instead of being refused.
    SetAlignment(std::max(IndexOfName(ViewAlignmentNames(), Value), 0));
    return true;
  }
  if (PropName == "VAlignment") {
    // Here too an unknown name falls back to the default, valTop.
    SetVAlignment(std::max(IndexOfName(VAlignmentNames(), Value), int32_t(valTop)));
    return true;
  }
  const bool handled = TfrViewAsInspectable::SetPropertyValue(PropName, Value);
  // The base class does not handle Font, so handled is false and the value stays with the caller.
  // The empty change alters nothing itself; it keeps a snapshot and triggers the link's follow-up.
  if (PropName == "Font") Link().Change([] {});
  return handled;
}

// --- Rich text and line views ---

std::string TfrRichViewAsInspectable::GetDisplayName(const std::string& PropName) {
  const std::string shown = Lookup({{"CanGrow", "HöheAnpassen"}}, PropName);
  return shown.empty() ? TfrViewAsInspectable::GetDisplayName(PropName) : shown;
}

std::string TfrLineViewAsInspectable::GetDisplayName(const std::string& PropName) {
  // The first two entries override the base table: a line has no frame around it, so its frame
  // width reads as thickness and its frame colour as plain colour.
  const std::string shown =
      Lookup({{"FrameWidth", "Dicke"}, {"FrameColor", "Farbe"}, {"CanGrow", "HöheAnpassen"}}, PropName);
  return shown.empty() ? TfrViewAsInspectable::GetDisplayName(PropName) : shown;
}

// --- Picture views ---

int32_t TfrPictureViewAsInspectable::ShowMode() const {
  // KeepAspect has no influence while Stretched is off, so the mode is decided in this order: not
  // stretched is the original size, stretched with the aspect kept is smAdjustSize, stretched
  // without it is smAdjustBounds.
  if (!FPicture.Stretched) return smOriginal;
  return FPicture.KeepAspect ? smAdjustSize : smAdjustBounds;
}

void TfrPictureViewAsInspectable::SetShowMode(int32_t Value) {
  Link().Change([&] {
    FPicture.Stretched = Value != smOriginal;
    // Switching to the original size leaves KeepAspect at its last value, which ShowMode ignores
    // in that state. The other two modes set it explicitly.
    if (Value != smOriginal) FPicture.KeepAspect = Value == smAdjustSize;
  });
}

bool TfrPictureViewAsInspectable::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "Picture") return RunEditor(FPictureEditor, PassOn);
  return TfrViewAsInspectable::EditProperty(PropName, PassOn);
}

bool TfrPictureViewAsInspectable::HasExternalEditor(const std::string& PropName, bool& Has) {
  // Picture is answered here; for other names the base class decides, and its answer is stored in
  // Has again.
  Has = PropName == "Picture" || TfrViewAsInspectable::HasExternalEditor(PropName, Has);
  return Has;
}

bool TfrPictureViewAsInspectable::IsPropertyReadOnly(const std::string& PropName) {
  // The picture's text is a mere placeholder, so it is not open to typing. ShowMode is not in this
  // list.
  return PropName == "Picture" || TfrViewAsInspectable::IsPropertyReadOnly(PropName);
}

std::string TfrPictureViewAsInspectable::GetDisplayName(const std::string& PropName) {
  const std::string shown = Lookup({{"Picture", "Bild"}, {"ShowMode", "Anzeige"}}, PropName);
  return shown.empty() ? TfrViewAsInspectable::GetDisplayName(PropName) : shown;
}

uint8_t TfrPictureViewAsInspectable::GetButtonType(const std::string& PropName) {
  if (PropName == "Picture") return ibkDialog;
  if (PropName == "ShowMode") return ibkList;
  return TfrViewAsInspectable::GetButtonType(PropName);
}

// A picture counts as present if the view has either a memo text, which is also its data field, or
// picture data; "(Leer)" needs both to be empty.
void TfrPictureViewAsInspectable::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "ShowMode")
    Text = ShowModeNames()[static_cast<size_t>(ShowMode())];
  else if (PropName == "Picture")
    Text = !FPicture.MemoText().empty() || !FPicture.Picture.empty() ? "(Bild)" : "(Leer)";
  else
    TfrViewAsInspectable::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> TfrPictureViewAsInspectable::GetValueList(const std::string& PropName) {
  if (PropName == "ShowMode") return ListOf(ShowModeNames());
  return TfrViewAsInspectable::GetValueList(PropName);
}

bool TfrPictureViewAsInspectable::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "ShowMode") {
    // Any other text goes to the published enumeration, which refuses it.
    const int32_t mode = IndexOfName(ShowModeNames(), Value);
    // The test comes before SetShowMode, so refused text takes no snapshot and leaves the view
    // untouched.
    if (mode < 0) return false;
    SetShowMode(mode);
    return true;
  }
  return TfrViewAsInspectable::SetPropertyValue(PropName, Value);
}

// --- Bands ---

void TfrBandViewAsInspectable::SetBandType(int32_t Value) {
  // The band type also decides which properties IsPropertyVisible lets through, so a new type
  // changes the set of rows shown.
  Link().Change([&] { FBand.BandType = Value; });
}

void TfrBandViewAsInspectable::SetChildBand(const std::string& Value) {
  // The child band is referred to by name, not by pointer. As with renaming, a snapshot is kept
  // but no redraw or modified mark is requested.
  Link().Change([&] { FBand.ChildBand = Value; }, TfrAfterChange::Nothing);
}

void TfrBandViewAsInspectable::SetColumns(int32_t Value) {
  Link().Change([&] { FBand.Columns = Value; });
}

void TfrBandViewAsInspectable::SetColumnGap(int32_t Value) {
  // Gap and width of the columns are converted to pixels, while the column count above is a plain
  // number and is stored as given.
  Link().Change([&] { FBand.ColumnGap = Link().ToPixels(Value); });
}

void TfrBandViewAsInspectable::SetColumnWidth(int32_t Value) {
  Link().Change([&] { FBand.ColumnWidth = Link().ToPixels(Value); });
}

std::string TfrBandViewAsInspectable::DataSet() const {
  // The data set shares FormatText with the group condition and is stored there behind a prefix of
  // three characters, which is cut off unexamined: "FR_Orders" gives "Orders". A text of three
  // characters or fewer gives an empty name.
  return FBand.FormatText.size() > 3 ? FBand.FormatText.substr(3) : std::string();
}

void TfrBandViewAsInspectable::SetDataSet(const std::string& Value) {
  // An empty name clears the field completely instead of leaving a bare prefix behind.
  Link().Change([&] { FBand.FormatText = Value.empty() ? std::string() : "FR_" + Value; });
}

void TfrBandViewAsInspectable::SetGroupCondition(const std::string& Value) {
  // Writes the same field as SetDataSet, but without the prefix, so setting one replaces the
  // other. IsPropertyVisible keeps them apart by offering the condition for group headers and the
  // data set for data bands.
  Link().Change([&] { FBand.FormatText = Value; });
}

void TfrBandViewAsInspectable::SetNewPageAfter(bool Value) {
  Link().Change([&] { FBand.FormNewPage = Value; });
}

bool TfrBandViewAsInspectable::EditProperty(const std::string& PropName, bool& PassOn) {
  if (PropName == "GroupCondition") return RunEditor(FGroupConditionEditor, PassOn);
  return TfrViewAsInspectable::EditProperty(PropName, PassOn);
}

bool TfrBandViewAsInspectable::HasExternalEditor(const std::string& PropName, bool& Has) {
  Has = PropName == "GroupCondition" || TfrViewAsInspectable::HasExternalEditor(PropName, Has);
  return Has;
}

bool TfrBandViewAsInspectable::IsPropertyVisible(const std::string& PropName) {
  const int32_t type = FBand.BandType;
  // The band types here and the one for GroupCondition must not overlap, because both properties
  // live in FormatText.
  if (PropName == "DataSet") return OneOf(type, {btMasterData, btDetailData, btSubDetailData, btCrossData});
  // Page footers are the one type that offers no child band.
  if (PropName == "ChildBand") return type != btPageFooter;
  if (PropName == "GroupCondition") return type == btGroupHeader;
  if (PropName == "NewPageAfter")
    return OneOf(type, {btReportTitle, btReportSummary, btMasterData, btMasterFooter, btDetailData, btDetailFooter,
                        btSubDetailHeader, btSubDetailData, btSubDetailFooter, btGroupHeader});
  return TfrViewAsInspectable::IsPropertyVisible(PropName);
}

bool TfrBandViewAsInspectable::IsPropertyReadOnly(const std::string& PropName) {
  // A data set is still chosen through its list button and a group condition through its dialog.
  return OneOf(PropName, {"BandType", "GroupCondition", "DataSet"}) ||
         TfrViewAsInspectable::IsPropertyReadOnly(PropName);
}

std::string TfrBandViewAsInspectable::GetDisplayName(const std::string& PropName) {
  const std::string shown = Lookup({{"BandType", "Bereichstyp"},
                                    {"ChildBand", "Unterbereich"},
                                    {"Columns", "Spaltenzahl"},
                                    {"ColumnGap", "Spaltenabstand"},
                                    {"ColumnWidth", "Spaltenbreite"},
                                    {"DataSet", "Datenquelle"},
                                    {"GroupCondition", "Gruppierungsbedingung"},
                                    {"NewPageAfter", "Seitenvorschub"}},
                                   PropName);
  return shown.empty() ? TfrViewAsInspectable::GetDisplayName(PropName) : shown;
}

uint8_t TfrBandViewAsInspectable::GetButtonType(const std::string& PropName) {
  // BandType appears in neither this test nor the next, so it gets no button.
  if (OneOf(PropName, {"DataSet", "ChildBand"})) return ibkList;
  if (PropName == "GroupCondition") return ibkDialog;
  return TfrViewAsInspectable::GetButtonType(PropName);
}

void TfrBandViewAsInspectable::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "BandType")
    Text = RpBandTypeName(FBand.BandType);
  else
    TfrViewAsInspectable::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> TfrBandViewAsInspectable::GetValueList(const std::string& PropName) {
  // The names are requested from the designer on each call, so the list follows its current
  // tables.
  if (PropName == "DataSet") return ListOf(Designer().TableBaseNames());
  if (PropName == "ChildBand") {
    TNames names;
    // Offers the names of the child bands among the designer's page objects. Kind has to be tested
    // before the cast, since the page holds other objects too and BandType exists just for bands.
    for (const TRpView* object : Designer().PageObjects())
      if (object->Kind() == TRpObjectKind::Band && static_cast<const TRpBand*>(object)->BandType == btChild)
        names.push_back(object->Name);
    return ListOf(names);
  }
  return TfrViewAsInspectable::GetValueList(PropName);
}

// --- Pages ---

TfrPageAsInspectable::TfrPageAsInspectable(TcvReportDesigner& Designer, TRpPage& Page, int32_t Units)
    : TComponent(nullptr), FLink(Designer, Units), FPage(Page) {
  // Pages and views are registered together, so whichever wrapper is created first triggers it for
  // both.
  RegisterReportWrapperTypeInfo();
}

// Setters call this inside their change, after the page's fields are set and before the link's
// follow-up, so the designer sees the new sheet first.
void TfrPageAsInspectable::Resized() const { FLink.Designer().PageResized(); }

void TfrPageAsInspectable::SetColumnGap(int32_t Value) {
  FLink.Change([&] { FPage.ColumnGap = FLink.ToPixels(Value); });
}

void TfrPageAsInspectable::SetColumns(int32_t Value) {
  FLink.Change([&] { FPage.Columns = Value; });
}

void TfrPageAsInspectable::SetMarginBottom(int32_t Value) {
  // The four margins are entered in the designer's unit and stored in pixels, as is the column gap
  // above.
  FLink.Change([&] { FPage.MarginBottom = FLink.ToPixels(Value); });
}

void TfrPageAsInspectable::SetMarginLeft(int32_t Value) {
  FLink.Change([&] { FPage.MarginLeft = FLink.ToPixels(Value); });
}

void TfrPageAsInspectable::SetMarginRight(int32_t Value) {
  FLink.Change([&] { FPage.MarginRight = FLink.ToPixels(Value); });
}

void TfrPageAsInspectable::SetMarginTop(int32_t Value) {
  FLink.Change([&] { FPage.MarginTop = FLink.ToPixels(Value); });
}

void TfrPageAsInspectable::SetOrientation(int32_t Value) {
  FLink.Change([&] {
    // 1 is landscape; any other number counts as portrait.
    FPage.Orientation = Value == 1 ? TRpOrientation::Landscape : TRpOrientation::Portrait;
    Resized();
  });
}

std::string TfrPageAsInspectable::PaperFormat() const {
  std::vector<int32_t> codes;
  TNames names;
  PrinterPapers(codes, names);
  const auto at = std::find(codes.begin(), codes.end(), FPage.PaperSize);
  // The page stores a code, and the name comes from the current printer's list. If that printer
  // does not offer the code, the text is empty although the page keeps its paper size.
  return at == codes.end() ? std::string() : names[static_cast<size_t>(at - codes.begin())];
}

void TfrPageAsInspectable::SetPaperFormat(const std::string& Value) {
  std::vector<int32_t> codes;
  TNames names;
  PrinterPapers(codes, names);
  const int32_t index = IndexOfName(names, Value);
  // Leaving before the change means an unknown name takes no snapshot and causes no redraw.
  if (index < 0) return;
  const int32_t code = codes[static_cast<size_t>(index)];
  FLink.Change([&] {
    FPage.PaperSize = code;
    // The page keeps its sheet's size beside the code.
    if (const TPaperInfo* paper = PaperOfCode(code)) {
      // A code without paper information, listed under its number, changes just the code; width
      // and height stay as they were.
      FPage.PaperWidth = paper->Width;
      FPage.PaperHeight = paper->Height;
    }
    Resized();
  });
}

void TfrPageAsInspectable::SetMarginsAdjust(bool Value) {
  // The property is the inverse of the stored flag: true for MarginsAdjust sets UseMargins to
  // false.
  FLink.Change([&] { FPage.UseMargins = !Value; });
}

bool TfrPageAsInspectable::EditProperty(const std::string&, bool& PassOn) {
  // No property of a page has an editor of its own, so each request is handed back to the caller.
  PassOn = true;
  return false;
}

bool TfrPageAsInspectable::HasExternalEditor(const std::string&, bool& Has) {
  Has = false;
  return false;
}

bool TfrPageAsInspectable::IsPropertyVisible(const std::string& PropName) {
  // Both names are published by the page type and are filtered out here, so they do not appear as
  // rows.
  return PropName != "Tag" && PropName != "Name";
}

bool TfrPageAsInspectable::IsPropertyReadOnly(const std::string&) { return false; }

std::string TfrPageAsInspectable::GetDisplayName(const std::string& PropName) {
  const std::string shown = Lookup({{"Columns", "Spaltenzahl"},
                                    {"ColumnGap", "Spaltenabstand"},
                                    {"MarginBottom", "SeitenrandUnten"},
                                    {"MarginLeft", "SeitenrandLinks"},
                                    {"MarginRight", "SeitenrandRechts"},
                                    {"MarginTop", "SeitenrandOben"},
                                    {"Orientation", "Ausrichtung"},
                                    {"PaperFormat", "Papierformat"},
                                    {"MarginsAdjust", "SeitenränderAnpassen"}},
                                   PropName);
  return shown.empty() ? PropName : shown;
}

uint8_t TfrPageAsInspectable::GetButtonType(const std::string& PropName) {
  return OneOf(PropName, {"Orientation", "PaperFormat"}) ? ibkList : ibkNone;
}

void TfrPageAsInspectable::GetDisplayValue(const std::string& PropName, std::string& Text) {
  // Other values keep the text they came with; PaperFormat, for one, is already a readable name.
  if (PropName == "Orientation") Text = OrientationNames()[FPage.Orientation == TRpOrientation::Landscape ? 1 : 0];
}

std::unique_ptr<TStringList> TfrPageAsInspectable::GetValueList(const std::string& PropName) {
  if (PropName == "Orientation") return ListOf(OrientationNames());
  if (PropName == "PaperFormat") {
    std::vector<int32_t> codes;
    TNames names;
    // The printer is asked again for each list, so a change of printer shows up the next time the
    // list is opened.
    PrinterPapers(codes, names);
    return ListOf(names);
  }
  return std::make_unique<TStringList>();
}

bool TfrPageAsInspectable::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  // The paper format is not handled here. False leaves it to the published property, whose setter
  // looks up the name.
  if (PropName != "Orientation") return false;
  // Just the two translated names are accepted. Other text, such as "poLandscape", returns false
  // and is left to the caller.
  if (Value == OrientationNames()[0])
    SetOrientation(0);
  else if (Value == OrientationNames()[1])
    SetOrientation(1);
  else
    return false;
  return true;
}

// --- Type information ---

namespace {

// Bounds of the integers a user types: positions and sizes in any unit,
// counts, and the 16-bit frame style.
constexpr int64_t MaxExtent = 99999;
constexpr int64_t MaxColumns = 32767;
constexpr int64_t MaxWord = 0xFFFF;

// Value as an int32_t; EConvertError for one outside Min to Max.
int32_t InRange(int64_t Value, int64_t Min, int64_t Max) {
  // Both ends are allowed: with 0 and 99999, the value 99999 passes and 100000 throws. The check
  // runs before the setter is entered, so a refused value keeps no snapshot and changes nothing.
  // The cast loses nothing as long as Min and Max themselves fit 32 bits.
  if (Value < Min || Value > Max)
    throw EConvertError(Format(Utf8ToAnsi("Der Wert muss zwischen %d und %d liegen"), {Min, Max}));
  return static_cast<int32_t>(Value);
}

// The published Tag of the component base: always 0.
template <typename T>
void AddTag(TTypeInfo& Info) {
  // Registered with a getter and no setter.
  Info.AddInteger<T>("Tag", [](T&) { return int64_t(0); });
}

// Adds the view properties in Names' order, each from the base wrapper.
void AddViewProperties(TTypeInfo& Info, std::initializer_list<const char*> Names) {
  using W = TfrViewAsInspectable;
  // Each literal becomes a std::string so that the comparisons below test the text and not the
  // pointer. The accessors work on the base wrapper, which makes one set of them serve each view
  // type.
  for (const std::string name : Names) {
    if (name == "AlignInBand")
      Info.AddEnumeration<W>(
          name, {"aibNone", "aibLeft", "aibRight", "aibCenter", "aibWidth", "aibBottom", "aibTop", "aibRest"},
          [](W& w) { return w.AlignInBand(); }, [](W& w, int32_t v) { w.SetAlignInBand(v); });
    else if (name == "CanGrow")
      Info.AddBoolean<W>(name, [](W& w) { return w.CanGrow(); }, [](W& w, bool v) { w.SetCanGrow(v); });
    else if (name == "DataField")
      Info.AddText<W>(
          name, [](W& w) { return w.DataField(); }, [](W& w, const std::string& v) { w.SetDataField(v); });
    else if (name == "FillColor")
      Info.AddColour<W>(name, [](W& w) { return w.FillColor(); }, [](W& w, uint32_t v) { w.SetFillColor(v); });
    else if (name == "FrameColor")
      Info.AddColour<W>(name, [](W& w) { return w.FrameColor(); }, [](W& w, uint32_t v) { w.SetFrameColor(v); });
    else if (name == "FrameLines")
      Info.AddSet<W>(
          name, {"flLeft", "flTop", "flRight", "flBottom"}, [](W& w) { return w.FrameLines(); },
          [](W& w, uint32_t v) { w.SetFrameLines(v); });
    else if (name == "FrameWidth")
      Info.AddInteger<W>(
          name, [](W& w) { return w.FrameWidth(); },
          [](W& w, int64_t v) { w.SetFrameWidth(InRange(v, 0, MaxExtent)); });
    else if (name == "FrameStyle")
      Info.AddInteger<W>(
          name, [](W& w) { return w.FrameStyle(); },
          [](W& w, int64_t v) { w.SetFrameStyle(InRange(v, 0, MaxWord)); });
    else {
      // Left, Top, Width, Height.
      using TGet = int32_t (W::*)() const;
      using TSet = void (W::*)(int32_t);
      // Selects getter and setter as member pointers. Height is the final case without a test, so
      // a misspelt name in a caller's list would be registered under that spelling with Height's
      // accessors; Names must hold just the names handled here.
      const auto [get, set] = name == "Left"  ? std::pair<TGet, TSet>{&W::Left, &W::SetLeft}
                              : name == "Top" ? std::pair<TGet, TSet>{&W::Top, &W::SetTop}
                              : name == "Width"
                                  ? std::pair<TGet, TSet>{&W::Width, &W::SetWidth}
                                  : std::pair<TGet, TSet>{&W::Height, &W::SetHeight};
      // Positions may lie left of or above the sheet; sizes not below 0.
      const int64_t min = name == "Left" || name == "Top" ? -MaxExtent : 0;
      // The lambdas copy the pointers and the limit because they run long after this loop step.
      // With these limits -5 is accepted for Left, while for Width it throws.
      Info.AddInteger<W>(
          name, [get](W& w) { return (w.*get)(); },
          [set, min](W& w, int64_t v) { (w.*set)(InRange(v, min, MaxExtent)); });
    }
  }
}

template <typename T>
TTypeInfo& RegisterView(const char* ClassName, const TTypeInfo* Base, std::initializer_list<const char*> Names) {
  // Base links the new type to its parent, so the parent's properties need not be repeated in
  // Names. The returned reference lets the caller add the type's own properties afterwards.
  TTypeInfo& info = TTypeRegistry::Instance().Register<T>(ClassName, Base);
  AddViewProperties(info, Names);
  return info;
}

}  // namespace

void RegisterReportWrapperTypeInfo() {
  TTypeRegistry& registry = TTypeRegistry::Instance();
  // The first type registered below serves as the mark that the whole set has been registered.
  // Without this test each new wrapper would register the types again.
  if (registry.Find("TfrViewAsInspectable") != nullptr) return;
  using W = TfrViewAsInspectable;
  // The base type has to come first, since its address is passed to each view type below.
  TTypeInfo& base = registry.Register<W>("TfrViewAsInspectable", nullptr);
  base.AddText<W>(
      "Name", [](W& w) { return w.ObjectName(); }, [](W& w, const std::string& v) { w.SetObjectName(v); });
  AddTag<W>(base);
  // ElementType has no setter, in line with its entry among the read-only properties.
  base.AddText<W>("ElementType", [](W& w) { return w.ElementType(); });

  using M = TfrMemoViewAsInspectable;
  TTypeInfo& memo = RegisterView<M>("TfrMemoViewAsInspectable", &base, {"AlignInBand", "DataField"});
  // The view properties are added in two calls so that DisplayFormat lands between DataField and
  // FillColor. It has no setter here; EditProperty opens its editor.
  memo.AddText<M>("DisplayFormat", [](M& m) { return m.DisplayFormat(); });
  AddViewProperties(memo, {"FillColor", "FrameColor", "FrameWidth", "FrameLines", "FrameStyle", "Left", "Top",
                           "Width", "Height"});
  // The order of these names defines the numbers that Alignment() and SetAlignment exchange: left
  // 0, right 1, centre 2.
  memo.AddEnumeration<M>(
      "Alignment", {"taLeftJustify", "taRightJustify", "taCenter"}, [](M& m) { return m.Alignment(); },
      [](M& m, int32_t v) { m.SetAlignment(v); });
  AddViewProperties(memo, {"CanGrow"});
  // The names must follow the values of the val constants, because the accessors pass those
  // numbers through unchanged.
  memo.AddEnumeration<M>(
      "VAlignment", {"valTop", "valBottom", "valCenter"}, [](M& m) { return m.VAlignment(); },
      [](M& m, int32_t v) { m.SetVAlignment(v); });
  // The font is announced as an object of class TFont, without accessors in this call.
  memo.AddObject<M>("Font", TPropertyKind::Font, "TFont");

  RegisterView<TfrRichViewAsInspectable>("TfrRichViewAsInspectable", &base,
                                         {"AlignInBand", "DataField", "FillColor", "FrameColor", "FrameWidth",
                                          "FrameLines", "FrameStyle", "Left", "Top", "Width", "Height", "CanGrow"});

  using P = TfrPictureViewAsInspectable;
  // CanGrow is left out for pictures: their Stretched flag is published through ShowMode instead,
  // and two properties on one flag would contradict each other.
  TTypeInfo& picture = RegisterView<P>("TfrPictureViewAsInspectable", &base,
                                       {"AlignInBand", "DataField", "FillColor", "FrameColor", "FrameWidth",
                                        "FrameLines", "FrameStyle", "Left", "Top", "Width", "Height"});
  picture.AddObject<P>("Picture", TPropertyKind::Object, "TPicture");
  // The ordinals have to equal the sm constants, since ShowMode() and SetShowMode use them
  // directly.
  picture.AddEnumeration<P>(
      "ShowMode", {"smOriginal", "smAdjustSize", "smAdjustBounds"}, [](P& p) { return p.ShowMode(); },
      [](P& p, int32_t v) { p.SetShowMode(v); });

  // Lines publish no fill colour, data field or frame sides, and they list Top before Left.
  RegisterView<TfrLineViewAsInspectable>(
      "TfrLineViewAsInspectable", &base,
      {"AlignInBand", "CanGrow", "FrameColor", "FrameWidth", "FrameStyle", "Top", "Left", "Width", "Height"});
  RegisterView<TfrSubReportViewAsInspectable>("TfrSubReportViewAsInspectable", &base,
                                              {"AlignInBand", "Left", "Top", "Width", "Height"});

  using B = TfrBandViewAsInspectable;
  // Bands publish their size but no position and no alignment, unlike the other views.
  TTypeInfo& band = RegisterView<B>("TfrBandViewAsInspectable", &base, {"Height", "Width"});
  // A name's position is its band type number: btReportTitle is 0, btMasterData 5 and btNone 22. A
  // name inserted in the middle would shift those after it against the values stored in the bands.
  TNames bandTypes = {"btReportTitle",    "btReportSummary",   "btPageHeader",      "btPageFooter",   "btMasterHeader",
                      "btMasterData",     "btMasterFooter",    "btDetailHeader",    "btDetailData",   "btDetailFooter",
                      "btSubDetailHeader", "btSubDetailData",  "btSubDetailFooter", "btOverlay",      "btColumnHeader",
                      "btColumnFooter",   "btGroupHeader",     "btGroupFooter",     "btCrossHeader",  "btCrossData",
                      "btCrossFooter",    "btChild",           "btNone"};
  band.AddEnumeration<B>("BandType", bandTypes, [](B& b) { return b.BandType(); },
                         [](B& b, int32_t v) { b.SetBandType(v); });
  band.AddText<B>("ChildBand", [](B& b) { return b.ChildBand(); },
                  [](B& b, const std::string& v) { b.SetChildBand(v); });
  // The lower limit is 1, so a typed 0 is refused with EConvertError before it reaches the band.
  band.AddInteger<B>("Columns", [](B& b) { return b.Columns(); },
                     [](B& b, int64_t v) { b.SetColumns(InRange(v, 1, MaxColumns)); });
  band.AddInteger<B>("ColumnGap", [](B& b) { return b.ColumnGap(); },
                     [](B& b, int64_t v) { b.SetColumnGap(InRange(v, 0, MaxExtent)); });
  band.AddInteger<B>(
      "ColumnWidth", [](B& b) { return b.ColumnWidth(); },
      [](B& b, int64_t v) { b.SetColumnWidth(InRange(v, 0, MaxExtent)); });
  band.AddText<B>("DataSet", [](B& b) { return b.DataSet(); }, [](B& b, const std::string& v) { b.SetDataSet(v); });
  // DataSet and GroupCondition are registered for each band, whatever its type; which of the two
  // is shown is decided later by IsPropertyVisible.
  band.AddText<B>("GroupCondition", [](B& b) { return b.GroupCondition(); },
                  [](B& b, const std::string& v) { b.SetGroupCondition(v); });
  band.AddBoolean<B>("NewPageAfter", [](B& b) { return b.NewPageAfter(); },
                     [](B& b, bool v) { b.SetNewPageAfter(v); });

  using G = TfrPageAsInspectable;
  // The page is a root type without the view base, so it registers its own Name and Tag.
  TTypeInfo& page = registry.Register<G>("TfrPageAsInspectable", nullptr);
  page.AddText<G>("Name", [](G& g) { return g.Name(); }, [](G& g, const std::string& v) { g.SetName(v); });
  AddTag<G>(page);
  using TGet = int32_t (G::*)() const;
  using TSet = void (G::*)(int32_t);
  // Capturing the page type by reference works because this helper is used just within this
  // function. The inner lambdas outlive it and therefore copy the member pointers and limits.
  auto integer = [&page](const char* Name, TGet Get, TSet Set, int64_t Min, int64_t Max) {
    page.AddInteger<G>(Name, [Get](G& g) { return (g.*Get)(); },
                       [Set, Min, Max](G& g, int64_t v) { (g.*Set)(InRange(v, Min, Max)); });
  };
  integer("ColumnGap", &G::ColumnGap, &G::SetColumnGap, 0, MaxExtent);
  // As with bands, a page has at least one column, while gap and margins may be 0.
  integer("Columns", &G::Columns, &G::SetColumns, 1, MaxColumns);
  integer("MarginBottom", &G::MarginBottom, &G::SetMarginBottom, 0, MaxExtent);
  integer("MarginLeft", &G::MarginLeft, &G::SetMarginLeft, 0, MaxExtent);
  integer("MarginRight", &G::MarginRight, &G::SetMarginRight, 0, MaxExtent);
  integer("MarginTop", &G::MarginTop, &G::SetMarginTop, 0, MaxExtent);
  // The accessors exchange 0 for portrait and 1 for landscape, so the two names have to stay in
  // this order.
  page.AddEnumeration<G>("Orientation", {"poPortrait", "poLandscape"}, [](G& g) { return g.Orientation(); },
                         [](G& g, int32_t v) { g.SetOrientation(v); });
  // An unknown paper name raises no error here: SetPaperFormat returns without a change.
  page.AddText<G>("PaperFormat", [](G& g) { return g.PaperFormat(); },
                  [](G& g, const std::string& v) { g.SetPaperFormat(v); });
  page.AddBoolean<G>("MarginsAdjust", [](G& g) { return g.MarginsAdjust(); },
                     [](G& g, bool v) { g.SetMarginsAdjust(v); });
}
