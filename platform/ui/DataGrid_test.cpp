#include "platform/ui/DataGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"
#include "platform/data/tests/support/MemoryDataSet.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/UiStrings.h"

namespace {

// A dataset that cannot count its records, as a filter the engine cannot
// count gives.
class TUncountedDataSet : public TMemoryDataSet {
public:
  bool IsSequenced() override { return false; }

protected:
  int32_t GetRecordCount() override { return -1; }
  int32_t GetRecNo() override { return -1; }
};

template <class TData>
class GridFixture {
public:
  explicit GridFixture(int32_t Rows) {
    Data.AddColumn("Nr", ftInteger);
    Data.AddColumn("Name", ftString, 30);
    Data.AddColumn("Betrag", ftFloat);
    Data.Open();
    for (int32_t i = 1; i <= Rows; ++i)
      Data.AppendRecord({TVariant(i), TVariant(std::string("Kunde ") + std::to_string(i)), TVariant(i * 10.5)});
    static_cast<TFloatField*>(Data.FieldByName("Betrag"))->SetDisplayFormat("0.00");
    Data.First();
    Source.SetDataSet(&Data);
    Grid.resize(400, 200);
    Grid.AddColumn({"Nr", "Nr", 40, TAlignment::taRightJustify, nullptr, false, {}});
    Grid.AddColumn({"Name", "Name", 120, TAlignment::taLeftJustify, nullptr, false, {}});
    Grid.AddColumn({"Betrag", "Betrag", 80, TAlignment::taRightJustify, nullptr, false, {}});
    Grid.SetDataSource(&Source);
    Grid.show();
    QApplication::processEvents();
  }
  QString Shown(int Row, int Column) { return Grid.model()->data(Grid.model()->index(Row, Column)).toString(); }
  void Key(int KeyCode, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &Grid;
    QTest::keyClick(target, static_cast<Qt::Key>(KeyCode), Modifiers);
  }
  // Clicks the cell of a visible row.
  void Click(int Row, int Column, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    const QRect r = Grid.visualRect(Grid.model()->index(Row, Column));
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, Modifiers, r.center());
  }
  QImage IndicatorOf(int Row) {
    QHeaderView* header = Grid.verticalHeader();
    const int y = header->sectionViewportPosition(Row);
    return header->viewport()->grab(QRect(0, y, header->width(), header->sectionSize(Row))).toImage();
  }

  TData Data;
  TDataSource Source;
  TDataGrid Grid;
};

using Fixture = GridFixture<TMemoryDataSet>;

}  // namespace

// The rows are the records; only the visible ones are held, and the texts
// are the fields' display texts.
TEST(DataGrid, ShowsTheRecordsHoldingOnlyTheVisibleRows) {
  Fixture f(500);
  EXPECT_EQ(f.Grid.model()->rowCount(), 500);
  const int rowHeight = f.Grid.verticalHeader()->defaultSectionSize();
  const int visible = (f.Grid.viewport()->height() + rowHeight - 1) / rowHeight;
  EXPECT_EQ(f.Grid.VisibleRowCount(), visible);
  EXPECT_EQ(f.Data.BufferCount(), visible);
  EXPECT_EQ(f.Shown(0, 1), "Kunde 1");
  EXPECT_EQ(f.Shown(2, 2), "31,50");
  EXPECT_EQ(f.Grid.model()->headerData(2, Qt::Horizontal).toString(), "Betrag");
  const auto align = f.Grid.model()->data(f.Grid.model()->index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>();
  EXPECT_TRUE(align & Qt::AlignRight);
  // Rows far from the current record are not held and not fetched.
  EXPECT_EQ(f.Shown(300, 1), "");
  f.Data.FetchCount = 0;
  f.Grid.viewport()->repaint();
  EXPECT_EQ(f.Data.FetchCount, 0);
}

// Keys move the focus and with it the dataset: Down a record, Page Down a
// page, Tab and Enter from cell to cell and on to the next row.
TEST(DataGrid, KeysMoveFromCellToCellAndRowToRow) {
  Fixture f(100);
  f.Grid.setFocus();
  f.Grid.SetFocusedColumn(0);
  struct Step {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    int32_t RecNo;
    int32_t Column;
  };
  const int32_t page = f.Grid.VisibleRowCount() - 1;
  const Step steps[] = {
      {Qt::Key_Down, Qt::NoModifier, 2, 0},       {Qt::Key_Tab, Qt::NoModifier, 2, 1},
      {Qt::Key_Return, Qt::NoModifier, 2, 2},     {Qt::Key_Tab, Qt::NoModifier, 3, 0},
      {Qt::Key_Backtab, Qt::ShiftModifier, 2, 2}, {Qt::Key_Enter, Qt::NoModifier, 3, 0},
      {Qt::Key_PageDown, Qt::NoModifier, 3 + page, 0}, {Qt::Key_Up, Qt::NoModifier, 2 + page, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Key);
    f.Key(s.Key, s.Modifiers);
    EXPECT_EQ(f.Data.RecNo(), s.RecNo);
    EXPECT_EQ(f.Grid.FocusedRow(), s.RecNo - 1);
    EXPECT_EQ(f.Grid.FocusedColumn(), s.Column);
    // The rows shown hold the current record.
    EXPECT_EQ(f.Shown(s.RecNo - 1, 1).toStdString(), "Kunde " + std::to_string(s.RecNo));
    EXPECT_EQ(f.Grid.verticalScrollBar()->value(), f.Grid.TopRow());
  }
}

// Page Down and Page Up move the dataset once per page, and the rows shown
// follow the current record.
TEST(DataGrid, PageKeysMoveTheDataSetOncePerPage) {
  class TMoveCounter : public TDataLink {
  public:
    int32_t Moves = 0;

  protected:
    void DataSetChanged() override { ++Moves; }
    void DataSetScrolled(int32_t) override { ++Moves; }
  };
  Fixture f(200);
  // The last row shown only in part, as the view would scroll to show it
  // whole.
  const int rowHeight = f.Grid.verticalHeader()->defaultSectionSize();
  f.Grid.resize(400, f.Grid.height() - f.Grid.viewport()->height() % rowHeight + rowHeight / 2);
  QApplication::processEvents();
  ASSERT_NE(f.Grid.viewport()->height() % rowHeight, 0);
  TMoveCounter counter;
  counter.SetDataSource(&f.Source);
  // The rows scroll once where they change, to the dataset's rows: the
  // view does not scroll to the new row first and back again.
  int32_t scrolls = 0;
  QObject::connect(f.Grid.verticalScrollBar(), &QScrollBar::valueChanged, [&scrolls](int) { ++scrolls; });
  f.Grid.setFocus();
  f.Grid.SetFocusedColumn(0);
  const int32_t page = f.Grid.VisibleRowCount() - 1;
  struct Step {
    int Key;
    int32_t RecNo;
  };
  const Step steps[] = {{Qt::Key_PageDown, 1 + page},     {Qt::Key_PageDown, 1 + 2 * page},
                        {Qt::Key_PageDown, 1 + 3 * page}, {Qt::Key_PageUp, 1 + 2 * page},
                        {Qt::Key_PageUp, 1 + page},       {Qt::Key_PageUp, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.RecNo);
    counter.Moves = 0;
    scrolls = 0;
    const int32_t top = f.Grid.TopRow();
    f.Key(s.Key);
    EXPECT_EQ(counter.Moves, 1);
    EXPECT_EQ(scrolls, f.Grid.TopRow() != top ? 1 : 0);
    EXPECT_EQ(f.Data.RecNo(), s.RecNo);
    EXPECT_EQ(f.Grid.FocusedRow(), s.RecNo - 1);
    EXPECT_EQ(f.Grid.verticalScrollBar()->value(), f.Grid.TopRow());
    EXPECT_LE(f.Grid.TopRow(), s.RecNo - 1);
    EXPECT_GT(f.Grid.TopRow() + f.Grid.VisibleRowCount(), s.RecNo - 1);
    EXPECT_EQ(f.Shown(s.RecNo - 1, 1).toStdString(), "Kunde " + std::to_string(s.RecNo));
  }
  counter.SetDataSource(nullptr);
}

// A move to a cell of another row brings its column into sight while the
// rows follow the dataset: Tab from the last column back to the first of the
// next row, Backtab from the first to the last of the row before, Down past
// the last row shown.
TEST(DataGrid, AMoveToAnotherRowBringsTheColumnIntoSight) {
  Fixture f(100);
  f.Grid.resize(150, 200);
  QApplication::processEvents();
  f.Grid.setFocus();
  auto columnInSight = [&f](int32_t Column) {
    const QRect cell = f.Grid.visualRect(f.Grid.model()->index(f.Grid.FocusedRow(), Column));
    return cell.left() >= 0 && cell.right() < f.Grid.viewport()->width();
  };
  f.Grid.SetFocusedColumn(2);
  ASSERT_GT(f.Grid.horizontalScrollBar()->value(), 0);
  EXPECT_TRUE(columnInSight(2));
  f.Key(Qt::Key_Tab);
  EXPECT_EQ(f.Data.RecNo(), 2);
  EXPECT_EQ(f.Grid.FocusedColumn(), 0);
  EXPECT_EQ(f.Grid.horizontalScrollBar()->value(), 0);
  f.Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(f.Data.RecNo(), 1);
  EXPECT_EQ(f.Grid.FocusedColumn(), 2);
  EXPECT_TRUE(columnInSight(2));
  const int32_t rows = f.Grid.VisibleRowCount();
  for (int32_t i = 0; i < rows + 2; ++i) f.Key(Qt::Key_Down);
  EXPECT_EQ(f.Data.RecNo(), rows + 3);
  EXPECT_EQ(f.Grid.FocusedColumn(), 2);
  EXPECT_TRUE(columnInSight(2));
  EXPECT_EQ(f.Grid.verticalScrollBar()->value(), f.Grid.TopRow());
  EXPECT_LE(f.Grid.TopRow(), rows + 2);
  EXPECT_GT(f.Grid.TopRow() + rows, rows + 2);
  EXPECT_EQ(f.Shown(rows + 2, 1).toStdString(), "Kunde " + std::to_string(rows + 3));
}

// The wheel moves one record per step; the scroll bar moves the rows shown.
TEST(DataGrid, WheelMovesOneRecordAndScrollBarMovesTheRows) {
  Fixture f(100);
  const QPoint at = f.Grid.viewport()->rect().center();
  QWheelEvent down(at, f.Grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.Grid.viewport(), &down);
  QApplication::sendEvent(f.Grid.viewport(), &down);
  EXPECT_EQ(f.Data.RecNo(), 3);
  QWheelEvent up(at, f.Grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.Grid.viewport(), &up);
  EXPECT_EQ(f.Data.RecNo(), 2);

  f.Grid.verticalScrollBar()->setValue(50);
  EXPECT_EQ(f.Grid.TopRow(), 50);
  EXPECT_EQ(f.Shown(50, 0), "51");
  EXPECT_GE(f.Data.RecNo(), 51);
  EXPECT_LE(f.Data.RecNo(), 50 + f.Grid.VisibleRowCount());
}

// The focused cell's editor is always shown; what is typed goes into the
// field when Tab leaves the cell, the indicator shows a pencil while the
// record is edited, and moving on to the next row posts it.
TEST(DataGrid, FocusedCellEditsTheFieldAndTheIndicatorFollows) {
  Fixture f(10);
  f.Grid.setFocus();
  f.Grid.SetFocusedColumn(2);
  QWidget* editor = f.Grid.FocusedEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  const QImage browsing = f.IndicatorOf(0);
  EXPECT_NE(browsing, f.IndicatorOf(1));  // the arrow is at the current row only
  EXPECT_EQ(f.Grid.Indicator(0), TGridIndicator::giCurrent);

  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "99,5");
  QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(f.Grid.FocusedColumn(), 1);
  EXPECT_EQ(f.Data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(f.Data.FieldByName("Betrag")->AsFloat(), 99.5);
  EXPECT_EQ(f.Grid.Indicator(1), TGridIndicator::giNone);
  EXPECT_EQ(f.Grid.Indicator(0), TGridIndicator::giEdit);
  QApplication::processEvents();
  EXPECT_NE(f.IndicatorOf(0), browsing);
  f.Key(Qt::Key_Tab);
  f.Key(Qt::Key_Tab);
  EXPECT_EQ(f.Grid.FocusedRow(), 1);
  EXPECT_EQ(f.Data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(f.Shown(0, 2), "99,50");
  f.Data.First();
  EXPECT_EQ(f.Data.FieldByName("Betrag")->AsFloat(), 99.5);

  f.Data.Insert();
  EXPECT_EQ(f.Grid.Indicator(f.Grid.FocusedRow()), TGridIndicator::giInsert);
  EXPECT_EQ(f.Grid.model()->rowCount(), 11);
  f.Data.Cancel();
  EXPECT_EQ(f.Grid.model()->rowCount(), 10);

  // Without editing allowed, or in a designer, no editor is shown.
  f.Grid.SetAllowEdit(false);
  EXPECT_EQ(f.Grid.FocusedEditor(), nullptr);
  f.Grid.SetAllowEdit(true);
  EXPECT_NE(f.Grid.FocusedEditor(), nullptr);
  f.Grid.SetDesigning(true);
  EXPECT_EQ(f.Grid.FocusedEditor(), nullptr);
}

// A post the dataset refuses when the focus leaves the row, by key, click
// or wheel: the error is shown once, the focus and the rows stay on the
// record, which keeps its edit state and the typed text in the editor.
TEST(DataGrid, RefusedPostKeepsTheFocusOnTheEditedRow) {
  enum class TLeave { lvDown, lvClick, lvWheel };
  for (TLeave leave : {TLeave::lvDown, TLeave::lvClick, TLeave::lvWheel}) {
    SCOPED_TRACE(static_cast<int>(leave));
    Fixture f(10);
    f.Data.BeforePost = [](TDataSet* Data) {
      if (Data->FieldByName("Betrag")->AsFloat() > 1000) throw Exception::FromUtf8("Betrag zu hoch");
    };
    std::vector<std::u16string> shown;
    SetExceptionHandler([&](std::exception_ptr Error) { shown.push_back(ExceptionMessage(Error)); });
    f.Grid.setFocus();
    f.Grid.SetFocusedColumn(2);
    auto* editor = qobject_cast<QLineEdit*>(f.Grid.FocusedEditor());
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "5000");
    switch (leave) {
      case TLeave::lvDown: QTest::keyClick(editor, Qt::Key_Down); break;
      case TLeave::lvClick:
        QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
        f.Click(3, 1);
        break;
      case TLeave::lvWheel: {
        QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
        const QPoint at = f.Grid.viewport()->rect().center();
        QWheelEvent down(at, f.Grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.Grid.viewport(), &down);
        break;
      }
    }
    SetExceptionHandler(nullptr);
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Betrag zu hoch"});
    EXPECT_EQ(f.Data.State(), TDataSetState::dsEdit);
    EXPECT_EQ(f.Data.RecNo(), 1);
    EXPECT_EQ(f.Grid.FocusedRow(), 0);
    EXPECT_EQ(f.Grid.currentIndex().row(), 0);
    EXPECT_EQ(f.Grid.Indicator(0), TGridIndicator::giEdit);
    EXPECT_EQ(f.Data.FieldByName("Betrag")->AsFloat(), 5000);
    if (leave == TLeave::lvDown) {
      auto* still = qobject_cast<QLineEdit*>(f.Grid.FocusedEditor());
      ASSERT_NE(still, nullptr);
      EXPECT_EQ(still->text(), "5000");
    }
    f.Data.Cancel();
  }
}

// A check box column paints a box, ticked for True, instead of the
// field's text; a NULL value shows an empty box.
TEST(DataGrid, CheckBoxColumnShowsABox) {
  TMemoryDataSet data;
  data.AddColumn("Nr", ftInteger);
  data.AddColumn("Eilig", ftBoolean);
  data.Open();
  data.AppendRecord({TVariant(1), TVariant(true)});
  data.AppendRecord({TVariant(2), TVariant(false)});
  data.AppendRecord({TVariant(3), TVariant()});
  data.First();
  TDataSource source;
  source.SetDataSet(&data);
  TDataGrid grid;
  grid.resize(300, 150);
  grid.AddColumn({"Nr", "Nr", 40, TAlignment::taRightJustify, nullptr, false, {}});
  grid.AddColumn({"Eilig", "Eilig", 60, TAlignment::taCenter, nullptr, true, {}});
  grid.SetDataSource(&source);
  grid.SetAllowEdit(false);
  grid.show();
  QApplication::processEvents();
  QAbstractItemModel& model = *grid.model();
  const Qt::CheckState states[] = {Qt::Checked, Qt::Unchecked, Qt::Unchecked};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(model.data(model.index(row, 1)).toString(), "") << row;
    EXPECT_EQ(model.data(model.index(row, 1), Qt::CheckStateRole).toInt(), states[row]) << row;
  }
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::CheckStateRole).isValid());
  auto cell = [&](int Row) { return grid.viewport()->grab(grid.visualRect(model.index(Row, 1))).toImage(); };
  const QImage ticked = cell(0), empty = cell(1);
  EXPECT_NE(ticked, empty);
  EXPECT_EQ(cell(2), empty);
  // The box is drawn: the empty cell is not plain background.
  QImage plain(empty.size(), empty.format());
  plain.fill(empty.pixel(1, 1));
  EXPECT_NE(empty, plain);
}

// Dragging a header moves the column and tells its new place; resizing
// tells the column; a move outside the columns does nothing.
TEST(DataGrid, ColumnsMoveAndResizeThroughTheHeader) {
  Fixture f(5);
  std::vector<std::pair<int, int>> moves;
  std::vector<int> resized;
  f.Grid.OnColumnPositionChanged = [&](int32_t From, int32_t To) { moves.emplace_back(From, To); };
  f.Grid.OnColumnSizeChanged = [&](int32_t Index) { resized.push_back(Index); };
  f.Grid.horizontalHeader()->moveSection(0, 2);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], std::make_pair(0, 2));
  EXPECT_EQ(f.Grid.Column(2).FieldName, "Nr");
  EXPECT_EQ(f.Shown(0, 2), "1");
  EXPECT_EQ(f.Grid.model()->headerData(0, Qt::Horizontal).toString(), "Name");
  f.Grid.horizontalHeader()->resizeSection(1, 150);
  EXPECT_EQ(resized, std::vector<int>{1});
  EXPECT_EQ(f.Grid.ColumnWidth(1), 150);
  f.Grid.SetColumnWidth(0, 70);
  EXPECT_EQ(resized, std::vector<int>{1});  // not the user's
  EXPECT_EQ(f.Grid.columnWidth(0), 70);

  for (auto [from, to] : {std::pair{-1, 0}, {3, 0}, {0, 3}, {0, -1}}) {
    f.Grid.MoveColumn(from, to);
    EXPECT_EQ(f.Grid.Column(0).FieldName, "Name");
    EXPECT_EQ(f.Grid.Column(2).FieldName, "Nr");
  }
  f.Grid.SetColumnWidth(1, 5);
  f.Grid.BestFit();
  EXPECT_GT(f.Grid.ColumnWidth(1), 40);
}

// Clicking selects a row, Ctrl+click adds one; the selection holds record
// numbers, so it stays with its records when the rows scroll.
TEST(DataGrid, SelectionFollowsTheRecords) {
  Fixture f(100);
  int changes = 0;
  f.Grid.OnSelectionChanged = [&] { ++changes; };
  f.Click(1, 0);
  f.Click(3, 0, Qt::ControlModifier);
  EXPECT_EQ(f.Grid.SelectedRecords(), (std::set<int64_t>{2, 4}));
  EXPECT_GE(changes, 2);
  EXPECT_TRUE(f.Grid.IsFocusedRowSelected());
  EXPECT_EQ(f.Grid.model()->data(f.Grid.model()->index(1, 0), Qt::BackgroundRole).value<QBrush>().color(),
            f.Grid.palette().color(QPalette::Highlight));
  f.Grid.verticalScrollBar()->setValue(60);
  f.Grid.verticalScrollBar()->setValue(0);
  EXPECT_TRUE(f.Grid.IsRowSelected(1));
  EXPECT_FALSE(f.Grid.IsRowSelected(2));
  EXPECT_TRUE(f.Grid.IsRowSelected(3));
  f.Grid.ClearSelection();
  EXPECT_FALSE(f.Grid.IsRowSelected(1));
}

// An empty dataset shows an empty view: no text.
TEST(DataGrid, EmptyViewShowsNoText) {
  Fixture f(0);
  EXPECT_EQ(f.Grid.model()->rowCount(), 0);
  const QImage image = f.Grid.viewport()->grab().toImage();
  const QRgb first = image.pixel(0, 0);
  int other = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) other += image.pixel(x, y) != first;
  EXPECT_EQ(other, 0);
}

// A dataset without sequence numbers shows the rows fetched and one page,
// growing as the user scrolls, until its end is reached.
TEST(DataGrid, UncountedDataSetGrowsAsItScrolls) {
  GridFixture<TUncountedDataSet> f(100);
  const int32_t page = f.Grid.VisibleRowCount();
  EXPECT_EQ(f.Grid.model()->rowCount(), 2 * page);
  f.Grid.setFocus();
  f.Grid.SetFocusedColumn(0);
  for (int i = 0; i < page + 2; ++i) f.Key(Qt::Key_Down);
  EXPECT_EQ(f.Grid.FocusedRow(), page + 2);
  EXPECT_EQ(f.Data.FieldByName("Nr")->AsInteger(), page + 3);
  EXPECT_GT(f.Grid.model()->rowCount(), 2 * page);
  for (int i = 0; i < 20; ++i) f.Key(Qt::Key_PageDown);
  EXPECT_EQ(f.Grid.model()->rowCount(), 100);
  EXPECT_EQ(f.Shown(99, 0), "100");
}

// Settings and looks: headers, indicator, scroll bars, frame.
TEST(DataGrid, SettingsShowAsTheyAreSet) {
  Fixture f(3);
  f.Grid.SetShowHeader(false);
  f.Grid.SetShowIndicator(false);
  f.Grid.SetBothScrollBars(false);
  EXPECT_TRUE(f.Grid.horizontalHeader()->isHidden());
  EXPECT_TRUE(f.Grid.verticalHeader()->isHidden());
  EXPECT_EQ(f.Grid.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_NE(f.Grid.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  f.Grid.SetColumnSizing(false);
  EXPECT_EQ(f.Grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  f.Grid.SetLook(TDataGridLook::glFlat);
  EXPECT_EQ(f.Grid.frameShape(), QFrame::Panel);
  f.Grid.ContentStyle().Color = QColor(255, 255, 200);
  f.Grid.ApplyStyles();
  EXPECT_EQ(f.Grid.model()->data(f.Grid.model()->index(1, 0), Qt::BackgroundRole).value<QColor>(),
            QColor(255, 255, 200));
  EXPECT_FALSE(f.Grid.isSortingEnabled());
  EXPECT_EQ(f.Grid.textElideMode(), Qt::ElideRight);
}

// The grid draws a text that fits itself, laying it out once; every look
// must come out pixel for pixel as the style draws it, which also takes the
// texts that do not fit (elided), span lines, or sit in the focused cell.
TEST(DataGrid, CellTextsLookAsTheStyleDrawsThem) {
  TMemoryDataSet data;
  data.AddColumn("Nr", ftInteger);
  data.AddColumn("Name", ftString, 60);
  data.AddColumn("Betrag", ftFloat);
  data.Open();
  const char* names[] = {"Kunde 1", "Bäckerei Huber am Marktplatz, Hinterhaus", "Zeile\nzwei", "", "ÄÖÜ ß xy"};
  for (int32_t i = 0; i < 5; ++i)
    data.AppendRecord({TVariant(i * 1234567), TVariant(Utf8ToAnsi(names[i])), TVariant(i * 10.5)});
  data.First();
  TDataSource source;
  source.SetDataSet(&data);
  TDataGrid grid;
  grid.resize(420, 160);
  grid.AddColumn({"Nr", "Nr", 40, TAlignment::taRightJustify, nullptr, false, {}});
  grid.AddColumn({"Name", "Name", 110, TAlignment::taLeftJustify, nullptr, false, {}});
  grid.AddColumn({"Betrag", "Betrag", 70, TAlignment::taCenter, nullptr, false, {}});
  grid.AddColumn({"Name", "Name", 300, TAlignment::taRightJustify, nullptr, false, {}});
  grid.SetDataSource(&source);
  grid.show();
  QApplication::processEvents();
  struct Case {
    const char* Look;
    std::function<void()> Apply;
  };
  const Case cases[] = {
      {"plain", [] {}},
      {"text and background colours",
       [&] {
         grid.ContentStyle().TextColor = QColor(0, 0, 160);
         grid.ContentStyle().Color = QColor(255, 255, 200);
         grid.ApplyStyles();
       }},
      {"a bold larger font",
       [&] {
         QFont font = grid.font();
         font.setBold(true);
         font.setPointSize(font.pointSize() + 3);
         grid.ContentStyle().Font = font;
         grid.ApplyStyles();
       }},
      {"selected rows", [&] { grid.SetSelectedRecords({1, 3}); }},
      {"read-only, the focused cell without editor",
       [&] {
         grid.SetAllowEdit(false);
         grid.setFocus();
         grid.SetFocusedColumn(1);
       }},
      {"narrow columns", [&] { grid.SetColumnWidth(3, 60); grid.SetColumnWidth(0, 30); }},
      {"rows lower than the font", [&] { grid.verticalHeader()->setDefaultSectionSize(8); }},
      {"rows scrolled", [&] { data.Last(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Look);
    c.Apply();
    QApplication::processEvents();
    grid.SetStyleDrawsTexts(false);
    const QImage direct = grid.viewport()->grab().toImage();
    grid.SetStyleDrawsTexts(true);
    const QImage styled = grid.viewport()->grab().toImage();
    grid.SetStyleDrawsTexts(false);
    ASSERT_EQ(direct.size(), styled.size());
    int differing = 0;
    for (int y = 0; y < direct.height(); ++y)
      for (int x = 0; x < direct.width(); ++x) differing += direct.pixel(x, y) != styled.pixel(x, y);
    EXPECT_EQ(differing, 0);
    // Texts are drawn at all: the first row's cells are not one colour.
    const QRect cell = grid.visualRect(grid.model()->index(grid.TopRow(), 1));
    const QImage first = direct.copy(cell);
    bool mixed = false;
    for (int x = 0; x < first.width() && !mixed; ++x)
      for (int y = 0; y < first.height() && !mixed; ++y) mixed = first.pixel(x, y) != first.pixel(0, 0);
    EXPECT_TRUE(mixed);
  }
}
