// Keys: Windows virtual-key codes with shift flags, as the system stores
// them, and Qt's keys.
//
// Two encodings hold a key with its shift keys:
//   - a shortcut (TShortCut): the key code in the low byte and 0x2000
//     Shift, 0x4000 Ctrl, 0x8000 Alt, as actions and menu items hold it;
//   - an accelerator: the key code and a flag byte with 4 Shift, 8 Ctrl and
//     16 Alt, as the stored shortcut filters hold it.
// The table covers F1-F12, Esc, Return, Tab, Back, Space, the cursor block,
// Ins, Del, digits, letters and the German keys Ü (186), Ö (192), Ä (222).
#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <cstdint>
#include <string>
#include <string_view>

using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

constexpr uint8_t AccelShift = 4;
constexpr uint8_t AccelCtrl = 8;
constexpr uint8_t AccelAlt = 16;

constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_PRIOR = 0x21;
constexpr uint16_t VK_NEXT = 0x22;
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
constexpr uint16_t VK_F1 = 0x70;
constexpr uint16_t VK_F2 = 0x71;
constexpr uint16_t VK_F3 = 0x72;
constexpr uint16_t VK_F4 = 0x73;
constexpr uint16_t VK_F5 = 0x74;
constexpr uint16_t VK_F6 = 0x75;
constexpr uint16_t VK_F7 = 0x76;
constexpr uint16_t VK_F8 = 0x77;
constexpr uint16_t VK_F9 = 0x78;
constexpr uint16_t VK_F10 = 0x79;
constexpr uint16_t VK_F11 = 0x7A;
constexpr uint16_t VK_F12 = 0x7B;
constexpr uint16_t VK_OEM_1 = 0xBA;  // Ü on a German keyboard
constexpr uint16_t VK_OEM_3 = 0xC0;  // Ö
constexpr uint16_t VK_OEM_7 = 0xDE;  // Ä

// The Qt key of a virtual-key code; Qt::Key_unknown for a code outside the table.
Qt::Key VirtualKeyToQtKey(uint16_t VirtualKey);
// The virtual-key code of a Qt key; 0 for a key outside the table.
uint16_t QtKeyToVirtualKey(Qt::Key Key);

// Key and shift keys of an accelerator; an empty combination for a key
// outside the table.
QKeyCombination AccelToKey(uint16_t VirtualKey, uint8_t Flags);
// The accelerator of a key combination; false for a key outside the table.
bool KeyToAccel(QKeyCombination Key, uint16_t& VirtualKey, uint8_t& Flags);

QKeyCombination ShortCutToKey(TShortCut ShortCut);
// 0 for a key outside the table.
TShortCut KeyToShortCut(QKeyCombination Key);
// The key sequence of a shortcut, empty for 0.
QKeySequence ShortCutToKeySequence(TShortCut ShortCut);

// The German text of a shortcut, Windows-1252: the shift keys "Umschalt+",
// "Strg+", "Alt+" in this order, then the key ("A", "F5", "Entf", "Ä"), as
// menus show it; "" for 0 and for a key outside the table.
std::string ShortCutToText(TShortCut ShortCut);
// The shortcut of such a text; 0 for "" and for a text that names no key.
TShortCut TextToShortCut(std::string_view Text);

class QWidget;
// Sends Character to Target as a key press followed by a key release, the
// character's code as the key and the character as the text; nothing for
// a null target.
void SendCharacterKey(QWidget* Target, char16_t Character);
