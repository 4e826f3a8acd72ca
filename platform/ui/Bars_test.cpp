/*
 * Builds tool bars, image lists and status bars on real widgets and checks what Qt then holds or
 * paints: action lists, widget sizes, icon cache keys and grabbed pixels. The earlier tests read
 * state back from components hung on a form. The later ones compare pictures with a reference made
 * without the code under test, either by plain Qt calls or by a second instance of the wrapped
 * style. Palette, layout direction and style belong to the whole application, so a test that
 * changes the palette or direction sets it back before it ends.
 */
#include "platform/ui/Bars.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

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
  // The caption goes in as ANSI text and has to arrive in the Qt action as Unicode, with the
  // ampersand kept as the mnemonic mark.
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
  // The bar still points at this action when it dies. It must drop the pointer and take the Qt
  // item away, so two items become one, the separator's, while the button's own entry stays
  // readable at index 0.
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
  // The bar is far wider than its panels, 600 against 120 + 60 = 180, so a panel that stretched
  // into the spare room would fail the width checks below.
  status->resize(600, 24);
  form.Show();
  EXPECT_EQ(status->PanelWidth(0), 120);
  EXPECT_EQ(status->PanelWidth(1), 60);
  EXPECT_EQ(status->PanelText(1), "Satz 3 von 10");
  EXPECT_EQ(status->PanelText(0), "");
}


// A new QImage of a given size has undefined pixels, so the fill is what makes the result a solid
// picture.
QImage FilledImage(int Width, int Height, QColor Color) {
  QImage image(Width, Height, QImage::Format_ARGB32);
  image.fill(Color);
  return image;
}

// Lays out four buttons: 0 a speed button with its own glyph, 1 a separator, 2 a button drawing
// list image 0, and 3 a speed button in group 3. The source bar is checked first, then a copy of
// it, so a failure in the second half points at the copying.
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
  // Group 0 means no group, so this one must stay a plain push button; the one added below with
  // group 3 must be checkable.
  bar->AddSpeedButton(append, 0, true);
  bar->AddSeparator();
  bar->AddButton(next, 0);
  // The glyph is 32 wide, so the button becomes 32 + 8 = 40. Its 24 rows have no part in that sum.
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
  // The centre pixel is sampled, away from the edges, to show that the button really draws list
  // image 0.
  QImage shown = bar->Buttons(2).Item->icon().pixmap(20, 20).toImage();
  EXPECT_EQ(QColor(shown.pixel(10, 10)), QColor(Qt::red));

  auto* copy = new TToolBar(&form);
  copy->CopyFrom(*bar);
  ASSERT_EQ(copy->ButtonCount(), 4);
  ASSERT_NE(copy->Images(), nullptr);
  // The copy needs a list of its own with the same single image; sharing the source's list would
  // tie the two bars' pictures together.
  EXPECT_NE(copy->Images(), bar->Images());
  EXPECT_EQ(copy->Images()->Count(), 1);
  EXPECT_EQ(copy->ButtonHeight(), 30);
  // The separator has no action to take a tag from, so its entry is 0.
  const int32_t tags[] = {10510, 0, 1203, 10541};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(copy->Buttons(i).Tag, tags[i]) << i;
    EXPECT_EQ(copy->Buttons(i).Separator, i == 1) << i;
    // Actions are shared, not copied: both bars' buttons run the same object.
    EXPECT_EQ(copy->Buttons(i).Action, bar->Buttons(i).Action) << i;
  }
  EXPECT_EQ(copy->Buttons(3).GroupIndex, 3);
  // Emptying the copy must leave the source with its four items, although both show the same
  // actions.
  copy->ClearButtons();
  EXPECT_EQ(copy->ButtonCount(), 0);
  EXPECT_TRUE(copy->actions().isEmpty());
  EXPECT_EQ(bar->actions().size(), 4);
}

// Image lists made again from the same pictures share their images and
// icons (a disabled picture is then made once), which look as icons made
// afresh; a changed picture, another size, an opaque list or another face
// colour make their own.
TEST_F(BarsTest, ImageListsFromTheSamePicturesShareImagesAndIcons) {
  QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  // Only 16 of the 256 pixels are opaque. Smooth scaling then leaves partly covered edges too, so
  // a mistake with alpha or the face colour shows up in the comparisons.
  for (int i = 0; i < 16; ++i) picture.setPixel(i, i, qRgba(200, 20, 20, 255));
  // Makes the expected icon with Qt alone. An invalid Face keeps the alpha; a valid one is painted
  // underneath on an image without alpha. The painter is ended before the conversion, so the
  // drawing is complete by then.
  const auto fresh = [](const QImage& Image, const QColor& Face) {
    QImage image = Image.convertToFormat(QImage::Format_ARGB32)
                       .scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!Face.isValid()) return QIcon(QPixmap::fromImage(image));
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Face);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return QIcon(QPixmap::fromImage(opaque));
  };
  // Compares pixels, since separately made icons have different cache keys even when they look
  // alike. Disabled and Active are included because Qt derives them from the normal picture.
  const auto same = [](const QIcon& Given, const QIcon& Expected) {
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active})
      if (Given.pixmap(20, mode).toImage() != Expected.pixmap(20, mode).toImage()) return false;
    return true;
  };
  TImageList first(nullptr), second(nullptr), opaque(nullptr), large(nullptr, 24, 24);
  opaque.SetTransparent(false);
  for (TImageList* list : {&first, &second, &opaque, &large}) list->Add(picture);
  // Equal cache keys mean the same shared data, which is stricter than equal pixels.
  EXPECT_EQ(first.Images(0).cacheKey(), second.Images(0).cacheKey());
  EXPECT_EQ(first.Icon(0).cacheKey(), second.Icon(0).cacheKey());
  EXPECT_TRUE(same(second.Icon(0), fresh(picture, {})));
  EXPECT_NE(large.Images(0).size(), first.Images(0).size());
  EXPECT_NE(opaque.Icon(0).cacheKey(), first.Icon(0).cacheKey());
  const QColor face = QPalette().color(QPalette::Button);
  EXPECT_TRUE(same(opaque.Icon(0), fresh(picture, face)));
  // Another face colour.
  const QPalette before = QGuiApplication::palette();
  QPalette recoloured = before;
  recoloured.setColor(QPalette::Button, QColor(10, 200, 90));
  // No image is added after this, so the opaque list must take the face colour when Icon is
  // called, not when the picture came in.
  QApplication::setPalette(recoloured);
  EXPECT_TRUE(same(opaque.Icon(0), fresh(picture, QColor(10, 200, 90))));
  // Restores the application's palette for later tests and checks that going back to the first
  // colour gives the first look again.
  QApplication::setPalette(before);
  EXPECT_TRUE(same(opaque.Icon(0), fresh(picture, face)));
  // The picture changed.
  picture.setPixel(0, 15, qRgba(20, 20, 200, 255));
  // One pixel in a corner off the diagonal is enough to count as another picture. The edit reaches
  // only the local image, so the first list still holds the old look for the last check.
  TImageList changed(nullptr);
  changed.Add(picture);
  EXPECT_NE(changed.Images(0).cacheKey(), first.Images(0).cacheKey());
  EXPECT_TRUE(same(changed.Icon(0), fresh(picture, {})));
  EXPECT_FALSE(same(changed.Icon(0), first.Icon(0)));
}

// A main window keeps the extension buttons' pictures for the process: the
// bars made after it show the pictures the application's style draws,
// decoded once; every other picture comes from that style as before.
TEST_F(BarsTest, BarsShowTheStylesExtensionPicturesDecodedOnce) {
  const auto pixels = [](const QIcon& Icon, int Size) { return Icon.pixmap(Size).toImage(); };
  // Qt gives these buttons fixed object names. If none is found, a null icon comes back and the
  // key comparison fails without a crash.
  const auto extension = [](QWidget& Bar, const char* Name) {
    auto* button = Bar.findChild<QToolButton*>(Name);
    return button != nullptr ? button->icon() : QIcon();
  };
  QIcon first;
  {
    // This window is gone at the end of the block, but its icon is held, so the keys compared
    // below show that the pictures outlast the window that first caused them to be made.
    TMdiHostForm host(nullptr);
    first = extension(*host.MenuBar(), "qt_menubar_ext_button");
  }
  auto* kept = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(kept, nullptr);
  QStyle* base = kept->baseStyle();
  // A repeated call must find the wrapper in place and leave it; wrapping again would change the
  // style pointer.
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
    // With a null option the style falls back on the application's direction, so that has to turn
    // together with the options' direction.
    QGuiApplication::setLayoutDirection(direction);
    QStyleOption plain, other = disabledOption;
    // Both options agree on direction alone. The other one also carries a disabled widget's state
    // and palette, hover and a red button face, none of which may lead to a different picture.
    plain.direction = other.direction = direction;
    other.state |= QStyle::State_MouseOver;
    other.palette.setColor(QPalette::Button, Qt::red);
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton})
      for (const QStyleOption* option : std::initializer_list<const QStyleOption*>{nullptr, &plain, &other}) {
        const QIcon expected = base->standardIcon(which, option, nullptr);
        const QIcon given = kept->standardIcon(which, option, nullptr);
        // The same key as without an option shows that direction and picture kind alone choose the
        // kept icon. The pixel checks then run 3 sizes by 2 modes, six for each option.
        EXPECT_EQ(given.cacheKey(), kept->standardIcon(which, nullptr, nullptr).cacheKey());
        EXPECT_EQ(given.availableSizes(), expected.availableSizes());
        for (const int size : {8, 16, 32})
          for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            EXPECT_EQ(given.pixmap(size, mode).toImage(), expected.pixmap(size, mode).toImage()) << size;
      }
  }
  // The direction is application-wide and would otherwise leak into later tests.
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  EXPECT_NE(horizontal.cacheKey(), kept->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).cacheKey());
  // A picture that is not kept must pass through the wrapper unchanged.
  EXPECT_EQ(pixels(kept->standardIcon(QStyle::SP_MessageBoxWarning), 32),
            pixels(base->standardIcon(QStyle::SP_MessageBoxWarning), 32));
}

// Plain frames and menu bars' empty areas and items drawn from the kept
// pictures look exactly as a fresh copy of the wrapped style draws them:
// frames of many sizes, a scroll area's, a menu bar, scroll bars; disabled,
// focused, right to left, recoloured, half transparent (never kept),
// patterned and scaled (drawn as they come).
// Painted again, the picture is not drawn anew; another size is.
TEST_F(BarsTest, FramesAndMenuBarsLookAsTheStyleDrawsThem) {
  { TMdiHostForm host(nullptr); }
  auto* kept = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(kept, nullptr);
  // A separate, unwrapped instance serves as the reference. setStyle does not take ownership, so
  // this pointer is declared before the widgets that use it and is destroyed after them.
  const std::unique_ptr<QStyle> plain(QStyleFactory::create(kept->baseStyle()->name()));
  ASSERT_NE(plain, nullptr);
  // Kind picks the widget, Shape matters for plain frames only, and an invalid Window colour
  // leaves the palette as it is.
  struct TCase {
    const char* Kind;
    QSize Size;
    QFrame::Shape Shape;
    bool Enabled;
    Qt::LayoutDirection Direction;
    QColor Window;
  };
  const TCase cases[] = {
      {"frame", {300, 90}, QFrame::StyledPanel, true, Qt::LeftToRight, {}},
      {"frame", {1, 1}, QFrame::StyledPanel, true, Qt::LeftToRight, {}},
      {"frame", {7, 5}, QFrame::StyledPanel, false, Qt::LeftToRight, {}},
      {"frame", {12, 12}, QFrame::Box, true, Qt::RightToLeft, {}},
      {"frame", {640, 30}, QFrame::Panel, true, Qt::LeftToRight, QColor(40, 90, 160)},
      {"frame", {200, 100}, QFrame::StyledPanel, true, Qt::LeftToRight, QColor(200, 30, 30, 128)},
      {"frame", {1100, 700}, QFrame::StyledPanel, true, Qt::LeftToRight, {}},
      {"text", {320, 120}, QFrame::StyledPanel, true, Qt::LeftToRight, {}},
      {"text", {320, 120}, QFrame::StyledPanel, true, Qt::RightToLeft, QColor(250, 250, 0)},
      {"menu", {500, 24}, QFrame::NoFrame, true, Qt::LeftToRight, {}},
      {"menu", {1024, 30}, QFrame::NoFrame, false, Qt::RightToLeft, QColor(40, 90, 160)},
      {"scroll", {16, 200}, QFrame::NoFrame, true, Qt::LeftToRight, {}},
      {"scroll", {300, 16}, QFrame::NoFrame, true, Qt::RightToLeft, {}},
      {"scroll", {16, 90}, QFrame::NoFrame, false, Qt::LeftToRight, QColor(40, 90, 160)},
      {"scroll", {16, 12}, QFrame::NoFrame, true, Qt::LeftToRight, {}},
  };
  // Called twice for each case to get twins that differ in nothing but the style set on them
  // afterwards.
  const auto make = [](const TCase& Case) -> std::unique_ptr<QWidget> {
    std::unique_ptr<QWidget> widget;
    if (std::string(Case.Kind) == "menu") {
      auto bar = std::make_unique<QMenuBar>();
      bar->addMenu("&Datei");
      bar->addMenu(QString::fromUtf8("&Änderungen"));
      widget = std::move(bar);
    } else if (std::string(Case.Kind) == "scroll") {
      // The longer side decides: 16 x 200 is vertical and 300 x 16 horizontal. The small 16 x 12
      // case is horizontal too, as 16 > 12.
      auto bar = std::make_unique<QScrollBar>(Case.Size.width() > Case.Size.height() ? Qt::Horizontal : Qt::Vertical);
      bar->setRange(0, 100);
      bar->setPageStep(10);
      bar->setValue(30);
      widget = std::move(bar);
    } else if (std::string(Case.Kind) == "text") {
      auto text = std::make_unique<QPlainTextEdit>();
      text->setPlainText("eine Zeile\nnoch eine");
      widget = std::move(text);
    } else {
      auto frame = std::make_unique<QFrame>();
      frame->setFrameStyle(Case.Shape | QFrame::Sunken);
      widget = std::move(frame);
    }
    widget->setEnabled(Case.Enabled);
    widget->setLayoutDirection(Case.Direction);
    if (Case.Window.isValid()) {
      QPalette palette = widget->palette();
      palette.setColor(QPalette::Window, Case.Window);
      widget->setPalette(palette);
    }
    widget->resize(Case.Size);
    return widget;
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(index++);
    const std::unique_ptr<QWidget> expected = make(c), given = make(c);
    // Only the reference gets a style of its own; its twin keeps following the application's
    // wrapper.
    expected->setStyle(plain.get());
    for (QWidget* widget : {expected.get(), given.get()}) widget->show();
    QCoreApplication::processEvents();
    const QImage look = expected->grab().toImage();
    EXPECT_EQ(given->grab().toImage(), look);
    // Read after the first grab, which may still draw and keep pictures. The second grab has to
    // show the same look without raising the count.
    const int drawings = KeptStyleDrawings();
    EXPECT_EQ(given->grab().toImage(), look);
    EXPECT_EQ(KeptStyleDrawings(), drawings);
    // Scaled, the style draws itself.
    QImage scaledExpected(c.Size * 2, QImage::Format_ARGB32_Premultiplied), scaledGiven = scaledExpected;
    for (auto [widget, image] : {std::pair(expected.get(), &scaledExpected), std::pair(given.get(), &scaledGiven)}) {
      // The images start with undefined pixels, and a widget may leave parts unpainted or half
      // transparent, so both need the same known background.
      image->fill(Qt::white);
      QPainter painter(image);
      painter.scale(2, 2);
      widget->render(&painter);
    }
    EXPECT_EQ(scaledGiven, scaledExpected);
    // Another size is another picture, and so is a scroll bar's other place.
    for (QWidget* widget : {expected.get(), given.get()}) widget->resize(c.Size + QSize(3, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(given->grab().toImage(), expected->grab().toImage());
    if (std::string(c.Kind) == "scroll") {
      // The size stays and the value goes from 30 to 90, so a kept picture chosen by size alone
      // would show the slider in its old place.
      for (QWidget* widget : {expected.get(), given.get()}) static_cast<QScrollBar*>(widget)->setValue(90);
      EXPECT_EQ(given->grab().toImage(), expected->grab().toImage());
      EXPECT_NE(given->grab().toImage(), look);
    }
  }
  // A menu bar over a patterned window: its items are drawn as they come,
  // where the pattern lies at each place.
  {
    std::unique_ptr<QMenuBar> bars[2];
    QImage looks[2];
    for (int i = 0; i < 2; ++i) {
      bars[i] = std::make_unique<QMenuBar>();
      if (i == 0) bars[i]->setStyle(plain.get());
      bars[i]->addMenu("&Datei");
      // The bytes C3 84 are UTF-8 for the capital A umlaut. The hex escape ends there because n is
      // not a hex digit.
      bars[i]->addMenu(QString::fromUtf8("&\xC3\x84nderungen"));
      QPalette palette = bars[i]->palette();
      // A brush is set, not a colour, since only a brush can carry the pattern.
      palette.setBrush(QPalette::Window, QBrush(QColor(30, 120, 60), Qt::Dense4Pattern));
      bars[i]->setPalette(palette);
      bars[i]->resize(400, 26);
      bars[i]->show();
    }
    QCoreApplication::processEvents();
    for (int i = 0; i < 2; ++i) looks[i] = bars[i]->grab().toImage();
    EXPECT_EQ(looks[1], looks[0]);
  }
  // A focused frame of a scroll area, each window active in its turn.
  QPlainTextEdit expected, given;
  expected.setStyle(plain.get());
  QImage looks[2];
  // Only one window can have the focus, so each editor is shown, focused, grabbed and hidden
  // before the next has its turn.
  for (int i = 0; i < 2; ++i) {
    QPlainTextEdit& text = i == 0 ? expected : given;
    text.resize(200, 80);
    text.show();
    text.activateWindow();
    text.setFocus();
    // Activation arrives through the event loop, so the grab waits for it; without focus the frame
    // would be drawn in its ordinary look.
    ASSERT_TRUE(ProcessEventsUntil([&] { return text.hasFocus(); }));
    looks[i] = text.grab().toImage();
    text.hide();
  }
  EXPECT_EQ(looks[1], looks[0]);
}

}  // namespace
