#include "DottedQuad.h"

#include <cstdio>

namespace dottedquad {

Quad parse(const QString& text) {
  // Exactly as the device's text was always read: "%d.%d.%d.%d", the
  // numbers not found staying 0.
  Quad quad{0, 0, 0, 0};
  const QByteArray bytes = text.toUtf8();
  std::sscanf(bytes.constData(), "%lld.%lld.%lld.%lld", &quad[0], &quad[1], &quad[2], &quad[3]);
  return quad;
}

QString format(const Quad& quad) {
  return QStringLiteral("%1.%2.%3.%4").arg(quad[0]).arg(quad[1]).arg(quad[2]).arg(quad[3]);
}

bool isValid(const Quad& quad) {
  for (long long v : quad)
    if (v < 0 || v > 255) return false;
  return true;
}

}  // namespace dottedquad
