// A page renderer that writes a PDF file: A4 portrait pages without margins
// at a chosen resolution, drawn with Qt's PDF writer.  Texts are laid out
// with the metrics of the font Qt matches to the chosen face, so a face the
// system lacks is replaced by a similar one.
//
// The document is kept in memory and written at EndDoc as one step: the
// bytes go to a temporary file beside the target, which is synced and
// renamed over it.  A failing write leaves the old file, and a renderer
// freed without EndDoc writes nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/report/Renderer.h"

// The name of the image reader for a picture kind of DrawGraphic ("BMP",
// "GIF", "JPEG"); null for kinds without one.
const char* cvPictureFormat(int32_t Kind);

class TcvPdfRenderer : public TcvRenderer {
public:
  // The document goes to FileName (a name in the system's file-name bytes)
  // at Resolution dots per inch in both directions.
  explicit TcvPdfRenderer(std::string FileName, int32_t Resolution = 300, TComponent* AOwner = nullptr);
  ~TcvPdfRenderer() override;
  TcvPdfRenderer(const TcvPdfRenderer&) = delete;
  TcvPdfRenderer& operator=(const TcvPdfRenderer&) = delete;

  const std::string& FileName() const { return FFileName; }
  // The pages begun since BeginDoc.
  int32_t PageCount() const;

  // Raises EInOutError when the file's folder is missing.
  void BeginDoc() override;
  // Ends the document and writes the file; nothing without a document.
  // Raises EInOutError when the file cannot be written (the old one stays).
  void EndDoc() override;
  // The page BeginDoc starts serves the first BeginPage; each later
  // BeginPage after an EndPage starts a new page.
  void BeginPage() override;
  int32_t EndPage() override;

  std::u16string GetFontName() override;
  void SetFontName(const std::u16string& Name) override;
  int32_t GetFontSize() override;
  void SetFontSize(int32_t Size) override;
  int32_t GetFontStyle() override;
  void SetFontStyle(int32_t Style) override;
  TcvExtent GetPenPos() override;

  // Drawing outside a document does nothing.
  void TextOut(const std::u16string& Text) override;
  // Reads bitmaps, GIF and JPEG pictures; metafiles and other kinds draw
  // nothing.
  bool DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width, int32_t Height) override;
  void MoveTo(int32_t X, int32_t Y) override;
  void LineTo(int32_t X, int32_t Y) override;

  TcvExtent TextExtent(const std::u16string& Text, int32_t Count) override;
  TcvExtent GetAverageCharSize() override;
  TcvExtent GetResolution() override;
  // An A4 sheet at the resolution, for every page.
  TcvExtent GetPageSize(int32_t PageNo) override;
  TcvExtent GetMappedPageSize(int32_t PageNo) override;

private:
  struct TState;

  std::string FFileName;
  std::unique_ptr<TState> F;
};
