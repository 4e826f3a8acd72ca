// The fixture of the tests of the basic controls: the library's control
// classes registered, 96 pixels per inch, and a form host of 400 x 300
// pixels that owns the controls the factory makes.
#pragma once

#include <gtest/gtest.h>

#include "app/forms/HldControls.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/ui/tests/support/UiFixture.h"

class BasicControlsFixture : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    Form = new TTestFormHost(nullptr);
    Form->resize(400, 300);
  }
  void TearDown() override {
    delete Form;
    UiFixture::TearDown();
  }
  // The control of Element as class T, made by the factory on the form.
  template <class T>
  T* Make(const THldMaskElement& Element) {
    auto* control = dynamic_cast<T*>(CreateMaskControl(Element, Form, Form, nullptr));
    EXPECT_NE(control, nullptr);
    return control;
  }

  TTestFormHost* Form = nullptr;
};
