#include "platform/ui/designer/CellTextDelegate.h"

#include <QApplication>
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
  int Top = 0;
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

// Laid-out cell texts, kept across paints: a grid painted again, or another
// inspector showing the same rows, shapes no text again.  Emptied when
// full.  Kept to the end of the process, past the application object (the
// layouts hold fonts).
QHash<TCellKey, TCellText> &CellTexts() {
  static auto *texts = new QHash<TCellKey, TCellText>;
  return *texts;
}
constexpr qsizetype MaxCellTexts = 512;

// Lays Option's text out in a text rectangle of Area as the style would
// on one line; Shown stays null where the style must draw it.
TCellText LayOut(const QStyleOptionViewItem &Option,
                 const QTextOption &TextOption, QSize Area) {
  TCellText result;
  auto layout = std::make_unique<QTextLayout>(Option.text, Option.font);
  // Drawing uses the glyphs of the layout instead of shaping again.
  layout->setCacheEnabled(true);
  layout->setTextOption(TextOption);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  const bool oneLine = line.isValid();
  if (oneLine) {
    line.setLineWidth(Area.width());
    line.setPosition(QPointF(0, 0));
  }
  const bool more = layout->createLine().isValid();
  layout->endLayout();
  if (!oneLine || more || line.textLength() != Option.text.size())
    return result;
  // Placed as the style places a text of one line.
  const QRect layoutRect = QStyle::alignedRect(
      Qt::LayoutDirectionAuto, Option.displayAlignment,
      layout->boundingRect().size().toSize(), QRect(QPoint(0, 0), Area));
  if (line.height() + layoutRect.top() <= 0)
    return result;
  // A line too wide is cut at its end, as the style cuts it, and drawn
  // where the whole line would stand.
  if (line.naturalTextWidth() > Area.width()) {
    if (Option.textElideMode != Qt::ElideRight ||
        Option.text.contains(QChar(0x9C)))
      return result;
    auto cut = std::make_unique<QTextLayout>(
        QFontMetrics(Option.font)
            .elidedText(Option.text, Qt::ElideRight, Area.width()),
        Option.font);
    cut->setCacheEnabled(true);
    cut->setTextOption(TextOption);
    cut->beginLayout();
    QTextLine cutLine = cut->createLine();
    cutLine.setLineWidth(Area.width());
    cutLine.setPosition(QPointF(0, 0));
    const bool cutMore = cut->createLine().isValid();
    cut->endLayout();
    if (cutMore)
      return result;
    layout = std::move(cut);
  }
  result.Shown = std::shared_ptr<const QTextLayout>(std::move(layout));
  result.Top = layoutRect.top();
  return result;
}

bool PaintPlain(QPainter &Painter, const QStyleOptionViewItem &Option) {
  constexpr QStyle::State other =
      QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing;
  constexpr QStyleOptionViewItem::ViewItemFeatures extras =
      QStyleOptionViewItem::HasCheckIndicator |
      QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::Alternate;
  if ((Option.state & other) || (Option.features & extras) ||
      Option.backgroundBrush.style() != Qt::NoBrush)
    return false;
  const QWidget *widget = Option.widget;
  const QStyle *style = widget ? widget->style() : QApplication::style();
  if (Option.text.isEmpty()) {
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &Option, &Painter,
                         widget);
    return true;
  }
  const int margin =
      style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  // Without check mark and picture the style's text rectangle is the
  // cell's; asking the style for it measures the text once more.
  const QRect textRect = Option.rect.adjusted(margin, 0, -margin, 0);
  const bool wrap = (Option.features & QStyleOptionViewItem::WrapText) != 0;
  const Qt::Alignment alignment =
      QStyle::visualAlignment(Option.direction, Option.displayAlignment);
  TCellKey key{Option.text, Option.font, textRect.size(),
               int(wrap) | int(Option.direction) << 1 |
                   int(Option.textElideMode) << 3 |
                   int(Option.displayAlignment) << 6 | int(alignment) << 16};
  QHash<TCellKey, TCellText> &texts = CellTexts();
  auto found = texts.constFind(key);
  if (found == texts.constEnd()) {
    QTextOption textOption;
    textOption.setWrapMode(wrap ? QTextOption::WordWrap
                                : QTextOption::ManualWrap);
    textOption.setTextDirection(Option.direction);
    textOption.setAlignment(alignment);
    TCellText text = LayOut(Option, textOption, textRect.size());
    if (texts.size() >= MaxCellTexts)
      texts.clear();
    found = texts.insert(std::move(key), std::move(text));
  }
  const QTextLayout *shown = found->Shown.get();
  if (shown == nullptr)
    return false;
  QPalette::ColorGroup group = (Option.state & QStyle::State_Enabled)
                                   ? QPalette::Normal
                                   : QPalette::Disabled;
  if (group == QPalette::Normal && !(Option.state & QStyle::State_Active))
    group = QPalette::Inactive;
  Painter.save();
  Painter.setClipRect(Option.rect);
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &Option, &Painter, widget);
  Painter.setPen(Option.palette.color(group, QPalette::Text));
  shown->draw(&Painter, QPointF(textRect.x(), textRect.top() + found->Top));
  Painter.restore();
  return true;
}

// The sizes the style gave, kept and emptied as the layouts.
QHash<TCellKey, QSize> &CellSizes() {
  static auto *sizes = new QHash<TCellKey, QSize>;
  return *sizes;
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
  TCellKey key{option.text,
               option.font,
               option.rect.size(),
               int(option.features) | int(option.direction) << 8 |
                   int(option.decorationPosition) << 10 |
                   int(option.showDecorationSelected) << 12 |
                   int(option.displayAlignment) << 13 |
                   int(option.decorationAlignment) << 22,
               option.decorationSize,
               widget ? widget->style() : QApplication::style()};
  QHash<TCellKey, QSize> &sizes = CellSizes();
  auto found = sizes.constFind(key);
  if (found != sizes.constEnd())
    return *found;
  const QSize size = QStyledItemDelegate::sizeHint(Option, Index);
  if (sizes.size() >= MaxCellTexts)
    sizes.clear();
  sizes.insert(std::move(key), size);
  return size;
}

int TCellTextDelegate::KeptTexts() { return int(CellTexts().size()); }

int TCellTextDelegate::KeptSizes() { return int(CellSizes().size()); }
