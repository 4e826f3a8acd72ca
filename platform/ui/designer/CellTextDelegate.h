// An item delegate that draws and measures a plain cell's text as the
// style does, with the text laid out once and kept.
//
// The style lays a cell's text out three times per paint (to cut it, to
// place it, to draw it) and once more per size asked.  Here a cell whose
// text fits one line, or is cut at its end, is laid out once and drawn
// where and as the style draws it; the layout is kept across paints, keyed
// by everything that decides it.  A selected, focused, checked or decorated
// cell, one with a background, and a text the style would wrap go to the
// style.  The sizes the style gives are kept likewise.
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
