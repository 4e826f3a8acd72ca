// A page renderer that writes a PDF file: A4 portrait pages without margins
// at a chosen resolution, drawn with Qt's PDF writer.  Texts are laid out
// with the metrics of the font Qt matches to the chosen face, so a face the
// system lacks is replaced by a similar one.
#pragma once

#include <memory>
#include <string>

#include "platform/report/Renderer.h"

class TcvPdfRenderer : public TcvRenderer {
public:
  // The document goes to FileName (a name in the system's file-name bytes)
  // at Resolution dots per inch in both directions.
  explicit TcvPdfRenderer(std::string FileName, int32_t Resolution = 300);
  ~TcvPdfRenderer() override;
  TcvPdfRenderer(const TcvPdfRenderer&) = delete;
  TcvPdfRenderer& operator=(const TcvPdfRenderer&) = delete;

  const std::string& FileName() const { return FFileName; }
  // The pages begun since BeginDoc.
  int32_t PageCount() const;

  // Raises EInOutError when the file cannot be made.
  void BeginDoc() override;
  // Ends and closes the file; nothing without a document.
  void EndDoc() override;
  // The page BeginDoc starts serves the first BeginPage; each later
  // BeginPage after an EndPage starts a new page.
  void BeginPage() override;
  void EndPage() override;

  void SetFontName(const std::u16string& Name) override;
  void SetFontSize(int32_t Size) override;
  void SetFontStyle(int32_t Style) override;

  // Drawing outside a document does nothing.
  void TextOut(const std::u16string& Text) override;
  // Reads bitmaps, GIF and JPEG pictures; metafiles and other kinds draw
  // nothing.
  bool DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width, int32_t Height) override;
  void MoveTo(int32_t X, int32_t Y) override;
  void LineTo(int32_t X, int32_t Y) override;

  TcvExtent TextExtent(const std::u16string& Text, int32_t Length) override;
  TcvExtent GetAverageCharSize() override;
  TcvExtent GetResolution() override;
  TcvExtent GetMappedPageSize(int32_t Mode) override;

private:
  struct TState;

  std::string FFileName;
  std::unique_ptr<TState> F;
};
