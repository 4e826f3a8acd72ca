/*
 * Checks that form controls become language objects which a program can read and write, using the
 * host of the scripting fixture. The tests register the control classes, let controls register
 * themselves and then run program text with the object's handle as context. Results are compared
 * with the state of the control itself or with the value the program gives back. Where objects
 * were made, they are given back before the classes are removed. The translation of places into
 * numbers is also checked directly, without an object.
 */
#include "app/datawindows/HldDataWindows.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "access/KdbDataSetErrors.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldPageControl.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Controls.h"

using namespace KdbDataSet;

namespace {

// Gives each test a bare widget as owner of its controls and a module in which the program text
// runs. The module is only pointed to here, while the form is owned.
class ControlClassesTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    // A fatal failure in the base only leaves the base's own function, so it has to be asked for
    // before the host is used.
    if (HasFatalFailure()) return;
    InitializeHldControls();
    InitializeDataWindows();
    FForm = std::make_unique<TWidgetComponent<QWidget>>(nullptr);
    FModule = &Module("formular.mod");
    FModule->AddTableHandle(Customers().Cursor());
  }
  void TearDown() override {
    // The form goes first, while the installed calls and the host still exist.
    FForm.reset();
    FinalizeDataWindows();
    ScriptingTest::TearDown();
  }

  std::unique_ptr<TWidgetComponent<QWidget>> FForm;
  TKdbEasyModule* FModule = nullptr;
};

TEST_F(ControlClassesTest, ARegisteredEditAndLabelAnswerTheProgram) {
  RegisterControlClasses(*FHost);
  auto* edit = new THldEdit(FForm.get());
  edit->setParent(FForm.get());
  edit->RegisterEasyObject(FHost.get());
  // Fatal, because the handle is the context of the program text that follows.
  ASSERT_GT(edit->GetEasyObject(), 0);
  // With the edit's handle as context, the bare name Text means the member of this edit.
  EXPECT_EQ(FModule->Execute(static_cast<int16_t>(edit->GetEasyObject()), u"Text := 'abc'"), 0);
  EXPECT_EQ(edit->Text(), "abc");

  auto* label = new THldLabel(FForm.get());
  label->setParent(FForm.get());
  label->SetCaption("Kunde");
  label->setGeometry(10, 20, 80, 17);
  label->RegisterEasyObject(FHost.get());
  const auto object = static_cast<int16_t>(label->GetEasyObject());
  ASSERT_GT(object, 0);
  TVariant value;
  FModule->Evaluate(object, u"Text", value);
  EXPECT_EQ(value.AsString(), "Kunde");
  FModule->Evaluate(object, u"Left", value);
  EXPECT_EQ(value.AsInt64(), 10);
  FModule->Evaluate(object, u"Width", value);
  EXPECT_EQ(value.AsInt64(), 80);
  EXPECT_EQ(FModule->Execute(object, u"Top := 40"), 0);
  // The label started at 20, so 40 shows that the assignment reached the widget and not just a
  // stored value.
  EXPECT_EQ(label->y(), 40);
  EXPECT_EQ(FModule->Execute(object, u"Hint := 'Kundenname'"), 0);
  EXPECT_EQ(label->Hint(), "Kundenname");

  // The object given back reaches the label no more.
  label->UnregisterEasyObject(FHost.get());
  EXPECT_EQ(label->GetEasyObject(), 0);
  edit->UnregisterEasyObject(FHost.get());
  UnregisterControlClasses(*FHost);
}

// Members whose place in their class differs from their number: the
// timer's Enabled (9) and Interval (10) stand at places 8 and 9.
TEST_F(ControlClassesTest, MembersReachTheControlUnderTheirOwnNumbers) {
  RegisterControlClasses(*FHost);
  auto* timer = new THldTimer(FForm.get());
  timer->RegisterEasyObject(FHost.get());
  const auto object = static_cast<int16_t>(timer->GetEasyObject());
  // Interval stands at place 9 but has number 10. Passed on untranslated, the 9 would reach the
  // timer as Enabled.
  EXPECT_EQ(FModule->Execute(object, u"Interval := 25"), 0);
  EXPECT_EQ(timer->Interval(), 25);
  EXPECT_EQ(FModule->Execute(object, u"Enabled := 0"), 0);
  EXPECT_FALSE(timer->Enabled());
  TVariant value;
  FModule->Evaluate(object, u"Interval", value);
  EXPECT_EQ(value.AsInt64(), 25);
  timer->UnregisterEasyObject(FHost.get());
  UnregisterControlClasses(*FHost);

  // Pairs of a place and the number expected for it. CalcLabel gives 12, 8 and 3 for places 8, 16
  // and 19, so numbers need not rise with the places. Edit with 0 covers the place that belongs to
  // no member.
  struct Case {
    const char* Class;
    uint16_t Place, Number;
  } cases[] = {{"Control", 3, 3},  {"Label", 8, 8},      {"Label", 11, 3},    {"CalcLabel", 8, 12},
               {"CalcLabel", 16, 8}, {"CalcLabel", 19, 3}, {"Reference", 9, 13}, {"CheckBox", 9, 11},
               {"Image", 8, 16},   {"Line", 8, 1},       {"Line", 15, 15},    {"Grid", 5, 5},
               {"Edit", 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ControlMemberNumber(c.Class, c.Place), c.Number) << c.Class << " " << c.Place;
}

TEST_F(ControlClassesTest, EveryControlKindRegistersUnderItsClass) {
  RegisterControlClasses(*FHost);
  std::vector<IHldMaskControl*> controls = {
      new THldLabel(FForm.get()),  new THldFormulaLabel(FForm.get()), new THldReferenceLabel(FForm.get()),
      new THldLabeledBevel(FForm.get()),  new THldLine(FForm.get()),         new THldTimer(FForm.get()),
      new THldButton(FForm.get()), new THldPageControl(FForm.get()),  new THldTabSheet(FForm.get())};
  for (IHldMaskControl* control : controls) {
    // The list holds interface pointers, so the cast goes across to the widget side of the same
    // object. An entry that is no widget would give null here.
    dynamic_cast<QWidget*>(control)->setGeometry(7, 9, 50, 20);
    control->RegisterEasyObject(FHost.get());
    const auto object = static_cast<int16_t>(control->GetEasyObject());
    // Not fatal, so that one failing kind does not hide the results of the others.
    EXPECT_GT(object, 0) << control->GetElementType();
    // Every class has the common members.
    TVariant value;
    FModule->Evaluate(object, u"Left", value);
    EXPECT_EQ(value.AsInt64(), 7) << control->GetElementType();
    control->UnregisterEasyObject(FHost.get());
  }
  UnregisterControlClasses(*FHost);
}

TEST_F(ControlClassesTest, AfterUnregisteringAControlCannotBecomeAnObject) {
  RegisterControlClasses(*FHost);
  UnregisterControlClasses(*FHost);
  auto* edit = new THldEdit(FForm.get());
  // Caught by hand rather than with a macro, because the message is looked at as well.
  try {
    edit->RegisterEasyObject(FHost.get());
    ADD_FAILURE() << "no exception";
  } catch (const EKestrelDBError& e) {
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the message and leaves its rest open.
    EXPECT_EQ(WideToUtf8(e.Message()).rfind("Registering easy object for class Edit", 0), 0u);
  }
  // The failed attempt must leave the edit without a handle.
  EXPECT_EQ(edit->GetEasyObject(), 0);
  // The classes can be registered again.
  RegisterControlClasses(*FHost);
  UnregisterControlClasses(*FHost);
}

}  // namespace
