#include "platform/report/PdfRenderer.h"

#include <QByteArray>
#include <QFile>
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
#include <utility>

#include "platform/classlib/SysUtils.h"

namespace {

QString ToQString(const std::u16string& Text) {
  return QString(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size()));
}

// The reader Qt knows a picture kind by; null for kinds without one.
const char* ImageFormatOf(int32_t Kind) {
  switch (Kind) {
    case cvPictureBitmap: return "BMP";
    case cvPictureGif: return "GIF";
    case cvPictureJpeg: return "JPEG";
    default: return nullptr;
  }
}

}  // namespace

struct TcvPdfRenderer::TState {
  int32_t Resolution = 300;
  std::unique_ptr<QPdfWriter> Writer;
  QPainter Painter;
  QFont Font;
  QPointF Current;
  int32_t Pages = 0;
  bool PageEnded = false;  // EndPage came; the next drawing starts a page

  // A writer for the file, set to the page and resolution; also serves the
  // metrics before and after a document.
  void MakeWriter(const std::string& FileName) {
    Writer = std::make_unique<QPdfWriter>(QFile::decodeName(QByteArray::fromStdString(FileName)));
    Writer->setResolution(Resolution);
    Writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  }

  QFontMetricsF Metrics() const { return QFontMetricsF(Font, Writer.get()); }

  // True while a document is open; starts the next page when the last one
  // was ended.
  bool OnPage() {
    if (!Painter.isActive()) return false;
    if (PageEnded) {
      Writer->newPage();
      ++Pages;
      PageEnded = false;
    }
    return true;
  }
};

TcvPdfRenderer::TcvPdfRenderer(std::string FileName, int32_t Resolution)
    : FFileName(std::move(FileName)), F(std::make_unique<TState>()) {
  F->Resolution = std::max<int32_t>(Resolution, 1);
  F->MakeWriter(FFileName);
  F->Font = QFont(QStringLiteral("Arial"));
  F->Font.setPointSize(10);
}

TcvPdfRenderer::~TcvPdfRenderer() {
  if (F->Painter.isActive()) F->Painter.end();
}

int32_t TcvPdfRenderer::PageCount() const { return F->Pages; }

void TcvPdfRenderer::BeginDoc() {
  if (F->Painter.isActive()) F->Painter.end();
  F->MakeWriter(FFileName);
  if (!F->Painter.begin(F->Writer.get())) {
    throw EInOutError("Cannot create the PDF file " + FFileName, 0);
  }
  F->Painter.setPen(QPen(Qt::black, 0));
  F->Painter.setFont(F->Font);
  F->Current = QPointF();
  F->Pages = 1;
  F->PageEnded = false;
}

void TcvPdfRenderer::EndDoc() {
  if (F->Painter.isActive()) F->Painter.end();
}

void TcvPdfRenderer::BeginPage() { F->OnPage(); }

void TcvPdfRenderer::EndPage() {
  if (F->Painter.isActive()) F->PageEnded = true;
}

void TcvPdfRenderer::SetFontName(const std::u16string& Name) {
  F->Font.setFamily(ToQString(Name));
  if (F->Painter.isActive()) F->Painter.setFont(F->Font);
}

void TcvPdfRenderer::SetFontSize(int32_t Size) {
  if (Size <= 0) return;
  F->Font.setPointSize(Size);
  if (F->Painter.isActive()) F->Painter.setFont(F->Font);
}

void TcvPdfRenderer::SetFontStyle(int32_t Style) {
  F->Font.setBold((Style & cvFontBold) != 0);
  F->Font.setItalic((Style & cvFontItalic) != 0);
  F->Font.setUnderline((Style & cvFontUnderline) != 0);
  if (F->Painter.isActive()) F->Painter.setFont(F->Font);
}

void TcvPdfRenderer::TextOut(const std::u16string& Text) {
  if (!F->OnPage() || Text.empty()) return;
  // The point is the text's top left corner; Qt draws from the baseline.
  F->Painter.drawText(F->Current + QPointF(0, F->Metrics().ascent()), ToQString(Text));
}

bool TcvPdfRenderer::DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width, int32_t Height) {
  const char* format = ImageFormatOf(Kind);
  if (!format || !Bytes || Count == 0 || Count > size_t(INT32_MAX) || Width <= 0 || Height <= 0) return false;
  QImage image;
  if (!image.loadFromData(Bytes, static_cast<int>(Count), format)) return false;
  if (!F->OnPage()) return false;
  F->Painter.drawImage(QRectF(F->Current, QSizeF(Width, Height)), image);
  return true;
}

void TcvPdfRenderer::MoveTo(int32_t X, int32_t Y) { F->Current = QPointF(X, Y); }

void TcvPdfRenderer::LineTo(int32_t X, int32_t Y) {
  const QPointF target(X, Y);
  if (F->OnPage()) F->Painter.drawLine(F->Current, target);
  F->Current = target;
}

TcvExtent TcvPdfRenderer::TextExtent(const std::u16string& Text, int32_t Length) {
  const size_t count = std::min(Text.size(), static_cast<size_t>(std::max<int32_t>(Length, 0)));
  const QFontMetricsF metrics = F->Metrics();
  const qreal width = metrics.horizontalAdvance(ToQString(Text.substr(0, count)));
  return {static_cast<int32_t>(qCeil(width)), static_cast<int32_t>(qCeil(metrics.height()))};
}

TcvExtent TcvPdfRenderer::GetAverageCharSize() {
  const QFontMetricsF metrics = F->Metrics();
  return {static_cast<int32_t>(qCeil(metrics.averageCharWidth())), static_cast<int32_t>(qCeil(metrics.height()))};
}

TcvExtent TcvPdfRenderer::GetResolution() { return {F->Resolution, F->Resolution}; }

TcvExtent TcvPdfRenderer::GetMappedPageSize(int32_t) { return {F->Writer->width(), F->Writer->height()}; }
