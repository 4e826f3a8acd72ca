// Picture files; see GraphicFiles.h.
#include "platform/ui/GraphicFiles.h"

#include <algorithm>
#include <cstring>

#include "platform/os/Files.h"
#include "platform/ui/GIFImage.h"
#include "platform/ui/JPEGImage.h"
#include "platform/ui/Pcxctrl.h"

namespace {

struct TExtensionClass {
  const char* Extension;
  TGraphicClass Class;
};

// Extensions stand in lower case, since only the one asked for is lowered before the comparison.
constexpr TExtensionClass ExtensionClasses[] = {
    {"bmp", &MakeGraphic<TBitmap>},    {"pcx", &MakeGraphic<TPCXBitmap>},  {"gif", &MakeGraphic<TGIFImage>},
    {"jpg", &MakeGraphic<TJPEGImage>}, {"jpeg", &MakeGraphic<TJPEGImage>},
};

// A read-only stream over the bytes of a file read whole.
class TFileBytesStream : public TStream {
public:
  // Bytes is held by reference and must outlive the stream.
  explicit TFileBytesStream(const std::string& Bytes) : FBytes(Bytes) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    // A position past the end leaves a negative rest, which becomes 0. A negative Count becomes 0
    // too, as clamp needs its upper bound at or above the lower. With 10 bytes at position 8, a
    // Count of 5 takes 2.
    const int64_t Taken = std::clamp<int64_t>(static_cast<int64_t>(FBytes.size()) - FPosition, 0, std::max(Count, 0));
    if (Taken > 0) std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<size_t>(Taken));
    FPosition += Taken;
    return static_cast<int32_t>(Taken);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t Base = Origin == TSeekOrigin::soBeginning ? 0
                         : Origin == TSeekOrigin::soCurrent ? FPosition
                                                            : static_cast<int64_t>(FBytes.size());
    // A seek before the start stops at 0; one past the end is kept, and Read then gives nothing.
    FPosition = std::max<int64_t>(Base + Offset, 0);
    return FPosition;
  }
  void SetSize(int64_t) override {}

private:
  const std::string& FBytes;
  int64_t FPosition = 0;
};

}  // namespace

TGraphicClass GraphicClassOfExtension(std::string_view Extension) {
  if (!Extension.empty() && Extension.front() == '.') Extension.remove_prefix(1);
  const std::string Lower = LowerCase(Extension);
  for (const TExtensionClass& Entry : ExtensionClasses)
    if (Lower == Entry.Extension) return Entry.Class;
  return nullptr;
}

void LoadPictureFromFile(TPicture& Picture, const std::string& FileName) {
  const size_t Slash = FileName.find_last_of('/');
  const size_t Dot = FileName.find_last_of('.');
  // A dot counts only after the last slash: "/a.b/file" has no extension, not "b/file".
  const std::string Extension =
      Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash) ? FileName.substr(Dot + 1) : "";
  const TGraphicClass Class = GraphicClassOfExtension(Extension);
  if (Class == nullptr) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", {Extension}));
  std::string Bytes;
  if (!SysReadRegularFile(FileName, Bytes)) throw EStreamError(Format("Cannot open file \"%s\"", {FileName}));
  // The graphic is read apart from Picture and handed over only once it has loaded, so an
  // exception leaves Picture as it was.
  std::unique_ptr<TGraphic> Graphic = Class();
  TFileBytesStream Stream(Bytes);
  Graphic->LoadFromStream(Stream);
  Picture.SetGraphic(Graphic.get());
}
