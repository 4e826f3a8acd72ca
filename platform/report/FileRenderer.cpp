/*
 * Turns a job's drawing calls into bytes appended to a temporary file, which EndDoc moves over the
 * target. TextOut and MoveTo pass through Write, which keeps the file position in FWritten; a
 * failed write is only remembered, and EndDoc raises it. FHandle and FTemp record what is still to
 * be cleaned up, and Discard closes and deletes it before a raise, a new document or the
 * renderer's end.
 */
#include "platform/report/FileRenderer.h"

#include "platform/classlib/CodePages.h"
#include "platform/os/FileTemps.h"

TcvFileRenderer::TcvFileRenderer(TComponent* AOwner) : TcvRenderer(AOwner) {}

TcvFileRenderer::~TcvFileRenderer() { Discard(); }

void TcvFileRenderer::Discard() {
  if (FHandle != InvalidFileHandle) SysCloseFile(FHandle);
  FHandle = InvalidFileHandle;
  if (!FTemp.empty()) SysDeleteFile(FTemp);
  FTemp.clear();
}

void TcvFileRenderer::RaiseCreate() {
  Discard();
  throw EFCreateError(Format("Datei %s kann nicht erstellt werden.", {FileName}));
}

void TcvFileRenderer::BeginDoc() {
  Discard();
  if (FileName.empty()) RaiseCreate();
  // Named as the saves of this system name their temporary files, so a
  // killed run's leftover is cleaned up by the next.
  SysRemoveLeftoverTempFiles(FileName);
  FTemp = SysNewTempFileName(FileName);
  FHandle = SysOpenFile(FTemp, TFileAccess::ReadWrite, TFileShare::DenyWrite, TFileDisposition::CreateNew);
  if (FHandle == InvalidFileHandle) {
    // CreateNew also fails when the name is already taken, and Discard must not delete a file this
    // renderer did not make.
    FTemp.clear();
    RaiseCreate();
  }
  FWritten = 0;
  FFailed = false;
  FColumn = 0;
  FLine = 0;
}

void TcvFileRenderer::EndDoc() {
  if (FHandle == InvalidFileHandle) return;
  bool ok = !FFailed && SysFlushFile(FHandle);
  SysCloseFile(FHandle);
  FHandle = InvalidFileHandle;
  ok = ok && SysReplaceFile(FTemp, FileName);
  if (!ok) RaiseCreate();
  // Cleared only after the replace: until then a failure needs the name to delete the file.
  FTemp.clear();
  const size_t slash = FileName.rfind('/');
  // The slash stays in the name, so "/job.txt" gives "/" and not an empty string; "job.txt" gives
  // ".".
  SysFlushDirectory(slash == std::string::npos ? std::string(".") : FileName.substr(0, slash + 1));
}

void TcvFileRenderer::BeginPage() {
  FColumn = 0;
  FLine = 0;
}

int32_t TcvFileRenderer::EndPage() { return 0; }

void TcvFileRenderer::Write(const std::string& Bytes) {
  if (FHandle == InvalidFileHandle || Bytes.empty()) return;
  const int32_t count = static_cast<int32_t>(Bytes.size());
  if (SysWriteAt(FHandle, Bytes.data(), count, FWritten) != count) {
    // Kept for EndDoc, which then keeps the old file.
    FFailed = true;
    return;
  }
  FWritten += count;
}

void TcvFileRenderer::TextOut(const std::u16string& Text) {
  if (Text.empty()) return;
  const std::string bytes = FileFormat == 1 ? WideToOem(Text) : WideToAnsi(Text);
  Write(bytes);
  FColumn += static_cast<int32_t>(bytes.size());
}

void TcvFileRenderer::MoveTo(int32_t, int32_t Y) {
  if (Y <= FLine) return;
  Write("\r\n");
  FLine = Y;
}

TcvExtent TcvFileRenderer::TextExtent(const std::u16string& Text, int32_t Count) {
  return {10 * static_cast<int32_t>(MeasuredText(Text, Count).size()), 10};
}
