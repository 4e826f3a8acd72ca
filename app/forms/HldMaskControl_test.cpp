/*
 * Checks what a form control inherits from THldControl, using a bare subclass whose element and
 * property hooks do nothing, and how scripted member calls report their outcome. Values are set
 * through the common setters and read back, so a setter that is ignored shows as an unchanged
 * getter. The kind passed to the constructor decides which setters take effect.
 */
#include "app/forms/HldMaskControl.h"

#include <gtest/gtest.h>

#include "app/forms/HldControlBase.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/tests/support/TestControls.h"
#include "access/KdbDataSetErrors.h"
#include "language/values/UserStack.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// A control that keeps every default of the delegates (a button, a line).
class TPlainControl : public THldControl<QWidget> {
public:
  using THldControl<QWidget>::THldControl;
  TComponent* Clone(TComponent*) override { return nullptr; }
  std::unique_ptr<THldMaskElement> CreateElement() override { return std::make_unique<THldLabelElement>(); }
  void ReadProperties(const THldMaskElement&) override {}
  void WriteProperties(THldMaskElement&) override {}
  void RegisterEasyObject(TKdbEasyScripting*) override {}
  void UnregisterEasyObject(TKdbEasyScripting*) override {}
  std::string GetElementType() override { return "Button"; }
};

using MaskControlTest = UiFixture;

TEST_F(MaskControlTest, EqualLanguageNamesGetNumberedComponentNames) {
  auto* form = new THldStandardForm(nullptr);
  TPlainControl* a = new TPlainControl(form);
  TPlainControl* b = new TPlainControl(form);
  TPlainControl* c = new TPlainControl(form);
  // The first control takes the plain name and the later ones the next free number, while
  // GetHldName still gives the name as it was set.
  for (TPlainControl* control : {a, b, c}) control->SetHldName("Betrag");
  EXPECT_EQ(a->Name(), "Betrag");
  EXPECT_EQ(b->Name(), "Betrag1");
  EXPECT_EQ(c->Name(), "Betrag2");
  EXPECT_EQ(c->GetHldName(), "Betrag");
  // Setting the same name again must not count b's own "Betrag1" as taken, or b would move on to
  // another number.
  b->SetHldName("Betrag");
  EXPECT_EQ(b->Name(), "Betrag1");
  // With "Betrag" given up by a, the next SetHldName on b finds the plain name free.
  a->SetHldName("Summe");
  b->SetHldName("Betrag");
  EXPECT_EQ(b->Name(), "Betrag");

  TPlainControl alone(nullptr);
  // A component name has to be an identifier: the leading digit gets an underscore before it and
  // the blank becomes one.
  alone.SetHldName("1 Wert");
  EXPECT_EQ(alone.Name(), "_1_Wert");
  EXPECT_EQ(alone.GetHldName(), "1 Wert");
  delete form;
}

TEST_F(MaskControlTest, ColoursFontAndEnabledGoToTheEditStyleOnlyOnEditControls) {
  TPlainControl plain(nullptr);
  plain.SetColor(0x123456);
  EXPECT_EQ(plain.GetColor(), 0x123456u);
  EXPECT_EQ(plain.GetColorFocused(), clDefault);
  plain.SetColorFocused(0x00FF00);
  EXPECT_EQ(plain.GetColorFocused(), clDefault);
  plain.SetHldEnabled(false);
  EXPECT_TRUE(plain.GetHldEnabled());

  TPlainControl edit(nullptr, hctEditBased);
  edit.SetColor(0x123456);
  edit.SetColorFocused(0x00FF00);
  TFont font;
  font.Name = "Courier New";
  edit.SetFont(font);
  // An edit control has no separate disabled look here; disabling it makes its style read-only.
  edit.SetHldEnabled(false);
  EXPECT_EQ(edit.EditStyle->Color, 0x123456u);
  EXPECT_EQ(edit.GetColorFocused(), 0x00FF00u);
  EXPECT_EQ(edit.EditStyle->Font.Name, "Courier New");
  EXPECT_TRUE(edit.EditStyle->ReadOnly);
  EXPECT_EQ(edit.PlainColor(), clDefault);
}

TEST_F(MaskControlTest, DefaultsDropEntryRulesAndNonWindowedControlsHaveNoEnterEvent) {
  TPlainControl button(nullptr);
  button.SetPreset("Heute()");
  button.SetConstraint("x > 1");
  button.SetOnExitAction("Weg");
  EXPECT_EQ(button.GetPreset(), "");
  EXPECT_EQ(button.GetConstraint(), "");
  EXPECT_EQ(button.GetOnExitAction(), "");
  EXPECT_FALSE(button.GetEnableNewOnly());

  int entered = 0;
  button.SetOnEnter([&](TObject*) { ++entered; });
  ASSERT_TRUE(button.GetOnEnter());
  // A control without a window cannot take the focus, so its enter and exit handlers are dropped,
  // while a double-click handler is kept.
  TPlainControl line(nullptr, hctNotWindowed);
  line.SetOnEnter([&](TObject*) { ++entered; });
  line.SetOnExit([&](TObject*) { ++entered; });
  EXPECT_FALSE(line.GetOnEnter());
  EXPECT_FALSE(line.GetOnExit());
  EXPECT_FALSE(line.ControlEvent(TControlEvent::Enter));
  line.SetOnDblClick([&](TObject*) { ++entered; });
  EXPECT_TRUE(line.GetOnDblClick());
}

TEST_F(MaskControlTest, AnUnknownMemberLeavesStatusAndResultAlone) {
  TPlainControl control(nullptr);
  TUserStack call;
  // The slot starts at 77 so that a stray result written to it would be noticed.
  call.SetInt64(0, 77);
  int16_t status = 0;
  control.EasyMemberCall(EasyOpRead, 99, status, call, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(call.Int64(0), 77);
  control.EasyMemberCall(EasyOpWrite, 8, status, call, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(call.Int64(0), 77);
}

TEST_F(MaskControlTest, AFailingMemberStoresItsMessageAndSetsTheStatus) {
  int16_t status = 0;
  // An exception without a code of its own gives the general failure status; a dataset error
  // passes its own code on, here -31.
  RunEasyMember(status, [] { throw Exception(std::string("kaputt")); });
  EXPECT_EQ(status, EasyMemberFailed);
  EXPECT_EQ(ControlsLastError(), u"kaputt");
  status = 0;
  RunEasyMember(status, [] { throw KdbDataSet::EKestrelDBError(-31, u"Memo", 0); });
  EXPECT_EQ(status, -31);
  EXPECT_EQ(ControlsLastError(), u"Memo");
  // The last error outlives the test, so it is cleared for the tests that follow.
  SetControlsLastError(u"");
}

}  // namespace
