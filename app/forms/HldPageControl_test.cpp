/*
 * Checks a page control built from a form element: how its sheets are named and captioned, which
 * page calls and tab clicks move to, and what is written back. The fixture makes an element with a
 * chosen number of pages, the control reads it, and the tests work through the control, its
 * sheets, its tab bar or its numbered language members. Sheet indexes count from 0, while the page
 * numbers of the language count from 1.
 */
#include "app/forms/HldPageControl.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QMouseEvent>

#include "app/forms/HldControls.h"
#include "app/forms/HldLabels.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/tests/support/BasicControlsFixture.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/classlib/Classes.h"
#include "platform/ui/UiGraphics.h"

namespace {

class PageControlTest : public BasicControlsFixture {
protected:
  // Hides the base's template of the same name, hence the qualified call. Callers often pass a
  // temporary element that dies at the end of the statement, so the control has to take over what
  // it needs while reading.
  THldPageControl* Make(const THldPageControlElement& Element) {
    return BasicControlsFixture::Make<THldPageControl>(Element);
  }
  // Captions run from "Teil 1". A page colour of clNone makes its sheet follow the parent's
  // colour, which the colour test relies on.
  static std::unique_ptr<THldPageControlElement> Element(const std::string& Name, int Pages) {
    auto element = std::make_unique<THldPageControlElement>();
    element->Name = Name;
    element->Left = 0, element->Top = 0, element->Right = 600, element->Bottom = 400;
    for (int i = 0; i < Pages; ++i) {
      auto page = std::make_unique<THldMaskPage>();
      page->Caption = "Teil " + std::to_string(i + 1);
      page->Color = clNone;
      element->Pages.push_back(std::move(page));
    }
    return element;
  }
};

TEST_F(PageControlTest, SheetsAreNamedAndCaptionedFromTheElement) {
  THldPageControl* pages = Make(*Element("Reiter", 2));
  ASSERT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->Page(0)->GetHldName(), "ReiterTabSheet0");
  EXPECT_EQ(pages->Page(1)->GetHldName(), "ReiterTabSheet1");
  EXPECT_EQ(pages->Page(0)->Caption(), "Teil 1");
  EXPECT_EQ(pages->tabText(1), "Teil 2");
  EXPECT_EQ(pages->currentIndex(), 0);

  // Reading again rebuilds the sheets under the same names.
  pages->ReadProperties(*Element("Reiter", 1));
  // The old sheets must give up their names before the new ones are made; otherwise the rebuilt
  // sheet could not be number 0 again.
  EXPECT_EQ(pages->PageCount(), 1);
  EXPECT_EQ(pages->Page(0)->GetHldName(), "ReiterTabSheet0");

  // A name already taken moves the number on to the first free one.
  pages->Page(0)->SetHldName("ReiterTabSheet1");
  // One sheet exists and holds number 1, so the new one gets 2 although the rename left 0 free.
  // The caption counts pages instead: one page before, hence "Seite 2".
  THldTabSheet* added = pages->AddPage();
  EXPECT_EQ(added->GetHldName(), "ReiterTabSheet2");
  EXPECT_EQ(added->Caption(), "Seite 2");
  EXPECT_TRUE(added->GetHldEnabled());
}

// Member 14 is ViewPage. A request that leads past either end, to a disabled sheet or to a number
// out of range leaves the page as it was, and the result is the number of the page then showing.
TEST_F(PageControlTest, ViewPage) {
  THldPageControl* pages = Make(*Element("Reiter", 3));
  struct Case {
    int32_t Start;
    int32_t PageNo;
    int32_t DisabledSheet;  // -1 for none
    int32_t Result;
  };
  // In {0, -2, 1, 1} the next sheet, index 1, is disabled; it is not skipped in favour of index 2,
  // so page 1 stays. The two INT32 limits check that extreme numbers also change nothing.
  const Case cases[] = {
      {1, 0, -1, 2},   {1, 5, -1, 2},  {2, -2, -1, 3},  {0, -2, 1, 1},          {2, -4, -1, 1},
      {0, -1, -1, 3},  {2, -3, -1, 2}, {0, -3, -1, 1},  {0, INT32_MIN, -1, 1},  {0, 2, -1, 2},
      {0, 3, 2, 1},    {1, -4, 0, 2},  {0, INT32_MAX, -1, 1},
  };
  for (const Case& c : cases) {
    // Each case sets all three flags anew, so a sheet disabled by the case before cannot affect
    // this one.
    for (int i = 0; i < 3; ++i) pages->Page(i)->SetHldEnabled(i != c.DisabledSheet);
    pages->setCurrentIndex(c.Start);
    EXPECT_EQ(WriteMember(*pages, 14, c.PageNo).Number, c.Result) << c.Start << " " << c.PageNo;
    EXPECT_EQ(pages->currentIndex() + 1, c.Result);
  }
}

TEST_F(PageControlTest, ShowTabsAndColours) {
  auto element = Element("Reiter", 2);
  element->ShowTabs = 1;
  element->Pages[1]->Color = 0x00FFFF;
  THldPageControl* pages = Make(*element);
  EXPECT_TRUE(pages->GetShowTabs());
  EXPECT_TRUE(pages->Page(0)->ParentColor());
  EXPECT_FALSE(pages->Page(1)->ParentColor());

  THldPageControlElement back;
  pages->WriteProperties(back);
  // Shown tabs are written as -1 even though the element was read with 1; hidden tabs are written
  // as 0.
  EXPECT_EQ(back.ShowTabs, -1);
  ASSERT_EQ(back.Pages.size(), 2u);
  EXPECT_EQ(back.Pages[0]->Caption, "Teil 1");
  // The page with its parent's colour writes the colour it shows.
  EXPECT_EQ(back.Pages[0]->Color, back.Color);
  EXPECT_NE(back.Pages[0]->Color, clNone);
  EXPECT_EQ(back.Pages[1]->Color, 0x00FFFFu);
  EXPECT_EQ(back.Color, QColorToColor(pages->palette().color(pages->backgroundRole())));

  pages->SetShowTabs(false);
  EXPECT_FALSE(pages->tabBar()->isVisibleTo(pages));
  pages->WriteProperties(back);
  EXPECT_EQ(back.ShowTabs, 0);
}

// Sends the press and release straight to the widget, so the page change has been decided by the
// time this returns. Point is in the widget's own coordinates.
void ClickAt(QWidget* Widget, QPoint Point) {
  QPointF global = Widget->mapToGlobal(QPointF(Point));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(Point), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(Point), global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(Widget, &release);
}

TEST_F(PageControlTest, BeforeChangePageMayKeepThePage) {
  THldPageControl* pages = Make(*Element("Reiter", 3));
  Form->Show();
  bool allow = false;
  int32_t asked = -1;
  // The handler captures allow by reference, so setting it between the clicks changes the answer.
  // The first click asks for tab 2 and is refused, leaving index 0; the second is allowed and
  // moves to index 1.
  pages->BeforeChangePage = [&](TObject* Sender, int32_t NewTabIndex, bool& Allow) {
    EXPECT_EQ(Sender, pages);
    asked = NewTabIndex;
    Allow = allow;
  };
  QTabBar* bar = pages->tabBar();
  ClickAt(bar, bar->tabRect(2).center());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(pages->currentIndex(), 0);
  allow = true;
  ClickAt(bar, bar->tabRect(1).center());
  EXPECT_EQ(pages->currentIndex(), 1);
}

TEST_F(PageControlTest, OnlySheetsGoIntoThePageControl) {
  THldPageControl* pages = Make(*Element("Reiter", 1));
  auto* label = new THldLabel(Form);
  label->setParent(pages);
  // The foreign child is checked only after deferred work has run. The label must survive that,
  // since its parent is read next.
  RunDeferredDeletes();
  EXPECT_NE(label->parentWidget(), pages);
  EXPECT_EQ(Boxes.Shown().size(), 0u);
  // The sheets and the control's own parts stay.
  EXPECT_EQ(pages->PageCount(), 1);
  EXPECT_EQ(pages->Page(0)->PageControl(), pages);
}

TEST_F(PageControlTest, FrameTypeAndAlignClient) {
  auto element = Element("Reiter", 1);
  element->FrameType = 10;
  element->AlignClient = 1;
  THldPageControl* pages = Make(*element);
  EXPECT_EQ(pages->GetFrameType(), THldFrameType::ftFlat);
  // The element's 600 by 400 bounds give way to the form's client area once AlignClient is set.
  EXPECT_EQ(pages->geometry(), QRect(QPoint(0, 0), Form->contentsRect().size()));
  // An unknown frame name is accepted and falls back to the standard frame, which is written as 1.
  EXPECT_TRUE(pages->SetPropertyValue("FrameType", "irgendwas"));
  EXPECT_EQ(pages->GetFrameType(), THldFrameType::ftStandard);
  THldPageControlElement back;
  pages->WriteProperties(back);
  EXPECT_EQ(back.AlignClient, 1);
  EXPECT_EQ(back.FrameType, 1);
}

TEST_F(PageControlTest, SheetRowsAndCaptionMember) {
  THldPageControl* pages = Make(*Element("Reiter", 1));
  THldTabSheet* sheet = pages->Page(0);
  struct Row {
    const char* Name;
    bool Visible;
  };
  const Row rows[] = {{"Caption", true},  {"PageIndex", true}, {"EnableCondition", true}, {"Color", true},
                      {"HldName", false}, {"FrameType", false}, {"Font", false},          {"Height", false}};
  for (const Row& r : rows) EXPECT_EQ(sheet->IsPropertyVisible(r.Name), r.Visible) << r.Name;
  EXPECT_EQ(sheet->GetButtonType("Caption"), 3);
  // Member 8 is the sheet's caption, and writing it must also change the tab's text.
  EXPECT_EQ(WriteMember(*sheet, 8, u"Kopf").Status, 0);
  EXPECT_EQ(pages->tabText(0), "Kopf");
  EXPECT_EQ(ReadMember(*sheet, 8, true).Text, u"Kopf");
  EXPECT_EQ(sheet->PageIndex(), 0);
}

}  // namespace
