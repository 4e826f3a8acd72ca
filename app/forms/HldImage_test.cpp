/*
 * Checks the picture control and its full-screen window from outside: what they paint, which
 * commands they allow, and which bytes end up in the table or in a file. The fixture fills a table
 * with one blob per record and opens it again; a test binds a control to it, moves the record,
 * runs a command and reads the stored blob back. Commands change the record being edited, so a
 * test posts before it checks the table. Answers for dialogs and modal windows have to be arranged
 * before the command that waits for them.
 */
#include "app/forms/HldImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "access/tests/support/DataSetFixture.h"
#include "app/dataui/KdbBlobInfoForm.h"
#include "app/dataui/KdbBlobProvider.h"
#include "app/forms/HldFullscreenImageForm.h"
#include "app/forms/HldPictureFormats.h"
#include "app/forms/HldPictureOptionDlg.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Timers.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/tests/support/PcxFixtures.h"
#include "platform/ui/tests/support/PictureFixtures.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/ScriptedMediaPlayer.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

const QRgb Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0), Blue = qRgb(0, 0, 255), Yellow = qRgb(255, 255, 0);
// The control's own colour, shown through transparent pixels.
const TColor ControlColor = TColor(0x00FF00FF);

// A file that cannot be opened gives an empty string, so a file that was not written shows up as a
// mismatch with the expected bytes.
std::string ReadWholeFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes at the end of the function, so the file is complete before a control loads it.
void WriteFile(const std::string& Name, const std::string& Bytes) {
  std::ofstream out(Name, std::ios::binary);
  out << Bytes;
}

// 16 x 16 pixels in four coloured quarters as a BMP file.
std::string BmpQuarters() {
  QImage image(16, 16, QImage::Format_RGB32);
  // The row picks the colour pair and the column the colour: pixel (3, 12) has x below 8 and y not
  // below 8, so it is Blue. With four different colours a flipped or mirrored picture is noticed.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.setPixel(x, y, y < 8 ? (x < 8 ? Red : Green) : (x < 8 ? Blue : Yellow));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "BMP").write(image);
  return bytes.toStdString();
}

// A PCM wave file of four samples.
std::string PcmWave() {
  const unsigned char Bytes[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0,
                                 1, 0, 8, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 0x80, 0x90, 0x70, 0x80};
  // The length is passed because the bytes contain zeros, at which a plain C string would end.
  return std::string(reinterpret_cast<const char*>(Bytes), sizeof(Bytes));
}

// The first half keeps the start of the file, so the blob still counts as a JPEG, but decoding it
// fails.
std::string CutJpeg() {
  const std::string whole = JpegQuartersFixture();
  return whole.substr(0, whole.size() / 2);
}

// Whether two colours are near each other (JPEG and scaling move them).
bool Near(QRgb A, QRgb B) {
  // Each channel may differ by up to 59. A red that came back as (250, 10, 5) is near Red, while
  // Green and Yellow differ by 255 in the red channel and are told apart.
  return std::abs(qRed(A) - qRed(B)) < 60 && std::abs(qGreen(A) - qGreen(B)) < 60 &&
         std::abs(qBlue(A) - qBlue(B)) < 60;
}

// Picture controls over the table Kunde: records 1 to 5 hold a BMP, a JPEG,
// a GIF with a transparent pixel, a JPEG cut in half and a PCM wave.
class HldImageTest : public DataSetTest {
protected:
  // Writes the records through one opening of the table and closes it, then opens the table again
  // for the tests, so they read blobs that were really stored. Source is bound last, when the data
  // is complete.
  void SetUp() override {
    DataSetTest::SetUp();
    RegisterHldPictureFormats();
    Form = new TTestFormHost(nullptr);
    Database();
    MakeTable("Kunde", {{"Nr", ctLongInt, 0, Nullable}, {"Bild", ctBlob, 0, Nullable}});
    Blobs = {BmpQuarters(), JpegQuartersFixture(), GifTransparentFixture(), CutJpeg(), PcmWave()};
    TTestDataSet& writer = Opened("Kunde");
    int32_t nr = 0;
    for (const std::string& bytes : Blobs) {
      writer.Append();
      writer.FieldByName("Nr")->SetAsInteger(++nr);
      auto stream = writer.CreateBlobStream(writer.FieldByName("Bild"), bmWrite);
      stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      // Ends the stream while the record is still being appended, so that writing is over when
      // Post stores it.
      stream.reset();
      writer.Post();
    }
    writer.Close();
    Data = &Opened("Kunde");
    Source.SetDataSet(Data);
  }
  void TearDown() override {
    // The form goes while Source and Data still exist, so controls that go with it can still let
    // go of them.
    delete Form;
    // The option dialog and the full-screen window are reached through functions and not through
    // Form, so they are freed separately.
    FreePictureOptionDialog();
    FreeFullscreenImageForm();
    // The folder name stays empty in a test that asked for no temporary file, and then there is
    // nothing to remove.
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder);
    Source.SetDataSet(nullptr);
    DataSetTest::TearDown();
  }
  // A bound control of 160 x 160 without border, the picture fitted.
  THldImage* Bound() {
    auto* image = new THldImage(Form);
    image->SetFrameType(THldFrameType::ftNone);
    image->SetColor(ControlColor);
    image->SetDataSource(&Source);
    image->SetDataField("Bild");
    image->SetShowMode(ismStretch);
    image->SetStretch(true);
    image->resize(160, 160);
    return image;
  }
  // Records count from 1: GoTo(4) goes to the first and calls Next three times. A bound control
  // follows through every record on the way, which matters when decodings are counted.
  void GoTo(int32_t Record) {
    Data->First();
    for (int32_t i = 1; i < Record; ++i) Data->Next();
  }
  // The blob's bytes after its 2-byte header, which holds twice the format
  // kind.
  std::string Stored() {
    const std::vector<uint8_t> bytes = Data->GetBlobData(Data->FieldByName("Bild"), Data->StateRecordBuffer());
    // A blob shorter than its header gives an empty string, and so does one that holds the header
    // alone.
    return bytes.size() < 2 ? std::string() : std::string(bytes.begin() + 2, bytes.end());
  }
  int32_t StoredKind() {
    const std::vector<uint8_t> bytes = Data->GetBlobData(Data->FieldByName("Bild"), Data->StateRecordBuffer());
    // The first byte is halved: 2 gives kind 1, 4 gives 2 and 6 gives 3. A blob without any bytes
    // gives -1, which no kind can be confused with.
    return bytes.empty() ? -1 : bytes[0] / 2;
  }
  std::string TempName(const std::string& Name) { return TempFolder() + "/" + Name; }
  std::string TempFolder() {
    if (FFolder.empty()) {
      // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
      // not a literal. The folder is made on the first call and used again by later ones.
      char pattern[] = "/tmp/hldimageXXXXXX";
      FFolder = mkdtemp(pattern);
    }
    return FFolder;
  }
  // Answers the option dialog once it shows: embedding or linking, OK.
  static void AnswerOptions(bool Embed, TModalResult Result = mrOk) {
    // The timer fires once an event loop runs, which is the dialog's own loop inside the command.
    // This therefore has to be called before Execute. The arguments are captured by value because
    // the function has returned by then.
    QTimer::singleShot(0, [Embed, Result] {
      PictureOptionDialog().SetEmbed(Embed);
      PictureOptionDialog().SetModalResult(Result);
    });
  }

  TTestFormHost* Form = nullptr;
  TTestDataSet* Data = nullptr;
  TDataSource Source;
  // The bytes as they were written; record n holds Blobs[n - 1].
  std::vector<std::string> Blobs;
  TScriptedMessageBoxes Boxes;
  TScriptedFileDialogs Dialogs;
  std::string FFolder;
};

}  // namespace

// Moving the record is enough to change what the bound control paints. Record 3 expects the
// control's own colour in the last quarter, where the GIF is transparent.
TEST_F(HldImageTest, EachFormatShowsItsQuartersAndTheGifsTransparentPixelShowsTheControlColour) {
  struct Case {
    int32_t Record;
    QRgb TopLeft, TopRight, BottomLeft, BottomRight;
  };
  const QRgb Own = ColorToQColor(ControlColor).rgb();
  const Case cases[] = {
      {1, Red, Green, Blue, Yellow},
      {2, Red, Green, Blue, Yellow},
      {3, Red, Green, Blue, Own},
  };
  THldImage* image = Bound();
  for (const Case& c : cases) {
    GoTo(c.Record);
    // The control is 160 pixels wide and high, so each quarter covers 80 x 80. The points 40 and
    // 120 are the centres of the quarters, away from the edges where scaling mixes the colours.
    const QImage shown = image->grab().toImage();
    SCOPED_TRACE(c.Record);
    EXPECT_TRUE(Near(shown.pixel(40, 40), c.TopLeft));
    EXPECT_TRUE(Near(shown.pixel(120, 40), c.TopRight));
    EXPECT_TRUE(Near(shown.pixel(40, 120), c.BottomLeft));
    EXPECT_TRUE(Near(shown.pixel(120, 120), c.BottomRight)) << std::hex << shown.pixel(120, 120);
  }
}

TEST_F(HldImageTest, ACutJpegShowsTheMessagePictureAndKeepsItsBytesThroughAPost) {
  THldImage* image = Bound();
  GoTo(4);
  ASSERT_NE(image->Picture().Graphic(), nullptr);
  // The message picture is 120 pixels wide; this width serves as its mark here and in the test of
  // the embedded logos.
  EXPECT_EQ(image->Picture().Width(), 120);
  EXPECT_TRUE(image->Provider().HasRawData());
  EXPECT_EQ(image->Provider().RawData(), Blobs[3]);
  Data->Edit();
  // Changes another field, so the record is posted while the control shows the message picture.
  // The stored blob must still be the cut JPEG and not the picture shown in its place.
  Data->FieldByName("Nr")->SetAsInteger(44);
  Data->Post();
  GoTo(4);
  EXPECT_EQ(Data->FieldByName("Nr")->AsInteger(), 44);
  EXPECT_EQ(Stored(), Blobs[3]);
}

TEST_F(HldImageTest, EachBlobIsDecodedOnceAndPaintingOrResizingDecodesNothing) {
  // Read before the control is bound, because binding already decodes the picture of record 1 and
  // that decoding is the first one expected.
  const int64_t start = GraphicDecodeCount();
  THldImage* image = Bound();
  image->show();
  // Records 1 to 4 hold pictures (the cut JPEG fails while decoding); the
  // wave of record 5 is no picture.
  const int64_t expected[] = {1, 2, 3, 4, 4};
  for (int32_t record = 1; record <= 5; ++record) {
    SCOPED_TRACE(record);
    // Steps with Next and not with GoTo, which would start from the first record again and decode
    // the pictures passed on the way.
    if (record > 1) Data->Next();
    EXPECT_EQ(GraphicDecodeCount() - start, expected[record - 1]);
    image->grab();
    // Taken after a first painting, which may have to scale the picture. The two paintings that
    // follow have the same size and must reuse the result.
    const int32_t scaled = image->ScaleCount();
    image->grab();
    image->grab();
    EXPECT_EQ(image->ScaleCount(), scaled);
    // The width runs from 151 to 155, so every record gets a size the control did not have before.
    // That may cost a scaling but no decoding.
    image->resize(150 + record, 160);
    image->grab();
    EXPECT_EQ(GraphicDecodeCount() - start, expected[record - 1]);
  }
}

TEST_F(HldImageTest, PopupStatesFollowExportTheDataSourceAndTheData) {
  // Commands: cut, copy, paste, delete, load, save, info, play, adjust size.
  struct Case {
    const char* Name;
    bool AllowExport;
    bool AutoEdit;
    int32_t Record;
    bool Enabled[9];
  };
  // The rows show which condition each command depends on. Without export, cut, copy and save are
  // off; without auto edit, cut, paste, delete and load are off. Cut needs both because it copies
  // and also changes the record. Play is on for the wave alone, and info and size adjustment are
  // on in every row.
  const Case cases[] = {
      {"export, auto edit, picture", true, true, 2, {true, true, true, true, true, true, true, false, true}},
      {"no export, auto edit", false, true, 2, {false, false, true, true, true, false, true, false, true}},
      {"export, no auto edit", true, false, 2, {false, true, false, false, false, true, true, false, true}},
      {"wave", true, true, 5, {true, true, true, true, true, true, true, true, true}},
  };
  THldImage* image = Bound();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    image->SetAllowExport(c.AllowExport);
    Source.SetAutoEdit(c.AutoEdit);
    GoTo(c.Record);
    // The actions are brought up to date explicitly, since no user interface is running that would
    // do it. The command values start at 1 in the order listed above, so index 0 is cut.
    image->UpdateActions();
    for (int32_t i = 0; i < 9; ++i)
      EXPECT_EQ(image->Action(TImageCommand(i + 1))->Enabled(), c.Enabled[i]) << "command " << i + 1;
  }
  // Inserting makes the commands that store available without auto edit.
  Source.SetAutoEdit(false);
  // The new record is in insert state, so storing needs no automatic switch to editing. Cancel
  // below drops it again and leaves the five records as they were.
  Data->Append();
  image->UpdateActions();
  EXPECT_TRUE(image->Action(TImageCommand::Paste)->Enabled());
  EXPECT_TRUE(image->Action(TImageCommand::Load)->Enabled());
  Data->Cancel();

  // Adjusting the size toggles stretching and its check mark.
  const bool stretched = image->Stretch();
  ASSERT_TRUE(image->Execute(TImageCommand::AdjustSize));
  image->UpdateActions();
  EXPECT_EQ(image->Stretch(), !stretched);
  EXPECT_EQ(image->Action(TImageCommand::AdjustSize)->Checked(), !stretched);

  // The information window is a window of its own showing the field.
  ASSERT_TRUE(image->Execute(TImageCommand::Info));
  ASSERT_NE(image->InfoForm(), nullptr);
  EXPECT_TRUE(image->InfoForm()->isWindow());
  EXPECT_EQ(image->InfoForm()->Caption(), "Bild");

  // Only a control with a data field has the popup menu.
  EXPECT_NE(image->PopupMenu(), nullptr);
  image->SetDataField("");
  EXPECT_EQ(image->PopupMenu(), nullptr);
}

// Runs the load command through both dialogs: first the file dialog, answered from the script,
// then the option dialog, answered by the timer. Embedding stores the file's bytes, linking keeps
// its name.
TEST_F(HldImageTest, LoadEmbedsOrLinksTheChosenFileAndRefusesAnUnknownFormat) {
  const std::string pcx = TempName("Logo.pcx");
  WriteFile(pcx, Pcx16Fixture());
  THldImage* image = Bound();

  GoTo(1);
  Dialogs.Answer(pcx);
  AnswerOptions(true);
  ASSERT_TRUE(image->Execute(TImageCommand::Load));
  ASSERT_EQ(Dialogs.Calls().size(), 1u);
  // The filter does not list *.pcx, yet the PCX file chosen is accepted: the filter is an offer
  // and does not decide what can be loaded.
  EXPECT_EQ(Dialogs.Calls()[0].Request.Filter,
            u"(*.gif;*.jpg;*.jpeg;*.bmp;*.wmf;*.wav)|*.gif;*.jpg;*.jpeg;*.bmp;*.wmf;*.wav");
  // The command leaves the record in editing; the bytes are in the table only after Post.
  Data->Post();
  GoTo(1);
  EXPECT_EQ(Stored(), Pcx16Fixture());
  EXPECT_EQ(StoredKind(), 2);

  GoTo(2);
  Dialogs.Answer(pcx);
  AnswerOptions(false);
  ASSERT_TRUE(image->Execute(TImageCommand::Load));
  EXPECT_EQ(image->Provider().LinkedFileName(), pcx);
  Data->Post();

  // Cancel in the option dialog changes nothing.
  GoTo(3);
  Dialogs.Answer(pcx);
  AnswerOptions(true, mrCancel);
  image->Execute(TImageCommand::Load);
  // The browse state shows that the command did not even begin to edit the record when the options
  // were cancelled.
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(), Blobs[2]);

  const std::string text = TempName("Notiz.txt");
  WriteFile(text, "kein Bild");
  // No option answer is arranged here, because the error has to come from the extension before
  // that dialog shows.
  Dialogs.Answer(text);
  try {
    image->Execute(TImageCommand::Load);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "Unbekanntes Dateiformat .txt");
  }
}

// The filter, the default extension and the suggested name all follow the kind of the blob. The
// cut JPEG of record 4 is offered as a JPEG and written with exactly its stored bytes, although it
// cannot be shown.
TEST_F(HldImageTest, SaveWritesTheBlobUnderTheFiltersOfItsKind) {
  THldImage* image = Bound();
  image->SetAllowExport(true);
  struct Case {
    int32_t Record;
    std::u16string Filter;
    std::string Extension;
  };
  const Case cases[] = {
      {1, u"Bitmap (*.bmp)|*.bmp", "bmp"},
      {2, u"JPEG (*.jpg)|*.jpg|JPEG (*.jpeg)|*.jpeg", "jpg"},
      {3, u"GIF (*.gif)|*.gif", "gif"},
      {4, u"JPEG (*.jpg)|*.jpg|JPEG (*.jpeg)|*.jpeg", "jpg"},
      {5, u"Wave (*.wav)|*.wav", "wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Record);
    GoTo(c.Record);
    // The name is answered without an extension, so the command has to add it: for record 2 the
    // answer ends in "saved2" and the file read back is "saved2.jpg".
    const std::string name = TempName("saved" + std::to_string(c.Record));
    Dialogs.Answer(name);
    ASSERT_TRUE(image->Execute(TImageCommand::Save));
    const TFileDialogRequest& request = Dialogs.Calls().back().Request;
    EXPECT_EQ(request.Filter, c.Filter);
    EXPECT_EQ(request.DefaultExt, c.Extension);
    EXPECT_EQ(request.FileName, "Bild." + c.Extension);
    EXPECT_EQ(ReadWholeFile(name + "." + c.Extension), Blobs[c.Record - 1]);
  }
}

// Copies the JPEG picture over the wave of record 5 and then takes a sound through play, cut and
// paste on record 1. The kind stored after each paste shows whether the clipboard held a picture
// or a sound.
TEST_F(HldImageTest, ClipboardCarriesPicturesAsBitmapsAndSoundsAsWaveBytes) {
  TRecordedWaveSounds sounds;
  THldImage* image = Bound();
  image->SetAllowExport(true);

  GoTo(2);
  ASSERT_TRUE(image->Execute(TImageCommand::Copy));
  ASSERT_FALSE(Dialogs.ClipboardImage().isNull());
  GoTo(5);
  ASSERT_TRUE(image->Execute(TImageCommand::Paste));
  Data->Post();
  GoTo(5);
  // The picture came from a JPEG but is stored as a bitmap, so the bytes begin with "BM" and the
  // kind is 1. The colours are compared with Near because the JPEG had already changed them
  // slightly.
  EXPECT_TRUE(Stored().starts_with("BM"));
  EXPECT_EQ(StoredKind(), 1);
  const QImage pasted = image->grab().toImage();
  EXPECT_TRUE(Near(pasted.pixel(40, 40), Red));
  EXPECT_TRUE(Near(pasted.pixel(120, 120), Yellow));

  // A sound: played, cut as wave bytes and pasted back.
  GoTo(1);
  // The paste has replaced the wave of record 5, so a new one is written directly into record 1
  // without using the control.
  Data->Edit();
  {
    // The block ends the stream before Post, in the same order as in SetUp.
    auto stream = Data->CreateBlobStream(Data->FieldByName("Bild"), bmWrite);
    const std::string wave = PcmWave();
    stream->WriteBuffer(wave.data(), static_cast<int32_t>(wave.size()));
  }
  Data->Post();
  GoTo(1);
  ASSERT_TRUE(image->Execute(TImageCommand::PlaySound));
  ASSERT_EQ(sounds.Played().size(), 1u);
  EXPECT_EQ(sounds.Played()[0], PcmWave());
  // A wave of compressed samples plays nothing.
  std::string adpcm = PcmWave();
  // Changing byte 20 from 1 to 2 marks the samples as compressed. The count of played sounds must
  // stay at 1, the one from the command above.
  adpcm[20] = 2;
  PlayWaveSound(adpcm);
  EXPECT_EQ(sounds.Played().size(), 1u);
  // Cutting fills the clipboard at once, but the field is empty in the table only after the Post
  // below. The paste then brings the same bytes back with kind 3.
  ASSERT_TRUE(image->Execute(TImageCommand::Cut));
  EXPECT_EQ(Dialogs.ClipboardWave(), PcmWave());
  Data->Post();
  GoTo(1);
  EXPECT_EQ(Stored(), "");
  ASSERT_TRUE(image->Execute(TImageCommand::Paste));
  Data->Post();
  GoTo(1);
  EXPECT_EQ(Stored(), PcmWave());
  EXPECT_EQ(StoredKind(), 3);
}

// The control has a data field but no source. The commands stay enabled and running them has no
// effect: the picture stays empty and no file dialog is opened. The clipboard is filled first so
// that Paste would have something to take.
TEST_F(HldImageTest, PasteDeleteAndLoadWithoutADataSourceDoNothing) {
  auto* image = new THldImage(Form);
  image->SetDataField("Bild");
  Dialogs.SetClipboardImage(QImage(4, 4, QImage::Format_RGB32));
  for (TImageCommand command : {TImageCommand::Paste, TImageCommand::Delete, TImageCommand::Load}) {
    image->UpdateActions();
    EXPECT_TRUE(image->Action(command)->Enabled());
    image->Execute(command);
  }
  EXPECT_EQ(image->Picture().Graphic(), nullptr);
  EXPECT_TRUE(Dialogs.Calls().empty());
}

// Reads each logo into a control and writes it to a new element. The bytes have to come out as
// they went in and not encoded again, even for the cut JPEG, for which the control shows the
// message picture.
TEST_F(HldImageTest, LogosWriteTheirEmbeddedBytesBackUnchanged) {
  const std::string jpeg = JpegQuartersFixture();
  const std::string gif = GifTransparentFixture();
  const std::string bmp = BmpQuarters();
  const std::string cut = CutJpeg();
  struct Case {
    const char* Format;
    const std::string* Bytes;
    bool Shown;
  };
  const Case cases[] = {{"bmp", &bmp, true}, {"jpg", &jpeg, true}, {"gif", &gif, true}, {"jpg", &cut, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format);
    THldLogoField logo;
    logo.Source = THldLogoField::EmbeddedPicture;
    logo.Picture.Format = c.Format;
    logo.Picture.Data.assign(c.Bytes->begin(), c.Bytes->end());
    logo.ShowMode = 1;
    logo.Right = 100;
    logo.Bottom = 100;
    auto* image = new THldImage(Form);
    image->ReadProperties(logo);
    ASSERT_NE(image->Picture().Graphic(), nullptr);
    // Both sides are truth values: for the cut JPEG Shown is false, so the width must be 120; for
    // the other three it must be anything else.
    EXPECT_EQ(image->Picture().Width() == 120, !c.Shown);
    EXPECT_TRUE(image->Embedded());
    EXPECT_EQ(image->ShowMode(), ismStretch);
    std::unique_ptr<THldMaskElement> element = image->CreateElement();
    // CreateElement returns the base type. The cast shows that a control read from a logo makes a
    // logo again; the element stays owned by the unique_ptr.
    auto* written = dynamic_cast<THldLogoField*>(element.get());
    ASSERT_NE(written, nullptr);
    image->WriteProperties(*written);
    EXPECT_EQ(written->Source, THldLogoField::EmbeddedPicture);
    EXPECT_EQ(written->Picture, logo.Picture);
    // Mode 1 is read as ismStretch and written as 2, so unlike the picture the number does not
    // come back unchanged.
    EXPECT_EQ(written->ShowMode, 2);
    delete image;
  }
}

// Uses one logo element three times with another file name. A file that is not there leaves the
// picture empty without an error, while a file that is there but cannot be read raises EHldImage.
TEST_F(HldImageTest, LinkedLogosLoadTheirFileShowNothingWithoutOneAndReportAnUnreadableOne) {
  const std::string good = TempName("Logo.pcx");
  WriteFile(good, Pcx16Fixture());
  const std::string broken = TempName("Kaputt.gif");
  // The text begins like a GIF, but no picture follows, so loading fails on the content and not on
  // the name.
  WriteFile(broken, "GIF89a kaputt");
  THldLogoField logo;
  logo.Source = THldLogoField::LinkedPicture;
  logo.Right = logo.Bottom = 100;

  logo.FileName = good;
  auto* image = new THldImage(Form);
  image->ReadProperties(logo);
  EXPECT_NE(image->Picture().Graphic(), nullptr);
  EXPECT_EQ(image->FileName(), good);
  THldLogoField written;
  image->WriteProperties(written);
  EXPECT_EQ(written.Source, THldLogoField::LinkedPicture);
  EXPECT_EQ(written.FileName, good);
  // A linked logo writes the file name alone; the loaded picture is not embedded along with it.
  EXPECT_TRUE(written.Picture.Empty());

  logo.FileName = TempName("fehlt.bmp");
  auto* missing = new THldImage(Form);
  missing->ReadProperties(logo);
  EXPECT_EQ(missing->Picture().Graphic(), nullptr);

  logo.FileName = broken;
  auto* unreadable = new THldImage(Form);
  try {
    unreadable->ReadProperties(logo);
    ADD_FAILURE() << "no error";
  } catch (const EHldImage& e) {
    // Only the beginning is compared, with the file name and the line break; the text that follows
    // is left open but is printed if the check fails.
    EXPECT_TRUE(WideToUtf8(e.Message()).starts_with("Bild " + broken + " kann nicht geladen werden.\r\n"))
        << WideToUtf8(e.Message());
  }
}

// Fills a picture field element, reads it into a control and writes it to a new element. Most
// values come back as they were; the exceptions are the show mode, 1 becoming 2, and the
// double-click action.
TEST_F(HldImageTest, PictureFieldPropertiesRoundTripThroughTheElement) {
  THldPictureField field;
  field.DataField = "Bild";
  field.ShowMode = 1;
  field.AllowExport = 1;
  field.EnableNewOnly = -1;
  field.EnableCondition = "Nr > 1";
  // The same kind is treated differently by event: kind 2 makes a URL of the click action but is
  // dropped for the double click, which then reads as empty and is written as kind 0. Kind 1 is
  // kept for the change action.
  field.ChangeAction.Kind = 1;
  field.ChangeAction.Text = "Geaendert";
  field.DblClickAction.Kind = 2;
  field.DblClickAction.Text = "nicht gezeigt";
  field.ClickAction.Kind = 2;
  field.ClickAction.Text = "http://example.invalid";
  field.Right = field.Bottom = 100;
  auto* image = new THldImage(Form);
  image->SetDataSource(&Source);
  image->ReadProperties(field);
  EXPECT_EQ(image->DataField(), "Bild");
  EXPECT_EQ(image->GetOnChangeAction(), "Geaendert");
  EXPECT_EQ(image->GetOnDblClickAction(), "");
  EXPECT_EQ(image->ActionType(), THldActionType::atUrl);
  // The part before the point comes from the dataset, so the control needs its data source for
  // this answer.
  EXPECT_EQ(image->GetQualifiedFieldName(), "Kunde.Bild");
  std::unique_ptr<THldMaskElement> element = image->CreateElement();
  auto* written = dynamic_cast<THldPictureField*>(element.get());
  ASSERT_NE(written, nullptr);
  image->WriteProperties(*written);
  EXPECT_EQ(written->DataField, "Bild");
  EXPECT_EQ(written->Style, 1);
  EXPECT_EQ(written->ShowMode, 2);
  EXPECT_EQ(written->AllowExport, 1);
  EXPECT_EQ(written->EnableNewOnly, -1);
  EXPECT_EQ(written->EnableCondition, "Nr > 1");
  EXPECT_EQ(written->ChangeAction.Kind, 1);
  EXPECT_EQ(written->DblClickAction.Kind, 0);
  EXPECT_EQ(written->ClickAction.Kind, 2);
  EXPECT_EQ(written->ClickAction.Text, "http://example.invalid");
}

// Member 16 is the file name, written and read as wide text. Writing it loads the file; the status
// is 0 on success and -37 on failure.
TEST_F(HldImageTest, MemberSixteenLoadsTheFileOrAnswersMinus37) {
  const std::string bmp = TempName("Bild.bmp");
  WriteFile(bmp, BmpQuarters());
  auto* logo = new THldImage(Form);
  EXPECT_EQ(WriteMember(*logo, 16, AnsiToWide(bmp)).Status, 0);
  EXPECT_EQ(ReadMember(*logo, 16, true).Text, AnsiToWide(bmp));
  EXPECT_NE(logo->Picture().Graphic(), nullptr);
  // A failed load also clears the picture loaded before, so the control does not go on showing the
  // old file.
  EXPECT_EQ(WriteMember(*logo, 16, AnsiToWide(TempName("fehlt.bmp"))).Status, -37);
  EXPECT_EQ(logo->Picture().Graphic(), nullptr);

  // Bound to an automatically editing source the file is stored.
  THldImage* bound = Bound();
  GoTo(3);
  // With auto edit on, the assignment puts the record into editing and Post stores the file.
  // Record 3 held the GIF, so finding the BMP bytes there proves the change.
  EXPECT_EQ(WriteMember(*bound, 16, AnsiToWide(bmp)).Status, 0);
  Data->Post();
  GoTo(3);
  EXPECT_EQ(Stored(), BmpQuarters());
  // Without automatic editing it is only shown.
  Source.SetAutoEdit(false);
  GoTo(2);
  EXPECT_EQ(WriteMember(*bound, 16, AnsiToWide(bmp)).Status, 0);
  // The assignment succeeds with status 0 although nothing is stored: the record stays in browse
  // state and still holds its JPEG.
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(), Blobs[1]);
}

// Property values pass as text in both directions, so the display name "SeitenAnpassen" has to
// lead to ismStretch and back. The order of the steps matters: the control has no data field until
// the middle of the test, and setting the picture at the end takes it away again.
TEST_F(HldImageTest, InspectorAnswers) {
  auto* image = new THldImage(Form);
  std::string text;
  image->GetDisplayValue("ShowMode", text);
  EXPECT_EQ(text, "Original");
  EXPECT_TRUE(image->SetPropertyValue("ShowMode", "SeitenAnpassen"));
  EXPECT_EQ(image->ShowMode(), ismStretch);
  image->GetDisplayValue("ShowMode", text);
  EXPECT_EQ(text, "SeitenAnpassen");
  EXPECT_TRUE(image->SetPropertyValue("ActionType", "URL"));
  image->GetDisplayValue("ActionType", text);
  EXPECT_EQ(text, "URL");
  image->GetDisplayValue("Picture", text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(image->GetButtonType("Picture"), 3);
  EXPECT_EQ(image->GetButtonType("DataField"), 1);
  EXPECT_TRUE(image->IsPropertyReadOnly("FileName"));
  EXPECT_TRUE(image->IsPropertyReadOnly("Embedded"));
  EXPECT_TRUE(image->IsPropertyVisible("Picture"));
  EXPECT_TRUE(image->SetPropertyValue("DataField", "Bild"));
  // Checked after the data field was set, because the condition belongs to a control bound to a
  // field.
  EXPECT_TRUE(image->IsPropertyVisible("EnableCondition"));
  auto list = image->GetValueList("ShowMode");
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Strings()[1], "SeitenAnpassen");
  EXPECT_EQ(image->GetElementType(), "Image");
  // Setting the picture drops the data field.
  EXPECT_TRUE(image->SetPropertyValue("Picture", ""));
  EXPECT_EQ(image->DataField(), "");
}

TEST_F(HldImageTest, TheFullscreenWindowOffersItsActionsInThePopupsOrder) {
  THldFullscreenImageForm& form = FullscreenImageForm();
  EXPECT_EQ(form.Caption(), "Image View");
  // Each call returns the same window, so settings changed through one reference are seen by all
  // other users of it.
  EXPECT_EQ(&form, &FullscreenImageForm());
  struct Row {
    const char* Caption;
    TShortCut ShortCut;
    bool Checked;
  };
  const Row rows[] = {{"Erstes Bild", VK_HOME, false},     {"Vorheriges Bild", VK_PRIOR, false},
                      {"Nächstes Bild", VK_NEXT, false},   {"Letztes Bild", VK_END, false},
                      {"-", 0, false},                     {"Diashow starten", 0, false},
                      {"Diashow stoppen", 0, false},       {"Wiederholen", 0, true},
                      {"Größe &anpassen", 0, true}};
  TMenuItem* items = form.PopupMenu()->Items();
  ASSERT_EQ(items->Count(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(rows[i].Caption);
    TMenuItem* item = items->Items(i);
    // The separator has no action, so the checks below would fail on it; it is tested for being a
    // line and skipped.
    if (rows[i].ShortCut == 0 && std::string(rows[i].Caption) == "-") {
      EXPECT_TRUE(item->IsLine());
      continue;
    }
    ASSERT_NE(item->Action(), nullptr);
    // The expected captions are UTF-8 in the source and the actions hold ANSI text, so umlauts
    // match only after the conversion.
    EXPECT_EQ(item->Action()->Caption(), Utf8ToAnsi(rows[i].Caption));
    EXPECT_EQ(item->Action()->ShortCut(), rows[i].ShortCut);
    EXPECT_EQ(item->Action()->Checked(), rows[i].Checked);
  }
  EXPECT_EQ(form.SlideShowTimer()->Interval(), 5000u);
  EXPECT_FALSE(form.SlideShowTimer()->Enabled());
}

// The window moves the dataset that the control is bound to, so both change record together. The
// steps depend on each other: each key press starts from the record the one before has reached.
TEST_F(HldImageTest, TheFullscreenWindowPagesWithTheLoopRuleAndCopiesTheControlsPicture) {
  THldImage* image = Bound();
  THldFullscreenImageForm& form = FullscreenImageForm();
  form.resize(400, 300);
  form.SetPicture(&image->Picture());
  form.SetDataSet(Data);
  auto nr = [&] { return Data->FieldByName("Nr")->AsInteger(); };
  auto press = [&](Qt::Key Key) { QTest::keyClick(&form, Key); };

  // Read after binding, so the first decoding of record 1 is not counted. End reaches the sound
  // and adds nothing, Home decodes record 1 and PageDown record 2, which makes the 2 expected
  // below.
  const int64_t decoded = GraphicDecodeCount();
  press(Qt::Key_End);
  EXPECT_EQ(nr(), 5);
  press(Qt::Key_Home);
  EXPECT_EQ(nr(), 1);
  press(Qt::Key_PageDown);
  EXPECT_EQ(nr(), 2);
  // The window shows the control's picture without decoding it again.
  ASSERT_NE(form.Image()->Picture().Graphic(), nullptr);
  EXPECT_EQ(form.Image()->Picture().Graphic()->Image(), image->Picture().Graphic()->Image());
  form.resize(420, 310);
  form.Image()->grab();
  EXPECT_EQ(GraphicDecodeCount() - decoded, 2);  // records 1 and 2; 5 holds a sound

  // Past the last record: with "Wiederholen" to the first, without it stays.
  press(Qt::Key_End);
  press(Qt::Key_PageDown);
  EXPECT_EQ(nr(), 1);
  press(Qt::Key_PageUp);
  EXPECT_EQ(nr(), 5);
  // The command is a switch: this call turns repeating off, and the one before the slide show
  // turns it on again.
  form.Execute(TFullscreenCommand::Loop);
  EXPECT_FALSE(form.Action(TFullscreenCommand::Loop)->Checked());
  press(Qt::Key_PageDown);
  EXPECT_EQ(nr(), 5);
  press(Qt::Key_Home);
  press(Qt::Key_PageUp);
  EXPECT_EQ(nr(), 1);

  // The slide show moves on each tick with a black background.
  form.Execute(TFullscreenCommand::Loop);
  form.StartSlideShow();
  EXPECT_TRUE(form.SlideShowTimer()->Enabled());
  EXPECT_EQ(form.Image()->GetColor(), clBlack);
  // Calls the timer's handler directly and so needs no waiting. The record was 1 and becomes 2,
  // and the timer has to stay on for the next move.
  form.SlideShowTimer()->OnTimer(form.SlideShowTimer());
  EXPECT_EQ(nr(), 2);
  EXPECT_TRUE(form.SlideShowTimer()->Enabled());
  form.StopSlideShow();
  EXPECT_FALSE(form.SlideShowTimer()->Enabled());
  EXPECT_NE(form.Image()->GetColor(), clBlack);
}

// Shows bitmaps of several sizes in a window of 400 x 300 and compares the size of the image
// control and the rectangle the picture is drawn in.
TEST_F(HldImageTest, FitPlacesThePictureForTheWindowSize) {
  struct Case {
    int32_t PictureWidth, PictureHeight;
    bool AdjustSize;
    QSize ImageSize;
    QRect Shown;  // where the picture is drawn inside the image
  };
  // A larger picture is scaled by the smaller of the two ratios. For 800 x 200 they are 0.5 and
  // 1.5, so it becomes 400 x 100 with (300 - 100) / 2 = 100 above it. For 200 x 600 the factor is
  // 0.5 as well, giving 100 x 300 with 150 at the left. A picture of 100 x 80 is not enlarged and
  // starts at (150, 110).
  const Case cases[] = {
      {100, 80, true, {400, 300}, {150, 110, 100, 80}},    // smaller: centred at its own size
      {100, 80, false, {400, 300}, {150, 110, 100, 80}},
      {800, 200, true, {400, 300}, {0, 100, 400, 100}},    // larger: shrunk, aspect kept
      {200, 600, true, {400, 300}, {150, 0, 100, 300}},
      {800, 200, false, {800, 200}, {0, 0, 800, 200}},     // larger, not adjusted: own size, scrolled
  };
  THldFullscreenImageForm& form = FullscreenImageForm();
  form.resize(400, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.PictureWidth) + "x" + std::to_string(c.PictureHeight));
    TBitmap bitmap;
    bitmap.SetSize(c.PictureWidth, c.PictureHeight);
    TPicture picture;
    picture.SetGraphic(&bitmap);
    // Execute toggles the setting, so it runs only when the window's state differs from the one
    // wanted.
    if (form.AdjustSize() != c.AdjustSize) form.Execute(TFullscreenCommand::AdjustSize);
    EXPECT_EQ(form.Action(TFullscreenCommand::AdjustSize)->Checked(), c.AdjustSize);
    form.SetPicture(&picture);
    EXPECT_EQ(form.Image()->size(), c.ImageSize);
    EXPECT_EQ(form.Image()->PictureRect(), c.Shown);
    // The window keeps a pointer to the picture, which is destroyed at the end of this pass, so it
    // has to be taken away first.
    form.SetPicture(nullptr);
  }
  // The last case leaves adjusting off; the shared window gets its starting state back.
  if (!form.AdjustSize()) form.Execute(TFullscreenCommand::AdjustSize);
}

// ShowFullscreen returns only after the window has closed. The steps are therefore put on a timer
// beforehand and run inside that call, and each of them has to end with a key that closes the
// window, or the test would not go on.
TEST_F(HldImageTest, ShowFullscreenClosesOnAnyOtherKeyAndWithoutADataSourceDoesNotMove) {
  THldImage* image = Bound();
  GoTo(2);
  // Set inside the timer's function, so the check after the showing proves that the steps really
  // ran.
  bool checked = false;
  QTimer::singleShot(0, [&] {
    THldFullscreenImageForm& form = FullscreenImageForm();
    EXPECT_EQ(form.DataSet(), Data);
    EXPECT_EQ(form.SourcePicture(), &image->Picture());
    QTest::keyClick(&form, Qt::Key_PageDown);
    EXPECT_EQ(Data->FieldByName("Nr")->AsInteger(), 3);
    checked = true;
    QTest::keyClick(&form, Qt::Key_A);
  });
  image->ShowFullscreen();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(FullscreenImageForm().Visible());

  // A logo has no dataset: the moves and the slide show do nothing, and
  // none is kept from the showing before.
  auto* logo = new THldImage(Form);
  // The file does not exist, so the logo has no picture either; the window must open all the same.
  WriteMember(*logo, 16, AnsiToWide(TempName("fehlt.bmp")));
  checked = false;
  QTimer::singleShot(0, [&] {
    THldFullscreenImageForm& form = FullscreenImageForm();
    // The showing before had set Data here, so a null dataset proves that the window took the
    // logo's state and kept nothing.
    EXPECT_EQ(form.DataSet(), nullptr);
    QTest::keyClick(&form, Qt::Key_PageDown);
    form.StartSlideShow();
    EXPECT_FALSE(form.SlideShowTimer()->Enabled());
    checked = true;
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  logo->ShowFullscreen();
  EXPECT_TRUE(checked);
  // Record 3 was reached in the first showing; PageDown in the second one has not moved it.
  EXPECT_EQ(Data->FieldByName("Nr")->AsInteger(), 3);
}
