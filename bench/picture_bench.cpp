// The picture control against Qt's reader: paging through 1,000 records
// whose blobs hold a 640 x 480 picture, a bound THldImage of 320 x 240
// (proportional) drawn into an image after each move, against
// QImage::loadFromData of the same bytes drawn fitted into a 320 x 240
// image.  JPEG (libjpeg) and GIF (giflib) side by side; each at most 1.3
// times Qt's side.  Beside them, for figures: BMP (Qt's reader on both
// sides) and 16-colour PCX, which Qt cannot read: its side reads the BMP
// file the PCX picture converts into.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "access/KdbBlobStream.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldImage.h"
#include "platform/ui/Pcxctrl.h"
#include "bench/support/BenchRatioReporter.h"
#include "bench/support/BenchScratchDatabase.h"
#include "engine/KdbLocalSession.h"
#include "examples/SamplePictures.h"
#include "foundation/EasyTypes.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/data/DataLinks.h"

namespace {

// 1,000 records, or KDB_BENCH_PICTURE_RECORDS when set (a smaller table for
// a run under callgrind).
const int Records = [] {
  const char* wanted = std::getenv("KDB_BENCH_PICTURE_RECORDS");
  const int count = wanted != nullptr ? std::atoi(wanted) : 0;
  return count > 0 ? count : 1000;
}();

// 640 x 480: a colour gradient under bands and circles, so that neither
// format finds it trivial.
QImage Picture() {
  QImage image(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) image.setPixel(x, y, qRgb(x * 255 / 639, y * 255 / 479, (x + y) % 256));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 12; ++i) {
    painter.setBrush(QColor::fromHsv(i * 30, 200, 230));
    painter.drawEllipse(QPoint(40 + i * 50, 120 + int(80 * std::sin(i))), 45, 45);
    painter.fillRect(0, 300 + i * 14, 640, 6, QColor::fromHsv(i * 30, 120, 120));
  }
  return image;
}

struct TBytes {
  std::string Jpeg, Gif, Pcx, PcxAsBmp, Bmp;
};

const TBytes& Bytes() {
  static const TBytes bytes = [] {
    const QImage image = Picture();
    // The 16-colour PCX picture holds the picture in the 16 colours of the
    // standard palette.
    QList<QRgb> sixteen;
    for (int i = 0; i < 16; ++i) {
      const int level = i & 8 ? 255 : 128;
      sixteen.append(qRgb(i & 4 ? level : 0, i & 2 ? level : 0, i & 1 ? level : 0));
    }
    const std::string pcx = SamplePictures::Pcx16(
        image.convertToFormat(QImage::Format_Indexed8, sixteen).convertToFormat(QImage::Format_RGB32));
    const QByteArray pcxAsBmp = TPCXBitmap::ConvertToBmpStream(QByteArray::fromStdString(pcx)).value();
    return TBytes{SamplePictures::Encoded(image, "JPEG", 90), SamplePictures::Gif(image), pcx,
                  pcxAsBmp.toStdString(), SamplePictures::Encoded(image, "BMP")};
  }();
  return bytes;
}

std::string Folder;

// The table Bilder, made here and filled by FillPictureTable: Records records, each with the JPEG in Jpeg, the GIF
// in Gif, the PCX picture in Pcx and the BMP file in Bmp, their kinds in the blob headers.
void MakePictureTable() {
  const int16_t handle = KdbBench::OpenScratchDatabase("/tmp/kdb_picturebench_XXXXXX", Folder);
  TKdbLocalSession* session = KdbLocalSessionOf(handle);
  const TKdbFieldSpecList fields = {MakeFieldSpec(0, "Id", ctRecordId, 1), MakeFieldSpec(0, "Jpeg", ctBlob, 0),
                                    MakeFieldSpec(0, "Gif", ctBlob, 0), MakeFieldSpec(0, "Pcx", ctBlob, 0),
                                    MakeFieldSpec(0, "Bmp", ctBlob, 0)};
  if (session->CreateTable("Bilder", "", nullptr, true, nullptr, nullptr, nullptr, fields, 0, 5, u"", 0) < 0)
    std::abort();
  KdbCloseSession(handle);
}

void FillPictureTable() {
  KdbDataSet::TKdbTable table;
  table.SetDatabaseName("Bench");
  table.SetTableName("Bilder");
  table.Open();
  for (int i = 0; i < Records; ++i) {
    table.Append();
    for (const auto& [field, kind, bytes] : {std::tuple{"Jpeg", 6, &Bytes().Jpeg}, std::tuple{"Gif", 5, &Bytes().Gif},
                                             std::tuple{"Pcx", 2, &Bytes().Pcx}, std::tuple{"Bmp", 1, &Bytes().Bmp}}) {
      KdbDataSet::TKdbBlobStream stream(dynamic_cast<TBlobField*>(table.FieldByName(field)), bmWrite);
      stream.SetMediaType(uint8_t(kind));
      stream.WriteBuffer(bytes->data(), static_cast<int32_t>(bytes->size()));
    }
    table.Post();
  }
  table.Close();
}

// A bound picture control of 320 x 240 showing the picture fitted.
void PageWithControl(benchmark::State& State, const char* Field) {
  KdbDataSet::TKdbTable table;
  table.SetDatabaseName("Bench");
  table.SetTableName("Bilder");
  table.Open();
  TDataSource source;
  source.SetDataSet(&table);
  auto* control = new THldImage(nullptr);
  control->SetFrameType(THldFrameType::ftNone);
  control->SetDataSource(&source);
  control->SetDataField(Field);
  control->SetShowMode(ismStretch);
  control->resize(320, 240);
  control->show();
  QImage target(320, 240, QImage::Format_ARGB32_Premultiplied);
  table.First();
  for (auto _ : State) {
    table.Next();
    if (table.Eof()) table.First();
    control->render(&target);
  }
  if (control->Picture().Graphic() == nullptr || control->Picture().Width() != 640)
    State.SkipWithError("the picture is not shown");
  delete control;
  source.SetDataSet(nullptr);
  table.Close();
}

// The same bytes read by Qt and drawn fitted and centred.
void DrawWithQt(benchmark::State& State, const std::string& Bytes) {
  QImage target(320, 240, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : State) {
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<int>(Bytes.size()));
    const QImage fitted = image.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&target);
    painter.fillRect(target.rect(), Qt::white);
    painter.drawImage((320 - fitted.width()) / 2, (240 - fitted.height()) / 2, fitted);
  }
}

void BM_ControlJpeg(benchmark::State& State) { PageWithControl(State, "Jpeg"); }
void BM_QtJpeg(benchmark::State& State) { DrawWithQt(State, Bytes().Jpeg); }
void BM_ControlGif(benchmark::State& State) { PageWithControl(State, "Gif"); }
void BM_QtGif(benchmark::State& State) { DrawWithQt(State, Bytes().Gif); }

void BM_ControlPcx(benchmark::State& State) { PageWithControl(State, "Pcx"); }
void BM_QtPcxAsBmp(benchmark::State& State) { DrawWithQt(State, Bytes().PcxAsBmp); }
void BM_ControlBmp(benchmark::State& State) { PageWithControl(State, "Bmp"); }
void BM_QtBmp(benchmark::State& State) { DrawWithQt(State, Bytes().Bmp); }

BENCHMARK(BM_ControlJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlPcx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtPcxAsBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtBmp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  RegisterKdbLanguageCore();
  RegisterKdbAccess();
  InitializeHldControls();
  KdbDataSet::TKdbDatabase database;
  database.SetDatabaseName("Bench");
  MakePictureTable();
  database.SetLocation(Folder);
  database.Open();
  FillPictureTable();
  std::printf("JPEG %zu bytes, GIF %zu bytes, PCX %zu bytes, BMP %zu bytes, %d records\n", Bytes().Jpeg.size(),
              Bytes().Gif.size(), Bytes().Pcx.size(), Bytes().Bmp.size(), Records);
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Real time and CPU time: on a busy machine the CPU time is the steadier.
  for (auto* times : {&reporter.RealTimes, &reporter.CpuTimes}) {
    auto ratio = [&](const char* A, const char* B) {
      return times->count(A) && times->count(B) ? times->at(A) / times->at(B) : 0.0;
    };
    std::printf("%s: control / Qt, JPEG = %.2f, GIF = %.2f (each at most 1.3); PCX = %.2f, BMP = %.2f\n",
                times == &reporter.RealTimes ? "Real time" : "CPU time", ratio("BM_ControlJpeg", "BM_QtJpeg"),
                ratio("BM_ControlGif", "BM_QtGif"), ratio("BM_ControlPcx", "BM_QtPcxAsBmp"),
                ratio("BM_ControlBmp", "BM_QtBmp"));
  }
  database.Close();
  FinalizeHldControls();
  ResetKdbAccess();
  std::system(("rm -rf '" + Folder + "'").c_str());
  return 0;
}
