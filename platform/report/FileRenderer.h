// The text file renderer: a job's print-out as a plain text file, DOS text
// (code page 850) or Windows text (Windows-1252).  Positions are read on a
// grid of 10 by 10 units: a move to a lower line starts a new line (one
// CR LF however far down), x is not used, lines and pictures are left out.
//
// The file is written beside the target under a temporary name and put in
// place at EndDoc after a sync, so a job that fails keeps the old file; a
// renderer freed without EndDoc removes what it wrote.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Files.h"
#include "platform/report/Renderer.h"

KDB_DECLARE_EXCEPTION(EFCreateError, EStreamError);

class TcvFileRenderer : public TcvRenderer {
public:
  explicit TcvFileRenderer(TComponent* AOwner = nullptr);
  ~TcvFileRenderer() override;
  TcvFileRenderer(const TcvFileRenderer&) = delete;
  TcvFileRenderer& operator=(const TcvFileRenderer&) = delete;

  // The file to write, in the system's file-name bytes.
  std::string FileName;
  // 1 DOS text, 2 (or anything else) Windows text.
  int32_t FileFormat = 2;

  // Raises EFCreateError "Datei %s kann nicht erstellt werden." when the
  // file cannot be made; nothing is written then.
  void BeginDoc() override;
  // Puts the file in place; raises EFCreateError when that fails (the old
  // file stays).
  void EndDoc() override;
  void BeginPage() override;
  int32_t EndPage() override;

  std::u16string GetFontName() override { return u"Font"; }
  void SetFontName(const std::u16string&) override {}
  int32_t GetFontSize() override { return 10; }
  void SetFontSize(int32_t) override {}
  int32_t GetFontStyle() override { return 0; }
  void SetFontStyle(int32_t) override {}
  // (column, line position).
  TcvExtent GetPenPos() override { return {FColumn, FLine}; }
  void TextOut(const std::u16string& Text) override;
  bool DrawGraphic(const uint8_t*, size_t, int32_t, int32_t, int32_t) override { return false; }
  void MoveTo(int32_t X, int32_t Y) override;
  void LineTo(int32_t, int32_t) override {}
  TcvExtent TextExtent(const std::u16string& Text, int32_t Count) override;
  TcvExtent GetAverageCharSize() override { return {10, 10}; }
  // 80 columns by 66 lines.
  TcvExtent GetPageSize(int32_t) override { return {800, 660}; }

private:
  void Write(const std::string& Bytes);
  void Discard();
  [[noreturn]] void RaiseCreate();

  TFileHandle FHandle = InvalidFileHandle;
  std::string FTemp;
  int64_t FWritten = 0;
  bool FFailed = false;
  int32_t FColumn = 0;
  int32_t FLine = 0;
};
