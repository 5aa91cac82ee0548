/*
 * Converts names between QString and the GB18030 bytes of a device field. toBytes makes the cut
 * for both toField and filterTyped; filterTyped turns the cut bytes back into text, so an editor
 * shows what the field can hold.
 */
#include "PtzNameText.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Gb18030.h"

namespace PtzNameText {

QString fromField(const char* field, size_t size) {
  if (field == nullptr) return QString();
  const std::optional<std::string> utf8 = Gb18030::toUtf8(field, std::min(size, kNameBytes));
  return utf8 ? QString::fromStdString(*utf8) : QString();
}

QByteArray toBytes(const QString& text, size_t maxBytes) {
  QByteArray out;
  // Character by character, so the cut falls between whole characters.
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const std::optional<std::string> gb = Gb18030::fromUtf8(text.mid(i, n).toStdString());
    i += n;
    if (!gb || gb->empty()) continue;
    // Stops instead of skipping, so no shorter later character slips in behind the one that did
    // not fit.
    if (size_t(out.size()) + gb->size() > maxBytes) break;
    out.append(gb->data(), qsizetype(gb->size()));
  }
  return out;
}

void toField(const QString& text, char* field, size_t size) {
  if (field == nullptr || size == 0) return;
  std::memset(field, 0, size);
  const QByteArray bytes = toBytes(text, std::min(size - 1, kNameBytes));
  std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

QString filterTyped(const QString& text) {
  if (text.startsWith(QLatin1Char(' '))) return QString();
  const std::optional<std::string> all = Gb18030::fromUtf8(text.toStdString());
  if (all && all->size() < kNameField) return text;
  // Sixteen two-byte characters make 32 bytes; the cut keeps fifteen, 30 bytes, as half a
  // character cannot fill the 31st.
  const QByteArray cut = toBytes(text, kNameBytes);
  const std::optional<std::string> back = Gb18030::toUtf8(cut.constData(), size_t(cut.size()));
  return back ? QString::fromStdString(*back) : QString();
}

}  // namespace PtzNameText
