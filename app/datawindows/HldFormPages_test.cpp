/*
 * Fills pages from real controls standing on a bare form window and compares the element names, in
 * order, with an expected list. The fixture makes a new form for each test, Add puts named
 * controls on it or into a tab sheet, and Names reduces a filled page to what is compared. The
 * cases cover controls outside the tab order, a changed tab order together with a deleted control,
 * and a page control with nested pages.
 */
#include "app/datawindows/HldFormPages.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldControls.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/ui/Controls.h"

namespace {

class FormPagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    FForm = std::make_unique<TWidgetComponent<QWidget>>(nullptr);
    FForm->resize(400, 300);
  }

  // A control of class T named Name in Parent (the form when none).
  template <typename T>
  T* Add(const std::string& Name, QWidget* Parent = nullptr) {
    auto* control = new T(FForm.get());
    // Leaves the control where it is when no Parent is given, so the form's children keep the
    // order in which the tests add them.
    control->setParent(Parent ? Parent : FForm.get());
    // The child count already includes a control that stays on the form, so each further one lands
    // 20 pixels lower. The tops are positive, which keeps the controls from counting as deleted.
    control->setGeometry(10, 10 + 20 * static_cast<int>(FForm->children().size()), 60, 17);
    control->SetHldName(Name);
    return control;
  }

  static std::vector<std::string> Names(const THldMaskPage& Page) {
    std::vector<std::string> names;
    for (const auto& element : Page.Elements) names.push_back(element->Name);
    return names;
  }

  std::unique_ptr<TWidgetComponent<QWidget>> FForm;
};

TEST_F(FormPagesTest, ControlsOutOfTheTabOrderAreWrittenAtTheirPlace) {
  Add<THldLabel>("Nr");
  Add<THldLine>("Trennlinie");
  Add<THldEdit>("NrEdit");
  Add<THldTimer>("Uhr");
  THldMaskPage page;
  FillPageFromControls(page, FForm.get());
  EXPECT_EQ(Names(page), (std::vector<std::string>{"Nr", "Trennlinie", "NrEdit", "Uhr"}));
}

TEST_F(FormPagesTest, TheTabOrderDecidesAndDeletedControlsStayOut) {
  auto* name = Add<THldEdit>("NameEdit");
  Add<THldLine>("Linie");
  auto* nr = Add<THldEdit>("NrEdit");
  auto* gone = Add<THldEdit>("Weg");
  // A top of -10000 lies below the limit of -9999, so the edit is missing from the container's own
  // controls. Should the focus chain still name it, it is passed over there.
  gone->move(0, -10000);
  // Tab order is now NrEdit, NameEdit. NameEdit comes first among the children but not in the tab
  // order, so NrEdit is written before it, then NameEdit, and last Linie, which is not in the tab
  // order.
  QWidget::setTabOrder(nr, name);
  THldMaskPage page;
  FillPageFromControls(page, FForm.get());
  EXPECT_EQ(Names(page), (std::vector<std::string>{"NrEdit", "NameEdit", "Linie"}));
}

TEST_F(FormPagesTest, APageControlIsFollowedByTheControlsOfItsSheets) {
  auto* pages = Add<THldPageControl>("Register");
  THldTabSheet* first = pages->AddPage();
  THldTabSheet* second = pages->AddPage();
  Add<THldEdit>("Ort", first);
  Add<THldLine>("Strich", second);
  Add<THldLabel>("Hinweis", second);
  Add<THldEdit>("Name");
  THldMaskPage page;
  FillPageFromControls(page, FForm.get());
  // Ort lies inside the form too, but only direct children are written to a page, so it appears in
  // its sheet's page alone.
  EXPECT_EQ(Names(page), (std::vector<std::string>{"Register", "Name"}));
  auto* element = dynamic_cast<THldPageControlElement*>(page.Elements[0].get());
  ASSERT_NE(element, nullptr);
  ASSERT_EQ(element->Pages.size(), 2u);
  EXPECT_EQ(Names(*element->Pages[0]), (std::vector<std::string>{"Ort"}));
  EXPECT_EQ(Names(*element->Pages[1]), (std::vector<std::string>{"Strich", "Hinweis"}));
}

}  // namespace
