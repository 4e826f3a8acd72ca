#include "platform/ui/ButtonEdit.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/ui/tests/support/UiFixture.h"

namespace {

class ButtonEditTest : public UiFixture {};

}  // namespace

TEST_F(ButtonEditTest, TheEllipsisButtonHasItsOwnEnabledFlag) {
  for (bool multiLine : {false, true}) {
    SCOPED_TRACE(multiLine);
    QWidget window;
    window.resize(300, 200);
    auto* edit = new TButtonEditBase(&window, multiLine);
    edit->setGeometry(10, 10, 160, multiLine ? 80 : 24);
    int clicks = 0;
    edit->OnButtonClick = [&] { ++clicks; };
    window.show();
    EXPECT_EQ(edit->MultiLine(), multiLine);
    QToolButton* button = edit->EllipsisButton();
    // Top right inside the border, one line high also on several lines.
    EXPECT_EQ(button->geometry().top(), 2);
    EXPECT_EQ(button->geometry().right(), edit->width() - 3);
    EXPECT_LT(button->height(), 30);
    EXPECT_LT(edit->InnerEdit()->geometry().right(), button->geometry().left());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The text may be read-only while the button works.
    edit->SetReadOnly(true);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    edit->SetButtonEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(button->isEnabled());
    // A hidden button leaves its room to the editor.
    button->hide();
    EXPECT_EQ(edit->InnerEdit()->geometry().right(), edit->width() - 4);
  }
}
