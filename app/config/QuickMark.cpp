/*
 * Encodes a text as a QR symbol and returns it either as a painted image or as a grid of booleans.
 * Both routes start at encode, whose owning pointer frees the symbol on every way out, and a null
 * symbol leads to an empty result.
 */
#include "QuickMark.h"

#include <qrencode.h>

#include <QPainter>
#include <QPainterPath>
#include <memory>

namespace {

struct CodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using CodePtr = std::unique_ptr<QRcode, CodeFree>;

CodePtr encode(const QString& text) {
  if (text.isEmpty()) return nullptr;
  // The whole text in 8-bit mode, as it stands (case kept): a 20-character
  // UID is always a version-2 symbol, whatever characters it holds.
  const QByteArray utf8 = text.toUtf8();
  return CodePtr(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L));
}

}  // namespace

QImage QuickMark::qrImageForString(const QString& text, double imageSize) {
  const CodePtr code = encode(text);
  if (!code || imageSize < 1) return {};
  // The fraction is cut off, so 200.9 gives an image of 200 by 200 pixels.
  const int side = int(static_cast<unsigned>(imageSize));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Row 0 of the symbol at the top: the image's own orientation.
  drawQRCode(code.get(), painter, side);
  painter.end();
  return image;
}

void QuickMark::drawQRCode(const QRcode* code, QPainter& painter, double size) {
  if (code == nullptr || code->width <= 0) return;
  const int width = code->width;
  // The 6 is the margin of 3 modules on two sides. For a width of 25 and a size of 310 a module is
  // 10 units: the first starts at 30 and the last ends at 280, leaving 30.
  const float module = float(size / (width + 6));
  QPainterPath path;
  // With winding fill, neighbouring squares that overlap slightly through rounding stay black;
  // odd-even fill would leave the overlap unpainted.
  path.setFillRule(Qt::WindingFill);
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x)
      if (code->data[size_t(y) * size_t(width) + size_t(x)] & 1)
        path.addRect(QRectF(float(x + 3) * module, float(y + 3) * module, module, module));
  painter.setPen(Qt::NoPen);
  painter.fillPath(path, Qt::black);
}

std::vector<bool> QuickMark::modulesForString(const QString& text, int* width) {
  const CodePtr code = encode(text);
  // The width is set on failure too, to 0, and the caller may pass null if it is not wanted.
  if (width) *width = code ? code->width : 0;
  if (!code) return {};
  std::vector<bool> out(size_t(code->width) * size_t(code->width));
  for (size_t i = 0; i < out.size(); ++i) out[i] = code->data[i] & 1;
  return out;
}
