/*
 * Checks that cells painted or measured through TCellTextDelegate match what a plain
 * QStyledItemDelegate gives, pixel for pixel and size for size. Painting is compared by grabbing
 * one viewport twice with the delegate swapped in between; sizes are compared by asking both
 * delegates with the same option. The tables of kept layouts and sizes belong to the process, so
 * entries made for one widget or test are still there for the next. The tests therefore vary what
 * enters the keys, such as text, font, width and alignment, and also repeat earlier combinations
 * to hit kept entries.
 */
#include "platform/ui/designer/CellTextDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Grabs View's viewport drawn by its own delegate and by the style's.
int DifferingPixels(QAbstractItemView &View) {
  // Delivers pending resizes, activation and focus changes first, so that both grabs show the view
  // in the same state.
  QCoreApplication::processEvents();
  QAbstractItemDelegate *own = View.itemDelegate();
  const QImage ours = View.viewport()->grab().toImage();
  QStyledItemDelegate plain;
  View.setItemDelegate(&plain);
  const QImage styles = View.viewport()->grab().toImage();
  // The view does not own its delegate, so the former one must be back before plain goes out of
  // scope.
  View.setItemDelegate(own);
  // A result of -1 fails the callers' comparison with 0 and keeps the loops from reading pixels
  // outside the smaller image.
  if (ours.size() != styles.size())
    return -1;
  int differing = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x)
      differing += ours.pixel(x, y) != styles.pixel(x, y);
  return differing;
}

class CellTextDelegateTest : public ::testing::Test {
protected:
  void SetUp() override {
    Grid.setColumnCount(2);
    // The grid as parent deletes the delegate; setItemDelegate alone would not take ownership.
    Grid.setItemDelegate(new TCellTextDelegate(&Grid));
    Grid.horizontalHeader()->hide();
    Grid.verticalHeader()->hide();
    // The last column takes the remaining width, so resizing the grid changes the text rectangle
    // of column 1 and with it the layout key.
    Grid.horizontalHeader()->setStretchLastSection(true);
    Grid.resize(260, 300);
    Grid.show();
  }
  void Fill(const std::vector<QString> &Texts) {
    // The rows must exist before setItem can place anything in them. When Fill is called again,
    // the new items replace and delete the old ones.
    Grid.setRowCount(int(Texts.size()));
    for (int r = 0; r < int(Texts.size()); ++r) {
      Grid.setItem(r, 0, new QTableWidgetItem(QString("Zeile %1").arg(r)));
      Grid.setItem(r, 1, new QTableWidgetItem(Texts[size_t(r)]));
    }
  }
  QTableWidget Grid;
};

} // namespace

// Drawing from the kept layouts looks as the style's drawing: painted again,
// after the font, the width or the texts changed (each changes the key),
// and back to the first look.
TEST_F(CellTextDelegateTest, KeptLayoutsDrawAsTheStyleAfterEveryChange) {
  // The third text is one long word without a place to wrap, the fourth is empty and so never
  // reaches TextOf.
  Fill({"kurz", "Gr\u00f6\u00dfe \u00fcber alles",
        "Mehrfensteranwendungsbeschreibung", "",
        "eine ziemlich lange Beschreibung mit Leerzeichen"});
  const QFont font = Grid.font();
  QFont bold = font;
  bold.setBold(true);
  QFont larger = font;
  larger.setPointSizeF(font.pointSizeF() * 1.5);
  struct TCase {
    const char *Name;
    QFont Font;
    int Width;
  };
  // "again" repeats the font and width of "first", so its keys are equal and the kept layouts are
  // drawn; "first again" returns to them after other keys were added.
  const TCase cases[] = {{"first", font, 260},      {"again", font, 260},
                         {"bold", bold, 260},       {"larger", larger, 260},
                         {"narrow", font, 130},     {"very narrow", bold, 70},
                         {"first again", font, 260}};
  for (const TCase &c : cases) {
    Grid.setFont(c.Font);
    Grid.resize(c.Width, 300);
    EXPECT_EQ(DifferingPixels(Grid), 0) << c.Name;
  }
  Grid.item(0, 1)->setText("ge\u00e4ndert");
  Grid.item(2, 1)->setText(
      "noch l\u00e4nger: Mehrfensteranwendungsbeschreibung");
  EXPECT_EQ(DifferingPixels(Grid), 0) << "texts changed";
  // Zero differences would also result if every cell were left to the style; this shows that
  // layouts were kept.
  EXPECT_GT(TCellTextDelegate::KeptTexts(), 0);
}

// Texts of several lines, wrapped or not, in rows of one to three lines'
// height, cut in every way, aligned to every side, as the style draws
// them; a text with variants is left to the style.
TEST_F(CellTextDelegateTest, LinesAndCutsAreDrawnAsTheStyleDrawsThem) {
  Fill({"erste Zeile\nzweite Zeile\ndritte Zeile",
        "eine ziemlich lange Beschreibung mit vielen Leerzeichen darin",
        "Mehrfensteranwendungsbeschreibungsdatei", "kurz",
        QString("lang und breit") + QChar(0x9C) + "kurz",
        "/tmp/ein/Ordner/mit/vielen/Teilen/Projekt.kdb"});
  // Rows 0 and 4 stay vertically centred, where LayOut stops at the last line that fits. The rows
  // aligned here to top or bottom have all their lines laid out first, and the cut comes from the
  // rule about half the next line.
  Grid.item(1, 1)->setTextAlignment(Qt::AlignRight | Qt::AlignTop);
  Grid.item(2, 1)->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  Grid.item(3, 1)->setTextAlignment(Qt::AlignRight | Qt::AlignBottom);
  Grid.item(5, 1)->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
  // With a line of 16 pixels the row heights below are 20, 35 and 56.
  const int line = Grid.fontMetrics().height();
  for (const bool wrap : {true, false})
    for (const int height : {line + 4, line * 2 + 3, line * 3 + 8})
      for (const Qt::TextElideMode cut :
           {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle, Qt::ElideNone})
        for (const int width : {200, 110}) {
          Grid.setWordWrap(wrap);
          Grid.setTextElideMode(cut);
          for (int r = 0; r < Grid.rowCount(); ++r)
            Grid.setRowHeight(r, height);
          // Leaves 10 pixels beyond the six rows, since rows outside the viewport are not painted
          // and would go uncompared.
          Grid.resize(width, 6 * height + 10);
          EXPECT_EQ(DifferingPixels(Grid), 0)
              << "wrap " << wrap << " height " << height << " cut " << cut
              << " width " << width;
        }
}

// Selected rows, alternating colours, cells with their own background and
// pictures look as the style draws them, the view active or in the
// background, with and without the focus.
TEST_F(CellTextDelegateTest,
       SelectedColouredAndPicturedCellsAreDrawnAsTheStyleDrawsThem) {
  Fill({"kurz", "eine ziemlich lange Beschreibung mit Leerzeichen", "",
        "Mehrfensteranwendungsbeschreibung"});
  Grid.item(1, 1)->setBackground(QColor(250, 230, 180));
  QPixmap picture(12, 12);
  picture.fill(Qt::darkCyan);
  Grid.item(2, 0)->setIcon(QIcon(picture));
  Grid.item(3, 1)->setIcon(QIcon(picture));
  // Both cells of a row are selected, but only the current one can have the focus; in the focused
  // step the other is still drawn by PaintPlain.
  Grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  // A second window to take the activation from the grid, so that PaintPlain picks the inactive
  // colours.
  QLineEdit elsewhere;
  elsewhere.show();
  for (const bool alternate : {false, true})
    for (int row = 0; row < Grid.rowCount(); ++row) {
      Grid.setAlternatingRowColors(alternate);
      Grid.activateWindow();
      Grid.selectRow(row);
      Grid.clearFocus();
      EXPECT_EQ(DifferingPixels(Grid), 0)
          << "row " << row << " alternate " << alternate;
      Grid.setFocus();
      EXPECT_EQ(DifferingPixels(Grid), 0) << "focused, row " << row;
      elsewhere.activateWindow();
      elsewhere.setFocus();
      EXPECT_EQ(DifferingPixels(Grid), 0) << "in the background, row " << row;
    }
}

// The layouts kept stay bounded however many texts are drawn.
TEST_F(CellTextDelegateTest, TheKeptLayoutsAreBounded) {
  // Tall enough for 100 rows of almost 40 pixels; only painted rows add layouts.
  Grid.resize(260, 4000);
  // Column 1 brings 800 different texts, while column 0 repeats its 100. From an empty table the
  // count goes 200, 300, 400, 500, and the fifth round reaches 512, where the next new text
  // empties the table.
  for (int round = 0; round < 8; ++round) {
    std::vector<QString> texts;
    for (int i = 0; i < 100; ++i)
      texts.push_back(QString("Text %1 / %2").arg(round).arg(i));
    Fill(texts);
    QCoreApplication::processEvents();
    (void)Grid.viewport()->grab();
    EXPECT_LE(TCellTextDelegate::KeptTexts(), 512);
    EXPECT_LE(TCellTextDelegate::KeptSizes(), 512);
  }
  EXPECT_EQ(DifferingPixels(Grid), 0);
}

// The sizes kept are the style's: for plain, wrapped, decorated, checked
// and fixed-size cells, asked twice, in several fonts and widths.
TEST_F(CellTextDelegateTest, KeptSizesAreTheStylesSizes) {
  Fill({"kurz", "eine ziemlich lange Beschreibung mit Leerzeichen", ""});
  QPixmap picture(12, 12);
  picture.fill(Qt::red);
  Grid.item(0, 0)->setIcon(QIcon(picture));
  Grid.item(1, 0)->setCheckState(Qt::Checked);
  Grid.item(2, 0)->setSizeHint(QSize(33, 44));
  // Neither delegate is set on the grid; sizeHint is called directly.
  TCellTextDelegate own;
  QStyledItemDelegate plain;
  QFont bold = Grid.font();
  bold.setBold(true);
  for (const QFont &font : {Grid.font(), bold}) {
    Grid.setFont(font);
    for (const int width : {0, 40, 200})
      for (const bool wrap : {false, true})
        for (int pass = 0; pass < 2; ++pass)
          for (int r = 0; r < Grid.rowCount(); ++r)
            for (int c = 0; c < 2; ++c) {
              QStyleOptionViewItem option;
              option.initFrom(&Grid);
              option.font = font;
              // The option holds font and metrics separately, so both must be set to agree.
              option.fontMetrics = QFontMetrics(font);
              option.rect = QRect(0, 0, width, 20);
              if (wrap)
                option.features |= QStyleOptionViewItem::WrapText;
              const QModelIndex index = Grid.model()->index(r, c);
              EXPECT_EQ(own.sizeHint(option, index),
                        plain.sizeHint(option, index))
                  << "row " << r << " column " << c << " width " << width
                  << " wrap " << wrap << " pass " << pass;
            }
  }
  // A checked cell's state changed: measured again.
  Grid.item(1, 0)->setCheckState(Qt::Unchecked);
  QStyleOptionViewItem option;
  option.initFrom(&Grid);
  const QModelIndex checked = Grid.model()->index(1, 0);
  EXPECT_EQ(own.sizeHint(option, checked), plain.sizeHint(option, checked));
}

// A tree's rows (pictures open and closed, none, a row without text, one
// selected) are measured and drawn as the style does: wide and narrow,
// disabled, in the background.
TEST(CellTextDelegateTreeTest, TreeRowsAreMeasuredAndDrawnAsTheStyleDoes) {
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  tree.setItemDelegate(new TCellTextDelegate(&tree));
  QPixmap closed(16, 16), open(16, 16);
  closed.fill(Qt::blue);
  open.fill(Qt::darkGreen);
  QIcon folder(closed);
  // The second picture is for the On state, which PaintPlain chooses for an open row: the expanded
  // root shows green, the childless "Formular" blue.
  folder.addPixmap(open, QIcon::Normal, QIcon::On);
  auto *root = new QTreeWidgetItem({QString("Projekt")});
  root->setIcon(0, folder);
  tree.addTopLevelItem(root);
  for (const char *name : {"Datenmodell", "Kunde", "", "ohne Bild",
                           "ein etwas l\u00e4ngerer Name eines Elements"}) {
    auto *child = new QTreeWidgetItem({QString::fromUtf8(name)});
    if (std::string(name) != "ohne Bild")
      child->setIcon(0, QIcon(closed));
    root->addChild(child);
  }
  root->child(1)->addChild(new QTreeWidgetItem({QString("Formular")}));
  root->child(1)->child(0)->setIcon(0, folder);
  root->setExpanded(true);
  root->child(1)->setExpanded(true);
  tree.resize(220, 260);
  tree.show();
  tree.setCurrentItem(root->child(0));
  for (const int width : {220, 90}) {
    tree.resize(width, 260);
    EXPECT_EQ(DifferingPixels(tree), 0) << width;
    tree.setEnabled(false);
    EXPECT_EQ(DifferingPixels(tree), 0) << width << " disabled";
    tree.setEnabled(true);
  }
  QWidget other;
  other.show();
  other.activateWindow();
  EXPECT_EQ(DifferingPixels(tree), 0) << "in the background";
  std::vector<int> heights;
  for (QTreeWidgetItemIterator it(&tree); *it; ++it)
    heights.push_back(tree.visualItemRect(*it).height());
  QStyledItemDelegate plain;
  tree.setItemDelegate(&plain);
  // Forces the rows to be measured again by plain, instead of comparing heights left from the
  // earlier layout.
  tree.doItemsLayout();
  size_t i = 0;
  for (QTreeWidgetItemIterator it(&tree); *it; ++it, ++i)
    EXPECT_EQ(tree.visualItemRect(*it).height(), heights[i]) << i;
  // plain is declared after tree and so destroyed before it; the tree must let go of it first.
  tree.setItemDelegate(nullptr);
}
