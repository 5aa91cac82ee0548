#pragma once
// Saves the view's pixels as an image file: BMP, GIF, JPEG 2000, JPEG, a
// one-page PDF, PNG or TIFF. The view is read again only after snapshot()
// or a size change.
//
// GL calls: the view's context must be current on the calling thread.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "ImageFileWriter.h"
#include "OpenGLViewImageBase.h"

// The PDF document information a snapshot writes.
struct OpenGLSnapshotDocumentInfo {
  std::optional<QString> title;
  std::optional<QString> author;
  std::optional<QString> subject;
  std::optional<QString> creator;
};

struct OpenGLViewSnapshotData {
  const QImage* image = nullptr;  // last saved; not owned
  OpenGLRect frame;
  struct {
    int32_t format = 3;
    struct {
      int64_t count = 1;
      QString type;  // of the last save
      OpenGLSnapshotDocumentInfo documentInfo;
    } description;
    struct {
      ImageFileProperties properties;
    } options;
  } file;
};

class OpenGLViewSnapshot : public OpenGLViewImageBase {
 public:
  // Format numbers; every other number writes JPEG.
  enum Format : int32_t { BMP = 0, GIF = 1, JP2 = 2, JPEG = 3, PDF = 4, PNG = 5, TIFF = 6 };

  static std::unique_ptr<OpenGLViewSnapshot> create(const OpenGLRect& frame, const OpenGLReadBackView* view);

  // The next save reads the view again.
  void snapshot() { invalidate(true); }
  void setFormat(int32_t format) { data_.file.format = format; }
  int32_t format() const { return data_.file.format; }

  // Each returns false, and logs, when nothing could be written: no image of
  // the view, or a file that cannot be made. A file that cannot be finished
  // is removed.
  // The base path plus the current format's extension (".bmp", ".gif",
  // ".jp2", ".jpeg", ".pdf", ".png", ".tiff").
  bool saveAs(const QString& basePath);
  bool saveAsBMP(const QString& path);
  bool saveAsGIF(const QString& path);
  bool saveAsJP2(const QString& path);
  bool saveAsJPEG(const QString& path);
  bool saveAsPNG(const QString& path);
  // LZW when a compression quality was set.
  bool saveAsTiff(const QString& path);
  // One page, the frame's size in points; the format number becomes 4.
  bool saveAsPDF(const QString& path);

  // No value stores the key's own name ("Title", "Author", ...).
  void setDocumentTitle(const std::optional<QString>& title);
  void setDocumentAuthor(const std::optional<QString>& author);
  void setDocumentSubject(const std::optional<QString>& subject);
  void setDocumentCreator(const std::optional<QString>& creator);
  // Below 1.0 only: the lossy compression quality; 1 and above are ignored.
  void setCompression(double quality);

  const OpenGLSnapshotDocumentInfo& documentInfo() const { return data_.file.description.documentInfo; }
  const ImageFileProperties& imageProperties() const { return data_.file.options.properties; }
  const QString& lastType() const { return data_.file.description.type; }

 private:
  explicit OpenGLViewSnapshot(const OpenGLReadBackView* view) : OpenGLViewImageBase(view) {}
  bool saveAs(const QString& path, const QString& type);

  OpenGLViewSnapshotData data_;
};
