#pragma once
// Decodes a JPEG held in memory with libjpeg.
#include <QByteArray>
#include <QImage>

namespace kestrin {

// The decoded picture (QImage::Format_RGB32), or a null image when the data is not a JPEG that
// libjpeg can read whole.
QImage decodeJpeg(const QByteArray& data);

}  // namespace kestrin
