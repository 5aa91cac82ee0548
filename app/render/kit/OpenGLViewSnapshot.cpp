/*
 * Writes the image that imageRef supplies to a file and keeps a record of the save in data_. The
 * one-argument saveAs picks a method from the stored format number and appends the extension. The
 * methods for the bitmap formats store their format and share the two-argument saveAs, while
 * saveAsPDF draws the image onto a page itself. Compression and document information have to be
 * set before the save that should use them.
 */
#include "OpenGLViewSnapshot.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <new>

#include "RenderLog.h"

std::unique_ptr<OpenGLViewSnapshot> OpenGLViewSnapshot::create(const OpenGLRect& frame,
                                                               const OpenGLReadBackView* view) {
  std::unique_ptr<OpenGLViewSnapshot> snapshot(new (std::nothrow) OpenGLViewSnapshot(view));
  if (!snapshot || !snapshot->initViewImageBase(frame)) return nullptr;
  snapshot->data_.frame = frame;
  return snapshot;
}

bool OpenGLViewSnapshot::saveAs(const QString& basePath) {
  switch (data_.file.format) {
    case BMP: return saveAsBMP(basePath + QStringLiteral(".bmp"));
    case GIF: return saveAsGIF(basePath + QStringLiteral(".gif"));
    case JP2: return saveAsJP2(basePath + QStringLiteral(".jp2"));
    case PDF: return saveAsPDF(basePath + QStringLiteral(".pdf"));
    case PNG: return saveAsPNG(basePath + QStringLiteral(".png"));
    case TIFF: return saveAsTiff(basePath + QStringLiteral(".tiff"));
    // An unknown number such as 9 lands here, and saveAsJPEG then replaces the stored number with
    // 3.
    default: return saveAsJPEG(basePath + QStringLiteral(".jpeg"));
  }
}

bool OpenGLViewSnapshot::saveAs(const QString& path, const QString& type) {
  // Recorded before the attempt, so lastType also names the type of a save that failed;
  // data_.image changes only on success.
  data_.file.description.type = type;
  const QImage* image = imageRef();
  if (image == nullptr) {
    QX_RENDER_LOG(">> ERROR: OpenGL View Snapshot - No image of the view to save!");
    return false;
  }
  if (!writeImageFile(path, type, *image, data_.file.options.properties)) {
    QX_RENDER_LOG(">> ERROR: OpenGL View Snapshot - Could not write the image file!");
    return false;
  }
  data_.image = image;
  return true;
}

bool OpenGLViewSnapshot::saveAsBMP(const QString& path) {
  data_.file.format = BMP;
  return saveAs(path, QStringLiteral("bmp"));
}

bool OpenGLViewSnapshot::saveAsGIF(const QString& path) {
  data_.file.format = GIF;
  return saveAs(path, QStringLiteral("gif"));
}

bool OpenGLViewSnapshot::saveAsJP2(const QString& path) {
  data_.file.format = JP2;
  return saveAs(path, QStringLiteral("jp2"));
}

bool OpenGLViewSnapshot::saveAsJPEG(const QString& path) {
  data_.file.format = JPEG;
  return saveAs(path, QStringLiteral("jpeg"));
}

bool OpenGLViewSnapshot::saveAsPNG(const QString& path) {
  data_.file.format = PNG;
  return saveAs(path, QStringLiteral("png"));
}

bool OpenGLViewSnapshot::saveAsTiff(const QString& path) {
  data_.file.format = TIFF;
  ImageFileProperties& properties = data_.file.options.properties;
  // The setting stays in the properties after this save and is handed to later ones too.
  if (properties.lossyCompressionQuality) properties.tiffCompression = 5;
  return saveAs(path, QStringLiteral("tiff"));
}

bool OpenGLViewSnapshot::saveAsPDF(const QString& path) {
  const QImage* image = imageRef();
  bool written = false;
  if (image != nullptr) {
    const OpenGLRect frame = OpenGLViewImageBase::frame();
    // At 72 units an inch, a frame of 640 by 480 asks for a page of 640 by 480 points, and the
    // same numbers serve as the rectangle the image is drawn into.
    const QSizeF points(frame.width, frame.height);
    QPdfWriter pdf(path);
    pdf.setResolution(72);  // one unit a point
    pdf.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    const OpenGLSnapshotDocumentInfo& info = data_.file.description.documentInfo;
    if (info.title) pdf.setTitle(*info.title);
    if (info.creator) pdf.setCreator(*info.creator);
    // Qt's PDF writer has no author or subject entry; they stay in the record.
    QPainter painter;
    if (painter.begin(&pdf)) {
      painter.drawImage(QRectF(QPointF(0, 0), points), *image);
      // The result of end() counts as well as that of begin(), so written is true only when both
      // succeeded; otherwise the file is removed below.
      written = painter.end();
    }
    if (!written) QFile::remove(path);
  }
  // Set even when writing failed, as the other formats do.
  data_.file.format = PDF;
  data_.file.description.type = QStringLiteral("pdf");
  if (!written) {
    QX_RENDER_LOG(">> ERROR: OpenGL View Snapshot - Could not write the PDF file!");
    return false;
  }
  data_.image = image;
  return true;
}

void OpenGLViewSnapshot::setDocumentTitle(const std::optional<QString>& title) {
  data_.file.description.documentInfo.title = title.value_or(QStringLiteral("Title"));
}

void OpenGLViewSnapshot::setDocumentAuthor(const std::optional<QString>& author) {
  data_.file.description.documentInfo.author = author.value_or(QStringLiteral("Author"));
}

void OpenGLViewSnapshot::setDocumentSubject(const std::optional<QString>& subject) {
  data_.file.description.documentInfo.subject = subject.value_or(QStringLiteral("Subject"));
}

void OpenGLViewSnapshot::setDocumentCreator(const std::optional<QString>& creator) {
  data_.file.description.documentInfo.creator = creator.value_or(QStringLiteral("Creator"));
}

void OpenGLViewSnapshot::setCompression(double quality) {
  // A quality of 1 or more leaves an earlier one in force: after 0.5, a call with 1.0 still keeps
  // 0.5.
  if (quality < 1.0) data_.file.options.properties.lossyCompressionQuality = quality;
}
