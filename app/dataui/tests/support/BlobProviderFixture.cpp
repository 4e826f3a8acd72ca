// The blob provider's test surroundings; see BlobProviderFixture.h.
#include "app/dataui/tests/support/BlobProviderFixture.h"

#include "foundation/EasyTypes.h"

std::string HandMadeBmp() {
  const unsigned char Bytes[] = {
      'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
      0,   0,   0,  0, 8, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 'e', 'x', 't', 'r',
  };
  // The length is passed explicitly because the data contains zero bytes, at which a plain C
  // string would end.
  return std::string(reinterpret_cast<const char*>(Bytes), sizeof(Bytes));
}

// The 16 keeps the zero bytes inside the literal; with the twenty bytes added the result is 36
// long.
std::string Wave() { return std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(20, '\x01'); }

const QImage& ImageOf(const TPicture& Picture) {
  // Static, so that the returned reference stays valid when the picture has no graphic.
  static const QImage None;
  return Picture.Graphic() ? Picture.Graphic()->Image() : None;
}

void BlobProviderTest::SetUp() {
  DataSetTest::SetUp();
  Database();
  MakeTable("Bild", {{"Nr", ctLongInt, 0, Nullable}, {"X", ctBlob, 0, Nullable}});
}

void BlobProviderTest::TearDown() {
  // Provider and source let go before the base class takes down the data sets.
  FProvider.SetDataSource(nullptr);
  FSource.SetDataSet(nullptr);
  DataSetTest::TearDown();
}

void BlobProviderTest::AddRecords(const std::vector<std::string>& Blobs) {
  TTestDataSet& Writer = Opened("Bild");
  int32_t Nr = 0;
  for (const std::string& Bytes : Blobs) {
    Writer.Append();
    Writer.FieldByName("Nr")->SetAsInteger(++Nr);
    // An empty string writes no blob at all: the record gets its number, and X is left as Append
    // made it.
    if (!Bytes.empty()) {
      // The stream lives only in this block, so it is gone before Post.
      auto Stream = Writer.CreateBlobStream(Writer.FieldByName("X"), bmWrite);
      Stream->WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    }
    Writer.Post();
  }
  Writer.Close();
}

TKdbBlobProvider& BlobProviderTest::Provider(TPicture* Picture) {
  TTestDataSet& Reader = Opened("Bild");
  FSource.SetDataSet(&Reader);
  FProvider.SetPicture(Picture);
  FProvider.SetFieldName("X");
  // Connected last, when picture and field name are already set.
  FProvider.SetDataSource(&FSource);
  return FProvider;
}

std::string BlobProviderTest::Stored(TDataSet& Set) {
  // The cast is unchecked: Set must be a TTestDataSet.
  auto& Kdb = static_cast<TTestDataSet&>(Set);
  const std::vector<uint8_t> Bytes = Kdb.GetBlobData(Kdb.FieldByName("X"), Kdb.StateRecordBuffer());
  return std::string(Bytes.begin(), Bytes.end());
}
