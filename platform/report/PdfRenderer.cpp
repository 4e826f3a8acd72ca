/*
 * Draws text, lines and pictures through one QPainter onto a QPdfWriter that writes into memory,
 * and puts the finished bytes into the target file in one go. Drawing belongs between BeginDoc and
 * EndDoc; the drawing methods share a pen position, which they move on, and ask OnPage first,
 * which starts a due page. Fonts, metrics and page size also work outside a document, because a
 * writer exists from the constructor on.
 */
#include "platform/report/PdfRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QString>
#include <QtMath>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// Passes the length along, so zero characters inside the text survive the copy.
QString ToQString(const std::u16string& Text) {
  return QString(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size()));
}

}  // namespace

const char* cvPictureFormat(int32_t Kind) {
  switch (Kind) {
    case cvPictureBitmap: return "BMP";
    case cvPictureGif: return "GIF";
    case cvPictureJpeg: return "JPEG";
    default: return nullptr;
  }
}

// Members are destroyed from last to first: the painter goes before the writer it draws on, the
// writer before its buffer, the buffer before its bytes. Keep this order.
struct TcvPdfRenderer::TState {
  int32_t Resolution = 300;
  // The document's bytes until EndDoc writes them.
  QByteArray Bytes;
  QBuffer Buffer{&Bytes};
  std::unique_ptr<QPdfWriter> Writer;
  QPainter Painter;
  QFont Font;
  std::u16string FontName = u"Arial";
  int32_t FontSize = 10;
  int32_t FontStyle = 0;
  // The pen in device units. It keeps fractions, so several texts in a row add up without rounding
  // errors.
  QPointF Current;
  int32_t Pages = 0;
  bool PageEnded = false;  // EndPage came; the next drawing starts a page

  // A writer into memory, set to the page and resolution; also serves the
  // metrics before and after a document.
  void MakeWriter() {
    // The old writer points at Buffer, so it goes before the buffer is closed and emptied.
    Writer.reset();
    Buffer.close();
    Bytes.clear();
    Buffer.open(QIODevice::WriteOnly);
    Writer = std::make_unique<QPdfWriter>(&Buffer);
    Writer->setResolution(Resolution);
    // Without margins the origin is the sheet's corner. At 300 dots per inch the width is about
    // 210 / 25.4 * 300 = 2480 units.
    Writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  }

  // The writer is passed as the device, so widths come out in its units and not in the screen's.
  QFontMetricsF Metrics() const { return QFontMetricsF(Font, Writer.get()); }

  // True while a document is open; starts the next page when the last one
  // was ended.
  bool OnPage() {
    if (!Painter.isActive()) return false;
    if (PageEnded) {
      // The page is made only when it is needed, so an EndPage just before EndDoc leaves no blank
      // page at the end.
      Writer->newPage();
      ++Pages;
      PageEnded = false;
    }
    return true;
  }
};

TcvPdfRenderer::TcvPdfRenderer(std::string FileName, int32_t Resolution, TComponent* AOwner)
    : TcvRenderer(AOwner), FFileName(std::move(FileName)), F(std::make_unique<TState>()) {
  F->Resolution = std::max<int32_t>(Resolution, 1);
  F->MakeWriter();
  F->Font = QFont(QStringLiteral("Arial"));
  F->Font.setPointSize(10);
}

TcvPdfRenderer::~TcvPdfRenderer() {
  if (F->Painter.isActive()) F->Painter.end();
}

int32_t TcvPdfRenderer::PageCount() const { return F->Pages; }

void TcvPdfRenderer::BeginDoc() {
  // A document still open is given up here: its bytes are cleared by MakeWriter below and do not
  // reach the file.
  if (F->Painter.isActive()) F->Painter.end();
  // The file is written only at the end; a folder that is not there fails
  // now, before anything is drawn.
  const size_t slash = FFileName.rfind('/');
  // The slash is kept: "a/b.pdf" gives "a/", "/b.pdf" gives "/", and a bare "b.pdf" gives ".".
  const std::string folder = slash == std::string::npos ? std::string(".") : FFileName.substr(0, slash + 1);
  if (FFileName.empty() || !SysDirectoryExists(folder)) {
    throw EInOutError("Cannot create the PDF file " + FFileName, 3);
  }
  F->MakeWriter();
  if (!F->Painter.begin(F->Writer.get())) {
    throw EInOutError("Cannot create the PDF file " + FFileName, 0);
  }
  F->Painter.setPen(QPen(Qt::black, 0));
  // A painter starts with its device's font, so a font chosen before BeginDoc has to be set here.
  F->Painter.setFont(F->Font);
  F->Current = QPointF();
  // Beginning the painter has already opened the first page, so it is counted without newPage.
  F->Pages = 1;
  F->PageEnded = false;
}

void TcvPdfRenderer::EndDoc() {
  if (!F->Painter.isActive()) return;
  // The PDF is complete only once the painter has ended, so the bytes are taken after this and
  // before MakeWriter clears them.
  F->Painter.end();
  const QByteArray bytes = F->Bytes;
  // The next document's metrics come from a fresh writer.
  F->MakeWriter();
  if (!SysReplaceFileContents(FFileName, std::string_view(bytes.constData(), size_t(bytes.size())))) {
    // Read at once, before building the message can change the last error.
    const int32_t error = SysGetLastError();
    throw EInOutError("Cannot write the PDF file " + FFileName + ": " + SysErrorMessage(error), error);
  }
}

void TcvPdfRenderer::BeginPage() { F->OnPage(); }

int32_t TcvPdfRenderer::EndPage() {
  if (F->Painter.isActive()) F->PageEnded = true;
  return 0;
}

std::u16string TcvPdfRenderer::GetFontName() { return F->FontName; }

void TcvPdfRenderer::SetFontName(const std::u16string& Name) {
  // Keeps the name as asked for, even when Qt draws with another face.
  F->FontName = Name;
  F->Font.setFamily(ToQString(Name));
  if (F->Painter.isActive()) F->Painter.setFont(F->Font);
}

int32_t TcvPdfRenderer::GetFontSize() { return F->FontSize; }

void TcvPdfRenderer::SetFontSize(int32_t Size) {
  // Qt takes only point sizes above zero; others leave the font as it was.
  if (Size <= 0) return;
  F->FontSize = Size;
  F->Font.setPointSize(Size);
  if (F->Painter.isActive()) F->Painter.setFont(F->Font);
}

int32_t TcvPdfRenderer::GetFontStyle() { return F->FontStyle; }

void TcvPdfRenderer::SetFontStyle(int32_t Style) {
  F->FontStyle = Style & (cvFontBold | cvFontItalic | cvFontUnderline | cvFontStrikeOut);
  F->Font.setBold((Style & cvFontBold) != 0);
  F->Font.setItalic((Style & cvFontItalic) != 0);
  F->Font.setUnderline((Style & cvFontUnderline) != 0);
  F->Font.setStrikeOut((Style & cvFontStrikeOut) != 0);
  if (F->Painter.isActive()) F->Painter.setFont(F->Font);
}

TcvExtent TcvPdfRenderer::GetPenPos() {
  return {static_cast<int32_t>(qRound(F->Current.x())), static_cast<int32_t>(qRound(F->Current.y()))};
}

void TcvPdfRenderer::TextOut(const std::u16string& Text) {
  // OnPage is asked first, so even an empty text starts a page that is due.
  if (!F->OnPage() || Text.empty()) return;
  // The point is the text's top left corner; Qt draws from the baseline.
  const QFontMetricsF metrics = F->Metrics();
  const QString text = ToQString(Text);
  F->Painter.drawText(F->Current + QPointF(0, metrics.ascent()), text);
  F->Current.rx() += metrics.horizontalAdvance(text);
}

bool TcvPdfRenderer::DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width, int32_t Height) {
  const char* format = cvPictureFormat(Kind);
  if (!format || !Bytes || Count == 0 || Count > size_t(INT32_MAX) || Width <= 0 || Height <= 0) return false;
  QImage image;
  // Naming the format makes JPEG bytes passed as a bitmap fail. Decoding comes before OnPage, so
  // an unreadable picture starts no page.
  if (!image.loadFromData(Bytes, static_cast<int>(Count), format)) return false;
  if (!F->OnPage()) return false;
  F->Painter.drawImage(QRectF(F->Current, QSizeF(Width, Height)), image);
  // The pen ends at the picture's bottom right corner: from (300, 400), a 50 by 60 picture leaves
  // it at (350, 460).
  F->Current += QPointF(Width, Height);
  return true;
}

void TcvPdfRenderer::MoveTo(int32_t X, int32_t Y) { F->Current = QPointF(X, Y); }

void TcvPdfRenderer::LineTo(int32_t X, int32_t Y) {
  const QPointF target(X, Y);
  if (F->OnPage()) F->Painter.drawLine(F->Current, target);
  // The pen moves even when no document is open and nothing is drawn.
  F->Current = target;
}

TcvExtent TcvPdfRenderer::TextExtent(const std::u16string& Text, int32_t Count) {
  const std::u16string_view part = MeasuredText(Text, Count);
  const QFontMetricsF metrics = F->Metrics();
  const qreal width = metrics.horizontalAdvance(ToQString(std::u16string(part)));
  // Rounded up, so the extent is not smaller than the text: a width of 100.2 gives 101.
  return {static_cast<int32_t>(qCeil(width)), static_cast<int32_t>(qCeil(metrics.height()))};
}

TcvExtent TcvPdfRenderer::GetAverageCharSize() {
  const QFontMetricsF metrics = F->Metrics();
  return {static_cast<int32_t>(qCeil(metrics.averageCharWidth())), static_cast<int32_t>(qCeil(metrics.height()))};
}

TcvExtent TcvPdfRenderer::GetResolution() { return {F->Resolution, F->Resolution}; }

TcvExtent TcvPdfRenderer::GetPageSize(int32_t) { return {F->Writer->width(), F->Writer->height()}; }

TcvExtent TcvPdfRenderer::GetMappedPageSize(int32_t) { return {F->Writer->width(), F->Writer->height()}; }
