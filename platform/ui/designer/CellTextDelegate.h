// An item delegate that draws and measures a plain cell's text as the
// style does, with the text laid out once and kept.
//
// The style lays a cell's text out three times per paint (to cut it, to
// place it, to draw it) and once more per size asked.  Here a cell's text
// is laid out once as the style lays it out (its lines, cut where the cell
// ends) and drawn where and as the style draws it, a picture beside it
// where the style places it; the layout is kept across paints, keyed by
// everything that decides it.  A focused, edited or checked cell and a
// text with variants go to the style.  The sizes and places the style
// gives are kept likewise.
#pragma once

#include <QStyledItemDelegate>

class TCellTextDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
             const QModelIndex &Index) const override;
  QSize sizeHint(const QStyleOptionViewItem &Option,
                 const QModelIndex &Index) const override;

  // The layouts and sizes kept in the process (they are shared by every
  // delegate of this class).
  static int KeptTexts();
  static int KeptSizes();
};
