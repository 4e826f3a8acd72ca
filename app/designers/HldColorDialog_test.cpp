/*
 * Checks the dialog through its public widgets: captions, the pixels the panels really paint, and
 * the round trip of the custom colours.
 */
#include "app/designers/HldColorDialog.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// Renders the panel and samples its centre, away from the box frame at the edge.
QColor PanelColor(QFrame* Panel) { return Panel->grab().toImage().pixelColor(Panel->width() / 2, Panel->height() / 2); }

TEST(HldColorDialogTest, ShowsTheCurrentAndTheNewColour) {
  THldColorDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Farbauswahl");
  EXPECT_EQ(dialog.findChild<QLabel*>("CurrentColorLabel")->text(), "Aktuelle Farbe:");
  EXPECT_EQ(dialog.findChild<QLabel*>("NewColorLabel")->text(), "Neue Farbe:");
  EXPECT_EQ(dialog.OKBtn->text(), "OK");
  EXPECT_EQ(dialog.CancelBtn->text(), "Abbrechen");
  dialog.show();

  dialog.SetCurrentColor(0x0000FF);  // red, as 00BBGGRR
  EXPECT_EQ(PanelColor(dialog.CurrentColorPanel), QColor(255, 0, 0));
  EXPECT_EQ(PanelColor(dialog.NewColorPanel), QColor(255, 0, 0));
  EXPECT_EQ(dialog.Color(), 0x0000FFu);

  // Stands for the user's pick: the new panel and Color() follow, while the start colour stays
  // red.
  dialog.ColorDialog->setCurrentColor(QColor(0, 0, 255));
  EXPECT_EQ(PanelColor(dialog.CurrentColorPanel), QColor(255, 0, 0));
  EXPECT_EQ(PanelColor(dialog.NewColorPanel), QColor(0, 0, 255));
  EXPECT_EQ(dialog.Color(), 0xFF0000u);
  EXPECT_EQ(dialog.CurrentColor(), 0x0000FFu);
}

TEST(HldColorDialogTest, CustomColoursAreTheColourDialogsSixteen) {
  THldColorDialog dialog;
  THldColorDialog::TCustomColors colors{};
  // The three bytes differ, so swapped channels would show. For i = 15 the value is 0x102030: red
  // 0x30 = 48, green 0x20 = 32, blue 0x10 = 16.
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<TColor>(0x010203 * (i + 1));
  dialog.SetCustomColors(colors);
  EXPECT_EQ(dialog.CustomColors(), colors);
  EXPECT_EQ(QColorDialog::customColor(15), QColor(16 * 3, 16 * 2, 16 * 1));
}

}  // namespace
