// The blob provider: one blob field of a dataset shown as a picture.
//
// The provider reads the field's blob through the dataset's blob stream and
// recognises its format by the first four bytes, read as a little-endian
// number, against a process-wide table of format rules (first match in
// registration order).  A format that a graphic class reads is shown in
// the provider's picture; everything else (sound, unknown formats, and
// pictures whose data cannot be decoded) shows a small message bitmap and
// is kept as raw bytes, so that a post writes it back unchanged.  When the
// record is posted the provider writes the blob: embedded, with the
// format's kind in a KestrelDB blob header, or as a link to an outside
// file (KestrelDB datasets only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/classlib/Components.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/Pictures.h"

class TcvMemoryStream;

// One registered format.
class TImageFormatRule : public TObject {
public:
  uint32_t Mask = 0;
  uint32_t Value = 0;
  std::string Extension;  // lower case
  std::string Description;
  uint8_t Kind = 0;  // the format number written into KestrelDB blobs
  TGraphicClass GraphicClass = nullptr;  // none: the data cannot be shown

  bool Matches(uint32_t Marker) const { return (Marker & Mask) == Value; }
};

// The link of a control to one field of a data source; the three
// notifications tell the control of an active change, a data change of
// its field (or the whole record) and the dataset's wish to write
// pending values.
class TKdbFieldDataLink : public TDataLink {
public:
  explicit TKdbFieldDataLink(TComponent* Control) : FControl(Control) {}

  TComponent* Control() const { return FControl; }
  const std::string& FieldName() const { return FFieldName; }
  // A changed name looks the field up again.
  void SetFieldName(const std::string& Value);
  // The field while the link is active and the name found one.
  TField* Field() const { return FField; }
  // Marks the control's value as changed, to be written at the next update.
  void Modified() { FModified = true; }
  bool IsModified() const { return FModified; }

  std::function<void()> OnActiveChange;
  std::function<void()> OnDataChange;
  std::function<void()> OnUpdateData;

protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

private:
  // Finds the field for the name while active; an unknown name raises
  // "Field '%s' not found", naming the control.
  void UpdateField();

  TComponent* FControl;
  std::string FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

// Marker: the blob's first four bytes as a little-endian number.  The
// graphic answered is not used.
using TKdbBlobProviderReadGraphicEvent = std::function<void(int32_t Marker, TGraphic*& Graphic)>;
using TKdbBlobProviderUnknownFormatEvent = std::function<void(int32_t Marker)>;

class TKdbBlobProvider : public TComponent {
public:
  explicit TKdbBlobProvider(TComponent* AOwner = nullptr);
  ~TKdbBlobProvider() override;

  // Appends a format rule; rules are searched in registration order.
  static void RegisterBlobFormat(uint32_t Mask, uint32_t Value, TGraphicClass GraphicClass, uint8_t Kind,
                                 const std::string& Description, const std::string& Extension);
  // The rule that the first four bytes Marker match; nil when none does.
  static const TImageFormatRule* FindBlobFormat(uint32_t Marker);
  // Back to this unit's own rules (BMP, WMF, WAV), for tests.
  static void ResetBlobFormats();

  TDataSource* DataSource() const { return FDataLink->DataSource(); }
  void SetDataSource(TDataSource* Value);
  const std::string& FieldName() const { return FDataLink->FieldName(); }
  void SetFieldName(const std::string& Value);
  TKdbFieldDataLink& DataLink() const { return *FDataLink; }

  // The picture that shows the blob (not owned); a different one reloads
  // from the field.
  TPicture* Picture() const { return FPicture; }
  void SetPicture(TPicture* Value);

  // Reads the current record's blob again.
  void LoadFromField();
  // Puts the dataset into the edit state and takes Stream as the new blob,
  // to be written at the next post.
  void LoadFromStream(TStream& Stream);
  // The same with the file FileName, which the blob is then to link.
  void LinkToFile(const std::string& FileName);

  // A new 120 x 50 white bitmap with "[" + Text + "]" in black, wrapped
  // inside (5, 5)-(115, 45).
  static std::unique_ptr<TBitmap> CreateMessageBitmap(const std::string& Text);

  bool IsEmbedded() const { return FLinkedFileName.empty(); }
  int64_t GetSize() const { return FSize; }
  const std::string& LinkedFileName() const { return FLinkedFileName; }
  uint8_t Kind() const { return FKind; }
  const std::string& Extension() const { return FExtension; }
  const std::string& Description() const { return FDescription; }
  // True while the blob's bytes are kept as they are rather than shown.
  bool HasRawData() const { return FRawData != nullptr; }
  // The bytes kept as they are; "" while none are kept.
  std::string RawData() const;

  TKdbBlobProviderReadGraphicEvent OnReadGraphic;
  // Kept for form files; the provider does not fire it.
  TKdbBlobProviderUnknownFormatEvent OnUnknownFormat;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void Clear();
  // Reads Stream (from its start) as the blob.
  void ReadBlob(TStream& Stream);
  // Keeps all of Stream's bytes as they are.
  void KeepBytes(TStream& Stream);
  // Shows the message bitmap of Text and keeps Stream's bytes.
  void KeepRaw(TStream& Stream, const std::string& Text);
  // The link's update-data notification: writes the blob into the field.
  void WriteBlob();

  std::unique_ptr<TKdbFieldDataLink> FDataLink;
  TPicture* FPicture = nullptr;
  std::unique_ptr<TcvMemoryStream> FRawData;
  std::string FLinkedFileName;
  uint8_t FKind = 0;
  std::string FExtension;
  std::string FDescription;
  int64_t FSize = 0;
};
