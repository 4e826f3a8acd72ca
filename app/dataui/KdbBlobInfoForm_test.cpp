/*
 * Checks the info window against a provider and a data source with real records behind them. The
 * window is attached first to the provider and then to the source, and moving through the dataset
 * must change the row texts read back through Value. Further tests cover the pop-up item and the
 * two ways the connection can end: the window closes while the source lives on, or the provider
 * and the source are freed while the window lives on.
 */
#include "app/dataui/KdbBlobInfoForm.h"

#include <QApplication>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

#include "app/dataui/tests/support/BlobProviderFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Menus.h"

namespace {

class BlobInfoFormTest : public BlobProviderTest {
protected:
  // The values of the rows Typ, Quelle and Größe.
  std::vector<std::string> Values(const TKdbBlobInfoForm& Form) {
    // Value compares in Windows-1252, so the one label with letters outside ASCII is converted
    // from this file's UTF-8.
    return {Form.Value("Typ"), Form.Value("Quelle"), Form.Value(Utf8ToAnsi("Größe"))};
  }
};

}  // namespace

TEST_F(BlobInfoFormTest, TheRowsShowTypeSourceAndSize) {
  const std::string File = Folder() + "/ton.wav";
  std::ofstream(File, std::ios::binary) << Wave();
  AddRecords({Wave(), "", "x"});
  TKdbBlobProvider& Shown = Provider(&FPicture);
  FProvider.SetName("Bildfeld");
  TKdbBlobInfoForm Form;
  EXPECT_EQ(Form.Caption(), "Blob Info");
  EXPECT_EQ(Form.Width(), 270);
  EXPECT_EQ(Form.Height(), 109);
  EXPECT_EQ(Form.FormStyle(), TFormStyle::fsStayOnTop);
  ASSERT_EQ(Form.ListView()->topLevelItemCount(), 3);
  EXPECT_EQ(Form.ListView()->headerItem()->text(0), "Eigenschaft");
  EXPECT_EQ(Form.ListView()->columnWidth(0), 100);
  EXPECT_EQ(Form.ListView()->columnWidth(1), 150);

  Form.SetBlobProvider(&Shown);
  Form.SetDataSource(&FSource);
  EXPECT_EQ(Form.Caption(), "X");
  const std::string Size = std::to_string(Wave().size()) + " Byte";
  EXPECT_EQ(Values(Form), (std::vector<std::string>{"Windows Wave", "Eingebettet", Size}));
  // An empty blob field shows empty values; the form follows the record.
  FSource.DataSet()->Next();
  EXPECT_EQ(Values(Form), (std::vector<std::string>{"", "", ""}));
  // A linked file is shown by its name.
  FSource.DataSet()->Next();
  // LinkToFile puts the dataset into the edit state, hence the Cancel at the end. It does not
  // report the values it has read to the window, so Refresh is called by hand.
  Shown.LinkToFile(File);
  Form.Refresh();
  EXPECT_EQ(Values(Form), (std::vector<std::string>{"Windows Wave", File, Size}));
  // Without a picture there is no source to show.
  Shown.SetPicture(nullptr);
  Form.Refresh();
  EXPECT_EQ(Form.Value("Quelle"), "");
  FSource.DataSet()->Cancel();
}

TEST_F(BlobInfoFormTest, ThePopUpItemSwitchesStayOnTop) {
  TKdbBlobInfoForm Form;
  TMenuItem* Item = Form.StayOnTopItem();
  ASSERT_EQ(Form.PopupMenu()->Items()->Count(), 1);
  EXPECT_EQ(Form.PopupMenu()->Items()->Items(0), Item);
  EXPECT_EQ(Item->Caption(), "Immer im &Vordergrund");
  EXPECT_TRUE(Item->Checked());
  EXPECT_TRUE(Form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  Item->Click();
  EXPECT_FALSE(Item->Checked());
  EXPECT_EQ(Form.FormStyle(), TFormStyle::fsNormal);
  EXPECT_FALSE(Form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  Item->Click();
  EXPECT_TRUE(Item->Checked());
  EXPECT_TRUE(Form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(BlobInfoFormTest, ClosingGivesTheDataSourceItsHandlersBack) {
  AddRecords({Wave(), ""});
  TKdbBlobProvider& Shown = Provider(&FPicture);
  int DataChanges = 0, Updates = 0;
  FSource.OnDataChange = [&](TObject*, TField*) { ++DataChanges; };
  FSource.OnUpdateData = [&](TObject*) { ++Updates; };

  // Created with new because Close frees it; a local would be destroyed twice.
  auto* Form = new TKdbBlobInfoForm(nullptr);
  Form->SetBlobProvider(&Shown);
  Form->SetDataSource(&FSource);
  Form->Show();
  TDataSet& Set = *FSource.DataSet();
  Set.Next();
  // The window's handler refreshed and then called the one it found.
  EXPECT_EQ(Form->Value("Typ"), "");
  EXPECT_EQ(DataChanges, 1);
  Set.Prior();
  EXPECT_EQ(Form->Value("Typ"), "Windows Wave");
  EXPECT_EQ(DataChanges, 2);
  Set.Edit();
  Set.Post();
  EXPECT_EQ(Updates, 1);

  QPointer<QWidget> Watch(Form);
  Form->Close();
  // No event loop runs here, so the deferred delete has to be delivered by hand before Watch can
  // turn null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(Watch.isNull());
  // The data source's own handlers again, and nothing of the freed window.
  const int Before = DataChanges;
  Set.Next();
  EXPECT_EQ(DataChanges, Before + 1);
  Set.Edit();
  Set.Post();
  EXPECT_EQ(Updates, 2);
}

TEST_F(BlobInfoFormTest, TheWindowLetsGoOfAFreedDataSourceAndProvider) {
  AddRecords({Wave()});
  auto* Source = new TDataSource(nullptr);
  Source->SetDataSet(&Opened("Bild"));
  auto* Provider = new TKdbBlobProvider(nullptr);
  Provider->SetFieldName("X");
  Provider->SetDataSource(Source);
  TKdbBlobInfoForm Form;
  Form.SetBlobProvider(Provider);
  Form.SetDataSource(Source);
  // The removal notification clears the window's pointer; without it the Refresh below would read
  // a freed provider.
  delete Provider;
  Form.Refresh();
  EXPECT_EQ(Form.Value("Typ"), "");
  // Form outlives Source: its destructor runs at the end of the scope and must find no data source
  // left to give handlers back to.
  delete Source;
}
