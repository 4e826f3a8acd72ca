/*
 * Translates keys between Windows virtual-key codes, Qt keys and German menu texts. Digits,
 * letters and F1 to F12 are computed, and the rest is looked up in one table that serves both
 * directions and the names. Shortcuts go through the accelerator functions, so the key mapping
 * exists once and only the shift bits are repacked. Parsing a text searches the names that the
 * writing side produces, so a changed name is read back without further work.
 */
#include "platform/ui/Keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <array>

#include "platform/classlib/CodePages.h"

namespace {

// One row serves three lookups, so a key added here can be translated both ways and named. Codes
// and Qt keys must be unique, since the first match wins.
struct TKeyPair {
  uint16_t VirtualKey;
  Qt::Key Key;
  const char* Name;  // UTF-8, as menus show the key
};

// The keys whose codes differ between the two sides; letters, digits and
// F1-F12 follow by arithmetic.
constexpr std::array<TKeyPair, 18> KeyTable = {{
    {VK_BACK, Qt::Key_Backspace, "Rück"},
    {VK_TAB, Qt::Key_Tab, "Tab"},
    {VK_RETURN, Qt::Key_Return, "Eingabe"},
    {VK_ESCAPE, Qt::Key_Escape, "Esc"},
    {VK_SPACE, Qt::Key_Space, "Leer"},
    {VK_PRIOR, Qt::Key_PageUp, "Bild auf"},
    {VK_NEXT, Qt::Key_PageDown, "Bild ab"},
    {VK_END, Qt::Key_End, "Ende"},
    {VK_HOME, Qt::Key_Home, "Pos1"},
    {VK_LEFT, Qt::Key_Left, "Links"},
    {VK_UP, Qt::Key_Up, "Oben"},
    {VK_RIGHT, Qt::Key_Right, "Rechts"},
    {VK_DOWN, Qt::Key_Down, "Unten"},
    {VK_INSERT, Qt::Key_Insert, "Einfg"},
    {VK_DELETE, Qt::Key_Delete, "Entf"},
    {VK_OEM_1, Qt::Key_Udiaeresis, "Ü"},
    {VK_OEM_3, Qt::Key_Odiaeresis, "Ö"},
    {VK_OEM_7, Qt::Key_Adiaeresis, "Ä"},
}};

}  // namespace

Qt::Key VirtualKeyToQtKey(uint16_t VirtualKey) {
  if ((VirtualKey >= '0' && VirtualKey <= '9') || (VirtualKey >= 'A' && VirtualKey <= 'Z'))
    return static_cast<Qt::Key>(VirtualKey);  // Qt uses the same codes
  // F5 is 0x74, four above VK_F1, and becomes Qt::Key_F1 + 4.
  if (VirtualKey >= VK_F1 && VirtualKey <= VK_F12) return static_cast<Qt::Key>(Qt::Key_F1 + (VirtualKey - VK_F1));
  for (const TKeyPair& pair : KeyTable)
    if (pair.VirtualKey == VirtualKey) return pair.Key;
  return Qt::Key_unknown;
}

// Not a strict inverse of VirtualKeyToQtKey: the keypad's Enter and Backtab share a code with
// Return and Tab, and come back as those.
uint16_t QtKeyToVirtualKey(Qt::Key Key) {
  if ((Key >= Qt::Key_0 && Key <= Qt::Key_9) || (Key >= Qt::Key_A && Key <= Qt::Key_Z))
    return static_cast<uint16_t>(Key);
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F12) return static_cast<uint16_t>(VK_F1 + (Key - Qt::Key_F1));
  if (Key == Qt::Key_Enter) return VK_RETURN;  // the keypad's
  if (Key == Qt::Key_Backtab) return VK_TAB;
  for (const TKeyPair& pair : KeyTable)
    if (pair.Key == Key) return pair.VirtualKey;
  return 0;
}

QKeyCombination AccelToKey(uint16_t VirtualKey, uint8_t Flags) {
  const Qt::Key key = VirtualKeyToQtKey(VirtualKey);
  // The flags are dropped along with an unknown key, so no combination of shift keys alone
  // results.
  if (key == Qt::Key_unknown) return QKeyCombination();
  Qt::KeyboardModifiers modifiers;
  if (Flags & AccelShift) modifiers |= Qt::ShiftModifier;
  if (Flags & AccelCtrl) modifiers |= Qt::ControlModifier;
  if (Flags & AccelAlt) modifiers |= Qt::AltModifier;
  return QKeyCombination(modifiers, key);
}

// Both outputs are written even on failure, where they are 0. Modifiers other than Shift, Ctrl and
// Alt are left out without failing.
bool KeyToAccel(QKeyCombination Key, uint16_t& VirtualKey, uint8_t& Flags) {
  VirtualKey = QtKeyToVirtualKey(Key.key());
  Flags = 0;
  if (VirtualKey == 0) return false;
  const Qt::KeyboardModifiers modifiers = Key.keyboardModifiers();
  // Qt reports Shift+Tab as Backtab, so the Shift flag is set from the key itself even when the
  // modifier is missing.
  if ((modifiers & Qt::ShiftModifier) || Key.key() == Qt::Key_Backtab) Flags |= AccelShift;
  if (modifiers & Qt::ControlModifier) Flags |= AccelCtrl;
  if (modifiers & Qt::AltModifier) Flags |= AccelAlt;
  return true;
}

// Moves the shift bits into accelerator flags and leaves the key to AccelToKey. 0x6074 gives key
// 0x74 with flags 4 + 8, which is Shift+Ctrl+F5.
QKeyCombination ShortCutToKey(TShortCut ShortCut) {
  uint8_t flags = 0;
  if (ShortCut & scShift) flags |= AccelShift;
  if (ShortCut & scCtrl) flags |= AccelCtrl;
  if (ShortCut & scAlt) flags |= AccelAlt;
  return AccelToKey(ShortCut & 0xFF, flags);
}

TShortCut KeyToShortCut(QKeyCombination Key) {
  uint16_t virtualKey = 0;
  uint8_t flags = 0;
  if (!KeyToAccel(Key, virtualKey, flags)) return 0;
  // The codes the table and the ranges yield fit into the low byte, so they cannot collide with
  // the shift bits added next.
  TShortCut shortCut = virtualKey;
  if (flags & AccelShift) shortCut |= scShift;
  if (flags & AccelCtrl) shortCut |= scCtrl;
  if (flags & AccelAlt) shortCut |= scAlt;
  return shortCut;
}

QKeySequence ShortCutToKeySequence(TShortCut ShortCut) {
  const QKeyCombination key = ShortCutToKey(ShortCut);
  if (key.key() == Qt::Key(0) || ShortCut == 0) return QKeySequence();
  return QKeySequence(key);
}

namespace {

// The shift-key prefixes in the order a shortcut text shows them.
struct TShiftName {
  TShortCut Flag;
  std::string_view Name;
};
// The order is also the order TextToShortCut accepts, so changing it changes which texts can be
// read.
constexpr std::array<TShiftName, 3> ShiftNames = {{{scShift, "Umschalt+"}, {scCtrl, "Strg+"}, {scAlt, "Alt+"}}};

// The name of a key code, Windows-1252; "" outside the table.
std::string KeyName(uint16_t VirtualKey) {
  if ((VirtualKey >= '0' && VirtualKey <= '9') || (VirtualKey >= 'A' && VirtualKey <= 'Z'))
    return std::string(1, static_cast<char>(VirtualKey));
  if (VirtualKey >= VK_F1 && VirtualKey <= VK_F12) return std::string("F").append(std::to_string(VirtualKey - VK_F1 + 1));
  for (const TKeyPair& pair : KeyTable)
    if (pair.VirtualKey == VirtualKey) return Utf8ToAnsi(pair.Name);
  return {};
}

}  // namespace

// A shortcut of shift keys alone has no key name and gives "", not a dangling "Strg+".
std::string ShortCutToText(TShortCut ShortCut) {
  const std::string key = KeyName(ShortCut & 0xFF);
  if (key.empty()) return {};
  std::string text;
  for (const TShiftName& shift : ShiftNames)
    if (ShortCut & shift.Flag) text += shift.Name;
  return text + key;
}

// Each prefix is tried once, in table order. "Strg+F5" loses "Strg+", then "F5" matches 0x74 and
// the result is 0x4074. "Strg+Umschalt+A" leaves "Umschalt+A", which names no key, so it gives 0.
TShortCut TextToShortCut(std::string_view Text) {
  TShortCut shiftKeys = 0;
  for (const TShiftName& shift : ShiftNames)
    if (Text.starts_with(shift.Name)) {
      shiftKeys |= shift.Flag;
      Text.remove_prefix(shift.Name.size());
    }
  if (Text.empty()) return 0;
  // The counter is wider than a byte because an 8-bit one would wrap at 0xFF and never end the
  // loop. The comparison is exact, including case and spaces.
  for (uint16_t virtualKey = 1; virtualKey <= 0xFF; ++virtualKey)
    if (KeyName(virtualKey) == Text) return static_cast<TShortCut>(shiftKeys | virtualKey);
  return 0;
}

void SendCharacterKey(QWidget* Target, char16_t Character) {
  if (Target == nullptr) return;
  const QString text{QChar(Character)};
  for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    // No modifier is reported, even for a capital letter. sendEvent delivers the event before it
    // returns, so the event can live on the stack.
    QKeyEvent event(type, int(Character), Qt::NoModifier, text);
    QCoreApplication::sendEvent(Target, &event);
  }
}
