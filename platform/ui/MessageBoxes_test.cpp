/*
 * Follows the way from flags to request, Qt box and answer, and checks that MessageBox goes
 * through the installed service. The table of flags runs against real widgets, while ButtonAnswer
 * is tested without any. The last test relies on the fixture's Boxes, which gives the scripted
 * answers in order and records what was shown.
 */
#include "platform/ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/ui/tests/support/UiFixture.h"

namespace {

class MessageBoxesTest : public UiFixture {};

TEST_F(MessageBoxesTest, FlagsGiveButtonsIconAndDefault) {
  struct Case {
    uint32_t Flags;
    TMsgButtons Buttons;
    TMsgIcon Icon;
    int32_t Default;
    QStringList Texts;
    int32_t DefaultAnswer, EscapeAnswer;
  };
  // The last row asks for the second button of a set that has one, and expects the first to stay
  // the default.
  const Case cases[] = {
      {MB_OK, TMsgButtons::OK, TMsgIcon::None, 1, {"OK"}, IDOK, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, TMsgButtons::OKCancel, TMsgIcon::Question, 1, {"OK", "Abbrechen"}, IDOK,
       IDCANCEL},
      {MB_YESNO | MB_ICONWARNING, TMsgButtons::YesNo, TMsgIcon::Warning, 1, {"Ja", "Nein"}, IDYES, IDNO},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, TMsgButtons::YesNo, TMsgIcon::Question, 2, {"Ja", "Nein"}, IDNO,
       IDNO},
      {MB_YESNOCANCEL | MB_ICONINFORMATION, TMsgButtons::YesNoCancel, TMsgIcon::Information, 1,
       {"Ja", "Nein", "Abbrechen"}, IDYES, IDCANCEL},
      {MB_OK | MB_DEFBUTTON2 | MB_ICONERROR, TMsgButtons::OK, TMsgIcon::Error, 1, {"OK"}, IDOK, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flags);
    const TMessageBoxRequest request = MakeMessageBoxRequest(u"Datensatz löschen?", u"Bestätigen", c.Flags);
    EXPECT_EQ(request.Buttons, c.Buttons);
    EXPECT_EQ(request.Icon, c.Icon);
    EXPECT_EQ(request.DefaultButton, c.Default);
    EXPECT_EQ(EscapeAnswer(request.Buttons), c.EscapeAnswer);

    // The Qt box shows the German texts with the default and escape buttons.
    std::unique_ptr<QMessageBox> box = CreateMessageBoxWidget(request);
    EXPECT_EQ(box->windowTitle(), QString("Bestätigen"));
    EXPECT_EQ(box->text(), QString("Datensatz löschen?"));
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    // Looks the texts up without regard to order, because Qt places buttons by role; the count
    // below rules out extra ones.
    for (const QString& t : c.Texts) EXPECT_TRUE(texts.contains(t)) << t.toStdString();
    EXPECT_EQ(texts.size(), c.Texts.size());
    ASSERT_NE(box->defaultButton(), nullptr);
    // Default counts from 1 and the list from 0.
    EXPECT_EQ(box->defaultButton()->text(), c.Texts[c.Default - 1]);
    ASSERT_NE(box->escapeButton(), nullptr);
    // Pressing a button answers with its number; closing answers Escape.
    EXPECT_EQ(MessageBoxWidgetAnswer(*box, request.Buttons), c.EscapeAnswer);
    // Shown without waiting, since exec would block before the click. The click closes the box and
    // makes this the clicked button, so the answer changes from the escape one to that of the
    // default.
    box->show();
    box->defaultButton()->click();
    EXPECT_EQ(MessageBoxWidgetAnswer(*box, request.Buttons), c.DefaultAnswer);
  }
}

TEST_F(MessageBoxesTest, ButtonPositionsAnswerOneTwoSixSeven) {
  EXPECT_EQ(ButtonAnswer(TMsgButtons::OK, 1), IDOK);
  EXPECT_EQ(ButtonAnswer(TMsgButtons::OKCancel, 2), IDCANCEL);
  EXPECT_EQ(ButtonAnswer(TMsgButtons::YesNoCancel, 1), 6);
  EXPECT_EQ(ButtonAnswer(TMsgButtons::YesNoCancel, 2), 7);
  EXPECT_EQ(ButtonAnswer(TMsgButtons::YesNoCancel, 3), 2);
  // One past the end of a set of two, which answers 0.
  EXPECT_EQ(ButtonAnswer(TMsgButtons::YesNo, 3), 0);
}

TEST_F(MessageBoxesTest, TheServiceInUseAnswersAndRecords) {
  Boxes.Answer(IDNO);
  Boxes.Answer(IDYES);
  EXPECT_EQ(MessageBox(u"Änderungen speichern?", u"Bestätigen", MB_YESNO | MB_ICONQUESTION), IDNO);
  // The scripted Yes comes back although the flags make No the default, so the service's answer is
  // passed on unchanged.
  EXPECT_EQ(MessageBox(u"Wirklich?", u"Warnung", MB_YESNO | MB_DEFBUTTON2), IDYES);
  // Both scripted answers are used up by now, so the double reports a failure for this box. The
  // macro expects that failure, and the test would fail without it.
  EXPECT_NONFATAL_FAILURE(ShowErrorBox(u"kaputt"), "unscripted message box");
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Bestätigen: Änderungen speichern?", "Warnung: Wirklich?",
                                                     "Fehler: kaputt"}));
  // The third box is the one from ShowErrorBox; it was recorded even though no answer was scripted
  // for it.
  EXPECT_EQ(Boxes.Boxes()[2].Icon, TMsgIcon::Error);
}

}  // namespace
