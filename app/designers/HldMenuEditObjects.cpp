// The menu designer's editing objects: the tree nodes, the component that
// shows the selected node in the inspector, the tool-bar and shortcut list
// entries, their published properties and what they answer the inspector.
#include <QImage>

#include "app/designers/HldMenuEditFrm.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// Set bits of AdditionalKeys, in the order of the shift-state bits.
constexpr uint32_t AdditionalShift = 1;
constexpr uint32_t AdditionalAlt = 2;
constexpr uint32_t AdditionalCtrl = 4;

}  // namespace

// --- Tree nodes ---

TMenuItemTreeNode::TMenuItemTreeNode(THldMenuEditForm* Form) : TMenuEditInspectable(Form) {
  // The literal is UTF-8 while FCaption holds ANSI text, so it is converted before it is stored.
  // Going through SetCaption also fills the tree column, so a new node is never shown blank.
  SetCaption(Utf8ToAnsi("Neuer Menüpunkt"));
}

// Keeps two copies in step: FCaption in ANSI form and the text of column 0 as a QString. Writing
// FCaption alone would leave the tree showing the old caption.
void TMenuItemTreeNode::SetCaption(const std::string& Value) {
  FCaption = Value;
  setText(0, AnsiToQString(Value));
}

// FilterCode belongs to the command it was set for, so a different name resets it to 0 and the
// same name keeps it. The comparison has to come before the assignment, or it would find no
// difference.
void TMenuItemTreeNode::SetCommand(const std::string& Value) {
  if (Value != FCommand) FilterCode = 0;
  FCommand = Value;
}

// Counts the ancestors by walking up until ParentNode gives null: a top node is at level 0, a
// child of its child at level 2.
int32_t TMenuItemTreeNode::Level() const {
  int32_t level = 0;
  for (const TMenuItemTreeNode* node = ParentNode(); node != nullptr; node = node->ParentNode()) ++level;
  return level;
}

TTreeNodeAsComponent::TTreeNodeAsComponent(TComponent* AOwner, THldMenuEditForm* Form)
    : TComponent(AOwner), TMenuEditInspectable(Form) {}

// The node is asked for on each call and not stored, so this component follows the selection and
// keeps no pointer to a deleted node. It is null when nothing is selected, so the accessors below
// test it first.
TMenuItemTreeNode* TTreeNodeAsComponent::Node() const { return FForm->SelectedNode(); }

std::string TTreeNodeAsComponent::Caption() const { return Node() != nullptr ? Node()->Caption() : std::string(); }

// Without a selected node the new value is dropped silently, just as reading then gives an empty
// string.
void TTreeNodeAsComponent::SetCaption(const std::string& Value) {
  if (Node() != nullptr) Node()->SetCaption(Value);
}

std::string TTreeNodeAsComponent::Command() const { return Node() != nullptr ? Node()->Command() : std::string(); }

void TTreeNodeAsComponent::SetCommand(const std::string& Value) {
  if (Node() != nullptr) Node()->SetCommand(Value);
}

// --- List entries ---

std::string TToolButtonListEntry::Text() const {
  // Only the shown text depends on the style. Command stays stored in a separator and appears
  // again when the style goes back to tbsButton.
  return Style == TToolButtonStyle::tbsSeparator ? std::string("Separator") : Command;
}

// Decodes the bytes before changing anything, so on failure the entry keeps its former Image and
// Bitmap. On success both are replaced together: Image is the decoded form, Bitmap.Data the
// undecoded bytes.
bool TToolButtonListEntry::LoadBitmap(std::vector<uint8_t> Bytes) {
  QImage image;
  if (!image.loadFromData(Bytes.data(), static_cast<int>(Bytes.size()), "BMP")) return false;
  Image = image;
  Bitmap.Format = "bmp";
  Bitmap.Data = std::move(Bytes);
  return true;
}

// The low byte of ShortCut is the key code. The mask drops the shift-state flags, which the
// inspector shows apart as AdditionalKeys.
std::string TAccelListEntry::KeyText() const { return ShortCutToText(ShortCut & 0xFF); }

// Translates the flags in ShortCut into the small set the inspector edits. A shortcut with Shift
// and Ctrl gives 1 | 4 = 5, one without modifiers gives 0.
uint32_t TAccelListEntry::AdditionalKeys() const {
  uint32_t bits = 0;
  if (ShortCut & scShift) bits |= AdditionalShift;
  if (ShortCut & scAlt) bits |= AdditionalAlt;
  if (ShortCut & scCtrl) bits |= AdditionalCtrl;
  return bits;
}

// The reverse of AdditionalKeys. It starts from the key byte alone, so a modifier missing from
// Bits is removed: 5 leaves the key with Shift and Ctrl and clears Alt. Other bits are ignored.
void TAccelListEntry::SetAdditionalKeys(uint32_t Bits) {
  TShortCut shortCut = ShortCut & 0xFF;
  if (Bits & AdditionalShift) shortCut |= scShift;
  if (Bits & AdditionalAlt) shortCut |= scAlt;
  if (Bits & AdditionalCtrl) shortCut |= scCtrl;
  ShortCut = shortCut;
}

// --- Type information ---

void THldMenuEditForm::RegisterTypeInfo() {
  // The static's initializer runs once per program, so the types are registered a single time
  // however often this is called.
  static const bool Registered = [] {
    TTypeRegistry& registry = TTypeRegistry::Instance();
    TTypeInfo& node = registry.Register<TMenuItemTreeNode>("TMenuItemTreeNode", nullptr);
    node.AddText<TMenuItemTreeNode>(
        "Caption", [](TMenuItemTreeNode& n) { return n.Caption(); },
        [](TMenuItemTreeNode& n, const std::string& v) { n.SetCaption(v); });
    node.AddText<TMenuItemTreeNode>(
        "Command", [](TMenuItemTreeNode& n) { return n.Command(); },
        [](TMenuItemTreeNode& n, const std::string& v) { n.SetCommand(v); });

    // Publishes the same two names as the node itself, but these accessors go through the selected
    // node and so cope with there being none.
    TTypeInfo& component = registry.Register<TTreeNodeAsComponent>("TTreeNodeAsComponent", nullptr);
    component.AddText<TTreeNodeAsComponent>(
        "Caption", [](TTreeNodeAsComponent& c) { return c.Caption(); },
        [](TTreeNodeAsComponent& c, const std::string& v) { c.SetCaption(v); });
    component.AddText<TTreeNodeAsComponent>(
        "Command", [](TTreeNodeAsComponent& c) { return c.Command(); },
        [](TTreeNodeAsComponent& c, const std::string& v) { c.SetCommand(v); });

    TTypeInfo& tool = registry.Register<TToolButtonListEntry>("TToolButtonListEntry", nullptr);
    tool.AddText<TToolButtonListEntry>(
        "Command", [](TToolButtonListEntry& e) { return e.Command; },
        [](TToolButtonListEntry& e, const std::string& v) { e.Command = v; });
    // Registered without a getter or setter. The picture is changed through EditProperty, which
    // calls the form's ChooseImage.
    tool.AddObject<TToolButtonListEntry>("Image", TPropertyKind::Object, "TBitmap");
    // The accessors cast between the enumeration and its number, so the names must stand in the
    // order of TToolButtonStyle.
    tool.AddEnumeration<TToolButtonListEntry>(
        "Style", {"tbsButton", "tbsSeparator"}, [](TToolButtonListEntry& e) { return static_cast<int32_t>(e.Style); },
        [](TToolButtonListEntry& e, int32_t v) { e.Style = static_cast<TToolButtonStyle>(v); });

    TTypeInfo& accel = registry.Register<TAccelListEntry>("TAccelListEntry", nullptr);
    accel.AddText<TAccelListEntry>(
        "Command", [](TAccelListEntry& e) { return e.Command; },
        [](TAccelListEntry& e, const std::string& v) { e.Command = v; });
    accel.AddText<TAccelListEntry>(
        "Key", [](TAccelListEntry& e) { return e.KeyText(); },
        [](TAccelListEntry& e, const std::string& v) {
          // Replaces only the key byte. The upper byte is kept so that choosing another key does
          // not lose the modifiers, and modifiers found in the typed text are masked away.
          e.ShortCut = static_cast<TShortCut>((e.ShortCut & 0xFF00) | (TextToShortCut(v) & 0xFF));
        });
    // The names must follow the order of the Additional bits: Umschalt is 1, Alt is 2 and Strg is
    // 4.
    accel.AddSet<TAccelListEntry>(
        "AdditionalKeys", {"Umschalt", "Alt", "Strg"}, [](TAccelListEntry& e) { return e.AdditionalKeys(); },
        [](TAccelListEntry& e, uint32_t v) { e.SetAdditionalKeys(v); });
    return true;
  }();
  (void)Registered;
}

// --- What the objects answer the inspector ---

std::string THldMenuEditForm::PropertyDisplayName(const std::string& PropName) const {
  static const std::pair<const char*, const char*> names[] = {
      {"Caption", "Beschriftung"}, {"Command", "Kommando"}, {"Image", "Bild"},
      {"Style", "Stil"},           {"Key", "Taste"},        {"AdditionalKeys", "Zusatztasten"},
  };
  for (const auto& [name, display] : names)
    if (PropName == name) return display;
  // A name missing from the table is shown as it is, so a newly published property appears
  // untranslated until it gets an entry.
  return PropName;
}

// The names answered with ibkList are those PropertyValueList fills. A new list property has to be
// added in both methods, or its button opens an empty list.
uint8_t THldMenuEditForm::PropertyButtonType(const std::string& PropName) const {
  if (PropName == "Command" || PropName == "Style" || PropName == "Key") return ibkList;
  if (PropName == "Image") return ibkDialog;
  return ibkNone;
}

std::vector<std::string> THldMenuEditForm::PropertyValueList(const std::string& PropName) const {
  std::vector<std::string> list;
  if (PropName == "Command") {
    for (const TMenuCommand& command : FCommands) list.push_back(command.Name);
  } else if (PropName == "Style") {
    // These have to match the names registered for Style in RegisterTypeInfo.
    list = {"tbsButton", "tbsSeparator"};
  } else if (PropName == "Key") {
    // The codes are gathered first and turned into text at the end, in the order they are to be
    // listed. Digits and letters can be counted through because their virtual key codes equal
    // their ASCII codes.
    std::vector<uint16_t> keys;
    for (uint16_t key = '0'; key <= '9'; ++key) keys.push_back(key);
    for (uint16_t key = 'A'; key <= 'Z'; ++key) keys.push_back(key);
    for (uint16_t key = VK_F1; key <= VK_F12; ++key) keys.push_back(key);
    // The characters behind the VK_OEM codes depend on the keyboard layout; on a German one these
    // three are the umlaut keys.
    for (uint16_t key : {VK_OEM_7, VK_OEM_3, VK_OEM_1, VK_ESCAPE, VK_HOME, VK_END, VK_PRIOR, VK_NEXT})
      keys.push_back(key);
    for (uint16_t key : keys) list.push_back(ShortCutToText(key));
  }
  return list;
}

// Handles just the Image of a tool-bar entry. For anything else it returns false and leaves PassOn
// as the caller set it. For the image, PassOn is cleared before the dialog opens, so it is false
// even if ChooseImage returns false.
bool TMenuEditInspectable::EditProperty(const std::string& PropName, bool& PassOn) {
  auto* tool = dynamic_cast<TToolButtonListEntry*>(&Self());
  if (tool == nullptr || PropName != "Image") return false;
  PassOn = false;
  return FForm->ChooseImage(*tool);
}

// The answer is in Has; the return value is true for every property.
bool TMenuEditInspectable::HasExternalEditor(const std::string& PropName, bool& Has) {
  Has = PropName == "Image";
  return true;
}

std::string TMenuEditInspectable::GetDisplayName(const std::string& PropName) {
  return FForm->PropertyDisplayName(PropName);
}

uint8_t TMenuEditInspectable::GetButtonType(const std::string& PropName) {
  return FForm->PropertyButtonType(PropName);
}

// Leaves the caller's value unchanged, so no property gets a special display text.
void TMenuEditInspectable::GetDisplayValue(const std::string&, std::string&) {}

// PropertyValueList returns a fresh vector that lives as long as the loop, so its strings can be
// moved into the list.
std::unique_ptr<TStringList> TMenuEditInspectable::GetValueList(const std::string& PropName) {
  auto list = std::make_unique<TStringList>();
  for (std::string& name : FForm->PropertyValueList(PropName)) list->Add(std::move(name));
  return list;
}

bool TMenuEditInspectable::IsPropertyVisible(const std::string& PropName) {
  return PropName != "Tag" && PropName != "Name";
}

// The image has no text form to type in, so it is changed through its dialog only.
bool TMenuEditInspectable::IsPropertyReadOnly(const std::string& PropName) { return PropName == "Image"; }

bool TMenuEditInspectable::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  // A text the property cannot take is told here, so the inspector goes on.
  try {
    FForm->SetEntryValue(Self(), PropName, Value);
  } catch (const EConvertError& e) {
    // Only conversion errors are reported here; other exceptions pass on to the caller. The method
    // returns true after this message as well.
    MessageBox(e.Message(), u"Fehler", MB_OK | MB_ICONERROR);
  }
  return true;
}
