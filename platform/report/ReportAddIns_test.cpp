/*
 * Walks the add-in table through registration, lookup, creation, replacement and reset, with
 * refused registrations in between. The table is shared by the whole process, so the fixture
 * resets it after each test.
 */
#include "platform/report/ReportAddIns.h"

#include <gtest/gtest.h>

#include "platform/classlib/SysUtils.h"

namespace {

class ReportAddInsTest : public ::testing::Test {
protected:
  // Also runs when an assertion ended the test early; otherwise TBildView would stay registered
  // for the next one.
  void TearDown() override { RpResetAddIns(); }
};

TEST_F(ReportAddInsTest, ClassesStandAtTheirPositionsAndMakeTheirViews) {
  ASSERT_EQ(RpAddInCount(), 1);
  EXPECT_EQ(RpFindAddIn("trpRichTextView"), rpAddInRichText);
  EXPECT_EQ(RpCreateAddIn("TRpRichTextView")->Kind(), TRpObjectKind::RichText);

  RpRegisterAddIn(2, {"TBildView", "Bild", "png", [] {
                        auto view = std::make_unique<TRpPictureView>();
                        view->ObjectType = rpObjectAddIn;
                        return view;
                      }});
  // Positions 0 and 2 are taken, so the count is 3 although only two classes exist, and position 1
  // answers null.
  EXPECT_EQ(RpAddInCount(), 3);
  EXPECT_EQ(RpAddInAt(1), nullptr);
  ASSERT_NE(RpAddInAt(2), nullptr);
  EXPECT_EQ(RpAddInAt(2)->Hint, "Bild");
  // The name differs in case from the registered one and must still be found.
  const std::unique_ptr<TRpView> view = RpCreateAddIn("tbildview");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(static_cast<TRpPictureView&>(*view).ObjectType, rpObjectAddIn);
  EXPECT_EQ(RpCreateAddIn("TUnbekannt"), nullptr);
  EXPECT_EQ(RpAddInAt(-1), nullptr);
  EXPECT_EQ(RpAddInAt(3), nullptr);

  // A class stands at one position only; its own one it may take anew.
  EXPECT_THROW(RpRegisterAddIn(1, {"TBildView", "", "", [] { return std::make_unique<TRpPictureView>(); }}),
               Exception);
  RpRegisterAddIn(2, {"TBildView", "Bild 2", "", [] { return std::make_unique<TRpPictureView>(); }});
  EXPECT_EQ(RpAddInAt(2)->Hint, "Bild 2");
  EXPECT_THROW(RpRegisterAddIn(-1, {"TX", "", "", [] { return std::make_unique<TRpPictureView>(); }}), Exception);
  EXPECT_THROW(RpRegisterAddIn(3, {"TX", "", "", nullptr}), Exception);
  RpResetAddIns();
  EXPECT_EQ(RpAddInCount(), 1);
}

}  // namespace
