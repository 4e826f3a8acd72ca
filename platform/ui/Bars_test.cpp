#include "platform/ui/Bars.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

#include "platform/ui/Actions.h"
#include "platform/ui/BarStyle.h"
#include "platform/ui/Forms.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class BarsTest : public UiFixture {};

TEST_F(BarsTest, ToolBarButtonsShowAndRunTheirActions) {
  TForm form(nullptr);
  TActionList list(&form);
  auto* next = new TAction(&list);
  next->SetCaption(Utf8ToAnsi("&Nächster"));
  next->SetTag(1203);
  int runs = 0;
  next->OnExecute = [&](TObject*) { ++runs; };
  auto* bar = new TToolBar(&form);
  bar->AddButton(next, 4);
  bar->AddSeparator();
  ASSERT_EQ(bar->ButtonCount(), 2);
  EXPECT_EQ(bar->Buttons(0).Tag, 1203);
  EXPECT_EQ(bar->Buttons(0).ImageIndex, 4);
  EXPECT_TRUE(bar->Buttons(1).Separator);
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_EQ(bar->actions()[0]->text(), QString("&Nächster"));
  bar->actions()[0]->trigger();
  EXPECT_EQ(runs, 1);
  next->SetEnabled(false);
  EXPECT_FALSE(bar->actions()[0]->isEnabled());
  delete next;
  EXPECT_EQ(bar->Buttons(0).Action, nullptr);
  EXPECT_EQ(bar->actions().size(), 1);
}

TEST_F(BarsTest, StatusPanelsKeepTheirWidth) {
  TForm form(nullptr);
  auto* status = new TStatusBar(&form);
  EXPECT_EQ(status->AddPanel(120), 0);
  EXPECT_EQ(status->AddPanel(60), 1);
  status->SetPanelText(1, "Satz 3 von 10");
  status->resize(600, 24);
  form.Show();
  EXPECT_EQ(status->PanelWidth(0), 120);
  EXPECT_EQ(status->PanelWidth(1), 60);
  EXPECT_EQ(status->PanelText(1), "Satz 3 von 10");
  EXPECT_EQ(status->PanelText(0), "");
}


QImage FilledImage(int Width, int Height, QColor Color) {
  QImage image(Width, Height, QImage::Format_ARGB32);
  image.fill(Color);
  return image;
}

TEST_F(BarsTest, ButtonsDrawTheirGlyphsAndACopyKeepsImagesOrderAndTags) {
  TForm form(nullptr);
  TActionList list(&form);
  auto* append = new TAction(&list);
  append->SetTag(10510);
  auto* next = new TAction(&list);
  next->SetTag(1203);
  auto* formView = new TAction(&list);
  formView->SetTag(10541);
  auto* bar = new TToolBar(&form);
  TImageList* images = bar->CreateOwnImages();
  images->SetTransparent(true);
  EXPECT_EQ(images->Add(FilledImage(16, 16, Qt::red)), 0);
  EXPECT_EQ(images->Images(0).size(), QSize(20, 20));  // scaled to the list's size
  bar->SetButtonHeight(30);
  bar->AddSpeedButton(append, 0, true);
  bar->AddSeparator();
  bar->AddButton(next, 0);
  bar->SetButtonGlyph(0, FilledImage(32, 24, Qt::blue));
  bar->AddSpeedButton(formView, 3, true);
  form.resize(400, 100);
  bar->show();

  EXPECT_EQ(bar->Buttons(0).Width, 40);  // glyph width + 8
  EXPECT_FALSE(bar->Buttons(0).Item->isCheckable());
  EXPECT_TRUE(bar->Buttons(3).Item->isCheckable());
  EXPECT_EQ(bar->widgetForAction(bar->Buttons(1).Item)->width(), 8);
  QWidget* nextButton = bar->widgetForAction(bar->Buttons(2).Item);
  ASSERT_NE(nextButton, nullptr);
  EXPECT_EQ(nextButton->height(), 30);
  QImage shown = bar->Buttons(2).Item->icon().pixmap(20, 20).toImage();
  EXPECT_EQ(QColor(shown.pixel(10, 10)), QColor(Qt::red));

  auto* copy = new TToolBar(&form);
  copy->CopyFrom(*bar);
  ASSERT_EQ(copy->ButtonCount(), 4);
  ASSERT_NE(copy->Images(), nullptr);
  EXPECT_NE(copy->Images(), bar->Images());
  EXPECT_EQ(copy->Images()->Count(), 1);
  EXPECT_EQ(copy->ButtonHeight(), 30);
  const int32_t tags[] = {10510, 0, 1203, 10541};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(copy->Buttons(i).Tag, tags[i]) << i;
    EXPECT_EQ(copy->Buttons(i).Separator, i == 1) << i;
    EXPECT_EQ(copy->Buttons(i).Action, bar->Buttons(i).Action) << i;
  }
  EXPECT_EQ(copy->Buttons(3).GroupIndex, 3);
  copy->ClearButtons();
  EXPECT_EQ(copy->ButtonCount(), 0);
  EXPECT_TRUE(copy->actions().isEmpty());
  EXPECT_EQ(bar->actions().size(), 4);
}

// A main window keeps the extension buttons' pictures for the process: the
// bars made after it show the pictures the application's style draws,
// decoded once; every other picture comes from that style as before.
TEST_F(BarsTest, BarsShowTheStylesExtensionPicturesDecodedOnce) {
  const auto pixels = [](const QIcon& Icon, int Size) { return Icon.pixmap(Size).toImage(); };
  const auto extension = [](QWidget& Bar, const char* Name) {
    auto* button = Bar.findChild<QToolButton*>(Name);
    return button != nullptr ? button->icon() : QIcon();
  };
  QIcon first;
  {
    TMdiHostForm host(nullptr);
    first = extension(*host.MenuBar(), "qt_menubar_ext_button");
  }
  auto* kept = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(kept, nullptr);
  QStyle* base = kept->baseStyle();
  KeepBarExtensionIcons();
  EXPECT_EQ(QApplication::style(), kept);

  TMdiHostForm host(nullptr);
  QToolBar bar;
  TToolBar ownBar(nullptr);
  const QIcon horizontal = kept->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, nullptr);
  for (const QIcon& shown : {first, extension(*host.MenuBar(), "qt_menubar_ext_button"),
                             extension(bar, "qt_toolbar_ext_button"), extension(ownBar, "qt_toolbar_ext_button")})
    EXPECT_EQ(shown.cacheKey(), horizontal.cacheKey());

  // Each direction, from the application or an option, whatever else the
  // option holds.
  QWidget disabled;
  disabled.setEnabled(false);
  QStyleOption disabledOption;
  disabledOption.initFrom(&disabled);
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QGuiApplication::setLayoutDirection(direction);
    QStyleOption plain, other = disabledOption;
    plain.direction = other.direction = direction;
    other.state |= QStyle::State_MouseOver;
    other.palette.setColor(QPalette::Button, Qt::red);
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton})
      for (const QStyleOption* option : std::initializer_list<const QStyleOption*>{nullptr, &plain, &other}) {
        const QIcon expected = base->standardIcon(which, option, nullptr);
        const QIcon given = kept->standardIcon(which, option, nullptr);
        EXPECT_EQ(given.cacheKey(), kept->standardIcon(which, nullptr, nullptr).cacheKey());
        EXPECT_EQ(given.availableSizes(), expected.availableSizes());
        for (const int size : {8, 16, 32})
          for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            EXPECT_EQ(given.pixmap(size, mode).toImage(), expected.pixmap(size, mode).toImage()) << size;
      }
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  EXPECT_NE(horizontal.cacheKey(), kept->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).cacheKey());
  EXPECT_EQ(pixels(kept->standardIcon(QStyle::SP_MessageBoxWarning), 32),
            pixels(base->standardIcon(QStyle::SP_MessageBoxWarning), 32));
}

}  // namespace
