/*
 * Checks the key translations in both directions, first with written-out examples and then over
 * all codes from 1 to 255. The examples fix the actual codes, flags and texts, while the loops
 * prove that nothing is lost on the way there and back. Keys outside the table must be refused in
 * each form.
 */
#include "platform/ui/Keys.h"

#include <gtest/gtest.h>

namespace {

TEST(KeysTest, AcceleratorsAndQtKeysBothWays) {
  struct Case {
    uint16_t VirtualKey;
    uint8_t Flags;
    QKeyCombination Key;
  };
  // The codes are plain numbers, so a wrong VK constant would be noticed. Flags add up: 24 is Ctrl
  // 8 + Alt 16, and 28 is all three.
  const Case cases[] = {
      {116, 24, QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_F5)},
      {222, 8, QKeyCombination(Qt::ControlModifier, Qt::Key_Adiaeresis)},
      {186, 4, QKeyCombination(Qt::ShiftModifier, Qt::Key_Udiaeresis)},
      {192, 0, QKeyCombination(Qt::Key_Odiaeresis)},
      {112, 0, QKeyCombination(Qt::Key_F1)},
      {123, 4, QKeyCombination(Qt::ShiftModifier, Qt::Key_F12)},
      {27, 0, QKeyCombination(Qt::Key_Escape)},
      {13, 8, QKeyCombination(Qt::ControlModifier, Qt::Key_Return)},
      {9, 0, QKeyCombination(Qt::Key_Tab)},
      {33, 0, QKeyCombination(Qt::Key_PageUp)},
      {34, 0, QKeyCombination(Qt::Key_PageDown)},
      {35, 0, QKeyCombination(Qt::Key_End)},
      {36, 0, QKeyCombination(Qt::Key_Home)},
      {37, 0, QKeyCombination(Qt::Key_Left)},
      {38, 0, QKeyCombination(Qt::Key_Up)},
      {39, 0, QKeyCombination(Qt::Key_Right)},
      {40, 0, QKeyCombination(Qt::Key_Down)},
      {45, 0, QKeyCombination(Qt::Key_Insert)},
      {46, 28, QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, Qt::Key_Delete)},
      {'0', 8, QKeyCombination(Qt::ControlModifier, Qt::Key_0)},
      {'9', 0, QKeyCombination(Qt::Key_9)},
      {'A', 16, QKeyCombination(Qt::AltModifier, Qt::Key_A)},
      {'Z', 8, QKeyCombination(Qt::ControlModifier, Qt::Key_Z)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.VirtualKey);
    EXPECT_EQ(AccelToKey(c.VirtualKey, c.Flags), c.Key);
    uint16_t virtualKey = 0;
    uint8_t flags = 0;
    ASSERT_TRUE(KeyToAccel(c.Key, virtualKey, flags));
    EXPECT_EQ(virtualKey, c.VirtualKey);
    EXPECT_EQ(flags, c.Flags);
  }
}

TEST(KeysTest, EveryTableKeyRoundTripsAndOthersAreRefused) {
  for (uint16_t vk = 1; vk < 256; ++vk) {
    const Qt::Key key = VirtualKeyToQtKey(vk);
    // Codes outside the table have nothing to return to.
    if (key == Qt::Key_unknown) continue;
    // Fails when two codes share one Qt key, since the way back can find only one of them.
    EXPECT_EQ(QtKeyToVirtualKey(key), vk) << vk;
  }
  EXPECT_EQ(VirtualKeyToQtKey(0x7C), Qt::Key_unknown);  // F13
  EXPECT_EQ(VirtualKeyToQtKey(0x60), Qt::Key_unknown);  // keypad 0
  EXPECT_EQ(AccelToKey(0x7C, 8), QKeyCombination());
  // The start value 99 shows that a refused key still overwrites the output with 0.
  uint16_t vk = 99;
  uint8_t flags = 99;
  EXPECT_FALSE(KeyToAccel(QKeyCombination(Qt::Key_F13), vk, flags));
  EXPECT_EQ(vk, 0);
  // Shift+Tab arrives as Backtab, the keypad's Enter as Return.
  ASSERT_TRUE(KeyToAccel(QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab), vk, flags));
  EXPECT_EQ(vk, VK_TAB);
  EXPECT_EQ(flags, AccelShift);
  EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_Enter), VK_RETURN);
}

TEST(KeysTest, ShortCutsUseTheirOwnShiftBits) {
  EXPECT_EQ(ShortCutToKey(scCtrl | scAlt | 116), QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_F5));
  // 0x2000 + 0x4000 + 222 is 0x60DE: the same key as an accelerator would carry the flags 4 + 8
  // instead.
  EXPECT_EQ(KeyToShortCut(QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Adiaeresis)),
            scShift | scCtrl | 222);
  EXPECT_EQ(ShortCutToKeySequence(scCtrl | 'S'), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_TRUE(ShortCutToKeySequence(0).isEmpty());
  // A refused key gives plain 0.
  EXPECT_EQ(KeyToShortCut(QKeyCombination(Qt::Key_F13)), 0);
}

TEST(KeysTest, ShortCutTextsAsMenusShowThem) {
  struct Case {
    TShortCut ShortCut;
    const char* Text;  // Windows-1252
  };
  // The umlauts are single Windows-1252 bytes, unlike the UTF-8 names in the key table. "R\xFC"
  // and "ck" are separate literals because the c is a hex digit and would be read as part of the
  // escape.
  const Case cases[] = {
      {scCtrl | 'A', "Strg+A"},
      {scShift | scCtrl | scAlt | VK_F5, "Umschalt+Strg+Alt+F5"},
      {scAlt | VK_F12, "Alt+F12"},
      {'7', "7"},
      {VK_OEM_7, "\xC4"},
      {scCtrl | VK_OEM_3, "Strg+\xD6"},
      {scShift | VK_OEM_1, "Umschalt+\xDC"},
      {VK_BACK, "R\xFC" "ck"},
      {VK_RETURN, "Eingabe"},
      {VK_ESCAPE, "Esc"},
      {VK_TAB, "Tab"},
      {VK_SPACE, "Leer"},
      {VK_PRIOR, "Bild auf"},
      {scCtrl | VK_NEXT, "Strg+Bild ab"},
      {VK_END, "Ende"},
      {VK_HOME, "Pos1"},
      {VK_LEFT, "Links"},
      {VK_UP, "Oben"},
      {VK_RIGHT, "Rechts"},
      {VK_DOWN, "Unten"},
      {VK_INSERT, "Einfg"},
      {scShift | VK_DELETE, "Umschalt+Entf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ShortCutToText(c.ShortCut), c.Text);
    // Reading the text back must give the same bits, which also checks the prefix order.
    EXPECT_EQ(TextToShortCut(c.Text), c.ShortCut);
  }
  // Every key of the table goes there and back with every shift state.
  int32_t keys = 0;
  for (uint16_t vk = 1; vk < 256; ++vk) {
    // VirtualKeyToQtKey decides what counts as a table key, so this also proves that translation
    // and naming cover the same codes. A set Ctrl bit must not produce a text without a key.
    if (VirtualKeyToQtKey(vk) == Qt::Key_unknown) {
      EXPECT_EQ(ShortCutToText(static_cast<TShortCut>(scCtrl | vk)), "") << vk;
      continue;
    }
    ++keys;
    // No shift key, each one alone and all three together; the pairs are not run here.
    for (const int shift : {0, int(scShift), int(scCtrl), int(scAlt), scShift | scCtrl | scAlt}) {
      const TShortCut shortCut = static_cast<TShortCut>(shift | vk);
      EXPECT_EQ(TextToShortCut(ShortCutToText(shortCut)), shortCut) << vk;
    }
  }
  // 10 digits, 26 letters, 12 function keys and 18 table rows. A key added to the table must be
  // counted here too.
  EXPECT_EQ(keys, 10 + 26 + 12 + 18);
  // In turn: nothing, a prefix without a key, prefixes in the wrong order, a lower-case letter, a
  // key beyond F12, an unknown name and a trailing space.
  for (const char* text : {"", "Strg+", "Strg+Umschalt+A", "a", "F13", "Strg+Foo", "Strg+A "})
    EXPECT_EQ(TextToShortCut(text), 0) << text;
  EXPECT_EQ(ShortCutToText(0), "");
}

}  // namespace
