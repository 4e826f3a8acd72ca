/*
 * Drives a shown inspector by mouse clicks, key presses and its public methods, and checks both
 * what the grid shows and what ends up in the objects. Each test starts with freshly registered
 * types from the fixture's SetUp, puts objects of its own into the inspector and compares the rows
 * as "name=value" texts. A second fixture adds a type with a set and a long text. The last two
 * tests compare pixels: first the cells with the style's own delegate, then the lines and frame
 * with a plain table.
 */
#include "platform/ui/designer/Inspector.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/classlib/Graphics.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// Shares Caption, Width and Color with TButton and has Alignment and Secret to itself, so a
// selection of both shows which rows are common.
struct TLabel : TObject {
  std::string Caption = "Kunde";
  int32_t Width = 80;
  uint32_t Color = clBtnFace;
  int32_t Alignment = 0;
  std::string Secret = "x";
};
// The width differs from the label's 80 while the colour is the same, which gives one row without
// a common value and one with it.
struct TButton : TObject {
  int32_t Width = 75;
  uint32_t Color = clBtnFace;
  std::string Caption = "OK";
};

class InspectorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Registered anew for each test, as TearDown clears the registry. The button's properties come
    // in another order than the label's, so the shared rows reveal whose order they follow.
    TTypeRegistry &r = TTypeRegistry::Instance();
    TTypeInfo &label = r.Register<TLabel>("TTestLabel", nullptr);
    label.AddText<TLabel>(
        "Caption", [](TLabel &l) { return l.Caption; },
        [](TLabel &l, const std::string &v) { l.Caption = v; });
    label.AddInteger<TLabel>(
        "Width", [](TLabel &l) { return l.Width; },
        [](TLabel &l, int64_t v) { l.Width = static_cast<int32_t>(v); });
    label.AddColour<TLabel>(
        "Color", [](TLabel &l) { return l.Color; },
        [](TLabel &l, uint32_t v) { l.Color = v; });
    label.AddEnumeration<TLabel>(
        "Alignment", {"taLeftJustify", "taRightJustify", "taCenter"},
        [](TLabel &l) { return l.Alignment; },
        [](TLabel &l, int32_t v) { l.Alignment = v; });
    // Without a setter the property is read-only.
    label.AddText<TLabel>("Secret", [](TLabel &l) { return l.Secret; });
    TTypeInfo &button = r.Register<TButton>("TTestButton", nullptr);
    button.AddColour<TButton>(
        "Color", [](TButton &b) { return b.Color; },
        [](TButton &b, uint32_t v) { b.Color = v; });
    button.AddText<TButton>(
        "Caption", [](TButton &b) { return b.Caption; },
        [](TButton &b, const std::string &v) { b.Caption = v; });
    button.AddInteger<TButton>(
        "Width", [](TButton &b) { return b.Width; },
        [](TButton &b, int64_t v) { b.Width = static_cast<int32_t>(v); });
    Inspector.resize(300, 400);
    // Clicks need cells that are laid out, and the edit field takes the focus only in a visible
    // inspector.
    Inspector.show();
  }
  // Runs after the test's body, when no more rows are read; the inspector's rows point to
  // properties of these types.
  void TearDown() override { TTypeRegistry::Instance().Clear(); }

  // Reads the grid's items instead of the inspector's rows, so that the filling of the grid is
  // tested too. A value the instances do not share leaves nothing after the "=".
  std::vector<std::string> Shown() const {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < Inspector.RowCount(); ++r) {
      QTableWidgetItem *name = Inspector.Grid()->item(r, 0);
      QTableWidgetItem *value = Inspector.Grid()->item(r, 1);
      rows.push_back(name->text().toStdString() + "=" +
                     value->text().toStdString());
    }
    return rows;
  }
  // Gives the row the focus by a click, as a user does.
  void ClickRow(const std::string &Property) {
    int32_t row = Inspector.FindRow(Property);
    ASSERT_GE(row, 0) << Property;
    QTableWidget *grid = Inspector.Grid();
    // Clicks the name's cell, since the value's cell may be covered by an editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(row, 0)).center());
    ASSERT_EQ(Inspector.SelectedRow(), row);
  }
  void Type(const char *Text) {
    QLineEdit *edit = Inspector.EditField();
    ASSERT_NE(edit, nullptr);
    // With all of it selected, the first key replaces the old text.
    edit->selectAll();
    QTest::keyClicks(edit, Text);
    // Return stores and rebuilds the editor, so edit must not be used after this.
    QTest::keyClick(edit, Qt::Key_Return);
  }

  TInspector Inspector;
  TScriptedMessageBoxes Boxes;
};

TEST_F(
    InspectorTest,
    RowsFollowTheTypeInformationAndTheHooksWithTheInspectorsOwnAnswersWhereAHookDeclines) {
  TLabel label;
  Inspector.Hooks.OnGetDisplayName = [](TObject &, const TPropertyInfo &p,
                                        std::string &Name) {
    if (p.Name != "Caption")
      return false;
    Name = "Text";
    return true;
  };
  Inspector.Hooks.OnIsVisible = [](TObject &, const TPropertyInfo &p,
                                   bool &Visible) {
    // Visible is written for each property, but the answer counts only for "Secret", where the
    // hook returns true.
    Visible = p.Name != "Secret";
    return p.Name == "Secret";
  };
  Inspector.Hooks.OnGetDisplayValue = [](TObject &, const TPropertyInfo &p,
                                         std::string &Value) {
    // The hook adds to the inspector's own text, which it finds on entry: "80" becomes "80 px".
    if (p.Name == "Width")
      Value += " px";
    return p.Name == "Width";
  };
  Inspector.AddInstance(&label);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Text=Kunde", "Width=80 px",
                                               "Color=clBtnFace",
                                               "Alignment=taLeftJustify"}));
  EXPECT_EQ(Inspector.RowButtonKind(Inspector.FindRow("Alignment")), ibkList);
  // Rows are found by the property's name, also where the hook shows another one.
  EXPECT_EQ(Inspector.RowButtonKind(Inspector.FindRow("Caption")), ibkNone);

  // The enumeration's own list, chosen from the open list.
  ClickRow("Alignment");
  QComboBox *list = Inspector.ValueList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(2), "taCenter");
  // Two steps down from the first entry lead to the third, index 2. Return in the open list makes
  // it a user's choice, which is what the inspector listens for.
  list->showPopup();
  QTest::keyClick(list->view(), Qt::Key_Down);
  QTest::keyClick(list->view(), Qt::Key_Down);
  QTest::keyClick(list->view(), Qt::Key_Return);
  EXPECT_EQ(label.Alignment, 2);
  EXPECT_EQ(Inspector.RowValue(Inspector.FindRow("Alignment")), "taCenter");

  Inspector.ClearInstances();
  EXPECT_EQ(Inspector.RowCount(), 0);
  EXPECT_EQ(Inspector.Grid()->rowCount(), 0);
}

TEST_F(
    InspectorTest,
    SeveralInstancesShowTheirSharedRowsAValueWhereTheyAgreeAndAnEditReachesAll) {
  TLabel label;
  TButton button;
  // Now both captions agree; the widths, 80 and 75, do not.
  button.Caption = "Kunde";
  Inspector.AddInstance(&label);
  Inspector.AddInstance(&button);
  // The first instance's order; Alignment and Secret are the label's alone.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Caption=Kunde",
                                               "Width=", "Color=clBtnFace"}));
  ClickRow("Color");
  Type("clRed");
  // The value was typed once and is expected in both objects.
  EXPECT_EQ(label.Color, clRed);
  EXPECT_EQ(button.Color, clRed);
  EXPECT_EQ(Inspector.RowValue(Inspector.FindRow("Color")), "clRed");
  EXPECT_TRUE(Boxes.Boxes().empty());
}

// The names' column is as wide as the grid's own fit to its contents makes
// it: the hidden header's need is kept, not lost, where it is the wider
// (no rows), and measured again after a new font.
TEST_F(InspectorTest, TheNamesColumnIsAsWideAsTheGridsOwnFitMakesIt) {
  // Wide enough that half the width does not limit the names.
  Inspector.resize(2000, 400);
  TLabel label;
  TButton button;
  QTableWidget *grid = Inspector.Grid();
  const auto expectFitted = [&](const char *Case) {
    QCoreApplication::processEvents();
    // Read before the grid fits the column itself, which overwrites the inspector's width and
    // serves as the reference.
    const int ours = grid->columnWidth(0);
    grid->resizeColumnToContents(0);
    EXPECT_EQ(ours, grid->columnWidth(0)) << Case;
  };
  // The second round uses a larger font, so a header width kept from the first would be too small.
  for (const int scale : {1, 3}) {
    if (scale > 1) {
      QFont larger = Inspector.font();
      larger.setPointSize(larger.pointSize() * scale);
      Inspector.setFont(larger);
    }
    Inspector.SetInstances({&label});
    expectFitted(scale > 1 ? "the label, a larger font" : "the label");
    Inspector.SetInstances({&label, &button});
    expectFitted(scale > 1 ? "both, a larger font" : "both");
    Inspector.ClearInstances();
    expectFitted(scale > 1 ? "no rows, a larger font" : "no rows");
  }
}

TEST_F(InspectorTest, InstancesSetAtOnceShowWhatAddingThemShows) {
  TLabel label;
  TButton button;
  button.Caption = "Kunde";
  Inspector.AddInstance(&label);
  Inspector.AddInstance(&button);
  const std::vector<std::string> added = Shown();
  // One instance in place of two shows that the old ones are replaced, not added to.
  Inspector.SetInstances({&button});
  EXPECT_EQ(Inspector.InstanceCount(), 1);
  // The null is left out, hence a count of 2.
  Inspector.SetInstances({&label, nullptr, &button});
  EXPECT_EQ(Inspector.InstanceCount(), 2);
  EXPECT_EQ(Shown(), added);
}

TEST_F(InspectorTest, ARefusedValueKeepsTheOldOneAndIsToldOnce) {
  TLabel label;
  std::vector<std::string> changed;
  Inspector.OnValueChanged = [&](const std::string &p) {
    changed.push_back(p);
  };
  Inspector.AddInstance(&label);
  ClickRow("Width");
  // Given beforehand, because the message box opens within the key press that stores.
  Boxes.Answer(1);
  Type("zehn");
  EXPECT_EQ(Boxes.Shown(),
            (std::vector<std::string>{
                "Fehler: 'zehn' ist kein gültiger Integerwert"}));
  EXPECT_EQ(label.Width, 80);
  // The failed store reads the rows again, which replaces the typed text by the value still held.
  EXPECT_EQ(Inspector.EditField()->text(), "80");
  // Leaving the row stores nothing more: the field shows the old value.
  ClickRow("Caption");
  // Still the one box from before: a field equal to its row's value is not stored on leaving.
  EXPECT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_TRUE(changed.empty());

  // A value the instance takes itself never reaches the setter.
  Inspector.Hooks.OnSetValue = [](TObject &o, const TPropertyInfo &p,
                                  const std::string &v) {
    if (p.Name != "Caption" || v != "<Neu>")
      return false;
    static_cast<TLabel &>(o).Caption = "Neu";
    return true;
  };
  // Goes into the Caption field, focused since the click above. The change is reported to the host
  // although the hook, not the setter, stored it.
  Type("<Neu>");
  EXPECT_EQ(label.Caption, "Neu");
  EXPECT_EQ(changed, (std::vector<std::string>{"Caption"}));
}

TEST_F(InspectorTest, TheFocusedFieldCutsCopiesPastesAndAPendingEditIsStored) {
  TLabel label;
  Inspector.AddInstance(&label);
  ClickRow("Caption");
  Inspector.SelectAll();
  Inspector.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), "Kunde");
  // Selects "Ku"; cutting it leaves "nde".
  Inspector.EditField()->setSelection(0, 2);
  Inspector.CutToClipboard();
  EXPECT_EQ(Inspector.EditField()->text(), "nde");
  EXPECT_EQ(QApplication::clipboard()->text(), "Ku");
  // Puts the cursor at the end, so the paste gives "ndeKu". Deleting the first character
  // afterwards leaves "deKu".
  Inspector.EditField()->end(false);
  Inspector.PasteFromClipboard();
  EXPECT_EQ(Inspector.EditField()->text(), "ndeKu");
  Inspector.EditField()->setSelection(0, 1);
  Inspector.DeleteSelection();
  EXPECT_EQ(label.Caption, "Kunde"); // not stored yet
  Inspector.StorePendingEdit();
  EXPECT_EQ(label.Caption, "deKu");

  // A read-only field is not cut or changed.
  ClickRow("Secret");
  Inspector.SelectAll();
  // On a read-only field the cut is carried out as a copy, and the text stays.
  Inspector.CutToClipboard();
  Inspector.DeleteSelection();
  EXPECT_EQ(Inspector.EditField()->text(), "x");
}

TEST_F(InspectorTest,
       TheDialogButtonRunsTheInstancesEditorAndTheHostsWhileItPassesOn) {
  TLabel label;
  Inspector.Hooks.OnGetButtonKind = [](TObject &, const TPropertyInfo &p,
                                       uint8_t &Kind) {
    // Up-down buttons exist only where a hook asks for them. For the other properties the hook
    // declines, and the inspector's own kind stands.
    Kind = p.Name == "Color"   ? ibkDialog
           : p.Name == "Width" ? ibkUpDown
                               : ibkNone;
    return Kind != ibkNone;
  };
  bool passOn = true;
  int edits = 0;
  Inspector.Hooks.OnEditProperty = [&](TObject &, const TPropertyInfo &,
                                       bool &PassOn) {
    ++edits;
    PassOn = passOn;
    // Reports no change, so a new value in the row can only come from the refresh that follows the
    // host's editor.
    return false;
  };
  std::vector<std::string> called;
  Inspector.OnCallEditor = [&](const std::string &p) {
    called.push_back(p);
    // Set directly in the object, past the inspector.
    label.Color = clYellow;
  };
  Inspector.AddInstance(&label);
  ClickRow("Color");
  ASSERT_NE(Inspector.DialogButton(), nullptr);
  QTest::mouseClick(Inspector.DialogButton(), Qt::LeftButton);
  EXPECT_EQ(called, (std::vector<std::string>{"Color"}));
  EXPECT_EQ(Inspector.RowValue(Inspector.FindRow("Color")), "clYellow");
  passOn = false;
  // The button is asked for again, since the refresh after the first click built a new editor.
  // This time the hook clears PassOn: it is called a second time, the host's editor is not.
  QTest::mouseClick(Inspector.DialogButton(), Qt::LeftButton);
  EXPECT_EQ(edits, 2);
  EXPECT_EQ(called.size(), 1u);

  ClickRow("Width");
  ASSERT_NE(Inspector.UpButton(), nullptr);
  // Each step stores and replaces the buttons, so they too are fetched for every click: 80, 81, 82
  // and back to 81.
  QTest::mouseClick(Inspector.UpButton(), Qt::LeftButton);
  QTest::mouseClick(Inspector.UpButton(), Qt::LeftButton);
  QTest::mouseClick(Inspector.DownButton(), Qt::LeftButton);
  EXPECT_EQ(label.Width, 81);
}

} // namespace

namespace {

struct TAnchored : TObject {
  // Bits follow the order of the names registered below: 0011 is akLeft and akTop.
  uint32_t Anchors = 0b0011;
  std::string Caption = "Sehr lange Beschriftung eines Feldes im Formular";
};

class InspectorSetTest : public InspectorTest {
protected:
  void SetUp() override {
    // The types of the base fixture are registered as well; its TearDown clears them together with
    // this one.
    InspectorTest::SetUp();
    TTypeInfo &type =
        TTypeRegistry::Instance().Register<TAnchored>("TTestAnchored", nullptr);
    type.AddSet<TAnchored>(
        "Anchors", {"akLeft", "akTop", "akRight", "akBottom"},
        [](TAnchored &a) { return a.Anchors; },
        [](TAnchored &a, uint32_t v) { a.Anchors = v; });
    type.AddText<TAnchored>(
        "Caption", [](TAnchored &a) { return a.Caption; },
        [](TAnchored &a, const std::string &v) { a.Caption = v; });
  }
  // Chooses Text from the focused row's value list, as a user does.
  void Choose(const char *Text) {
    QComboBox *list = Inspector.ValueList();
    ASSERT_NE(list, nullptr);
    const int index = list->findText(Text);
    ASSERT_GE(index, 0) << Text;
    list->setCurrentIndex(index);
    // QComboBox emits activated for a user's choice, not for setCurrentIndex, so it is emitted by
    // hand.
    emit list->activated(index);
  }
};

} // namespace

// A set's elements follow its row, each "True" or "False"; a choice there
// puts the element in or takes it out of every instance's own set, and the
// row keeps the focus.
TEST_F(InspectorSetTest, ASetsElementsAreRowsOfTheirOwn) {
  TAnchored one, two;
  // Against 0011 in the first object, both have akLeft and neither has akBottom. They differ in
  // akTop and akRight, whose rows stay empty, as does the row of the set.
  two.Anchors = 0b0101;
  Inspector.SetInstances({&one, &two});
  EXPECT_EQ(Shown(),
            (std::vector<std::string>{"Anchors=", "   akLeft=True",
                                      "   akTop=", "   akRight=",
                                      "   akBottom=False",
                                      "Caption=" + one.Caption}));
  const int32_t top = Inspector.FindMemberRow("Anchors", 1);
  ASSERT_EQ(Inspector.RowMember(top), 1);
  Inspector.SelectRow(top);
  Choose("True");
  // The first object had akTop already and stays as it was; the second gains bit 0010 and keeps
  // its akRight.
  EXPECT_EQ(one.Anchors, 0b0011u);
  EXPECT_EQ(two.Anchors, 0b0111u);
  // The rows were rebuilt by the store, and the focus found its way back to the same element.
  EXPECT_EQ(Inspector.SelectedRow(), top);
  Inspector.SelectRow(Inspector.FindMemberRow("Anchors", 0));
  Choose("False");
  EXPECT_EQ(one.Anchors, 0b0010u);
  EXPECT_EQ(two.Anchors, 0b0110u);
  // 0010 and 0110 still differ in akRight.
  EXPECT_EQ(Inspector.RowValue(Inspector.FindRow("Anchors")), "");
  Inspector.SetInstances({&one});
  EXPECT_EQ(Inspector.RowValue(Inspector.FindRow("Anchors")), "[akTop]");
  EXPECT_EQ(Inspector.RowValue(Inspector.FindMemberRow("Anchors", 1)), "True");
  EXPECT_TRUE(Boxes.Boxes().empty());
}

// In a narrow panel the names give up room to the values, and a cut text
// is there whole as the cell's tip.
TEST_F(InspectorSetTest, ANarrowInspectorKeepsHalfItsWidthForTheValues) {
  TAnchored one;
  Inspector.resize(120, 200);
  Inspector.SetInstances({&one});
  QTableWidget *grid = Inspector.Grid();
  EXPECT_LE(grid->columnWidth(0), grid->viewport()->width() / 2);
  const int32_t caption = Inspector.FindRow("Caption");
  // The value is longer than its column, but the tip holds it uncut.
  EXPECT_EQ(grid->item(caption, 1)->toolTip().toStdString(), one.Caption);
  const int32_t narrow = grid->columnWidth(0);
  Inspector.resize(600, 200);
  EXPECT_GT(grid->columnWidth(0), narrow);
  // With room enough the column takes what the names need and no more, which here is less than
  // half.
  EXPECT_LT(grid->columnWidth(0), grid->viewport()->width() / 2);
}

// The grid's rows look exactly as the style's own item drawing leaves them:
// short texts, cut and wrapped ones, a value shared by none, a selected row, a window in
// the background and a disabled inspector, at several widths.
TEST_F(InspectorSetTest, RowsAreDrawnAsTheStyleDrawsThem) {
  TAnchored one, two;
  // The texts are single bytes in Windows-1252. The literal is split after \xDF and \xFC because
  // the letters that follow, e and b, are hexadecimal digits and would be read as part of the
  // escape.
  one.Caption = "Gr\xF6\xDF" "e \xFC" "ber alles";
  two.Anchors = 0b0101;
  QTableWidget *grid = Inspector.Grid();
  // The cells' delegate serves both columns.
  QAbstractItemDelegate *own = grid->itemDelegateForColumn(0);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(grid->itemDelegateForColumn(1), own);
  // The reference: a delegate that leaves the drawing to the style.
  QStyledItemDelegate plain;
  const auto drawnBy = [&](QAbstractItemDelegate *Delegate) {
    for (int c = 0; c < 2; ++c)
      grid->setItemDelegateForColumn(c, Delegate);
  };
  // Grabs the same viewport twice, changing nothing but the delegate in between, and puts the
  // inspector's own back for the next case. No differing pixel is allowed.
  const auto compare = [&](const char *Case) {
    QCoreApplication::processEvents();
    const QImage ours = grid->viewport()->grab().toImage();
    drawnBy(&plain);
    const QImage styles = grid->viewport()->grab().toImage();
    drawnBy(own);
    ASSERT_EQ(ours.size(), styles.size()) << Case;
    int differing = 0;
    for (int y = 0; y < ours.height(); ++y)
      for (int x = 0; x < ours.width(); ++x)
        differing += ours.pixel(x, y) != styles.pixel(x, y);
    EXPECT_EQ(differing, 0) << Case;
  };
  for (const int width : {300, 160, 90}) {
    Inspector.resize(width, 300);
    Inspector.SetInstances({&one});
    compare("one instance");
    Inspector.SetInstances({&one, &two});
    compare("a value shared by none");
    const std::string caption = one.Caption;
    // One word without a space, which offers no place between words to wrap at.
    one.Caption = "Mehrfensteranwendungsbeschreibung";
    Inspector.SetInstances({&one});
    compare("one long word");
    // The object gets its text back, as later cases and widths use it again.
    one.Caption = caption;
    Inspector.SetInstances({&one, &two});
    Inspector.SelectRow(Inspector.FindRow("Caption"));
    compare("a selected row");
    Inspector.ClearSelection();
    Inspector.setEnabled(false);
    compare("disabled");
    Inspector.setEnabled(true);
  }
  QWidget other;
  other.show();
  // Takes the activation away from the inspector's window, whose cells are then drawn in the
  // colours of an inactive one.
  other.activateWindow();
  QCoreApplication::processEvents();
  compare("in the background");
}

// The grid's lines and frame are where and as a plain table draws them: a
// table of the same rows, sizes, selection and scrolling, with the view's
// own lines and frame, gives the same pixels (the focused row's editor left
// out of both).  Wide, narrow, scrolled down, a selected row, right to
// left.
TEST_F(InspectorSetTest, TheGridsLinesAndFrameAreThePlainTables) {
  TAnchored one, two;
  two.Anchors = 0b0101;
  QTableWidget *grid = Inspector.Grid();
  const auto compare = [&](const char *Case) {
    QCoreApplication::processEvents();
    // As a child of the inspector it inherits its font and layout direction.
    QTableWidget plain(&Inspector);
    plain.horizontalHeader()->hide();
    plain.verticalHeader()->hide();
    plain.setColumnCount(2);
    plain.verticalHeader()->setDefaultSectionSize(
        grid->verticalHeader()->defaultSectionSize());
    plain.setRowCount(grid->rowCount());
    plain.setItemDelegate(new QStyledItemDelegate(&plain));
    plain.horizontalHeader()->setStretchLastSection(true);
    plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain.setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < grid->rowCount(); ++r)
      for (int c = 0; c < 2; ++c)
        plain.setItem(r, c, new QTableWidgetItem(grid->item(r, c)->text()));
    plain.setGeometry(grid->geometry());
    plain.show();
    plain.setColumnWidth(0, grid->columnWidth(0));
    if (grid->currentRow() >= 0)
      plain.setCurrentCell(grid->currentRow(), grid->currentColumn());
    QCoreApplication::processEvents();
    // Set after the events are handled, when the table has been laid out and its scroll bar has
    // its range.
    plain.verticalScrollBar()->setValue(grid->verticalScrollBar()->value());
    QCoreApplication::processEvents();
    // Both drawn by the style's own item drawing, without child widgets.
    QStyledItemDelegate styles;
    QAbstractItemDelegate *own = grid->itemDelegateForColumn(0);
    // The same style drawing in both tables means that a difference can only come from lines,
    // frame or geometry.
    for (int c = 0; c < 2; ++c)
      grid->setItemDelegateForColumn(c, &styles);
    const auto drawn = [](QWidget *Viewport) {
      QImage image(Viewport->size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      // Without the flag for children the focused row's editor is left out, and a grid's viewport
      // does not appear in the picture of its frame.
      Viewport->render(&image, QPoint(), QRegion(),
                       QWidget::DrawWindowBackground);
      return image;
    };
    // The rows, and the grid's own frame.
    for (const bool frame : {false, true}) {
      const QImage ours = drawn(frame ? grid : grid->viewport());
      const QImage plains = drawn(frame ? &plain : plain.viewport());
      ASSERT_EQ(ours.size(), plains.size()) << Case;
      int differing = 0;
      for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
          differing += ours.pixel(x, y) != plains.pixel(x, y);
      EXPECT_EQ(differing, 0) << Case << (frame ? ", the frame" : "");
    }
    // The style's delegate is local to this call, so the grid must have its own back before it
    // ends.
    for (int c = 0; c < 2; ++c)
      grid->setItemDelegateForColumn(c, own);
  };
  for (const bool rightToLeft : {false, true}) {
    // Right to left, the line of a column lies on its left edge and the columns start at the
    // right.
    Inspector.setLayoutDirection(rightToLeft ? Qt::RightToLeft
                                             : Qt::LeftToRight);
    for (const int width : {300, 90}) {
      Inspector.resize(width, 300);
      Inspector.SetInstances({&one, &two});
      compare(rightToLeft ? "right to left" : "left to right");
      Inspector.SelectRow(Inspector.FindRow("Caption"));
      compare("a selected row");
      Inspector.ClearSelection();
    }
  }
  Inspector.setLayoutDirection(Qt::LeftToRight);
  // Too low for the six rows, so that the grid can scroll.
  Inspector.resize(300, 70);
  Inspector.SetInstances({&one});
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  // Makes sure the case really tests a scrolled grid.
  ASSERT_GT(grid->verticalScrollBar()->value(), 0);
  compare("scrolled down");
}
