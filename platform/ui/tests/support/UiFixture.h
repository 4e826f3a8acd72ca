// The fixture of the widget-layer tests: scripted message boxes, the
// window-update lock reset, and every form left behind freed once the test
// ends.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

// Runs the deferred deletions (deleteLater) that are due.
void RunDeferredDeletes();
// Processes events until Condition holds or TimeoutMs passed; true when it held.
bool ProcessEventsUntil(const std::function<bool()>& Condition, int TimeoutMs = 2000);

class TMdiHostForm;

class UiFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // A shown MDI host as the main form, 800 x 600.
  TMdiHostForm* MakeHost();

  TScriptedMessageBoxes Boxes;
};
