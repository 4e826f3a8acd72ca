/*
 * Checks how clipboard elements become controls on an open data window. The position rule is
 * tested alone with plain numbers. The other tests build elements or copy a real control, pass
 * them through the clipboard text and look at the names, positions, properties and messages that
 * CreatePastedControls yields.
 */
#include "app/designers/HldFormEditorClipboard.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Controls.h"

namespace {

// The caption repeats the name, and the size is fixed at 600 by 200 in the element's own units, so
// callers vary only what a test is about.
std::unique_ptr<THldLabelElement> Label(const std::string& Name, int16_t Left, int16_t Top) {
  auto label = std::make_unique<THldLabelElement>();
  label->Name = Name;
  label->Caption = Name;
  label->Left = Left;
  label->Top = Top;
  label->Right = Left + 600;
  label->Bottom = Top + 200;
  return label;
}

class FormEditorClipboardTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    Open();
  }
  // The items are written to text and read back rather than handed over directly, so every paste
  // also covers the clipboard format.
  THldPastedControls Paste(std::vector<THldClipboardElement> Items) {
    return CreatePastedControls(*FWindow, FWindow->Page(), ReadElementClipboard(WriteElementClipboard(Items)));
  }
  static std::string NameOf(TComponent* Control) { return MaskControlOf(Control)->GetHldName(); }
};

TEST(FormEditorPaste, PastedControlsMoveDownAndRightWithinTheParent) {
  struct Case {
    int32_t Left, Top, WantLeft, WantTop;
  };
  // All cases use a parent 300 wide and 200 high. Left 285 becomes 305, is past 300 and wraps to
  // 10, while its top simply moves from 50 to 60.
  const Case Cases[] = {
      {0, 0, 20, 10},
      {100, 185, 120, 195},  // still inside
      {100, 195, 120, 10},   // below the client height
      {285, 50, 10, 60},     // beyond the client width
      {300, 300, 10, 10},
  };
  for (const Case& C : Cases) {
    int32_t left = C.Left, top = C.Top;
    MovePastedControl(left, top, 300, 200);
    EXPECT_EQ(left, C.WantLeft) << C.Left << " " << C.Top;
    EXPECT_EQ(top, C.WantTop) << C.Left << " " << C.Top;
  }
}

TEST_F(FormEditorClipboardTest, AFreeNameIsKeptATakenOneGetsTheFirstFreeNumber) {
  std::vector<THldClipboardElement> items;
  // The three elements are identical, so the second and third can only be told apart if each paste
  // step sees the names given before it.
  for (int i = 0; i < 3; ++i) items.push_back({Label("Betrag", 100, 100), {}});
  const THldPastedControls pasted = Paste(std::move(items));
  ASSERT_EQ(pasted.Controls.size(), 3u);
  EXPECT_TRUE(pasted.Messages.empty());
  EXPECT_EQ(NameOf(pasted.Controls[0]), "Betrag");
  EXPECT_EQ(NameOf(pasted.Controls[1]), "Betrag1");
  EXPECT_EQ(NameOf(pasted.Controls[2]), "Betrag2");
  EXPECT_EQ(FWindow->FindControlByName("Betrag2"), pasted.Controls[2]);
}

TEST_F(FormEditorClipboardTest, CopiedEditPastesBoundBesideItself) {
  TComponent* ort = WindowControl(*FWindow, "Ort");
  ASSERT_NE(ort, nullptr);
  // The window is passed along with the edit to show that it is left out: a single element is read
  // back.
  const std::string text = CopyControlsText({FWindow.get(), ort}, FWindow.get());
  const THldElementClipboardContents read = ReadElementClipboard(text);
  ASSERT_EQ(read.Elements.size(), 1u);
  const THldPastedControls pasted = CreatePastedControls(*FWindow, FWindow->Page(), read);
  ASSERT_EQ(pasted.Controls.size(), 1u);
  TComponent* copy = pasted.Controls[0];
  EXPECT_EQ(MaskControlOf(copy)->GetDataField(), "Ort");
  // The original still bears its name, so the copy gets the first number.
  EXPECT_EQ(NameOf(copy), NameOf(ort) + "1");
  EXPECT_EQ(WidgetOf(copy)->x(), WidgetOf(ort)->x() + 20);
  EXPECT_EQ(WidgetOf(copy)->y(), WidgetOf(ort)->y() + 10);
}

TEST_F(FormEditorClipboardTest, PageControlComboAndFormatsComeThrough) {
  std::vector<THldClipboardElement> items;
  auto pages = std::make_unique<THldPageControlElement>();
  pages->Name = "Reiter";
  // Both sheets hold a label of the same name, which shows that names are kept unique across
  // sheets and not just within one.
  for (const char* inner : {"Innen", "Innen"}) {
    pages->Pages.push_back(std::make_unique<THldMaskPage>());
    pages->Pages.back()->AddElement(Label(inner, 10, 10));
  }
  items.push_back({std::move(pages), {}});
  auto combo = std::make_unique<THldSelectionField>();
  combo->Name = "Auswahl";
  combo->FontNo = 99;
  // The first property is one the combo box publishes, the second is not. The unknown one is
  // dropped without a message, as the expected list at the end shows.
  items.push_back({std::move(combo), {{"DefaultValue", "Ja"}, {"Unbekannt", "x"}}});
  // This element ends as a message instead of a control, which is why three items give two
  // controls.
  items.push_back({CreateMaskElement(-8), {}});

  std::string text = WriteElementClipboard(items);
  // The appended object makes the text count as incomplete, yet the elements before it are still
  // pasted.
  text += "object Kaputt -3\r\nAAAA\r\n";
  const THldPastedControls pasted =
      CreatePastedControls(*FWindow, FWindow->Page(), ReadElementClipboard(text));
  ASSERT_EQ(pasted.Controls.size(), 2u);
  auto* pageControl = dynamic_cast<THldPageControl*>(pasted.Controls[0]);
  ASSERT_NE(pageControl, nullptr);
  ASSERT_EQ(pageControl->PageCount(), 2);
  // The second sheet's label found the name taken by the first's.
  EXPECT_NE(FWindow->FindControlByName("Innen"), nullptr);
  EXPECT_NE(FWindow->FindControlByName("Innen1"), nullptr);
  auto* comboBox = dynamic_cast<THldComboBox*>(pasted.Controls[1]);
  ASSERT_NE(comboBox, nullptr);
  EXPECT_EQ(comboBox->DefaultValue(), "Ja");
  // A format the form does not have becomes the first.
  if (FWindow->FormModel().GetFormatCount() > 0) {
    EXPECT_EQ(comboBox->GetFontNo(), 0);
  }
  std::vector<std::string> messages;
  // Converted to UTF-8 because the messages are Windows-1252 and the expected literals contain
  // umlauts.
  for (const std::string& message : pasted.Messages) messages.push_back(AnsiToUtf8(message));
  // The order is fixed: messages about single elements come first, and the one about the
  // incomplete text with its count of 2 comes last.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Unbekannter Element-Typ im Fomular -8.",
                          "Die Formularelemente der Zwischenablage sind unvollständig; eingefügt wurden 2."}));
}

}  // namespace
