#include "app/jpeg_image.h"

#include <QtGlobal>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kestrin {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: jump back to
// the setjmp of the step that is running. The steps below keep no object with a
// destructor in their own frames, so the jump skips no clean-up.
struct JumpingErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void jumpOnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JumpingErrorManager*>(info->err);
  std::longjmp(errors->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

bool readHeader(jpeg_decompress_struct& info, JumpingErrorManager& errors,
                const QByteArray& data) {
  if (setjmp(errors.jump)) return false;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  // Straight into the layout of QImage::Format_RGB32, the format painting uses, so that
  // no conversion is needed later: 0xffRRGGBB words (libjpeg-turbo sets the X byte to
  // 0xff), B G R X in memory on little-endian.
  info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_start_decompress(&info);
  return info.output_components == 4;
}

// The image's rows must already have the output's size.
bool readRows(jpeg_decompress_struct& info, JumpingErrorManager& errors, QImage* image) {
  if (setjmp(errors.jump)) return false;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
    if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&info);
  // A stream that ended early is padded by libjpeg with a warning; such a picture is
  // incomplete, so it counts as undecodable.
  return errors.base.num_warnings == 0;
}

}  // namespace

QImage decodeJpeg(const QByteArray& data) {
  if (data.isEmpty()) return {};
  jpeg_decompress_struct info{};
  JumpingErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jumpOnError;
  errors.base.output_message = ignoreMessage;
  jpeg_create_decompress(&info);

  QImage image;
  if (readHeader(info, errors, data)) {
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                   QImage::Format_RGB32);
    if (image.isNull() || !readRows(info, errors, &image)) image = QImage();
  }
  jpeg_destroy_decompress(&info);
  return image;
}

}  // namespace kestrin
