// The QR code of a text (the device's UID): the symbol is computed by
// libqrencode (smallest version, level L, the whole text in 8-bit mode,
// case-sensitive) and its
// dark modules are painted black on a transparent, premultiplied ARGB
// image with a margin of 3 modules on every side.
//
// Thread use: any thread; no state.
#pragma once

#include <qrencode.h>

#include <QImage>
#include <QString>
#include <vector>

class QPainter;

class QuickMark {
 public:
  // A size x size image of the text's code; a null image for an empty text
  // or a failed encoding.
  static QImage qrImageForString(const QString& text, double imageSize);
  // Paints the symbol's dark modules (bit 0 of each module byte) into the
  // painter, one square of size / (width + 6) per module.
  static void drawQRCode(const QRcode* code, QPainter& painter, double size);
  // The module grid of the text, row by row (true = dark), and its width;
  // empty when it cannot be encoded.
  static std::vector<bool> modulesForString(const QString& text, int* width);
};
