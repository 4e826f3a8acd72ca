// The blob provider; see KdbBlobProvider.h.
#include "app/dataui/KdbBlobProvider.h"

#include <vector>

#include "access/KdbBlobStream.h"
#include "access/KdbDataSet.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"

namespace {

using TRuleList = std::vector<std::unique_ptr<TImageFormatRule>>;

// The extension is lowered here, so a format registered with "GIF" is found to have "gif".
std::unique_ptr<TImageFormatRule> MakeRule(uint32_t Mask, uint32_t Value, TGraphicClass GraphicClass, uint8_t Kind,
                                           const std::string& Description, const std::string& Extension) {
  auto Rule = std::make_unique<TImageFormatRule>();
  Rule->Mask = Mask;
  Rule->Value = Value;
  Rule->GraphicClass = GraphicClass;
  Rule->Kind = Kind;
  Rule->Description = Description;
  Rule->Extension = LowerCase(Extension);
  return Rule;
}

// This unit's rules.  No Windows metafile reader exists here: WMF data is
// kept and shown as a format that cannot be displayed.
void AddOwnRules(TRuleList& Rules) {
  // "BM" is 42 4D, which reads as 0x4D42 in the low half of the marker; the mask drops the other
  // two bytes, which vary with the file's size. So 42 4D 10 00 gives 0x00104D42 and matches.
  Rules.push_back(MakeRule(0x0000FFFF, 0x00004D42, &MakeGraphic<TBitmap>, 1, "Windows Bitmap", "bmp"));
  Rules.push_back(MakeRule(0xFFFFFFFF, 0x9AC6CDD7, nullptr, 4, "Windows Meta File", "wmf"));
  Rules.push_back(MakeRule(0xFFFFFFFF, 0x46464952, nullptr, 3, "Windows Wave", "wav"));
}

// Built on first use, so the own rules stand in front of any registered one, however early that
// registration runs. Each rule is held by pointer, so one returned by FindBlobFormat stays where
// it is when the list grows; ResetBlobFormats destroys it.
TRuleList& Rules() {
  static TRuleList List = [] {
    TRuleList Own;
    AddOwnRules(Own);
    return Own;
  }();
  return List;
}

constexpr const char* SUnknownFormat = "Unbekanntes Bildformat";
constexpr const char* SCannotShow = "%s kann nicht dargestellt werden";

}  // namespace

// ---------------------------------------------------------------------------
// The field data link

void TKdbFieldDataLink::SetFieldName(const std::string& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  UpdateField();
}

void TKdbFieldDataLink::UpdateField() {
  // Cleared before the lookup, so that a lookup that throws leaves no field of the previous name
  // or dataset behind.
  FField = nullptr;
  if (!Active() || FFieldName.empty()) return;
  TDataSet* Set = DataSet();
  // Without a control FieldByName deals with an unknown name itself; with one, the error is raised
  // below so that it carries the control's name, as in "Bildfeld: Field 'Nope' not found".
  if (FControl == nullptr) {
    FField = Set->FieldByName(FFieldName);
    return;
  }
  FField = Set->FindField(FFieldName);
  if (FField == nullptr) DatabaseErrorFmt("Field '%s' not found", {FFieldName}, FControl);
}

void TKdbFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TKdbFieldDataLink::RecordChanged(TField* Field) {
  if (Field != nullptr && Field != FField) return;
  if (OnDataChange) OnDataChange();
  // The control has just taken over the dataset's value, so nothing of its own is pending any
  // more.
  FModified = false;
}

void TKdbFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField != nullptr && OnUpdateData) OnUpdateData();
  // A write that throws skips this line, so the value stays pending for the next attempt.
  FModified = false;
}

// ---------------------------------------------------------------------------
// Format rules

void TKdbBlobProvider::RegisterBlobFormat(uint32_t Mask, uint32_t Value, TGraphicClass GraphicClass, uint8_t Kind,
                                          const std::string& Description, const std::string& Extension) {
  Rules().push_back(MakeRule(Mask, Value, GraphicClass, Kind, Description, Extension));
}

const TImageFormatRule* TKdbBlobProvider::FindBlobFormat(uint32_t Marker) {
  for (const auto& Rule : Rules())
    if (Rule->Matches(Marker)) return Rule.get();
  return nullptr;
}

void TKdbBlobProvider::ResetBlobFormats() {
  Rules().clear();
  AddOwnRules(Rules());
}

// ---------------------------------------------------------------------------
// The provider

TKdbBlobProvider::TKdbBlobProvider(TComponent* AOwner)
    : TComponent(AOwner), FDataLink(std::make_unique<TKdbFieldDataLink>(this)) {
  const auto Reload = [this] {
    // The destructor's reset sets FDataLink to null before it deletes the link, so a notification
    // sent during that deletion must not reach LoadFromField, which dereferences the pointer.
    if ((ComponentState() & csDestroying) == 0) LoadFromField();
  };
  FDataLink->OnActiveChange = Reload;
  FDataLink->OnDataChange = Reload;
  FDataLink->OnUpdateData = [this] { WriteBlob(); };
}

TKdbBlobProvider::~TKdbBlobProvider() {
  Destroying();
  FDataLink.reset();
  FRawData.reset();
}

void TKdbBlobProvider::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  if (Value != nullptr) Value->FreeNotification(this);
}

void TKdbBlobProvider::SetFieldName(const std::string& Value) {
  FDataLink->SetFieldName(Value);
}

void TKdbBlobProvider::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && FDataLink && AComponent == FDataLink->DataSource())
    FDataLink->SetDataSource(nullptr);
}

void TKdbBlobProvider::SetPicture(TPicture* Value) {
  if (Value == FPicture) return;
  // The old picture is let go before the reload clears anything, so it keeps the graphic it last
  // showed.
  FPicture = Value;
  LoadFromField();
}

void TKdbBlobProvider::Clear() {
  if (FPicture) FPicture->SetGraphic(nullptr);
  FRawData.reset();
  FLinkedFileName.clear();
  FKind = 0;
  FExtension.clear();
  FDescription.clear();
  FSize = 0;
}

std::unique_ptr<TBitmap> TKdbBlobProvider::CreateMessageBitmap(const std::string& Text) {
  auto Bitmap = std::make_unique<TBitmap>();
  Bitmap->SetSize(120, 50);
  TCanvas& Canvas = Bitmap->Canvas();
  Canvas.Brush.Color = clWhite;
  Canvas.FillRect(QRect(0, 0, 120, 50));
  Canvas.Font.Color = clBlack;
  // A QRect built from two points includes both corners: 114 and 44 make the box 110 x 40, ending
  // at the exclusive corner (115, 45).
  Canvas.DrawWrappedText(QRect(QPoint(5, 5), QPoint(114, 44)), "[" + Text + "]");
  return Bitmap;
}

std::string TKdbBlobProvider::RawData() const {
  if (!FRawData || FRawData->GetSize() == 0) return {};
  return std::string(reinterpret_cast<const char*>(FRawData->Memory()), static_cast<size_t>(FRawData->GetSize()));
}

void TKdbBlobProvider::KeepBytes(TStream& Stream) {
  FRawData = std::make_unique<TcvMemoryStream>();
  // A count of 0 copies the whole stream from its start, wherever the position stands; ReadBlob
  // relies on this after its first read and after a decoder that gave up halfway.
  FRawData->CopyFrom(Stream, 0);
}

void TKdbBlobProvider::KeepRaw(TStream& Stream, const std::string& Text) {
  // The temporary bitmap dies at the end of this statement, so the picture has to take a copy.
  if (FPicture) FPicture->SetGraphic(CreateMessageBitmap(Text).get());
  KeepBytes(Stream);
}

void TKdbBlobProvider::ReadBlob(TStream& Stream) {
  // This also drops the linked file name, so callers that know one set it after ReadBlob.
  Clear();
  Stream.Seek(0, TSeekOrigin::soBeginning);
  uint8_t First[4];
  const int32_t Got = Stream.Read(First, 4);
  if (Got < 4) {
    // Too short for any format: nothing is shown, but bytes loaded anew
    // are kept for the post.
    if (Got > 0) KeepBytes(Stream);
    return;
  }
  // Put together byte by byte, so the result does not depend on the machine's byte order: 52 49 46
  // 46 gives 0x46464952.
  const uint32_t Marker = static_cast<uint32_t>(First[0]) | static_cast<uint32_t>(First[1]) << 8 |
                          static_cast<uint32_t>(First[2]) << 16 | static_cast<uint32_t>(First[3]) << 24;
  if (OnReadGraphic) {
    TGraphic* Graphic = nullptr;
    OnReadGraphic(static_cast<int32_t>(Marker), Graphic);
  }
  const TImageFormatRule* Rule = FindBlobFormat(Marker);
  Stream.Seek(0, TSeekOrigin::soBeginning);
  if (Rule == nullptr) {
    KeepRaw(Stream, SUnknownFormat);
  } else {
    // Set before any decoding, so that kind and description also hold for data that cannot be
    // shown, and WriteBlob still stores the right kind.
    FKind = Rule->Kind;
    FExtension = Rule->Extension;
    FDescription = Rule->Description;
    const std::string CannotShow = Format(SCannotShow, {Rule->Description});
    if (Rule->GraphicClass == nullptr) {
      KeepRaw(Stream, CannotShow);
    } else if (FPicture == nullptr) {
      // With no picture to hold a graphic, these bytes are the one copy that a later write can
      // use.
      KeepBytes(Stream);
    } else {
      std::unique_ptr<TGraphic> Graphic = Rule->GraphicClass();
      try {
        Graphic->LoadFromStream(Stream);
        FPicture->SetGraphic(Graphic.get());
      } catch (const EInvalidGraphic&) {
        // Bytes that only look like the format: shown as not displayable
        // and kept, so that a post does not lose them.
        KeepRaw(Stream, CannotShow);
      }
    }
  }
  // Not reached for blobs of fewer than 4 bytes: their size stays 0 even when bytes were kept.
  FSize = Stream.Seek(0, TSeekOrigin::soEnd);
}

void TKdbBlobProvider::LoadFromField() {
  TDataSource* Source = FDataLink->DataSource();
  TDataSet* Set = FDataLink->DataSet();
  if (Source == nullptr || Set == nullptr || FieldName().empty() || !Set->Active()) return;
  Clear();
  TField* Field = FDataLink->Field();
  if (Field == nullptr) return;
  std::unique_ptr<TStream> Stream = Set->CreateBlobStream(Field, bmRead);
  ReadBlob(*Stream);
  if (auto* KdbSet = dynamic_cast<KdbDataSet::TKdbDataSet*>(Set)) FLinkedFileName = KdbSet->GetLinkedBlobFileName(Field);
}

void TKdbBlobProvider::LoadFromStream(TStream& Stream) {
  // Edit comes first: if it throws, the shown blob is untouched, and a reload that it sets off can
  // neither overwrite the new blob nor clear the modified mark set last.
  if (TDataSet* Set = FDataLink->DataSet()) Set->Edit();
  ReadBlob(Stream);
  FDataLink->Modified();
}

void TKdbBlobProvider::LinkToFile(const std::string& FileName) {
  if (TDataSet* Set = FDataLink->DataSet()) Set->Edit();
  std::string Content;
  if (!SysReadRegularFile(FileName, Content))
    throw EStreamError(Format("Cannot open file \"%s\"", {FileName}));
  TcvMemoryStream File;
  File.WriteBuffer(Content.data(), static_cast<int32_t>(Content.size()));
  ReadBlob(File);
  FLinkedFileName = FileName;
  FDataLink->Modified();
}

void TKdbBlobProvider::WriteBlob() {
  TDataSet* Set = FDataLink->DataSet();
  TField* Field = FDataLink->Field();
  if (Set == nullptr || !Set->Active() || Field == nullptr) return;
  // For a linked blob just the file name is handed over, not the bytes read from the file.
  if (!IsEmbedded()) {
    auto* KdbSet = dynamic_cast<KdbDataSet::TKdbDataSet*>(Set);
    if (KdbSet == nullptr) DatabaseError("Cannot link blobs to non-KestrelDB tables");
    KdbSet->LinkBlobFile(Field, FLinkedFileName);
    return;
  }
  std::unique_ptr<TStream> Stream = Set->CreateBlobStream(Field, bmWrite);
  // Only a KestrelDB stream takes a kind; in another dataset the data is stored bare.
  if (auto* KdbStream = dynamic_cast<KdbDataSet::TKdbBlobStream*>(Stream.get())) KdbStream->SetMediaType(FKind);
  // Kept bytes win over the picture, which then holds at most the message bitmap. With neither
  // bytes nor a graphic, nothing is copied into the stream.
  if (FRawData) {
    Stream->CopyFrom(*FRawData, 0);
  } else if (FPicture && FPicture->Graphic()) {
    FPicture->Graphic()->SaveToStream(*Stream);
  }
}
