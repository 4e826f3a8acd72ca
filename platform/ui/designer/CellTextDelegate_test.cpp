#include "platform/ui/designer/CellTextDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Grabs View's viewport drawn by its own delegate and by the style's.
int DifferingPixels(QAbstractItemView &View) {
  QCoreApplication::processEvents();
  QAbstractItemDelegate *own = View.itemDelegate();
  const QImage ours = View.viewport()->grab().toImage();
  QStyledItemDelegate plain;
  View.setItemDelegate(&plain);
  const QImage styles = View.viewport()->grab().toImage();
  View.setItemDelegate(own);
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
    Grid.setItemDelegate(new TCellTextDelegate(&Grid));
    Grid.horizontalHeader()->hide();
    Grid.verticalHeader()->hide();
    Grid.horizontalHeader()->setStretchLastSection(true);
    Grid.resize(260, 300);
    Grid.show();
  }
  void Fill(const std::vector<QString> &Texts) {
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
  EXPECT_GT(TCellTextDelegate::KeptTexts(), 0);
}

// The layouts kept stay bounded however many texts are drawn.
TEST_F(CellTextDelegateTest, TheKeptLayoutsAreBounded) {
  Grid.resize(260, 4000);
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

// A tree's rows (pictures, one selected) and their heights are as the
// style's.
TEST(CellTextDelegateTreeTest, TreeRowsAreMeasuredAndDrawnAsTheStyleDoes) {
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  tree.setItemDelegate(new TCellTextDelegate(&tree));
  QPixmap picture(16, 16);
  picture.fill(Qt::blue);
  auto *root = new QTreeWidgetItem({QString("Projekt")});
  root->setIcon(0, QIcon(picture));
  tree.addTopLevelItem(root);
  for (const char *name :
       {"Datenmodell", "Kunde", "ein etwas l\u00e4ngerer Name"}) {
    auto *child = new QTreeWidgetItem({QString::fromUtf8(name)});
    child->setIcon(0, QIcon(picture));
    root->addChild(child);
  }
  root->setExpanded(true);
  tree.resize(200, 200);
  tree.show();
  tree.setCurrentItem(root->child(1));
  QCoreApplication::processEvents();
  std::vector<int> heights;
  for (int i = 0; i < root->childCount(); ++i)
    heights.push_back(tree.visualItemRect(root->child(i)).height());
  EXPECT_EQ(DifferingPixels(tree), 0);
  QStyledItemDelegate plain;
  tree.setItemDelegate(&plain);
  tree.doItemsLayout();
  for (int i = 0; i < root->childCount(); ++i)
    EXPECT_EQ(tree.visualItemRect(root->child(i)).height(), heights[size_t(i)])
        << i;
  tree.setItemDelegate(nullptr);
}
