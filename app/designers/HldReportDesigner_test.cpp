/*
 * Runs the report designer on a small report built in memory and checks what the inspector is
 * given, what the editors change and how the mouse is handled. The fixture plays the window's
 * part: its callbacks hand the wrappers to a real inspector, and the expression and colour dialogs
 * are replaced by recorders with prepared answers. A test selects objects, which rebuilds the
 * wrappers, and then calls EditProperty on one of them or sends mouse events to the design page.
 * The wrapper index a test uses follows from the order in which the fixture added the objects.
 */
#include "app/designers/HldReportDesigner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>

#include <fstream>
#include <optional>

#include "access/KdbTableComponent.h"
#include "app/designers/HldReportWrappers.h"
#include "app/forms/HldInspectorHost.h"
#include "app/reports/HldPictureView.h"
#include "app/reports/HldReport.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/designer/tests/support/ScriptedDesignerDialogs.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/ListedPrinters.h"
#include "platform/ui/tests/support/PictureFixtures.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// A master band at y 36 with three texts at x 36, 136, 236, a group header
// at y 100 and a line on the master band; the designer shows it in an
// inspector as the window does.
class ReportDesignerTest : public ::testing::Test {
protected:
  // The page order is Band1, Memo1 to Memo3, Band2, Line1, and the tests' wrapper indexes rest on
  // it. The callbacks are set before SetReport, so that the wrappers built for the new report
  // already reach the inspector.
  ReportDesignerTest() : Designer(nullptr) {
    Page = Report.AddPage();
    Master = Band("Band1", btMasterData, 36);
    Master->FormatText = "FR_Kunde";
    for (int i = 0; i < 3; ++i) Texts.push_back(Text("Memo" + std::to_string(i + 1), 36 + 100 * i));
    Group = Band("Band2", btGroupHeader, 100);
    Group->FormatText = "[Ort]";
    Line = Page->Add<TRpLineView>();
    Line->Name = "Line1";
    Line->Left = 36;
    Line->Top = 70;
    Line->Width = 300;
    ConnectInspectorHost(Inspector);
    Designer.OnSelectionShown = [this] {
      ++Shown;
      std::vector<TObject*> wrappers;
      for (int32_t i = 0; i < Designer.InspectableCount(); ++i) wrappers.push_back(Designer.Inspectable(i));
      Inspector.SetInstances(wrappers);
    };
    // The preset is recorded before the answer is looked at, so a cancelled dialog leaves its
    // entry too. An empty ExpressionAnswer plays Cancel and leaves Text alone.
    Designer.Editors.EditExpression = [this](std::string& Text, bool IsDataField) {
      Expressions.push_back({Text, IsDataField});
      if (!ExpressionAnswer) return false;
      Text = *ExpressionAnswer;
      return true;
    };
    Designer.Editors.ChooseColor = [this](TColor& Color) {
      Colors.push_back(Color);
      if (!ColorAnswer) return false;
      Color = *ColorAnswer;
      return true;
    };
    Designer.SetReport(&Report);
    Designer.resize(1000, 700);
  }

  // The sizes matter to the mouse tests: Band2 at y 100 covers x 0 to 700 and y 100 to 130, if
  // Left starts at 0, so the point (600, 110) hits it clear of the texts.
  TRpBand* Band(const char* Name, int32_t Type, int32_t Top) {
    auto* band = Page->Add<TRpBand>();
    band->Name = Name;
    band->BandType = Type;
    band->Top = Top;
    band->Width = 700;
    band->Height = 30;
    return band;
  }
  // Memo1 covers x 36 to 108 and y 40 to 58, which is why the mouse tests click at (40, 45). Each
  // text starts with its own name as its formula, such as [Memo1], so an unwanted change shows.
  TRpTextView* Text(const std::string& Name, int32_t Left) {
    auto* text = Page->Add<TRpTextView>();
    text->Name = Name;
    text->Parent = Master;
    text->Left = Left;
    text->Top = 40;
    text->Width = 72;
    text->Height = 18;
    text->Memo = {"[" + Name + "]"};
    return text;
  }

  // Deselecting first makes the result independent of an earlier selection. Each call rebuilds the
  // wrappers, so references taken from Wrapper before this are no longer valid. The order of the
  // arguments does not decide the order of the wrappers.
  void Select(std::initializer_list<TRpView*> Objects) {
    Designer.Deselect();
    for (TRpView* object : Objects) Designer.Select(object, true);
  }
  std::vector<std::string> WrapperClasses() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Designer.InspectableCount(); ++i)
      names.push_back(TTypeRegistry::Instance().TypeInfoOf(*Designer.Inspectable(i))->ClassName());
    return names;
  }
  // Fits view wrappers only: with nothing selected, index 0 is the page wrapper and the cast
  // throws std::bad_cast. An index past the end throws from at().
  TfrViewAsInspectable& Wrapper(int32_t Index) {
    return dynamic_cast<TfrViewAsInspectable&>(*Designer.Inspectable(Index));
  }

  // Sends the event straight to the design page. sendEvent returns after the page has handled it,
  // so a test can check the result on the next line.
  void Send(QEvent::Type Type, QPoint At, Qt::MouseButton Button = Qt::LeftButton,
            Qt::KeyboardModifiers Modifiers = {}) {
    QWidget* page = Designer.DesignPage();
    // Qt reports the buttons still held after the event: a release leaves none, a press or double
    // click includes its own button.
    const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
    QMouseEvent event(Type, QPointF(At), page->mapToGlobal(QPointF(At)), Button, buttons, Modifiers);
    QApplication::sendEvent(page, &event);
  }
  void Click(QPoint At, Qt::MouseButton Button = Qt::LeftButton, Qt::KeyboardModifiers Modifiers = {}) {
    Send(QEvent::MouseButtonPress, At, Button, Modifiers);
    Send(QEvent::MouseButtonRelease, At, Button, Modifiers);
  }

  // Members are built in this order and destroyed in reverse. Designer stands last, so it goes
  // first, while the report it shows and the inspector and recorders its callbacks use still
  // exist.
  TListedPrinters Printers;
  TRpReport Report;
  TRpPage* Page = nullptr;
  TRpBand* Master = nullptr;
  TRpBand* Group = nullptr;
  TRpLineView* Line = nullptr;
  std::vector<TRpTextView*> Texts;
  TInspector Inspector;
  int Shown = 0;
  std::vector<std::pair<std::string, bool>> Expressions;
  std::optional<std::string> ExpressionAnswer;
  std::vector<TColor> Colors;
  std::optional<TColor> ColorAnswer;
  TcvReportDesigner Designer;
};

TEST_F(ReportDesignerTest, TheSelectionIsShownAsWrappersFromTheLastObjectToTheFirst) {
  ASSERT_EQ(WrapperClasses(), std::vector<std::string>{"TfrPageAsInspectable"});
  EXPECT_GE(Inspector.FindRow("PaperFormat"), 0);

  TRpDesignerSettings settings = Designer.Settings();
  settings.Units = rpUnitMillimetres;
  Designer.SetSettings(settings);
  // Counted after SetSettings, so that only the calls made by Select are compared.
  const int shown = Shown;
  Select({Texts[0], Line, Master});
  EXPECT_EQ(Shown, shown + 4);  // the deselection, then each added object
  EXPECT_EQ(WrapperClasses(),
            (std::vector<std::string>{"TfrLineViewAsInspectable", "TfrMemoViewAsInspectable", "TfrBandViewAsInspectable"}));
  // Index 1 is Memo1: the page holds Band1, Memo1, Line1 in that order and the wrappers run
  // backwards. The unit set in the designer's settings must reach the wrapper.
  EXPECT_EQ(Wrapper(1).Units(), rpUnitMillimetres);
  EXPECT_EQ(&Wrapper(1).View(), Texts[0]);
  // The inspector shows the rows they share.
  EXPECT_GE(Inspector.FindRow("Width"), 0);
  EXPECT_EQ(Inspector.FindRow("Left"), -1);  // a band has none
  EXPECT_EQ(Inspector.FindRow("DataField"), -1);

  Designer.Deselect();
  EXPECT_EQ(WrapperClasses(), std::vector<std::string>{"TfrPageAsInspectable"});

  // The project's picture view is a picture too.
  TRpView* picture = Page->AddObject(std::make_unique<THldPictureView>());
  TRpView* rich = Page->Add<TRpRichTextView>();
  TRpView* sub = Page->Add<TRpSubReportView>();
  Select({picture, rich, sub});
  EXPECT_EQ(WrapperClasses(), (std::vector<std::string>{"TfrSubReportViewAsInspectable", "TfrRichViewAsInspectable",
                                                        "TfrPictureViewAsInspectable"}));
}

// Undo, delete, cut and deleting a page free report objects: the wrappers
// go first, so neither the inspector nor a refresh reads a freed object
// (the sanitizer would tell).
TEST_F(ReportDesignerTest, NoWrapperOutlivesItsObject) {
  // Makes the inspector read its wrappers again on every reported change, so a wrapper left over
  // in the middle of an undo or a delete would be read at once.
  Designer.OnChanged = [this] { Inspector.Refresh(); };
  Select({Texts[0], Texts[1]});
  ASSERT_EQ(Inspector.InstanceCount(), 2);
  Inspector.SelectRow(Inspector.FindRow("Left"));
  // With two texts selected, one entry is written to both, 36 and 136 each becoming 40.
  Inspector.EnterValue("40");
  EXPECT_EQ(Texts[0]->Left, 40);
  EXPECT_EQ(Texts[1]->Left, 40);

  ASSERT_TRUE(Designer.Undo());  // the page's objects are copies now
  // Page and the pointers in Texts date from before the undo. The test fetches the page again and
  // from here on looks objects up by name.
  Page = Report.Page(0);
  EXPECT_EQ(Page->FindObject("Memo1")->Left, 36);
  EXPECT_EQ(Inspector.InstanceCount(), 2);  // selected again
  EXPECT_EQ(Inspector.RowValue(Inspector.FindRow("Width")), "72");

  Designer.Delete();
  EXPECT_EQ(Page->FindObject("Memo2"), nullptr);
  EXPECT_EQ(WrapperClasses(), std::vector<std::string>{"TfrPageAsInspectable"});
  Inspector.Refresh();

  Designer.Select(Page->FindObject("Memo3"));
  Designer.Cut();
  EXPECT_EQ(Page->FindObject("Memo3"), nullptr);
  // The one wrapper left is the page's, since nothing is selected after the cut.
  EXPECT_EQ(Designer.InspectableCount(), 1);

  Designer.AddPage();
  // A new page may be empty, and front() on an empty list is undefined, so null is passed in that
  // case.
  Designer.Select(Designer.PageObjects().empty() ? nullptr : Designer.PageObjects().front());
  EXPECT_TRUE(Designer.DeletePage());
  EXPECT_EQ(WrapperClasses(), std::vector<std::string>{"TfrPageAsInspectable"});
  Inspector.Refresh();
}

TEST_F(ReportDesignerTest, MouseDownPassesOnOnlyTheLeftButtonWithoutCtrl) {
  const QPoint onFirst(40, 45);
  Click(onFirst, Qt::RightButton);
  EXPECT_TRUE(Designer.Selection().empty());
  Click(onFirst, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(Designer.Selection().empty());
  // The flag is set by hand to show that a click which is passed on ends a running report: it must
  // be off afterwards.
  RpSetReportRunning(true);
  Click(onFirst);
  EXPECT_FALSE(RpReportRunning());
  ASSERT_EQ(Designer.Selection(), std::vector<TRpView*>{Texts[0]});
  EXPECT_EQ(WrapperClasses(), std::vector<std::string>{"TfrMemoViewAsInspectable"});
}

TEST_F(ReportDesignerTest, ADoubleClickOnATextOpensItsFormula) {
  // The blanks around the formula must be gone when the dialog gets it as its preset.
  Texts[0]->Memo = {"  [Kunde.Name]  "};
  ExpressionAnswer = "[Kunde.Vorname]";
  const QPoint onFirst(40, 45);
  Click(onFirst);
  // Follows Qt's order for a double click: press, release, double click, release. The double click
  // only sets the pending flag, and the dialog must wait for the last release.
  Send(QEvent::MouseButtonDblClick, onFirst);
  EXPECT_TRUE(Designer.DoubleClickPending());
  EXPECT_TRUE(Expressions.empty());
  Send(QEvent::MouseButtonRelease, onFirst);
  EXPECT_FALSE(Designer.DoubleClickPending());
  ASSERT_EQ(Expressions.size(), 1u);
  EXPECT_EQ(Expressions[0], std::make_pair(std::string("[Kunde.Name]"), true));
  EXPECT_EQ(Texts[0]->MemoText(), "[Kunde.Vorname]");
  EXPECT_TRUE(Report.Modified);

  // On a band nothing opens.
  const QPoint onBand(600, 110);
  // The click selects Band2, so the double click meets a selection that is no text, and the count
  // of dialogs stays at 1.
  Click(onBand);
  Send(QEvent::MouseButtonDblClick, onBand);
  Send(QEvent::MouseButtonRelease, onBand);
  EXPECT_EQ(Expressions.size(), 1u);
}

TEST_F(ReportDesignerTest, TheFormulaEditorSetsEverySelectedFormulaInOneStep) {
  Texts[2]->Memo = {" [Ort] "};
  Select({Texts[1], Texts[2], Master});
  ASSERT_EQ(Wrapper(0).ObjectName(), "Memo3");  // the last object first
  ExpressionAnswer = "[Plz]";
  const int32_t undo = Designer.UndoCount();
  bool passOn = true;
  // The sender is Memo2, but the preset comes from Memo3, the first wrapper with a formula, and
  // arrives trimmed: " [Ort] " becomes "[Ort]". Band1 is selected too and must keep its empty
  // memo. passOn turns false because the editor has dealt with the request itself.
  EXPECT_TRUE(Wrapper(1).EditProperty("DataField", passOn));
  EXPECT_FALSE(passOn);
  ASSERT_EQ(Expressions.size(), 1u);
  EXPECT_EQ(Expressions[0].first, "[Ort]");
  EXPECT_EQ(Texts[1]->MemoText(), "[Plz]");
  EXPECT_EQ(Texts[2]->MemoText(), "[Plz]");
  EXPECT_EQ(Texts[0]->MemoText(), "[Memo1]");
  EXPECT_TRUE(Master->Memo.empty());
  // Two texts were changed, yet the undo count grows by one: the snapshots of one command are
  // merged.
  EXPECT_EQ(Designer.UndoCount(), undo + 1);

  // Cancelled: nothing changes.
  ExpressionAnswer.reset();
  EXPECT_FALSE(Wrapper(1).EditProperty("DataField", passOn));
  EXPECT_EQ(Designer.UndoCount(), undo + 1);
}

TEST_F(ReportDesignerTest, TheGroupConditionGoesToGroupHeadersOnly) {
  Select({Master, Group});
  ASSERT_EQ(Wrapper(0).ObjectName(), "Band2");
  ExpressionAnswer = "[Plz]";
  bool passOn = true;
  // Sent from Band1, which is no group header, so the preset has to come from Band2. Both bands
  // keep their value in FormatText; writing to every selected band would overwrite the master
  // band's FR_Kunde with the condition.
  EXPECT_TRUE(Wrapper(1).EditProperty("GroupCondition", passOn));
  ASSERT_EQ(Expressions.size(), 1u);
  EXPECT_EQ(Expressions[0], std::make_pair(std::string("[Ort]"), false));
  EXPECT_EQ(Group->FormatText, "[Plz]");
  EXPECT_EQ(Master->FormatText, "FR_Kunde");
}

TEST_F(ReportDesignerTest, TheColourEditorsPresetTheFirstColourAndSetEveryViewThatHasOne) {
  Texts[0]->FillColor = 0x00FF00;
  Texts[0]->FrameColor = 0x0000FF;
  Select({Line, Texts[0]});
  ColorAnswer = 0xABCDEF;
  bool passOn = true;
  // The sender is the line, which has no fill, so the preset is Memo1's 0x00FF00 and the line
  // keeps rpNoColor.
  EXPECT_TRUE(Wrapper(0).EditProperty("FillColor", passOn));
  EXPECT_EQ(Colors, std::vector<TColor>{0x00FF00});  // the line has no fill
  EXPECT_EQ(Texts[0]->FillColor, 0xABCDEFu);
  EXPECT_EQ(Line->FillColor, rpNoColor);

  // Now Memo1 is the sender with frame colour 0x0000FF, but the line is the first wrapper and its
  // black is the preset. Both views have a frame and take the new colour.
  EXPECT_TRUE(Wrapper(1).EditProperty("FrameColor", passOn));
  EXPECT_EQ(Colors.back(), static_cast<TColor>(clBlack));  // the line's, it comes first
  EXPECT_EQ(Texts[0]->FrameColor, 0xABCDEFu);
  EXPECT_EQ(Line->FrameColor, 0xABCDEFu);
}

TEST_F(ReportDesignerTest, TheDisplayFormatGoesToEverySelectedText) {
  TScriptedDesignerDialogs dialogs;
  Texts[0]->FormatKind = dfNumber;
  Texts[0]->FormatText = "2";
  Select({Texts[0], Texts[1], Line});
  auto& first = Wrapper(1);
  ASSERT_EQ(first.ObjectName(), "Memo2");
  dialogs.FormatAnswer = TRpFormatChoice{dfDateTime, "dd.mm.yyyy", true};
  bool passOn = true;
  // Wrappers are Line1, Memo2, Memo1. Unlike the formula and colour editors, this one presets the
  // dialog from its sender, Memo1 at index 2, and not from the first text, Memo2.
  EXPECT_TRUE(Wrapper(2).EditProperty("DisplayFormat", passOn));
  EXPECT_EQ(dialogs.FormatShown.Kind, dfNumber);  // the edited text's
  EXPECT_EQ(dialogs.FormatShown.Text, "2");
  for (TRpTextView* text : {Texts[0], Texts[1]}) {
    EXPECT_EQ(text->FormatKind, dfDateTime);
    EXPECT_EQ(text->FormatText, "dd.mm.yyyy");
  }
  // The last value says whether the dialog's format edit was enabled. With false the answer's text
  // is not taken over, and the format text must end up empty instead of keeping dd.mm.yyyy.
  dialogs.FormatAnswer = TRpFormatChoice{dfDefault, "dd.mm.yyyy", false};
  EXPECT_TRUE(first.EditProperty("DisplayFormat", passOn));
  EXPECT_EQ(Texts[0]->FormatText, "");
  EXPECT_TRUE(Report.Modified);
}

TEST_F(ReportDesignerTest, APictureFileIsLoadedOrItsErrorShownAndThePictureKept) {
  TTempDir folder;
  const std::string good = folder / "logo.gif";
  const std::string damaged = folder / "kaputt.jpg";
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the designer opens the file.
  std::ofstream(good, std::ios::binary) << GifTransparentFixture();
  std::ofstream(damaged, std::ios::binary) << "kein Bild";
  auto* picture = Page->Add<TRpPictureView>();
  picture->Name = "Picture1";
  // Three marker bytes, not an image: they only serve to show that a failed load leaves the old
  // picture in place.
  picture->Picture = {1, 2, 3};
  picture->PictureKind = rpPictureBitmap;
  Designer.Select(picture);
  TScriptedFileDialogs files;
  TScriptedMessageBoxes boxes;

  files.Answer(damaged);
  boxes.Answer(IDOK);
  bool passOn = true;
  EXPECT_FALSE(Wrapper(0).EditProperty("Picture", passOn));
  // The request counts as handled even though the load failed and the report was not changed.
  EXPECT_FALSE(passOn);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(boxes.Boxes()[0].Text.rfind(u"Fehler beim Laden des Bildes.\n", 0), 0u);
  // The fixed text with its line break has 30 characters, so a size above 31 shows that a further
  // message follows it.
  EXPECT_GT(boxes.Boxes()[0].Text.size(), 31u);  // and the error
  EXPECT_EQ(picture->Picture, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(Report.Modified);
  ASSERT_EQ(files.Calls().size(), 1u);
  EXPECT_EQ(files.Calls()[0].Request.Filter, u"All (*.gif;*.bmp;*.wmf;*.jpg;*.jpeg)|*.gif;*.bmp;*.wmf;*.jpg;*.jpeg");

  files.Answer(good);
  const int32_t undo = Designer.UndoCount();
  EXPECT_TRUE(Wrapper(0).EditProperty("Picture", passOn));
  const std::string bytes = GifTransparentFixture();
  EXPECT_EQ(picture->Picture, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(picture->PictureKind, rpPictureGif);
  EXPECT_TRUE(Report.Modified);
  EXPECT_EQ(Designer.UndoCount(), undo + 1);

  // An empty file name stands for a dialog left without a choice: nothing is loaded and the editor
  // reports no change.
  files.Answer("");
  EXPECT_FALSE(Wrapper(0).EditProperty("Picture", passOn));
}

TEST_F(ReportDesignerTest, ADroppedFieldLosesItsQuotesAndIsSelected) {
  // Only the double quotes go; the blank inside the field name stays. The new text is the page's
  // last object, hence back() below.
  Designer.DesignPageDragDrop("[Kunde.\"Ort Name\"]", QPoint(400, 40));
  TRpView* dropped = Designer.PageObjects().back();
  ASSERT_EQ(dropped->Kind(), TRpObjectKind::Text);
  EXPECT_EQ(dropped->MemoText(), "[Kunde.Ort Name]");
  EXPECT_EQ(WrapperClasses(), std::vector<std::string>{"TfrMemoViewAsInspectable"});
}

TEST_F(ReportDesignerTest, BandsListTheReportTablesAndShowTheirDatasetInThePalette) {
  KdbDataSet::TKdbTable customers(nullptr), orders(nullptr);
  customers.SetTableName("Kunde.dat");
  orders.SetTableName("Auftrag.dat");
  TcvReport component;
  component.SetReport(&Report);
  // The order given here is the order in which the names are listed, not the alphabetical one.
  component.SetTables({&customers, &orders});
  Designer.SetReportComponent(&component);
  EXPECT_EQ(Designer.Report(), &Report);
  Designer.OnGetDataSets = [this] { return Designer.TableBaseNames(); };
  Designer.FillPalette();
  Designer.SetPaletteOpen(true);
  // Starts on the second entry, so that KUNDE as the current entry later must come from the master
  // band's FR_Kunde and not from this setting.
  Designer.PaletteDataSets()->setCurrentRow(1);

  Designer.Select(Master);
  const std::unique_ptr<TStringList> list = Wrapper(0).GetValueList("DataSet");
  EXPECT_EQ(list->Strings(), (std::vector<std::string>{"KUNDE", "AUFTRAG"}));
  EXPECT_EQ(Designer.PaletteDataSets()->currentItem()->text(), "KUNDE");
  // The component is a local of this test and the designer, which does not own it, lives longer,
  // so the link is cut first.
  Designer.SetReportComponent(nullptr);
}

}  // namespace
