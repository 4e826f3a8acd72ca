/*
 * Exercises the form editor's property handling over an open data window, with dialogs answered by
 * script. A typical test fills FSelection, queues an answer for the coming dialog, calls Edit and
 * then compares the controls or the form model with what the dialog chose. The answer has to be
 * queued before Edit, because Edit returns only after the modal dialog has closed. FModified and
 * FRebuilt count the notices sent to the editor, which shows that one confirmed dialog is one
 * change, however many controls it touched.
 */
#include "app/designers/HldFormEditorProperties.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <QColorDialog>
#include <QPlainTextEdit>
#include <QTimer>

#include "access/tests/support/FileBytes.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/designers/HldColorDialog.h"
#include "app/designers/HldFormEditorCallbacks.h"
#include "app/designers/HldMaskControlFontDialog.h"
#include "app/designers/HldStringEditorDialog.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldPictureOptionDlg.h"
#include "app/forms/HldRadioGroup.h"
#include "app/forms/model/HldMask.h"
#include "platform/ui/tests/support/PictureFixtures.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"

namespace {

// Runs Answer on the next modal dialog of class T once it is shown.
template <class T, class F>
void OnNextDialog(F Answer) {
  // The zero timer fires when an event loop next runs, which is the loop of the modal dialog.
  // Answer is copied into the timer; what it captures by reference must live until the dialog
  // closes, as a test's locals do while Edit blocks.
  QTimer::singleShot(0, [Answer] {
    auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    Answer(*dialog);
  });
}

class FormEditorPropertiesTest : public DataWindowTest {
protected:
  // The window must be open first: the callbacks and the properties object are both built on a
  // reference to it. The lambdas read FSelection when they are called, so a test may assign a new
  // selection between two edits.
  void SetUp() override {
    DataWindowTest::SetUp();
    Open();
    FCallbacks = std::make_unique<THldFormEditorCallbacks>(*FWindow);
    FProperties = std::make_unique<THldFormEditorProperties>(*FWindow, *FCallbacks);
    FProperties->Selection = [this] { return FSelection; };
    FProperties->OnModified = [this] { ++FModified; };
    FProperties->OnRebuildInspector = [this] { ++FRebuilt; };
  }
  // Teardown runs against the order of construction. FProperties holds a reference to FCallbacks
  // and both refer to the window, so they go before the base class takes its turn. The picture
  // option dialog is reached through a free function and is no member here, so it is freed by
  // hand.
  void TearDown() override {
    FreePictureOptionDialog();
    FProperties.reset();
    FCallbacks.reset();
    DataWindowTest::TearDown();
  }
  TComponent* ControlOf(const std::string& Field) { return WindowControl(*FWindow, Field); }
  // Expects Handled on every call, a cancelled dialog included, so the result tells only whether
  // something was changed.
  bool Edit(const std::string& Property) {
    bool handled = false;
    const bool changed = FProperties->EditProperty(Property, handled);
    EXPECT_TRUE(handled) << Property;
    return changed;
  }

  std::unique_ptr<THldFormEditorCallbacks> FCallbacks;
  std::unique_ptr<THldFormEditorProperties> FProperties;
  std::vector<TComponent*> FSelection;
  TScriptedFileDialogs FFiles;
  int32_t FModified = 0;
  int32_t FRebuilt = 0;
};

TEST(FormEditorColors, CustomColorEntriesComeBackByTheirRule) {
  struct Case {
    const char* Entry;
    TColor Want;
  };
  // "ff" is filled up to "0000ff" and swapped to "ff0000"; its first pair goes into the lowest
  // byte and gives 0x0000FF. "12zz56" becomes "56zz12": 56 replaces the lowest byte, zz ends the
  // reading, and the two upper bytes keep their 255.
  const Case Cases[] = {
      {"ff", 0x0000FF},      // pure red, two digits
      {"FF", 0x0000FF},      // upper case reads the same
      {"ff00", 0x00FF00},    // green
      {"ff0000", 0xFF0000},  // blue
      {"0", 0x000000},
      {"123456", 0x123456},
      {"zz", 0xFFFFFF},      // the first pair after the swap is not hexadecimal
      {"12zz56", 0xFFFF56},  // the later bytes stay 255
  };
  for (const Case& C : Cases) EXPECT_EQ(THldFormEditorProperties::CustomColorFromEntry(C.Entry), C.Want) << C.Entry;

  // Colours that were not set are listed too, as 0, so there are 16 entries and a letter belongs
  // to a fixed slot. The digits carry no leading zeros, which is why reading them back has to fill
  // them up.
  THldMask form;
  form.SetCustomColor(0, 0x0000FF);
  form.SetCustomColor(15, 0x123456);
  const std::vector<std::string> entries = THldFormEditorProperties::CustomColorEntries(form);
  ASSERT_EQ(entries.size(), 16u);
  EXPECT_EQ(entries[0], "ColorA=FF");
  EXPECT_EQ(entries[1], "ColorB=0");
  EXPECT_EQ(entries[15], "ColorP=123456");
  // The value 0x000001 is written as "1", the shortest case: filled up to "000001" and swapped to
  // "010000", it puts 01 back into the lowest byte.
  for (TColor color : {0x0000FFu, 0x123456u, 0xFFFFFFu, 0x000001u})
    EXPECT_EQ(THldFormEditorProperties::CustomColorFromEntry(Format("%x", {int64_t(color)})), color);
}

TEST_F(FormEditorPropertiesTest, ExternalEditorsAndChangeNotices) {
  for (const char* name : {"Font", "Color", "ColorFocused", "Picture", "Glyph", "ValueList", "DataGridColumns"})
    EXPECT_TRUE(THldFormEditorProperties::HasExternalEditor(name)) << name;
  // The lower case "color" shows that property names are compared with regard to case.
  for (const char* name : {"Hint", "DataField", "Caption", "color"})
    EXPECT_FALSE(THldFormEditorProperties::HasExternalEditor(name)) << name;

  FProperties->PropertyChanged("Caption", true);
  EXPECT_EQ(FModified, 1);
  EXPECT_EQ(FRebuilt, 0);
  // A new field counts as a change and also makes the inspector list its properties anew; a new
  // caption only counts as a change.
  FProperties->PropertyChanged("DataField", true);
  EXPECT_EQ(FModified, 2);
  EXPECT_EQ(FRebuilt, 1);
  FProperties->PropertyChanged("Caption", false);
  EXPECT_EQ(FModified, 2);
  // Glyph marks the form even when Changed is false, unlike Caption just above.
  FProperties->PropertyChanged("Glyph", false);
  EXPECT_EQ(FModified, 3);
}

// Controls refer to formats by index, so removing formats can leave an index past the end. With
// eight formats at first, the two added ones are 8 and 9 and Ort uses 9. Deleting 9 leaves 8 as
// the last index, and Ort has to move there although it is not selected.
TEST_F(FormEditorPropertiesTest, FewerFormatsMoveAControlToTheLastFormat) {
  THldMask& form = FWindow->FormModel();
  if (form.GetFormatCount() == 0) form.CreateDefaultFormats();
  const int32_t standard = form.GetFormatCount();
  for (const char* name : {"Eigene1", "Eigene2"}) {
    auto format = std::make_unique<THldFormat>();
    format->Name = name;
    form.Formats.push_back(std::move(format));
  }
  IHldMaskControl& ort = *MaskControlOf(ControlOf("Ort"));
  IHldMaskControl& name = *MaskControlOf(ControlOf("Name"));
  ort.SetFontNo(standard + 1);
  FSelection = {ControlOf("Name")};
  OnNextDialog<THldMaskControlFontDialog>([&](THldMaskControlFontDialog& Dialog) {
    EXPECT_EQ(Dialog.ItemIndex(), name.GetFontNo());
    // Deleting moves the dialog's selection, so the format meant for the control is chosen
    // afterwards, just before accepting.
    Dialog.SetItemIndex(standard + 1);
    Dialog.DeleteFormat();
    Dialog.SetItemIndex(2);
    Dialog.accept();
  });
  EXPECT_TRUE(Edit("Font"));
  EXPECT_EQ(form.GetFormatCount(), standard + 1);
  EXPECT_EQ(name.GetFontNo(), 2);
  EXPECT_EQ(ort.GetFontNo(), standard);
  EXPECT_EQ(FModified, 1);

  // Abbrechen changes nothing.
  OnNextDialog<THldMaskControlFontDialog>([](THldMaskControlFontDialog& Dialog) { Dialog.reject(); });
  EXPECT_FALSE(Edit("Font"));
  EXPECT_EQ(FModified, 1);
}

TEST_F(FormEditorPropertiesTest, ColourDialogSetsTheColoursAndKeepsTheCustomOnes) {
  THldMask& form = FWindow->FormModel();
  form.SetCustomColor(0, 0x0000FF);
  form.SetCustomColor(3, 0x123456);
  IHldMaskControl& ort = *MaskControlOf(ControlOf("Ort"));
  IHldMaskControl& name = *MaskControlOf(ControlOf("Name"));
  FSelection = {ControlOf("Ort"), ControlOf("Name")};
  // The dialog starts with the colour of Ort, the first selected instance, while the chosen colour
  // goes to both controls and counts as one change.
  OnNextDialog<THldColorDialog>([&](THldColorDialog& Dialog) {
    EXPECT_EQ(Dialog.CurrentColor(), ort.GetColorFocused());
    EXPECT_EQ(Dialog.CustomColors()[0], 0x0000FFu);
    Dialog.ColorDialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
    Dialog.accept();
  });
  EXPECT_TRUE(Edit("ColorFocused"));
  // QColor takes red, green and blue in this order, whereas TColor keeps red in the lowest byte:
  // 0x10, 0x20, 0x30 becomes 0x302010.
  EXPECT_EQ(ort.GetColorFocused(), 0x302010u);
  EXPECT_EQ(name.GetColorFocused(), 0x302010u);
  EXPECT_EQ(form.GetCustomColor(0), 0x0000FFu);
  EXPECT_EQ(form.GetCustomColor(3), 0x123456u);
  EXPECT_EQ(FModified, 1);

  // The window's own colour.
  FSelection = {FWindow.get()};
  OnNextDialog<THldColorDialog>([](THldColorDialog& Dialog) {
    Dialog.ColorDialog->setCurrentColor(QColor(0xFF, 0, 0));
    Dialog.accept();
  });
  EXPECT_TRUE(Edit("Color"));
  EXPECT_EQ(FWindow->FormColor(), 0x0000FFu);
  EXPECT_EQ(FModified, 2);
}

// Both controls get their lists through the same text dialog but read the lines differently: a
// radio group makes an item of each line, a combo box keeps the line whole, with its equals sign.
TEST_F(FormEditorPropertiesTest, ValueListsWithoutAColumnTakeTheTextLines) {
  auto* radio = new THldRadioGroup(FWindow.get());
  radio->SetItems({{"a", "a"}, {"b", "b"}});
  FSelection = {radio};
  OnNextDialog<THldStringEditorDialog>([](THldStringEditorDialog& Dialog) {
    EXPECT_EQ(Dialog.Lines(), (std::vector<std::string>{"a", "b"}));
    Dialog.Memo->setPlainText("Nord\nSüd\nWest");
    Dialog.accept();
  });
  EXPECT_TRUE(Edit("ValueList"));
  ASSERT_EQ(radio->Items().size(), 3u);
  // A line without an equals sign serves as caption and as stored value alike.
  EXPECT_EQ(radio->Items()[2].Caption, "West");
  EXPECT_EQ(radio->Items()[2].Value, "West");
  EXPECT_EQ(FModified, 1);

  // A combo box whose list is not a column's takes the lines as they stand.
  auto* combo = new THldComboBox(FWindow.get());
  combo->SetValueList({"1=eins"});
  FSelection = {combo};
  OnNextDialog<THldStringEditorDialog>([](THldStringEditorDialog& Dialog) {
    EXPECT_EQ(Dialog.Lines(), (std::vector<std::string>{"1=eins"}));
    Dialog.Memo->setPlainText("1=eins\n2=zwei");
    Dialog.accept();
  });
  EXPECT_TRUE(Edit("ValueList"));
  EXPECT_EQ(combo->ValueList(), (std::vector<std::string>{"1=eins", "2=zwei"}));
  EXPECT_EQ(FModified, 2);
}

TEST_F(FormEditorPropertiesTest, PictureThatDoesNotLoadLeavesTheOldOne) {
  const std::string good = Folder() + "/Logo.gif";
  const std::string broken = Folder() + "/Kaputt.gif";
  WriteFileBytes(good, GifTransparentFixture());
  // The bytes start with a GIF signature but plain text follows, so the name and the first bytes
  // look right and loading still fails.
  WriteFileBytes(broken, "GIF89a kaputt");
  auto* image = new THldImage(FWindow.get());
  FSelection = {image};
  // Edit asks for the file first and for embedding second. The file comes from FFiles, while this
  // timer answers the option dialog from inside its own loop, so it is set anew before each Edit.
  auto answerOptions = [] {
    QTimer::singleShot(0, [] {
      PictureOptionDialog().SetEmbed(true);
      PictureOptionDialog().SetModalResult(mrOk);
    });
  };

  FFiles.Answer(broken);
  answerOptions();
  FBoxes.Answer(IDOK);
  EXPECT_FALSE(Edit("Picture"));
  ASSERT_EQ(FBoxes.Shown().size(), 1u);
  EXPECT_TRUE(FBoxes.Shown()[0].starts_with("Fehler: Bild " + broken + " kann nicht geladen werden.\r\n"))
      << FBoxes.Shown()[0];
  // The image had no picture before, so keeping the old one means that the graphic stays null. The
  // failed attempt must not mark the form either.
  EXPECT_EQ(image->Picture().Graphic(), nullptr);
  EXPECT_EQ(FModified, 0);

  FFiles.Answer(good);
  answerOptions();
  EXPECT_TRUE(Edit("Picture"));
  EXPECT_EQ(image->Picture().Width(), 2);
  EXPECT_EQ(image->FileName(), good);
  EXPECT_TRUE(image->Embedded());
  EXPECT_EQ(FModified, 1);
}

}  // namespace
