/*
 * Stands in for the user at message boxes: Show records the request, then takes the oldest
 * scripted answer, so answers must be queued in the order the boxes come.
 */
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

TScriptedMessageBoxes::TScriptedMessageBoxes() : FPrevious(SetMessageBoxService(this)) {}

TScriptedMessageBoxes::~TScriptedMessageBoxes() {
  SetMessageBoxService(FPrevious);
  EXPECT_TRUE(FAnswers.empty()) << FAnswers.size() << " scripted answers were never asked for";
}

int32_t TScriptedMessageBoxes::Show(const TMessageBoxRequest& Request) {
  FBoxes.push_back(Request);
  if (FAnswers.empty()) {
    ADD_FAILURE() << "unscripted message box \"" << WideToUtf8(Request.Caption) << "\": "
                  << WideToUtf8(Request.Text);
    // ADD_FAILURE does not end the test, so the caller still needs an answer to go on with.
    return EscapeAnswer(Request.Buttons);
  }
  const int32_t answer = FAnswers.front();
  FAnswers.pop_front();
  return answer;
}

std::vector<std::string> TScriptedMessageBoxes::Shown() const {
  std::vector<std::string> shown;
  for (const TMessageBoxRequest& box : FBoxes) shown.push_back(WideToUtf8(box.Caption + u": " + box.Text));
  return shown;
}
