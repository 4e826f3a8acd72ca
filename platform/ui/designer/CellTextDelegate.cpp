#include "platform/ui/designer/CellTextDelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <memory>

namespace {

// How a cell's text is shown: as one kept text layout drawn at Top below
// the text rectangle's top, or (Shown null) by the style.
struct TCellText {
  std::shared_ptr<const QTextLayout> Shown;
  qreal Top = 0;
};

// What decides a cell's text layout and its place, or the size the style
// gives it (then also its picture's size and the style).
struct TCellKey {
  QString Text;
  QFont Font;
  QSize Area;
  int Options;
  QSize Decoration = QSize();
  const QStyle *Style = nullptr;
  bool operator==(const TCellKey &Other) const {
    return Options == Other.Options && Style == Other.Style &&
           Area == Other.Area && Decoration == Other.Decoration &&
           Text == Other.Text && Font == Other.Font;
  }
};

size_t qHash(const TCellKey &Key, size_t Seed = 0) {
  return qHashMulti(Seed, Key.Text, Key.Font, Key.Area.width(),
                    Key.Area.height(), Key.Options);
}

// Where the style places a decorated cell's picture and text, relative to
// the cell's top left corner.
struct TCellPlaces {
  QRect Picture, Text;
};

// What is kept: the laid-out cell texts (a grid painted again, or another
// view showing the same cells, shapes no text again), the sizes and the
// places the style gave.  Each table is emptied when full, and all of them
// when the application object goes (the layouts hold its fonts).
struct TKeptCells {
  QHash<TCellKey, TCellText> Texts;
  QHash<TCellKey, QSize> Sizes;
  QHash<TCellKey, TCellPlaces> Places;
  // Whether the application object's end empties the tables (each
  // application's end calls what was registered before it once).
  bool Emptied = false;
};

TKeptCells *const KeptCells = new TKeptCells;

void EmptyKept() {
  KeptCells->Texts.clear();
  KeptCells->Sizes.clear();
  KeptCells->Places.clear();
  KeptCells->Emptied = false;
}

TKeptCells &Kept() {
  if (!KeptCells->Emptied) {
    qAddPostRoutine(EmptyKept);
    KeptCells->Emptied = true;
  }
  return *KeptCells;
}
constexpr qsizetype MaxCellTexts = 512;

// Lays Layout's lines out Width wide, one under the other, as the style
// does; with MaxHeight above 0 it stops after the last line whose
// follower (of the same height) would not fit, setting LastVisible to it
// where more text follows.  Returns the height of the lines.
qreal LayOutLines(QTextLayout &Layout, int Width, int MaxHeight = -1,
                  int *LastVisible = nullptr) {
  if (LastVisible != nullptr)
    *LastVisible = -1;
  qreal height = 0;
  Layout.beginLayout();
  for (int i = 0;; ++i) {
    QTextLine line = Layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(Width);
    line.setPosition(QPointF(0, height));
    height += line.height();
    if (MaxHeight > 0 && LastVisible != nullptr &&
        height + line.height() > MaxHeight) {
      *LastVisible = Layout.createLine().isValid() ? i : -1;
      break;
    }
  }
  Layout.endLayout();
  return height;
}

// Lays Option's text out in a text rectangle of Area as the style does:
// the lines that show, the last one cut where the next would show less
// than half, a line too wide cut, and where the first shown line stands.
// Shown stays null for a text with variants (the style chooses one).
TCellText LayOut(const QStyleOptionViewItem &Option,
                 const QTextOption &TextOption, QSize Area) {
  TCellText result;
  if (Option.text.contains(QChar(0x9C)))
    return result;
  const QRect textRect(QPoint(0, 0), Area);
  QTextLayout whole(Option.text, Option.font);
  whole.setTextOption(TextOption);
  // With the text centred, the lines shown are the first ones.
  const bool centred = Option.displayAlignment.testFlag(Qt::AlignVCenter);
  int lastVisible = -1;
  LayOutLines(whole, textRect.width(), centred ? textRect.height() : -1,
              &lastVisible);
  const QRect layoutRect =
      QStyle::alignedRect(Qt::LayoutDirectionAuto, Option.displayAlignment,
                          whole.boundingRect().size().toSize(), textRect);
  qreal top = layoutRect.top();
  const QFontMetrics metrics(Option.font);
  QString shown;
  qreal height = 0;
  const int lineCount = whole.lineCount();
  for (int i = 0; i < lineCount; ++i) {
    const QTextLine line = whole.lineAt(i);
    height += line.height();
    // above the rectangle
    if (height + layoutRect.top() <= textRect.top()) {
      top += line.height();
      continue;
    }
    const bool tooWide = line.naturalTextWidth() > textRect.width();
    bool cutHere = lastVisible == i;
    if (!tooWide && i + 1 < lineCount) {
      // cut where less than half the next line would show
      const int nextHeight = height + whole.lineAt(i + 1).height() / 2;
      if (nextHeight + layoutRect.top() > textRect.height() + textRect.top())
        cutHere = true;
    }
    QString text = Option.text.mid(line.textStart(), line.textLength());
    if (tooWide || cutHere) {
      if (cutHere) {
        if (text.endsWith(QChar::LineSeparator))
          text.chop(1);
        text += QChar(0x2026);
      }
      shown += metrics.elidedText(text, Option.textElideMode, textRect.width());
      if (i < lineCount - 1 && !shown.endsWith(QChar::LineSeparator))
        shown += QChar::LineSeparator;
    } else {
      shown += text;
    }
    // below the rectangle
    if (height + layoutRect.top() >= textRect.bottom() ||
        (lastVisible >= 0 && lastVisible == i))
      break;
  }
  auto layout = std::make_unique<QTextLayout>(shown, Option.font);
  // Drawing uses the glyphs of the layout instead of shaping again.
  layout->setCacheEnabled(true);
  layout->setTextOption(TextOption);
  LayOutLines(*layout, textRect.width());
  result.Shown = std::shared_ptr<const QTextLayout>(std::move(layout));
  result.Top = top;
  return result;
}

// The key of what the style's placing of a cell's check mark, picture and
// text reads; with Option's size for a size, or its rectangle's for places.
TCellKey PlacingKey(const QStyleOptionViewItem &Option, const QStyle *Style) {
  return {Option.text,
          Option.font,
          Option.rect.size(),
          int(Option.features) | int(Option.direction) << 8 |
              int(Option.decorationPosition) << 10 |
              int(Option.showDecorationSelected) << 12 |
              int(Option.displayAlignment) << 13 |
              int(Option.decorationAlignment) << 22,
          Option.decorationSize,
          Style};
}

const TCellPlaces &PlacesOf(const QStyleOptionViewItem &Option,
                            const QStyle &Style) {
  QHash<TCellKey, TCellPlaces> &places = Kept().Places;
  TCellKey key = PlacingKey(Option, &Style);
  auto found = places.constFind(key);
  if (found == places.constEnd()) {
    const QPoint corner = Option.rect.topLeft();
    const TCellPlaces asked{
        Style
            .subElementRect(QStyle::SE_ItemViewItemDecoration, &Option,
                            Option.widget)
            .translated(-corner),
        Style
            .subElementRect(QStyle::SE_ItemViewItemText, &Option, Option.widget)
            .translated(-corner)};
    if (places.size() >= MaxCellTexts)
      places.clear();
    found = places.insert(std::move(key), asked);
  }
  return *found;
}

// The kept layout of Option's text in TextRect, or null where the style
// must draw it.
const TCellText *TextOf(const QStyleOptionViewItem &Option,
                        const QRect &TextRect) {
  const bool wrap = (Option.features & QStyleOptionViewItem::WrapText) != 0;
  const Qt::Alignment alignment =
      QStyle::visualAlignment(Option.direction, Option.displayAlignment);
  TCellKey key{Option.text, Option.font, TextRect.size(),
               int(wrap) | int(Option.direction) << 1 |
                   int(Option.textElideMode) << 3 |
                   int(Option.displayAlignment) << 6 | int(alignment) << 16};
  QHash<TCellKey, TCellText> &texts = Kept().Texts;
  auto found = texts.constFind(key);
  if (found == texts.constEnd()) {
    QTextOption textOption;
    textOption.setWrapMode(wrap ? QTextOption::WordWrap
                                : QTextOption::ManualWrap);
    textOption.setTextDirection(Option.direction);
    textOption.setAlignment(alignment);
    TCellText text = LayOut(Option, textOption, TextRect.size());
    if (texts.size() >= MaxCellTexts)
      texts.clear();
    found = texts.insert(std::move(key), std::move(text));
  }
  return found->Shown ? &*found : nullptr;
}

// Draws the cell as the style's item drawing does, its picture where the
// style places it; false, having drawn nothing, where the style must.
bool PaintPlain(QPainter &Painter, const QStyleOptionViewItem &Option) {
  // The focus frame, the editing frame and the check mark are the style's.
  if ((Option.state & (QStyle::State_HasFocus | QStyle::State_Editing)) ||
      (Option.features & QStyleOptionViewItem::HasCheckIndicator))
    return false;
  const QWidget *widget = Option.widget;
  const QStyle *style = widget ? widget->style() : QApplication::style();
  const bool picture =
      (Option.features & QStyleOptionViewItem::HasDecoration) != 0;
  // Without check mark and picture the style's text rectangle is the
  // cell's; asking the style for it measures the text once more.
  QRect textRect = Option.rect, pictureRect;
  if (picture) {
    const TCellPlaces &places = PlacesOf(Option, *style);
    pictureRect = places.Picture.translated(Option.rect.topLeft());
    textRect = places.Text.translated(Option.rect.topLeft());
  }
  const TCellText *text = nullptr;
  if (!Option.text.isEmpty()) {
    const int margin =
        style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    textRect.adjust(margin, 0, -margin, 0);
    text = TextOf(Option, textRect);
    if (text == nullptr)
      return false;
  }
  Painter.save();
  Painter.setClipRect(Option.rect);
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &Option, &Painter, widget);
  const bool selected = (Option.state & QStyle::State_Selected) != 0;
  if (picture)
    Option.icon.paint(&Painter, pictureRect, Option.decorationAlignment,
                      !(Option.state & QStyle::State_Enabled) ? QIcon::Disabled
                      : selected                              ? QIcon::Selected
                                                              : QIcon::Normal,
                      (Option.state & QStyle::State_Open) ? QIcon::On
                                                          : QIcon::Off);
  if (text != nullptr) {
    QPalette::ColorGroup group = (Option.state & QStyle::State_Enabled)
                                     ? QPalette::Normal
                                     : QPalette::Disabled;
    if (group == QPalette::Normal && !(Option.state & QStyle::State_Active))
      group = QPalette::Inactive;
    Painter.setPen(Option.palette.color(
        group, selected ? QPalette::HighlightedText : QPalette::Text));
    text->Shown->draw(&Painter,
                      QPointF(textRect.x(), textRect.top() + text->Top));
  }
  Painter.restore();
  return true;
}

} // namespace

void TCellTextDelegate::paint(QPainter *Painter,
                              const QStyleOptionViewItem &Option,
                              const QModelIndex &Index) const {
  QStyleOptionViewItem option = Option;
  initStyleOption(&option, Index);
  if (!PaintPlain(*Painter, option))
    QStyledItemDelegate::paint(Painter, Option, Index);
}

QSize TCellTextDelegate::sizeHint(const QStyleOptionViewItem &Option,
                                  const QModelIndex &Index) const {
  if (Index.data(Qt::SizeHintRole).isValid())
    return QStyledItemDelegate::sizeHint(Option, Index);
  QStyleOptionViewItem option = Option;
  initStyleOption(&option, Index);
  // A check mark's size comes from the style alone, but its state is not
  // in the key: such cells are measured each time.
  if (option.features & QStyleOptionViewItem::HasCheckIndicator)
    return QStyledItemDelegate::sizeHint(Option, Index);
  const QWidget *widget = option.widget;
  TCellKey key =
      PlacingKey(option, widget ? widget->style() : QApplication::style());
  QHash<TCellKey, QSize> &sizes = Kept().Sizes;
  auto found = sizes.constFind(key);
  if (found != sizes.constEnd())
    return *found;
  const QSize size = QStyledItemDelegate::sizeHint(Option, Index);
  if (sizes.size() >= MaxCellTexts)
    sizes.clear();
  sizes.insert(std::move(key), size);
  return size;
}

int TCellTextDelegate::KeptTexts() { return int(Kept().Texts.size()); }

int TCellTextDelegate::KeptSizes() {
  return int(Kept().Sizes.size() + Kept().Places.size());
}
