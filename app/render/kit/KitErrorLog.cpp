/*
 * Writes an error's description to the render log; the by-value unique_ptr frees the error on
 * every return path, so callers must move it in.
 */
#include "KitErrorLog.h"

#include "RenderLog.h"

void KitErrorLogAndRelease(KitErrorRef error) {
  if (!error) return;
  if (error->description) QX_RENDER_LOG(">> %s", error->description->toUtf8().constData());
}

void KitErrorLogWithFormatAndRelease(const std::optional<QString>& format, KitErrorRef error) {
  if (!error || !error->description) return;
  const QString& description = *error->description;
  if (format) {
    QString message = *format;
    // "Open: %@" with the description "no file" becomes "Open: no file".
    message.replace(QStringLiteral("%@"), description);
    QX_RENDER_LOG("%s", message.toUtf8().constData());
  } else {
    QX_RENDER_LOG(">> %s", description.toUtf8().constData());
  }
}
