// The picture control; see HldImage.h.
#include "app/forms/HldImage.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QImageWriter>
#include <algorithm>
#include <cctype>

#include "app/dataui/KdbBlobInfoForm.h"
#include "app/dataui/KdbBlobProvider.h"
#include "app/forms/HldControlParts.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldEditBase.h"
#include "app/forms/HldFullscreenImageForm.h"
#include "app/forms/HldPictureOptionDlg.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"
#include "platform/os/Files.h"
#include "platform/ui/Actions.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/GIFImage.h"
#include "platform/ui/GraphicFiles.h"
#include "platform/ui/JPEGImage.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Pcxctrl.h"
#include "platform/ui/UiGraphics.h"

using KdbDataSet::TKdbDataType, KdbDataSet::dtBlob;

namespace {

// The tag ties a menu row to its action: FindByTag, UpdateAction and RunCommand all turn the same
// number back into the command.
int32_t Tag(TImageCommand Command) { return static_cast<int32_t>(Command); }

// Rows with tag 0 are separators, which works because TImageCommand starts at 1. A new command
// needs a row here, a state in UpdateAction and a case in RunCommand.
const TCommandMenuRow ImageMenuRows[] = {
    {Tag(TImageCommand::Cut), "Ausschneiden"},
    {Tag(TImageCommand::Copy), "Kopieren"},
    {Tag(TImageCommand::Paste), "Einfügen"},
    {Tag(TImageCommand::Delete), "Löschen"},
    {0, "-"},
    {Tag(TImageCommand::Load), "Bild/Sound &laden..."},
    {Tag(TImageCommand::Save), "Bild/Sound &speichern..."},
    {0, "-"},
    {Tag(TImageCommand::Info), "&Info"},
    {Tag(TImageCommand::PlaySound), "Sound &abspielen"},
    {Tag(TImageCommand::AdjustSize), "Größe a&npassen"},
};

// Blob format kinds of the provider.
constexpr uint8_t KindUnknown = 0, KindBmp = 1, KindPcx = 2, KindWav = 3, KindWmf = 4, KindGif = 5, KindJpeg = 6;

// What the save dialog offers for one blob kind. Filter holds pairs of description and pattern
// separated by bars; Extension has no dot, as Save adds it.
struct TSaveFormat {
  uint8_t Kind;
  const char16_t* Filter;
  const char* Extension;
};

// One row for each kind except KindUnknown, for which Save finds no row and leaves the filter and
// the extension empty. JPEG has two filter pairs but one default extension.
constexpr TSaveFormat SaveFormats[] = {
    {KindBmp, u"Bitmap (*.bmp)|*.bmp", "bmp"},
    {KindPcx, u"Paintbrush (*.pcx)|*.pcx", "pcx"},
    {KindWav, u"Wave (*.wav)|*.wav", "wav"},
    {KindWmf, u"Metafiles (*.wmf)|*.wmf", "wmf"},
    {KindGif, u"GIF (*.gif)|*.gif", "gif"},
    {KindJpeg, u"JPEG (*.jpg)|*.jpg|JPEG (*.jpeg)|*.jpeg", "jpg"},
};

// A single filter pair whose description simply repeats the patterns. Load decodes a chosen file
// before storing it unless it ends in wav or wmf.
constexpr const char16_t* LoadFilter =
    u"(*.gif;*.jpg;*.jpeg;*.bmp;*.wmf;*.wav)|*.gif;*.jpg;*.jpeg;*.bmp;*.wmf;*.wav";

// The extension of a file name with its dot ("" without one).
std::string FileExtension(const std::string& Name) {
  const size_t slash = Name.find_last_of('/');
  const size_t dot = Name.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/c" has its dot at 1 and its slash at
  // 3, so it has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Name.substr(dot);
}

std::string Lower(std::string Text) {
  // tolower is undefined for negative values, so each byte goes in as unsigned char; with a signed
  // char, an umlaut byte in a file name would be negative.
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return char(std::tolower(C)); });
  return Text;
}

// The extension without its dot, in lower case.
std::string BareExtension(const std::string& Name) {
  const std::string ext = FileExtension(Name);
  return Lower(ext.empty() ? ext : ext.substr(1));
}

// Copies the whole stream from its start, wherever its position is, so callers need not rewind
// after writing.
std::string StreamBytes(TcvMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.GetSize()));
}

std::string GraphicBytes(const TGraphic& Graphic) {
  TcvMemoryStream stream;
  Graphic.SaveToStream(stream);
  return StreamBytes(stream);
}

// An image as a new BMP file.
std::string BmpFileOf(const QImage& Image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "BMP");
  // The alpha channel is dropped by converting to RGB32; an image without one is written in the
  // format it has.
  writer.write(Image.hasAlphaChannel() ? Image.convertToFormat(QImage::Format_RGB32) : Image);
  return bytes.toStdString();
}

// The format name under which a form stores the graphic's bytes.
const char* LogoFormatOf(const TGraphic& Graphic) {
  if (dynamic_cast<const TJPEGImage*>(&Graphic) != nullptr) return "jpg";
  if (dynamic_cast<const TGIFImage*>(&Graphic) != nullptr) return "gif";
  return "bmp";
}

}  // namespace

THldImage::THldImage(TComponent* AOwner) : Base(AOwner), FProvider(std::make_unique<TKdbBlobProvider>()) {
  SetFrameType(THldFrameType::ftStandard);
  setFocusPolicy(Qt::StrongFocus);
  // The provider decodes straight into the control's own picture, so it holds a pointer into this
  // object until the destructor takes it back.
  FProvider->SetPicture(&Picture());
  BuildPopupMenu();
}

// The body runs before FProvider is destroyed, so the information window, which was given a
// pointer to the provider, is gone before the provider is.
THldImage::~THldImage() {
  // The provider may not show a record in a picture that is going away.
  FProvider->SetDataSource(nullptr);
  FProvider->SetPicture(nullptr);
  // The information window is a window of its own that lives with the
  // control.
  delete FInfoForm;
}

void THldImage::BuildPopupMenu() {
  // Both handlers capture this, and the update handler also captures its action by reference, so
  // the actions must not outlive the control or be replaced behind the handlers.
  FPopupMenu = BuildCommandMenu(
      this, ImageMenuRows, FActions, [this](int32_t Command) { RunCommand(TImageCommand(Command)); },
      [this](TAction& Action) { Action.OnUpdate = [this, &Action](TObject*) { UpdateAction(Action); }; });
}

TAction* THldImage::Action(TImageCommand Command) const {
  return FActions->FindByTag(static_cast<int32_t>(Command));
}

void THldImage::contextMenuEvent(QContextMenuEvent* Event) {
  // Without a data field the control has no menu of its own and the base handles the event.
  if (!FPopupAttached) {
    Base::contextMenuEvent(Event);
    return;
  }
  // The states depend on the picture, the data source and the dataset, which change without
  // telling the menu, so they are worked out anew just before it opens.
  UpdateActions();
  FPopupMenu->Popup(Event->globalPos().x(), Event->globalPos().y());
}

bool THldImage::IsEditable() const {
  TDataSource* source = FProvider->DataSource();
  // Without a data source the control counts as editable, though Paste, DeleteData and Load then
  // return without storing anything.
  if (source == nullptr || source->AutoEdit()) return true;
  TDataSet* dataSet = source->DataSet();
  return dataSet != nullptr && dataSet->State() == TDataSetState::dsInsert;
}

void THldImage::UpdateAction(TAction& Action) {
  // A message picture shown in place of undrawable data counts as a picture here too, so a sound
  // can still be copied or saved.
  const bool shown = Picture().Graphic() != nullptr;
  TDataSource* source = FProvider->DataSource();
  bool enabled = true;
  bool checked = false;
  // The tag selects the rule. Info keeps the defaults, enabled and unchecked; AdjustSize stays
  // enabled and only its check mark follows Stretch.
  switch (TImageCommand(Action.Tag())) {
    case TImageCommand::Cut: enabled = FAllowExport && (source == nullptr || source->AutoEdit()); break;
    case TImageCommand::Copy:
    case TImageCommand::Save: enabled = FAllowExport && shown; break;
    case TImageCommand::Paste:
    case TImageCommand::Delete:
    case TImageCommand::Load: enabled = IsEditable(); break;
    case TImageCommand::Info: break;
    case TImageCommand::PlaySound:
      // A blob of unknown kind may still be a sound, so it can be played as long as its raw bytes
      // are there; a known picture kind cannot.
      enabled = FProvider->HasRawData() && (FProvider->Kind() == KindWav || FProvider->Kind() == KindUnknown);
      break;
    case TImageCommand::AdjustSize: checked = Stretch(); break;
  }
  Action.SetEnabled(enabled);
  Action.SetChecked(checked);
}

void THldImage::UpdateActions() {
  for (int32_t i = 0; i < FActions->ActionCount(); ++i) UpdateAction(*FActions->Actions(i));
}

bool THldImage::Execute(TImageCommand Command) {
  // Refreshes the states first, so that a call from code meets the same enabled or disabled action
  // as a user opening the menu at that moment.
  UpdateActions();
  return Action(Command)->Execute();
}

void THldImage::RunCommand(TImageCommand Command) {
  switch (Command) {
    case TImageCommand::Cut:
      // Copying must come first, because DeleteData clears the picture and the blob that
      // CopyToClipboard reads.
      CopyToClipboard();
      DeleteData();
      break;
    case TImageCommand::Copy: CopyToClipboard(); break;
    case TImageCommand::Paste: Paste(); break;
    case TImageCommand::Delete: DeleteData(); break;
    case TImageCommand::Load: Load(); break;
    case TImageCommand::Save: Save(); break;
    case TImageCommand::Info: ShowInfo(); break;
    case TImageCommand::PlaySound:
      if (FProvider->Kind() == KindWav || FProvider->Kind() == KindUnknown) PlayWaveSound(FProvider->RawData());
      break;
    // Only the base's stretch flag is toggled; the show mode, which rests on Proportional, is not
    // touched here.
    case TImageCommand::AdjustSize: SetStretch(!Stretch()); break;
  }
}

void THldImage::CopyToClipboard() {
  // For a sound the picture is only the provider's message, so the raw bytes go to the clipboard
  // as a wave instead of the image.
  if (FProvider->Extension() == "wav") {
    FileDialogService().SetClipboardWave(FProvider->RawData());
    return;
  }
  if (const TGraphic* graphic = Picture().Graphic()) FileDialogService().SetClipboardImage(graphic->Image());
}

// Paste, Load, DeleteData and LoadFileMember store through here. Empty Bytes give the provider an
// empty stream, which is how the blob is cleared.
void THldImage::StoreBytes(const std::string& Bytes) {
  TcvMemoryStream stream;
  if (!Bytes.empty()) stream.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  // Writing leaves the position at the end of the stream; without the rewind the provider would
  // start reading behind the data.
  stream.Seek(int64_t(0), TSeekOrigin::soBeginning);
  FProvider->LoadFromStream(stream);
}

void THldImage::UpdateDataSetRecord() {
  TDataSource* source = FProvider->DataSource();
  // Called after the provider has been given new content by Paste or Load; without a data source
  // or dataset there is no record to update.
  if (source != nullptr && source->DataSet() != nullptr) source->DataSet()->UpdateRecord();
}

void THldImage::DeleteData() {
  // With no data source there is no blob to clear, so the picture stays; Cut then amounts to a
  // copy.
  if (FProvider->DataSource() == nullptr) return;
  Picture().SetGraphic(nullptr);
  StoreBytes({});
}

void THldImage::Paste() {
  if (FProvider->DataSource() == nullptr) return;
  IFileDialogService& clipboard = FileDialogService();
  const std::string wave = clipboard.ClipboardWave();
  // A sound on the clipboard wins over an image, so when both are present the wave is stored.
  if (!wave.empty()) {
    StoreBytes(wave);
  } else {
    const QImage image = clipboard.ClipboardImage();
    if (image.isNull()) return;
    // A pasted image is stored as a complete BMP file, whatever format it was copied from. A null
    // image has already ended the method, leaving the blob as it was.
    StoreBytes(BmpFileOf(image));
  }
  UpdateDataSetRecord();
}

void THldImage::Load() {
  if (FProvider->DataSource() == nullptr) return;
  TFileDialogRequest request;
  request.Filter = LoadFilter;
  std::string name;
  if (!ExecuteOpenDialog(request, name)) return;
  // The file must be a picture one of the classes reads; a sound or a
  // metafile, which nothing here draws, is taken as it is.
  const std::string extension = BareExtension(name);
  // The extension is compared in lower case, so "Ton.WAV" also skips the trial decoding.
  if (extension != "wav" && extension != "wmf") {
    // The file is decoded into a local picture, so a refused file leaves the control's picture and
    // blob as they were.
    TPicture preview;
    try {
      LoadPictureFromFile(preview, name);
    } catch (const EInvalidGraphic&) {
      // Replaces the class's own message with one naming the extension as typed, with its dot: for
      // "plan.XYZ" it ends in ".XYZ". Other exceptions pass unchanged.
      throw EInvalidGraphic(Utf8ToWide("Unbekanntes Dateiformat ") + AnsiToWide(FileExtension(name)));
    }
  }
  THldPictureOptionDialog& options = PictureOptionDialog();
  // Cancelling the options ends the command before anything is stored or linked.
  if (options.ShowModal() != mrOk) return;
  // Embedding stores the file's bytes in the blob unchanged, not the decoded picture; otherwise
  // the provider is given only the file's name.
  if (options.Embed()) {
    std::string data;
    if (!SysReadRegularFile(name, data))
      throw EStreamError(Utf8ToWide("Die Datei kann nicht gelesen werden: ") + AnsiToWide(name));
    StoreBytes(data);
  } else {
    FProvider->LinkToFile(name);
  }
  UpdateDataSetRecord();
}

void THldImage::Save() {
  TFileDialogRequest request;
  std::string extension;
  // Picks the filter and the extension of the blob's present kind. The picture is not converted,
  // so no other format is offered.
  for (const TSaveFormat& format : SaveFormats) {
    if (format.Kind != FProvider->Kind()) continue;
    request.Filter = format.Filter;
    extension = format.Extension;
  }
  request.DefaultExt = extension;
  // Suggests the column's name: a GIF in the column "Foto" becomes "Foto.gif", a blob of unknown
  // kind just "Foto".
  request.FileName = DataField() + (extension.empty() ? "" : "." + extension);
  std::string name;
  if (!ExecuteSaveDialog(request, name)) return;
  const uint8_t kind = FProvider->Kind();
  const TGraphic* graphic = Picture().Graphic();
  std::string data;
  // The picture is written out again only when the provider holds no raw bytes. Raw bytes are
  // preferred because they are the blob itself, and they are the only source for sounds and
  // unknown data. With neither, no file is written.
  if (graphic != nullptr && (kind == KindBmp || kind == KindPcx || kind == KindWmf || kind == KindGif ||
                             kind == KindJpeg) && !FProvider->HasRawData())
    data = GraphicBytes(*graphic);
  else if (FProvider->HasRawData())
    data = FProvider->RawData();
  else
    return;
  if (!SysReplaceFileContents(name, data))
    throw EStreamError(Utf8ToWide("Die Datei kann nicht gespeichert werden: ") + AnsiToWide(name));
}

void THldImage::ShowInfo() {
  // The window is created once and shown again on later calls, until Notification learns that it
  // was freed.
  if (FInfoForm == nullptr) {
    // Not a child of the control: a form inside a control's widget would be
    // drawn in it.
    FInfoForm = new TKdbBlobInfoForm(nullptr);
    // Makes the window report its destruction to Notification; without this FInfoForm would keep
    // pointing to a freed window.
    FInfoForm->FreeNotification(this);
    FInfoForm->SetBlobProvider(FProvider.get());
    FInfoForm->SetDataSource(FProvider->DataSource());
  }
  FInfoForm->Show();
}

void THldImage::Notification(TComponent* AComponent, TOperation Operation) {
  Base::Notification(AComponent, Operation);
  // Only the address is compared, as the component is already being destroyed. Once the pointer is
  // null, the next ShowInfo makes a new window.
  if (Operation == TOperation::opRemove && AComponent == FInfoForm) FInfoForm = nullptr;
}

void THldImage::ShowFullscreen() {
  THldFullscreenImageForm& form = FullscreenImageForm();
  TDataSource* source = FProvider->DataSource();
  // The window is shared between controls, so the dataset is set on every opening, null included;
  // otherwise it would go on paging the records of the control that used it before.
  form.SetDataSet(source != nullptr ? source->DataSet() : nullptr);
  form.SetPicture(&Picture());
  form.ShowModal();
}

const std::string& THldImage::DataField() const { return FProvider->FieldName(); }

// A logo and a data field exclude each other. Setting a name drops all logo state and then loads
// the blob.
void THldImage::SetDataField(const std::string& Value) {
  FProvider->SetFieldName(Value);
  FPopupAttached = !Value.empty();
  // An empty name returns before the clearing below. SetFileName relies on this, as the file name
  // it has just assigned must survive its call with "".
  if (Value.empty()) return;
  Picture().SetGraphic(nullptr);
  FUnshownLogo.Clear();
  FFileName.clear();
  // Comes last, since the provider fills the picture that was cleared above; in the reverse order
  // the new picture would be lost.
  FProvider->LoadFromField();
}

void THldImage::SetFileName(const std::string& Value) {
  FFileName = Value;
  // Assigning FFileName first is fine because SetDataField("") leaves it alone. With no data field
  // set the call is skipped.
  if (!Value.empty() && !DataField().empty()) SetDataField("");
}

// Modes 1 and 2 have the same effect, so a form that stores ismProportional reads back as
// ismStretch and is written as 2.
void THldImage::SetShowMode(TImageShowMode Value) {
  SetProportional(Value != ismNormal);
  SetCenter(Value != ismNormal);
}

void THldImage::SetOnClickAction(const std::string& Value) {
  FOnClickAction = Value;
  if (!Value.empty()) setCursor(Qt::PointingHandCursor);
}

void THldImage::SetDataSource(TDataSource* Source) { FProvider->SetDataSource(Source); }

std::string THldImage::GetQualifiedFieldName() { return QualifiedFieldName(FProvider->DataSource(), DataField()); }

THldFrameType THldImage::GetFrameType() { return FrameTypeFromStyle(Style()); }

// The frame is worked out on the normal style and then copied to the other three, so that it does
// not change when the control is disabled, focused or under the mouse. Their colours are not
// copied.
void THldImage::SetFrameType(THldFrameType Value) {
  ApplyFrameTypeToStyle(Style(), Value);
  const TEditStyle& normal = Style();
  for (TEditStyleKind kind : {TEditStyleKind::Disabled, TEditStyleKind::Focused, TEditStyleKind::Hot}) {
    TEditStyle& style = Style(kind);
    style.BorderStyle = normal.BorderStyle;
    style.Edges = normal.Edges;
    style.Kind = normal.Kind;
    style.NativeStyle = normal.NativeStyle;
  }
  StyleChanged();
}

TColor THldImage::GetColor() {
  // With the parent's colour the colour shown is answered, so that saving
  // keeps the look.
  if (FParentColor || Style().Color == clDefault) return QColorToColor(BackgroundColor());
  return Style().Color;
}

void THldImage::SetColor(TColor Value) {
  for (TEditStyleKind kind :
       {TEditStyleKind::Normal, TEditStyleKind::Disabled, TEditStyleKind::Focused, TEditStyleKind::Hot})
    Style(kind).Color = Value;
  // An explicit colour ends the use of the parent's colour; if the flag stayed set,
  // WriteProperties would store clNone and lose the new one.
  FParentColor = false;
  StyleChanged();
}

TComponent* THldImage::Clone(TComponent* Owner) {
  auto* copy = new THldImage(Owner);
  // SetDataField loads the blob as soon as it is given a name, so the source must be in place
  // before the properties are copied.
  copy->SetDataSource(FProvider->DataSource());
  return CopyControlThroughElement(*this, this, *copy, copy);
}

std::unique_ptr<THldMaskElement> THldImage::CreateElement() {
  // The data field decides between the two element types, which WriteProperties and ReadProperties
  // tell apart by dynamic_cast.
  if (!DataField().empty()) return std::make_unique<THldPictureField>();
  return std::make_unique<THldLogoField>();
}

void THldImage::ShowLogoData(const THldPictureData& Data) {
  // Reset first, so that after this method it is filled only if the present logo could not be
  // drawn.
  FUnshownLogo.Clear();
  Picture().SetGraphic(nullptr);
  if (Data.Empty()) return;
  // The stored format name selects the class, not the bytes. An unknown name and bytes that the
  // class refuses both lead to the message picture below.
  TGraphicClass graphicClass = GraphicClassOfExtension(Data.Format);
  if (graphicClass != nullptr) {
    std::unique_ptr<TGraphic> graphic = graphicClass();
    TcvMemoryStream stream;
    stream.WriteBuffer(Data.Data.data(), static_cast<int32_t>(Data.Data.size()));
    // The graphic reads from the current position, which the write has left at the end.
    stream.Seek(int64_t(0), TSeekOrigin::soBeginning);
    try {
      graphic->LoadFromStream(stream);
      Picture().SetGraphic(graphic.get());
      return;
    } catch (const EInvalidGraphic&) {
      // Shown as data that cannot be drawn, below.
    }
  }
  // As the provider shows a blob that cannot be drawn: the description of
  // the format its first bytes name.
  FUnshownLogo = Data;
  uint32_t marker = 0;
  // Builds the marker with the first byte lowest: the bytes 01 02 03 04 give 0x04030201, whatever
  // the byte order of the machine.
  for (size_t i = 0; i < 4 && i < Data.Data.size(); ++i) marker |= uint32_t(Data.Data[i]) << (8 * i);
  // Data shorter than four bytes gives an incomplete marker and is not looked up; the message then
  // uses the element's format name.
  const TImageFormatRule* rule = Data.Data.size() >= 4 ? TKdbBlobProvider::FindBlobFormat(marker) : nullptr;
  const std::string name = rule != nullptr ? rule->Description : Data.Format;
  Picture().SetGraphic(TKdbBlobProvider::CreateMessageBitmap(name + " kann nicht dargestellt werden").get());
}

THldPictureData THldImage::LogoData() const {
  // The picture then holds only the message bitmap. Reading it instead would replace the user's
  // data with that message at the next save.
  if (!FUnshownLogo.Empty()) return FUnshownLogo;
  THldPictureData data;
  const TGraphic* graphic = Picture().Graphic();
  if (graphic == nullptr || graphic->Empty()) return data;
  std::string bytes;
  if (dynamic_cast<const TPCXBitmap*>(graphic) != nullptr)
    bytes = BmpFileOf(graphic->Image());  // a form stores no PCX pictures
  else
    bytes = GraphicBytes(*graphic);
  // The name must suit the bytes chosen above, because ShowLogoData picks the decoding class by
  // it.
  data.Format = LogoFormatOf(*graphic);
  data.Data.assign(bytes.begin(), bytes.end());
  return data;
}

void THldImage::ReadProperties(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  // clNone stands for the parent's colour. The styles are set directly here, since SetColor would
  // clear FParentColor again.
  if (Element.Color == clNone) {
    FParentColor = true;
    const QWidget* parent = parentWidget();
    const TColor shown = parent != nullptr ? QColorToColor(parent->palette().color(QPalette::Window)) : clDefault;
    for (TEditStyleKind kind :
         {TEditStyleKind::Normal, TEditStyleKind::Disabled, TEditStyleKind::Focused, TEditStyleKind::Hot})
      Style(kind).Color = shown;
    StyleChanged();
  } else {
    SetColor(Element.Color);
  }
  if (auto* field = dynamic_cast<const THldPictureField*>(&Element)) {
    FEnableNewOnly = field->EnableNewOnly != 0;
    FEnableCondition = field->EnableCondition;
    // Loads the blob if a source is set. An empty name leaves the picture as it is and detaches
    // the menu.
    SetDataField(field->DataField);
    SetShowMode(static_cast<TImageShowMode>(field->ShowMode));
    FAllowExport = field->AllowExport != 0;
    // Only kind 1 carries a macro for these four events; text stored under any other kind is
    // dropped.
    auto macroText = [](const THldMaskAction& Action) { return Action.Kind == 1 ? Action.Text : std::string(); };
    FOnChangeAction = macroText(field->ChangeAction);
    FOnDblClickAction = macroText(field->DblClickAction);
    FOnEnterAction = macroText(field->EnterAction);
    FOnExitAction = macroText(field->ExitAction);
    const int16_t kind = field->ClickAction.Kind;
    // A click may also open a URL: kind 1 is a macro, kind 2 a URL, and any other kind gives an
    // empty action.
    FOnClickAction = kind == 1 || kind == 2 ? field->ClickAction.Text : std::string();
    FActionType = kind == 2 ? THldActionType::atUrl : THldActionType::atMacro;
  } else if (auto* logo = dynamic_cast<const THldLogoField*>(&Element)) {
    FEmbedded = logo->Source == THldLogoField::EmbeddedPicture;
    if (FEmbedded) {
      ShowLogoData(logo->Picture);
    } else {
      // Assigned directly and kept even if the file is missing, so that saving the form does not
      // lose the link.
      FFileName = logo->FileName;
      // A missing file is passed over silently and shows no new picture, while one that exists but
      // cannot be read raises EHldImage with the file's name.
      if (!FFileName.empty() && SysFileExists(FFileName)) {
        try {
          LoadPictureFromFile(Picture(), FFileName);
        } catch (const Exception& E) {
          throw EHldImage(AnsiToWide(Format("Bild %s kann nicht geladen werden.\r\n", {FFileName})) + E.Message());
        }
      }
    }
    SetShowMode(static_cast<TImageShowMode>(logo->ShowMode));
    FOnClickAction = logo->Action.Text;
    FActionType = logo->Action.Kind == 2 ? THldActionType::atUrl : THldActionType::atMacro;
  }
  if (!FOnClickAction.empty()) setCursor(Qt::PointingHandCursor);
}

void THldImage::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  // The parent's colour stays the parent's: the file's code, not the
  // colour it happens to show.
  Element.Color = FParentColor ? clNone : GetColor();
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  // ReadProperties takes 2 for a URL, so this depends on the numeric values of THldActionType;
  // reordering that enum would change stored forms. The kind is written even when the text is
  // empty.
  const int16_t clickKind = static_cast<int16_t>(static_cast<int>(FActionType) + 1);
  if (auto* field = dynamic_cast<THldPictureField*>(&Element)) {
    field->DataField = DataField();
    field->Style = 1;
    // True is stored as -1 here but as 1 for AllowExport; reading accepts any value other than 0
    // for both.
    field->EnableNewOnly = FEnableNewOnly ? -1 : 0;
    field->EnableCondition = FEnableCondition;
    field->ShowMode = ShowMode();
    field->AllowExport = FAllowExport ? 1 : 0;
    auto macro = [](THldMaskAction& Action, const std::string& Text) {
      // Kind 0 marks an event without a macro and matches the test in ReadProperties, so an empty
      // text comes back empty.
      Action.Kind = Text.empty() ? 0 : 1;
      Action.Text = Text;
    };
    macro(field->ChangeAction, FOnChangeAction);
    macro(field->DblClickAction, FOnDblClickAction);
    macro(field->EnterAction, FOnEnterAction);
    macro(field->ExitAction, FOnExitAction);
    field->ClickAction.Kind = clickKind;
    field->ClickAction.Text = FOnClickAction;
  } else if (auto* logo = dynamic_cast<THldLogoField*>(&Element)) {
    // Only one of picture and file name is stored and the other is cleared, so the element never
    // carries both.
    if (FEmbedded) {
      logo->Picture = LogoData();
      logo->FileName.clear();
      // An embedded logo without a picture is stored as NoPicture, so it comes back with Embedded
      // false.
      logo->Source = logo->Picture.Empty() ? THldLogoField::NoPicture : THldLogoField::EmbeddedPicture;
    } else {
      logo->FileName = FFileName;
      logo->Picture.Clear();
      logo->Source = FFileName.empty() ? THldLogoField::NoPicture : THldLogoField::LinkedPicture;
    }
    logo->ShowMode = ShowMode();
    logo->Action.Kind = clickKind;
    logo->Action.Text = FOnClickAction;
  }
}

// Shows the file first, which also proves it readable, and then keeps it as the logo's link or as
// the field's blob. Returns 0, or the negative error code with the picture cleared.
int16_t THldImage::LoadFileMember(const std::string& Name) {
  try {
    LoadPictureFromFile(Picture(), Name);
  } catch (const Exception&) {
    Picture().SetGraphic(nullptr);
    return -KdbErrorFileNotFound;
  }
  // Without a data field the control is a logo, so only the file name is kept, not the bytes.
  if (DataField().empty()) {
    SetFileName(Name);
    return 0;
  }
  TDataSource* source = FProvider->DataSource();
  // Unless the source edits automatically, the file is only shown and the record stays untouched;
  // this still counts as success.
  if (source == nullptr || !source->AutoEdit()) return 0;
  try {
    std::string data;
    if (!SysReadRegularFile(Name, data)) throw EStreamError(AnsiToWide(Name));
    StoreBytes(data);
    FPopupAttached = true;
  } catch (const Exception&) {
    FFileName.clear();
    try {
      // Storing failed after the picture had already changed, so an empty blob is tried in its
      // place before the error is returned.
      StoreBytes({});
    } catch (const Exception&) {
      // The record refuses the edit state: nothing more to undo.
    }
    return -KdbErrorFileNotFound;
  }
  return 0;
}

void THldImage::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) {
  // The members common to all controls are handled there; what is left is FileName, and other
  // numbers end with status 0.
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  Status = 0;
  if (Member != 16) return;
  if (Op == EasyOpRead) {
    // A read puts its result in slot 0, while a write finds the new name in slot 2. Any operation
    // other than a read is treated as a write.
    RunEasyMember(Status, [&] { Call.SetText(0, AnsiToWide(FFileName)); });
    return;
  }
  std::string name;
  RunEasyMember(Status, [&] { name = WideToAnsi(Call.Text(2)); });
  // The file is loaded only if the text could be fetched; otherwise that error stays in Status and
  // the picture is not touched.
  if (Status == 0) Status = LoadFileMember(name);
}

uint8_t THldImage::GetButtonType(const std::string& PropName) {
  if (PropName == "Picture") return 3;
  // The same three properties for which GetValueList supplies a list of its own.
  if (IsOneOf(PropName, {"DataField", "ActionType", "ShowMode"})) return 1;
  return Base::GetButtonType(PropName);
}

void THldImage::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "ShowMode") {
    // These words must match those in GetValueList, and SetPropertyValue compares "Original" and
    // "URL" literally, so changing a word means changing it in all three methods.
    Text = ShowMode() != ismNormal ? "SeitenAnpassen" : "Original";
  } else if (PropName == "ActionType") {
    Text = FActionType == THldActionType::atUrl ? "URL" : "Makro";
  } else if (PropName == "Picture") {
    if (Picture().Graphic() == nullptr)
      Text.clear();
    else
      Text = FEmbedded ? "Eingebettet" : FFileName;
  } else {
    Base::GetDisplayValue(PropName, Text);
  }
}

std::unique_ptr<TStringList> THldImage::GetValueList(const std::string& PropName) {
  auto list = std::make_unique<TStringList>();
  if (PropName == "ActionType") {
    list->Add("Makro");
    list->Add("URL");
  } else if (PropName == "ShowMode") {
    list->Add("Original");
    list->Add("SeitenAnpassen");
  } else if (PropName == "DataField") {
    // Offers only blob columns of the control's data source, since the provider reads its picture
    // or sound from a blob.
    return ColumnNames(GetControlDataSource(this), [](TKdbDataType Type) { return Type == dtBlob; });
  } else {
    return Base::GetValueList(PropName);
  }
  return list;
}

bool THldImage::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"ShowMode", "ActionType", "AllowExport", "DataField", "Embedded", "FileName", "Picture",
                         "OnClickAction"}))
    return true;
  // These settings are stored only in a picture field, not in a logo, so they appear only while a
  // data field is set.
  if (IsOneOf(PropName, {"EnableCondition", "EnableNewOnly", "OnChangeAction", "OnDblClickAction", "OnEnterAction",
                         "OnExitAction"}) &&
      !DataField().empty())
    return true;
  return Base::IsPropertyVisible(PropName);
}

bool THldImage::IsPropertyReadOnly(const std::string& PropName) {
  if (IsOneOf(PropName, {"Embedded", "FileName"})) return true;
  return Base::IsPropertyReadOnly(PropName);
}

bool THldImage::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "ShowMode") {
    // Any text other than "Original" selects the fitted display.
    SetShowMode(Value == "Original" ? ismNormal : ismStretch);
  } else if (PropName == "Picture") {
    // Choosing a picture turns the control into a logo. SetDataField("") does not clear the old
    // picture, so an empty value does that below.
    SetDataField("");
    if (Value.empty()) {
      Picture().SetGraphic(nullptr);
      // Must be cleared along with the picture, or LogoData would go on writing the old undrawable
      // logo into the form.
      FUnshownLogo.Clear();
    }
  } else if (PropName == "DataField") {
    SetDataField(Value);
  } else if (PropName == "ActionType") {
    FActionType = Value == "URL" ? THldActionType::atUrl : THldActionType::atMacro;
  } else {
    return Base::SetPropertyValue(PropName, Value);
  }
  return true;
}

void RegisterHldImageClasses() {
  // Lets the factory create the control by its class name; the new control is given the owner
  // named in the arguments.
  RegisterMaskControlClass(THldImage::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldImage(Args.Owner); });
}
