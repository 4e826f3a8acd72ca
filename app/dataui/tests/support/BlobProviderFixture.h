// The surroundings of the blob provider's tests: the table Bild with a
// number and a Blob column in a folder database, a data source and a
// provider with its picture, and sample blobs.
#pragma once

#include <string>
#include <vector>

#include "access/tests/support/DataSetFixture.h"
#include "app/dataui/KdbBlobProvider.h"

// A 2 x 1 bitmap of 24 bits per pixel, red and blue, with four bytes after
// the pixels that Qt's BMP writer would not write.
std::string HandMadeBmp();
// The start of a wave file.
std::string Wave();
// The image of the picture's graphic; a null image without one.
const QImage& ImageOf(const TPicture& Picture);

class BlobProviderTest : public DataSetTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Appends records with these blob bytes (none written for an empty one).
  void AddRecords(const std::vector<std::string>& Blobs);
  // The provider on field X of a newly opened dataset, showing Picture.
  TKdbBlobProvider& Provider(TPicture* Picture = nullptr);
  // The cached bytes of field X of the dataset's current record.
  static std::string Stored(TDataSet& Set);

  TDataSource FSource;
  TPicture FPicture;
  TKdbBlobProvider FProvider;
};
