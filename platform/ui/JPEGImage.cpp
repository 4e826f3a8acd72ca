// JPEG pictures; see JPEGImage.h.
#include "platform/ui/JPEGImage.h"

#include <QImage>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg hands the error routines a pointer to Public, the first member.
struct TJpegErrors {
  jpeg_error_mgr Public;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr Info) {
  auto* Errors = reinterpret_cast<TJpegErrors*>(Info->err);
  Info->err->format_message(Info, Errors->Message);
  std::longjmp(Errors->Jump, 1);
}

// Warnings and traces go nowhere: libjpeg goes on after them.
void OutputMessage(j_common_ptr) {}

// A progressive picture of a few bytes can hold thousands of scans, each
// of which passes over the whole picture; real pictures have a dozen.
constexpr int MaxScans = 500;

void LimitScans(j_common_ptr Info) {
  auto* Decompress = reinterpret_cast<j_decompress_ptr>(Info);
  if (!Info->is_decompressor || Decompress->input_scan_number <= MaxScans) return;
  auto* Errors = reinterpret_cast<TJpegErrors*>(Info->err);
  std::snprintf(Errors->Message, sizeof(Errors->Message), "More than %d scans", MaxScans);
  std::longjmp(Errors->Jump, 1);
}

// The source is the whole data in memory; asking for more is an error.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr Info) {
  ERREXIT(Info, JERR_INPUT_EOF);
  return FALSE;
}

void SkipInputData(j_decompress_ptr Info, long Count) {
  if (Count <= 0) return;
  jpeg_source_mgr* Source = Info->src;
  if (static_cast<unsigned long>(Count) > Source->bytes_in_buffer) ERREXIT(Info, JERR_INPUT_EOF);
  Source->next_input_byte += Count;
  Source->bytes_in_buffer -= static_cast<size_t>(Count);
}

// 32-bit pixels in QImage::Format_RGB32's byte order.
constexpr J_COLOR_SPACE QtPixels = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// Decodes Size bytes at Data into Image.  False with Message filled when
// the data is damaged, ends early or makes a picture of a refused size.
// Between setjmp and the end nothing here owns a resource other than
// libjpeg's structure (the image belongs to the caller), so the jump back
// skips no destructor.
bool DecodeJpeg(const uint8_t* Data, size_t Size, QImage& Image, TJpegErrors& Errors) {
  jpeg_decompress_struct Info;
  std::memset(&Info, 0, sizeof(Info));
  jpeg_source_mgr Source;
  std::memset(&Source, 0, sizeof(Source));
  jpeg_progress_mgr Progress;
  std::memset(&Progress, 0, sizeof(Progress));
  Progress.progress_monitor = LimitScans;
  Info.err = jpeg_std_error(&Errors.Public);
  Errors.Public.error_exit = ErrorExit;
  Errors.Public.output_message = OutputMessage;
  Errors.Message[0] = '\0';
  if (setjmp(Errors.Jump)) {
    jpeg_destroy_decompress(&Info);
    return false;
  }
  jpeg_create_decompress(&Info);
  Source.init_source = InitSource;
  Source.fill_input_buffer = FillInputBuffer;
  Source.skip_input_data = SkipInputData;
  Source.resync_to_restart = jpeg_resync_to_restart;
  Source.term_source = TermSource;
  Source.next_input_byte = Data;
  Source.bytes_in_buffer = Size;
  Info.src = &Source;
  Info.progress = &Progress;
  jpeg_read_header(&Info, TRUE);
  if (!GraphicSizeAccepted(Info.image_width, Info.image_height)) {
    std::snprintf(Errors.Message, sizeof(Errors.Message), "Picture size %u x %u is not supported",
                  Info.image_width, Info.image_height);
    jpeg_destroy_decompress(&Info);
    return false;
  }
  Info.out_color_space = QtPixels;
  jpeg_start_decompress(&Info);
  Image = QImage(static_cast<int>(Info.output_width), static_cast<int>(Info.output_height), QImage::Format_RGB32);
  if (Image.isNull()) {
    std::snprintf(Errors.Message, sizeof(Errors.Message), "Out of memory for the picture");
    jpeg_destroy_decompress(&Info);
    return false;
  }
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = Image.scanLine(static_cast<int>(Info.output_scanline));
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return true;
}

}  // namespace

QImage TJPEGImage::Decode(const QByteArray& Bytes) const {
  QImage Image;
  TJpegErrors Errors;
  if (!DecodeJpeg(reinterpret_cast<const uint8_t*>(Bytes.constData()), static_cast<size_t>(Bytes.size()), Image,
                  Errors))
    throw EInvalidGraphic(std::string("JPEG error: ") + Errors.Message);
  return Image;
}
