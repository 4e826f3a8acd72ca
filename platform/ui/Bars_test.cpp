#include "platform/ui/Bars.h"

#include <QAction>
#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

#include "platform/ui/Actions.h"
#include "platform/ui/Forms.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class BarsTest : public UiFixture {};

TEST_F(BarsTest, ToolBarButtonsShowAndRunTheirActions) {
  TForm form(nullptr);
  TActionList list(&form);
  auto* next = new TAction(&list);
  next->SetCaption(Utf8ToAnsi("&Nächster"));
  next->SetTag(1203);
  int runs = 0;
  next->OnExecute = [&](TObject*) { ++runs; };
  auto* bar = new TToolBar(&form);
  bar->AddButton(next, 4);
  bar->AddSeparator();
  ASSERT_EQ(bar->ButtonCount(), 2);
  EXPECT_EQ(bar->Buttons(0).Tag, 1203);
  EXPECT_EQ(bar->Buttons(0).ImageIndex, 4);
  EXPECT_TRUE(bar->Buttons(1).Separator);
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_EQ(bar->actions()[0]->text(), QString("&Nächster"));
  bar->actions()[0]->trigger();
  EXPECT_EQ(runs, 1);
  next->SetEnabled(false);
  EXPECT_FALSE(bar->actions()[0]->isEnabled());
  delete next;
  EXPECT_EQ(bar->Buttons(0).Action, nullptr);
  EXPECT_EQ(bar->actions().size(), 1);
}

TEST_F(BarsTest, StatusPanelsKeepTheirWidth) {
  TForm form(nullptr);
  auto* status = new TStatusBar(&form);
  EXPECT_EQ(status->AddPanel(120), 0);
  EXPECT_EQ(status->AddPanel(60), 1);
  status->SetPanelText(1, "Satz 3 von 10");
  status->resize(600, 24);
  form.Show();
  EXPECT_EQ(status->PanelWidth(0), 120);
  EXPECT_EQ(status->PanelWidth(1), 60);
  EXPECT_EQ(status->PanelText(1), "Satz 3 von 10");
  EXPECT_EQ(status->PanelText(0), "");
}

}  // namespace
