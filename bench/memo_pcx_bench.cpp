// A 1024 x 768 picture of 256 colours loaded from PCX data (converted into a
// BMP file and read by the bitmap), against QImage reading the same picture
// from its BMP file.  Prints the ratio at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <cstdio>
#include <string>

#include "bench/support/BenchRatioReporter.h"
#include "platform/classlib/tests/support/StringStream.h"
#include "platform/ui/Pcxctrl.h"

namespace {

constexpr int Width = 1024;
constexpr int Height = 768;

// Run-length coded rows as a paint program writes them: runs of equal
// bytes, single bytes below 192 as they are.
std::string EncodeRow(const std::string& Row) {
  std::string Out;
  for (size_t I = 0; I < Row.size();) {
    size_t Run = 1;
    while (I + Run < Row.size() && Run < 63 && Row[I + Run] == Row[I]) ++Run;
    const auto Value = static_cast<unsigned char>(Row[I]);
    if (Run > 1 || Value >= 192) Out += static_cast<char>(192 + Run);
    Out += static_cast<char>(Value);
    I += Run;
  }
  return Out;
}

// Flat areas (the left half: bands) beside detail (the right half: a
// pattern that rarely repeats), with a palette of 256 colours.
const std::string& PcxPicture() {
  static const std::string Picture = [] {
    std::string Header(128, '\0');
    Header[0] = 10;
    Header[1] = 5;
    Header[2] = 1;
    Header[3] = 8;
    Header[8] = static_cast<char>((Width - 1) & 0xFF);
    Header[9] = static_cast<char>((Width - 1) >> 8);
    Header[10] = static_cast<char>((Height - 1) & 0xFF);
    Header[11] = static_cast<char>((Height - 1) >> 8);
    Header[65] = 1;
    Header[66] = static_cast<char>(Width & 0xFF);
    Header[67] = static_cast<char>(Width >> 8);
    std::string Data;
    for (int Y = 0; Y < Height; ++Y) {
      std::string Row(Width, '\0');
      for (int X = 0; X < Width; ++X)
        Row[X] = static_cast<char>(X < Width / 2 ? (X / 40 + Y / 30) & 0xFF : (X * 7 + Y * 13 + X * Y) & 0xFF);
      Data += EncodeRow(Row);
    }
    std::string Palette(1, '\x0C');
    for (int I = 0; I < 256; ++I) Palette += std::string{static_cast<char>(I), static_cast<char>(255 - I), static_cast<char>(I / 2)};
    return Header + Data + Palette;
  }();
  return Picture;
}

const QByteArray& BmpPicture() {
  static const QByteArray Bmp = *TPCXBitmap::ConvertToBmpStream(QByteArray::fromStdString(PcxPicture()));
  return Bmp;
}

void BM_PcxLoad(benchmark::State& State) {
  TStringStream Stream(PcxPicture());
  for (auto _ : State) {
    TPCXBitmap Bitmap;
    Stream.SetPosition(0);
    Bitmap.LoadFromStream(Stream);
    benchmark::DoNotOptimize(Bitmap.Image().constBits());
  }
}
BENCHMARK(BM_PcxLoad)->Unit(benchmark::kMillisecond);

void BM_QImageFromBmp(benchmark::State& State) {
  for (auto _ : State) {
    QImage Image;
    Image.loadFromData(BmpPicture(), "BMP");
    benchmark::DoNotOptimize(Image.constBits());
  }
}
BENCHMARK(BM_QImageFromBmp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication Application(argc, argv);
  std::printf("PCX data %zu bytes, BMP data %lld bytes\n", PcxPicture().size(),
              static_cast<long long>(BmpPicture().size()));
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  const double Plain = Reporter.RealTimes["BM_QImageFromBmp"];
  if (Plain > 0) std::printf("PCX load / QImage from BMP: %.2f\n", Reporter.RealTimes["BM_PcxLoad"] / Plain);
  return 0;
}
