/*
 * Keeps the visible state of the simple controls and paints them with QPainter or the Qt style.
 * Setters store a value and usually ask for a repaint; the paint handlers then read the stored
 * values together with the widget's palette, and hand borders, frames or whole pictures to virtual
 * methods. The page control works the other way round: Qt has already switched pages when
 * CurrentChanged hears of it, so a refusal means switching back, with FQuiet and FShown keeping
 * track.
 */
#include "platform/ui/StdControls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QStylePainter>

#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"

// Gives the horizontal part alone; a caller adds its own vertical flag. Values other than right
// and centre fall to the left.
Qt::Alignment AlignmentToQt(TAlignment Alignment) {
  switch (Alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

TLabelBase::TLabelBase(QWidget* Parent) : QWidget(Parent) {}

std::string TLabelBase::Caption() const { return QStringToAnsi(FCaption); }

void TLabelBase::SetCaption(const std::string& Caption) {
  FCaption = AnsiToQString(Caption);
  update();
}

void TLabelBase::SetAlignment(TAlignment Alignment) {
  FAlignment = Alignment;
  update();
}

void TLabelBase::SetWordWrap(bool WordWrap) {
  FWordWrap = WordWrap;
  update();
}

// The background is filled only if its colour can be seen: a palette colour with alpha 0 leaves
// the fill off even for an opaque label. The palette is read at this call.
void TLabelBase::SetTransparent(bool Transparent) {
  FTransparent = Transparent;
  setAutoFillBackground(!Transparent && palette().color(backgroundRole()).alpha() != 0);
  update();
}

// The border goes first so that the text lies over it. Without a mnemonic flag drawText shows "&"
// as a plain character.
void TLabelBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintBorder(painter);
  int flags = int(AlignmentToQt(FAlignment)) | Qt::AlignTop;
  if (FWordWrap) flags |= Qt::TextWordWrap;
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), flags, FCaption);
}

TGroupBoxBase::TGroupBoxBase(QWidget* Parent) : QWidget(Parent) {}

std::string TGroupBoxBase::Caption() const { return QStringToAnsi(FCaption); }

// CaptionChanged runs after the new text is stored, so an override that asks for FrameTop() gets
// the new height.
void TGroupBoxBase::SetCaption(const std::string& Caption) {
  FCaption = AnsiToQString(Caption);
  CaptionChanged();
  update();
}

// With a font height of 16 the frame starts at 8, so its top line runs through the middle of the
// caption.
int32_t TGroupBoxBase::FrameTop() const { return FCaption.isEmpty() ? 0 : QFontMetrics(font()).height() / 2; }

void TGroupBoxBase::SetTransparent(bool Transparent) {
  FTransparent = Transparent;
  setAutoFillBackground(!Transparent && palette().color(backgroundRole()).alpha() != 0);
  update();
}

// The frame is drawn first, straight across; the caption's box then covers a piece of its top
// line. The box starts 8 pixels in and is 4 wider than the text, so a 40 pixel caption gets 44, 2
// spare on each side. A transparent box skips the fill, and the line stays visible behind the
// text.
void TGroupBoxBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintFrame(painter, rect().adjusted(0, FrameTop(), 0, 0));
  if (FCaption.isEmpty()) return;
  QFontMetrics metrics(font());
  QRect text(8, 0, metrics.horizontalAdvance(FCaption) + 4, metrics.height());
  if (!FTransparent) painter.fillRect(text, palette().color(backgroundRole()));
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(text, Qt::AlignCenter, FCaption);
}

// Two outlines one pixel apart make the etched look. A one pixel pen draws a rectangle one pixel
// wider and higher than its size, and the light copy is shifted by one more, hence the 2: in a box
// 100 wide the dark outline covers 0 to 98 and the light one 1 to 99.
void TGroupBoxBase::PaintFrame(QPainter& Painter, const QRect& Box) {
  QRect r = Box.adjusted(0, 0, -2, -2);
  Painter.setPen(palette().color(QPalette::Dark));
  Painter.drawRect(r);
  Painter.setPen(palette().color(QPalette::Light));
  Painter.drawRect(r.translated(1, 1));
}

TGraphicControlBase::TGraphicControlBase(QWidget* Parent) : QWidget(Parent) { setFocusPolicy(Qt::NoFocus); }

void TGraphicControlBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter);
}

// The colour array has no initial values of its own, so it is filled before anything can paint.
// Auto-default is turned off because Qt otherwise lets a dialog's push button answer Enter.
TButtonBase::TButtonBase(QWidget* Parent) : QPushButton(Parent) {
  FColors.fill(clDefault);
  setAutoDefault(false);
}

std::string TButtonBase::Caption() const { return QStringToAnsi(text()); }

void TButtonBase::SetCaption(const std::string& Caption) { setText(AnsiToQString(Caption)); }

// Index is a TButtonColorIndex; at() throws std::out_of_range outside 0 to 8.
void TButtonBase::SetButtonColor(int Index, TColor Color) {
  FColors.at(Index) = Color;
  update();
}

void TButtonBase::SetLook(TLookAndFeelKind Kind, bool Native) {
  FKind = Kind;
  FNative = Native;
  update();
}

// Accepting the event without acting on it also keeps Qt from passing Enter on to the parent
// widget.
void TButtonBase::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    Event->accept();
    return;
  }
  QPushButton::keyPressEvent(Event);
}

// The first state that holds wins, so a button held down under the mouse shows the pressed
// colours, not the hot ones. A disabled button has a background entry but no text entry, and its
// text colour is left to the palette.
void TButtonBase::StateColors(TColor& Back, TColor& Text) const {
  if (!isEnabled()) {
    Back = FColors[bcDisabled];
    Text = clDefault;
  } else if (isDown()) {
    Back = FColors[bcPressed], Text = FColors[bcPressedText];
  } else if (underMouse()) {
    Back = FColors[bcHot], Text = FColors[bcHotText];
  } else if (hasFocus()) {
    Back = FColors[bcDefault], Text = FColors[bcDefaultText];
  } else {
    Back = FColors[bcNormal], Text = FColors[bcNormalText];
  }
}

// An invalid QColor, which clDefault gives, means that the palette's colour is used. The local
// named text hides QPushButton::text(), which is why the caption is read through this.
void TButtonBase::paintEvent(QPaintEvent* Event) {
  TColor back = clDefault, text = clDefault;
  StateColors(back, text);
  QColor backColor = ColorToQColor(back);
  QColor textColor = ColorToQColor(text);
  if (FNative) {
    QPalette saved = palette();
    QPalette shown = saved;
    if (backColor.isValid()) shown.setColor(QPalette::Button, backColor);
    if (textColor.isValid()) shown.setColor(QPalette::ButtonText, textColor);
    // Paint with the state's colours, then give the button its palette back
    // without a repaint.
    setPalette(shown);
    QPushButton::paintEvent(Event);
    setPalette(saved);
    return;
  }
  QPainter painter(this);
  // One pixel smaller, because drawRect with a one pixel pen reaches one past the size: a 75 pixel
  // button gives 74, drawn from 0 to 74.
  QRect r = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(rect(), backColor.isValid() ? backColor : palette().color(QPalette::Button));
  if (FKind == TLookAndFeelKind::lfUltraFlat) {
    painter.setPen(palette().color(isDown() || underMouse() ? QPalette::Highlight : QPalette::Mid));
    painter.drawRect(r);
  } else {
    // Light above and left with dark below and right looks raised; swapping the two while the
    // button is down makes it look sunken.
    painter.setPen(palette().color(isDown() ? QPalette::Dark : QPalette::Light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(palette().color(isDown() ? QPalette::Light : QPalette::Dark));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
  QRect content = rect().adjusted(3, 3, -3, -3);
  // Beside a caption the icon keeps its size at the left and the text moves over: a 16 pixel icon
  // at 3 leaves the text starting at 23. Without a caption the icon gets the whole content area.
  if (!icon().isNull()) {
    QSize size = iconSize();
    int left = content.left();
    if (!this->text().isEmpty()) {
      icon().paint(&painter, QRect(QPoint(left, content.center().y() - size.height() / 2), size));
      content.setLeft(left + size.width() + 4);
    } else {
      icon().paint(&painter, content);
    }
  }
  painter.setPen(textColor.isValid() ? textColor : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                                       QPalette::ButtonText));
  painter.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, this->text());
}

std::string TTabSheetBase::Caption() const { return QStringToAnsi(FCaption); }

// A sheet that is not in a page control yet just stores the text; Qt ignores setTabText for an
// index of -1.
void TTabSheetBase::SetCaption(const std::string& Caption) {
  FCaption = AnsiToQString(Caption);
  if (QTabWidget* pages = TabWidget()) pages->setTabText(pages->indexOf(this), FCaption);
}

QTabWidget* TTabSheetBase::TabWidget() const {
  // A sheet sits in the page stack of its page control.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto* pages = qobject_cast<QTabWidget*>(w)) return pages;
  return nullptr;
}

// The order matters: the style's shape, then the tab's own colour over it, then the label, which
// the fill would otherwise cover. Colours are looked up by page and not by index, so they stay
// with their page when tabs shift.
void TPageTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  for (int i = 0; i < count(); ++i) {
    QStyleOptionTab option;
    initStyleOption(&option, i);
    QWidget* page = PageOfTab ? PageOfTab(i) : nullptr;
    QColor color = page != nullptr ? TabColors.value(page) : QColor();
    if (color.isValid()) {
      option.palette.setColor(QPalette::Window, color);
      option.palette.setColor(QPalette::Button, color);
      option.palette.setColor(QPalette::Base, color);
    }
    if (TextColor.isValid()) {
      option.palette.setColor(QPalette::WindowText, TextColor);
      option.palette.setColor(QPalette::ButtonText, TextColor);
    }
    painter.drawControl(QStyle::CE_TabBarTabShape, option);
    if (color.isValid()) {
      // Styles draw tabs in their own shades; the tab's own colour fills
      // its inside.
      QRect inside = option.rect.adjusted(2, 2, -2, i == currentIndex() ? 0 : -1);
      // The fill leaves the tab's outline free; on the current tab it runs down to the bottom
      // edge, on the others it stops one pixel short.
      painter.fillRect(inside, color);
    }
    painter.drawControl(QStyle::CE_TabBarTabLabel, option);
  }
}

// Qt wants a custom tab bar set before the first tab is added, so this is done in the constructor.
TPageControlBase::TPageControlBase(QWidget* Parent) : QTabWidget(Parent), FTabBar(new TPageTabBar(this)) {
  FTabBar->PageOfTab = [this](int Index) { return widget(Index); };
  setTabBar(FTabBar);
  connect(this, &QTabWidget::currentChanged, this, [this](int Index) { CurrentChanged(Index); });
}

// Qt's index is already the new one here, while FShown still holds the old. Going from page 0 to 2
// calls OnPageChanging with 2; if refused, setCurrentIndex(0) signals again and FQuiet swallows
// that call, leaving FShown at 0. The handler is not asked when no page was shown before or none
// is left.
void TPageControlBase::CurrentChanged(int Index) {
  if (FQuiet || Index == FShown) return;
  if (OnPageChanging && FShown >= 0 && FShown < count() && Index >= 0) {
    bool allow = true;
    OnPageChanging(Index, allow);
    if (!allow) {
      FQuiet = true;
      setCurrentIndex(FShown);
      FQuiet = false;
      return;
    }
  }
  FShown = Index;
}

void TPageControlBase::SetHideTabs(bool Hide) {
  FHideTabs = Hide;
  FTabBar->setVisible(!Hide);
}

// A colour that cannot be seen, such as clDefault or clNone, removes the entry, and the tab
// returns to the style's look.
void TPageControlBase::SetTabColor(QWidget* Page, TColor Color) {
  QColor color = ColorToQColor(Color);
  if (color.isValid() && color.alpha() != 0)
    FTabBar->TabColors.insert(Page, color);
  else
    FTabBar->TabColors.remove(Page);
  FTabBar->update();
}

void TPageControlBase::SetTabTextColor(TColor Color) {
  FTabBar->TextColor = ColorToQColor(Color);
  FTabBar->update();
}

// Removing a tab can change the current index and signal it, so FQuiet is set first and FShown is
// read again afterwards. The colour entry must go too: it is keyed by pointer, and a later page at
// the same address would inherit it. Qt's removeTab does not delete the page.
void TPageControlBase::RemovePage(QWidget* Page) {
  FQuiet = true;
  removeTab(indexOf(Page));
  FTabBar->TabColors.remove(Page);
  FShown = currentIndex();
  FQuiet = false;
}

void TPageControlBase::SetLook(TLookAndFeelKind Kind, bool Native) {
  FKind = Kind;
  FNative = Native;
  setDocumentMode(!Native && Kind != TLookAndFeelKind::lfStandard);
}
