// The report's picture view over a picture (blob) field of the project's
// tables, "Bild" on the designer's tool bar.  Its text names the field as
// "[Tabelle.Feld]" (or "[Feld]" of the primary table); each time the view
// prints, the field of the current record gives its picture.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/report/ReportModel.h"


class TDataSet;
class TField;

// The blob formats the view tells apart; those the blob provider's rules
// give a number keep it.
enum class THldBlobFormat : int32_t {
  None = 0,  // null or empty
  Bitmap = 1,
  Pcx = 2,
  Wave = 3,
  Metafile = 4,
  Gif = 5,
  Jpeg = 6,
  Unknown = 99,
};

class THldPictureView : public TRpPictureView {
public:
  THldPictureView();
  std::unique_ptr<TRpView> Clone() const override;

  // The format of a blob by its first bytes.
  static THldBlobFormat FormatOf(std::string_view Bytes);
  // Fills View's picture from Field of Set's current record: bitmaps,
  // JPEG and GIF pictures as they are stored; any other format, and a
  // picture that does not read, as the message "[Bildformat nicht
  // druckbar]"; a null field leaves the view empty.
  static void LoadFromField(TRpPictureView& View, TDataSet& Set, TField& Field);
  // The picture in Bytes through the picture class of its format (bitmap,
  // PCX, JPEG, GIF); null when it is none of them or does not read.  The
  // report's picture reader (set by RegisterReportClasses).
  static QImage ReadPicture(std::string_view Bytes);
};

// Registers THldPictureView as the report engine's add-in class at its tool
// bar position, and the readers of pictures and rich text; again puts the
// same class there.
void RegisterReportClasses();
