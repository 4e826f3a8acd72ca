/*
 * Exercises the buttons that open an editor window on a memo or picture field, in a form variant
 * and a grid variant. The fixture stores one record, reopens the table and puts a data source and
 * a host window over it; the tests create buttons in that host, click them and inspect the window
 * that EditorWindow() returns. Closing a window or deleting its button destroys the window later,
 * so a test calls RunDeferredDeletes() before it checks that the window is gone. The later tests
 * follow properties through form elements, clones, the factory and the inspector.
 */
#include "app/forms/HldFieldButtons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

#include "access/tests/support/DataSetFixture.h"
#include "app/dataui/KdbBlobProvider.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldImageEditorForm.h"
#include "app/forms/HldMemo.h"
#include "app/forms/HldMemoEditorForm.h"
#include "app/forms/HldPictureFormats.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/ui/tests/support/PictureFixtures.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Types at the end of the memo through the key handling a user would trigger, so the edit also
// reaches the data set. The key code is 0 and the whole string travels as the event's text, so one
// press inserts all of it. sendEvent() delivers synchronously, so the memo has handled the text on
// return.
void TypeText(THldMemo& Memo, const QString& Text) {
  Memo.RichEdit()->moveCursor(QTextCursor::End);
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, Text);
  QApplication::sendEvent(Memo.InnerEdit(), &press);
}

// Buttons over the table Kunde (a memo and a picture column) in a host
// window whose data source is the table's.
class HldFieldButtonsTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    RegisterHldPictureFormats();
    RegisterHldFieldButtonClasses();
    Database();
    MakeTable("Kunde", {{"Nr", ctLongInt, 0, Nullable}, {"Notiz", ctMemo, 0, Nullable}, {"Bild", ctBlob, 0, Nullable},
                        {"Name", ctString, 20, Nullable}});
    TTestDataSet& writer = Opened("Kunde");
    writer.Append();
    writer.FieldByName("Nr")->SetAsInteger(1);
    writer.FieldByName("Notiz")->SetAsString("Erste Zeile");
    const std::string picture = JpegQuartersFixture();
    auto stream = writer.CreateBlobStream(writer.FieldByName("Bild"), bmWrite);
    stream->WriteBuffer(picture.data(), static_cast<int32_t>(picture.size()));
    // The blob stream is destroyed before Post(), while the appended record is still being edited.
    stream.reset();
    writer.Post();
    // The table is closed and opened again, so the tests start from the stored record and not from
    // the buffer it was written through.
    writer.Close();
    Data = &Opened("Kunde");
    // Created without an owner, so TearDown() has to delete it, as it does the host.
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data);
    Host = new TTestFormHost(nullptr);
    Host->DataSource = Source;
  }
  // The host goes before the data source because its buttons and their windows still refer to that
  // source. Deferred deletes run next, while the data set still exists. MemoFont() is shared
  // beyond a single test, so it is put back to its defaults, or the font set in one test would
  // leak into the next.
  void TearDown() override {
    delete Host;
    delete Source;
    RunDeferredDeletes();
    MemoFont() = THldMemoFont();
    DataSetTest::TearDown();
  }
  // The button is created with Host as its owner, so a test need not delete it unless the deletion
  // itself is under test.
  THldDBMemoButton* MemoButton() {
    auto* button = new THldDBMemoButton(Host);
    button->SetDataSource(Source);
    button->SetDataField("Notiz");
    return button;
  }
  // Reads the field of the current record, which includes an edit that is not yet posted. The text
  // typed by a test therefore shows here until Data->Cancel() brings the old value back.
  std::string StoredMemo() { return Data->FieldByName("Notiz")->AsString(); }

  TTestDataSet* Data = nullptr;
  TDataSource* Source = nullptr;
  TTestFormHost* Host = nullptr;
};

}  // namespace

TEST_F(HldFieldButtonsTest, AMemoButtonShowsOneWindowAndTheNextOneWhereTheLastClosed) {
  MemoFont().Name = "DejaVu Serif";
  MemoFont().Size = 14;
  THldDBMemoButton* button = MemoButton();
  button->SetFormatting(true);
  button->SetAllowExport(false);
  button->click();
  THldMemoEditorForm* window = button->EditorWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Caption(), "Notiz");
  EXPECT_TRUE(window->Memo()->Formatting());
  EXPECT_FALSE(window->Memo()->AllowExport());
  EXPECT_EQ(window->Memo()->GetDataField(), "Notiz");
  EXPECT_EQ(window->Memo()->BoundDataSource(), Source);
  // The memo font of the settings, also for rich text.
  EXPECT_EQ(window->Memo()->GetFont().Name, "DejaVu Serif");
  EXPECT_EQ(window->Memo()->GetFont().Size, 14);
  // A second click while the window is open must keep the same window. Left() is still -1 because
  // a position is remembered only when the window closes.
  button->click();
  EXPECT_EQ(button->EditorWindow(), window);
  EXPECT_EQ(button->Editor().Left(), -1);

  window->SetBounds(40, 50, 320, 210);
  // The bounds are read back instead of reusing the numbers passed in, so the comparison holds
  // even if the window adjusts them.
  const QRect closedAt = window->Bounds();
  window->Close();
  // The button lets go of the window at once on closing, before the deferred delete has run.
  EXPECT_EQ(button->EditorWindow(), nullptr);
  RunDeferredDeletes();
  EXPECT_EQ(button->Editor().Left(), closedAt.left());
  // The remembered bottom is top plus height, one more than QRect::bottom(): with top 50 and
  // height 210 it is 260, not 259.
  EXPECT_EQ(button->Editor().Bottom(), closedAt.top() + closedAt.height());
  button->click();
  ASSERT_NE(button->EditorWindow(), nullptr);
  EXPECT_EQ(button->EditorWindow()->Bounds(), closedAt);
}

// The data window ends while the memo window is open: in one order the
// button goes first, in the other the data source.  The window's close
// must reach neither a freed button nor a freed data source.
TEST_F(HldFieldButtonsTest, AMemoWindowDoesNotOutliveItsButtonOrItsDataSource) {
  THldDBMemoButton* button = MemoButton();
  button->click();
  // QPointer turns null when the window is destroyed, so the test can ask about it without
  // touching freed memory.
  QPointer<THldMemoEditorForm> window = button->EditorWindow();
  TypeText(*window->Memo(), " und mehr");
  delete button;
  RunDeferredDeletes();
  EXPECT_TRUE(window.isNull());
  // Nobody closed the window, yet the typed text has reached the field: deleting the button has to
  // carry the pending edit over first. The record is still in edit mode, so it is cancelled before
  // the second half.
  EXPECT_EQ(StoredMemo(), "Erste Zeile und mehr");
  Data->Cancel();

  // A separate source is used so that deleting it leaves the fixture's own Source for TearDown().
  auto* source = new TDataSource(nullptr);
  source->SetDataSet(Data);
  button = MemoButton();
  button->SetDataSource(source);
  button->click();
  window = button->EditorWindow();
  TypeText(*window->Memo(), "!");
  // Button and memo must drop their references during the delete itself; no deferred deletes run
  // before the two checks.
  delete source;
  EXPECT_EQ(button->DataSource(), nullptr);
  EXPECT_EQ(window->Memo()->BoundDataSource(), nullptr);
  delete button;
  RunDeferredDeletes();
  EXPECT_TRUE(window.isNull());
  Data->Cancel();
  EXPECT_EQ(StoredMemo(), "Erste Zeile");
}

TEST_F(HldFieldButtonsTest, APictureButtonOpensThePictureEditorWindow) {
  auto* button = new THldDBImageButton(Host);
  button->SetDataField("Bild");
  // Without a data source the window has none either.
  button->click();
  THldImageEditorForm* window = button->EditorWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Image()->Provider().DataSource(), nullptr);
  EXPECT_EQ(window->Image()->DataField(), "Bild");
  window->Close();
  RunDeferredDeletes();

  button->SetDataSource(Source);
  button->SetAllowExport(false);
  button->click();
  window = button->EditorWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(599, 460));
  EXPECT_EQ(window->FormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_EQ(window->BorderIcons(), biSystemMenu);
  EXPECT_EQ(window->Caption(), "Bild");
  EXPECT_FALSE(window->Image()->AllowExport());
  EXPECT_EQ(window->Image()->Provider().DataSource(), Source);
  ASSERT_NE(window->Image()->Picture().Graphic(), nullptr);
  EXPECT_FALSE(window->Image()->Picture().Graphic()->Empty());
  // The window's layout is applied by events, so they are processed before the picture is compared
  // with the client area.
  QApplication::processEvents();
  EXPECT_EQ(window->Image()->geometry(), window->rect());

  // Alt+F4 closes the window on its release.
  bool closed = false;
  // The handler already installed is kept and called from the new one. Replacing it outright would
  // cut off the reaction to closing that the last check depends on.
  auto previous = window->WindowClosed;
  window->WindowClosed = [&](THldImageEditorForm* Window) {
    closed = true;
    previous(Window);
  };
  QTest::keyPress(window->Image(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_FALSE(closed);
  QTest::keyRelease(window->Image(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_TRUE(closed);
  EXPECT_EQ(button->EditorWindow(), nullptr);
}

// Neither grid button is given a data source. The qualified names, such as "Kunde.Notiz", show
// that they find it through the host.
TEST_F(HldFieldButtonsTest, GridButtonsOpenTheirWindowOnTheHostsDataSource) {
  auto* memo = new THldMemoGridButton(Host);
  auto* image = new THldImageGridButton(Host);
  memo->SetDataField("Notiz");
  image->SetDataField("Bild");
  EXPECT_EQ(memo->GetQualifiedFieldName(), "Kunde.Notiz");
  EXPECT_EQ(image->GetQualifiedFieldName(), "Kunde.Bild");
  // A grid button opens its window from the ellipsis button inside the edit, so the test clicks
  // that part and not the control.
  QTest::mouseClick(memo->EllipsisButton(), Qt::LeftButton);
  QTest::mouseClick(image->EllipsisButton(), Qt::LeftButton);
  ASSERT_NE(memo->EditorWindow(), nullptr);
  ASSERT_NE(image->EditorWindow(), nullptr);
  EXPECT_EQ(memo->EditorWindow()->Memo()->BoundDataSource(), Source);
  EXPECT_EQ(image->EditorWindow()->Image()->Provider().DataSource(), Source);
  QPointer<THldMemoEditorForm> window = memo->EditorWindow();
  delete memo;
  RunDeferredDeletes();
  EXPECT_TRUE(window.isNull());
}

TEST_F(HldFieldButtonsTest, GridButtonsAnswerLanguageCallsWithoutEffect) {
  auto* memo = new THldMemoGridButton(Host);
  auto* image = new THldImageGridButton(Host);
  // Both grid classes are handled through the base they share, which lets one loop check them.
  for (THldControl<TButtonEditBase>* button : std::initializer_list<THldControl<TButtonEditBase>*>{memo, image}) {
    button->SetText("Knopf");
    button->SetHldEnabled(true);
    // Writes succeed with status 0 and reads give 0 for these members, while the text set above
    // stays as it was.
    for (uint16_t member : {1, 2, 3, 8, 16}) {
      TMemberResult written = WriteMember(*button, member, 0);
      EXPECT_EQ(written.Status, 0) << member;
      TMemberResult read = ReadMember(*button, member, false);
      EXPECT_EQ(read.Number, 0) << member;
    }
    EXPECT_EQ(button->Text(), "Knopf");
    // A child widget is not visible while its parent is hidden, so visibility is demanded only if
    // the host is shown.
    EXPECT_TRUE(button->isVisible() || !Host->isVisible());
  }
  EXPECT_EQ(memo->GetElementType(), "MemoGridButton");
  EXPECT_EQ(image->GetElementType(), "ImageGridButton");
}

// Each class reads the element's field, text, export and formatting, and
// writes them back with style 2; a clone is of the same class and keeps
// them.
TEST_F(HldFieldButtonsTest, PropertiesGoThroughTheElementAndAClone) {
  // Memo selects which element type is filled and which field name is expected; Make creates a
  // fresh control of the class under test.
  struct Case {
    const char* ClassName;
    bool Memo;
    std::function<TComponent*()> Make;
  };
  const Case cases[] = {
      {"THldDBMemoButton", true, [this] { return new THldDBMemoButton(Host); }},
      {"THldDBImageButton", false, [this] { return new THldDBImageButton(Host); }},
      {"THldMemoGridButton", true, [this] { return new THldMemoGridButton(Host); }},
      {"THldImageGridButton", false, [this] { return new THldImageGridButton(Host); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ClassName);
    std::unique_ptr<THldMaskElement> element;
    if (c.Memo) {
      auto memo = std::make_unique<THldMemoField>();
      memo->PlainText = 0;
      memo->DataField = "Notiz";
      memo->Text = "Notiz öffnen";
      memo->AllowExport = 0;
      element = std::move(memo);
    } else {
      auto picture = std::make_unique<THldPictureField>();
      picture->DataField = "Bild";
      picture->Text = "Bild öffnen";
      picture->AllowExport = 0;
      element = std::move(picture);
    }
    element->Color = TColor(0x00336699);
    element->FontNo = 2;
    element->Style = 2;
    TComponent* control = c.Make();
    IHldMaskControl* mask = MaskControlOf(control);
    mask->ReadProperties(*element);
    EXPECT_EQ(mask->GetDataField(), c.Memo ? "Notiz" : "Bild");
    EXPECT_EQ(mask->GetColor(), TColor(0x00336699));
    EXPECT_EQ(mask->GetFontNo(), 2);
    TComponent* copy = mask->Clone(Host);
    // typeid on the dereferenced pointers compares the dynamic classes, so a clone that was only
    // of a base class would fail.
    EXPECT_EQ(typeid(*copy), typeid(*control));
    for (TComponent* each : {control, copy}) {
      std::unique_ptr<THldMaskElement> written = MaskControlOf(each)->CreateElement();
      // Style is set to 1 first, so the 2 expected below can only come from WriteProperties().
      written->Style = 1;
      MaskControlOf(each)->WriteProperties(*written);
      EXPECT_EQ(written->Style, 2);
      EXPECT_EQ(written->Color, TColor(0x00336699));
      EXPECT_EQ(written->FontNo, 2);
      if (auto* memo = dynamic_cast<THldMemoField*>(written.get())) {
        EXPECT_EQ(memo->DataField, "Notiz");
        EXPECT_EQ(memo->Text, "Notiz öffnen");
        EXPECT_EQ(memo->PlainText, 0);
        EXPECT_EQ(memo->AllowExport, 0);
      } else {
        // An element that is no memo field must be a picture field; the assertion ends the test
        // before a null pointer is used.
        auto* picture = dynamic_cast<THldPictureField*>(written.get());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->DataField, "Bild");
        EXPECT_EQ(picture->Text, "Bild öffnen");
        EXPECT_EQ(picture->AllowExport, 0);
      }
    }
  }
}

TEST_F(HldFieldButtonsTest, TheFactoryMakesFormButtonsBoundToTheWindowsDataSource) {
  THldMemoField memo;
  // With style 2 the memo element becomes a button instead of an embedded memo, and its Text
  // becomes the button's caption.
  memo.Style = 2;
  memo.DataField = "Notiz";
  memo.Text = "Notiz";
  auto* button = dynamic_cast<THldDBMemoButton*>(CreateMaskControl(memo, Host, Host, Source));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->DataSource(), Source);
  EXPECT_EQ(button->Caption(), "Notiz");
  EXPECT_EQ(button->GetQualifiedFieldName(), "Kunde.Notiz");
  button->SetDataSource(nullptr);
  // Without a data source there is no table to name, so the result is empty and not the bare
  // "Notiz".
  EXPECT_EQ(button->GetQualifiedFieldName(), "");
}

TEST_F(HldFieldButtonsTest, TheInspectorShowsTheFieldRowsAndListsTheColumnsOfTheFieldsType) {
  auto* memo = MemoButton();
  auto* image = new THldDBImageButton(Host);
  image->SetDataSource(Source);
  auto* memoGrid = new THldMemoGridButton(Host);
  auto* imageGrid = new THldImageGridButton(Host);
  // One row holds the expected visibility of a property for the four classes. "Caption", for
  // instance, is visible on the form buttons but not on the grid buttons.
  struct Row {
    const char* Property;
    bool Memo, Image, MemoGrid, ImageGrid;
  };
  const Row rows[] = {
      {"DataField", true, true, true, false},   {"AllowExport", true, true, true, false},
      {"Formatting", true, false, true, false}, {"Glyph", false, false, false, false},
      {"OnClickAction", false, false, false, false}, {"Caption", true, true, false, false},
      {"Left", true, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Property);
    EXPECT_EQ(memo->IsPropertyVisible(row.Property), row.Memo);
    EXPECT_EQ(image->IsPropertyVisible(row.Property), row.Image);
    EXPECT_EQ(memoGrid->IsPropertyVisible(row.Property), row.MemoGrid);
    EXPECT_EQ(imageGrid->IsPropertyVisible(row.Property), row.ImageGrid);
  }
  // Kunde has four columns, but each list offers only the one whose type suits the button.
  EXPECT_EQ(memo->GetValueList("DataField")->Strings(), std::vector<std::string>{"Notiz"});
  EXPECT_EQ(image->GetValueList("DataField")->Strings(), std::vector<std::string>{"Bild"});
  // The list is a suggestion, not a limit: the memo button accepts "Bild" although its own list
  // does not contain it.
  EXPECT_TRUE(memo->SetPropertyValue("DataField", "Bild"));
  EXPECT_EQ(memo->DataField(), "Bild");
  image->SetDataSource(nullptr);
  // With neither owner nor data source the list is empty but still an object, so Count() can be
  // called. Having no owner, the button is deleted by hand.
  auto* lonely = new THldDBImageButton(nullptr);
  EXPECT_EQ(lonely->GetValueList("DataField")->Count(), 0);
  delete lonely;
}
