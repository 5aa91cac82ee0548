#pragma once
// The video view of a live or playback cell: draws its channel's newest I420
// picture, stretched over the whole view and upright, with the YUV420 shader.
//
// GUI thread only. A picture is read from the channel when the view paints,
// and held until the draw returns.

#include <QOpenGLWidget>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <memory>

#include "QXChannel.h"

class QXOpenGLShader;

class OpenDisplay : public QOpenGLWidget {
  Q_OBJECT
 public:
  explicit OpenDisplay(QWidget* parent = nullptr);
  OpenDisplay(const QRect& frame, QWidget* parent);
  ~OpenDisplay() override;

  // Binds the channel when it is another one, uncovers the view and asks for
  // a redraw.
  void displayYUV420ForChannel(QXChannel* channel);
  // Covers the view: only the cleared background until the next
  // displayYUV420ForChannel.
  void clear();

  QXChannel* channel() const { return channel_; }
  bool isCleared() const { return isCleared_; }

  // Counts for tests and the benchmark.
  uint64_t displayRequests() const { return displayRequests_; }
  uint64_t framesDrawn() const { return framesDrawn_; }
  // Pictures uploaded: draws of a picture drawn before upload nothing.
  uint64_t framesUploaded() const { return framesUploaded_; }

  // The compatibility-profile format the view asks for (the quad is drawn in
  // immediate mode).
  static QSurfaceFormat surfaceFormat();
  // Keeps the GL driver and the X platform plugin loaded when the
  // application object goes at exit, so that what they still hold stays
  // reachable for the leak check, which names what it finds in them. Called
  // before the application object is destroyed.
  static void keepDriverLoaded();

 protected:
  void initializeGL() override;
  void paintGL() override;
  // The bound channel's newest picture over the whole viewport; the area
  // editors draw it under their overlays.
  void drawVideo();

 private:
  // Deletes the shader with its context current; the next context builds it
  // again, also after a failed build.
  void releaseGL();

  QPointer<QXChannel> channel_;
  bool isCleared_ = false;
  std::unique_ptr<QXOpenGLShader> opengl_shader;
  bool shaderFailed_ = false;
  QMetaObject::Connection contextGone_;
  uint64_t displayRequests_ = 0;
  uint64_t framesDrawn_ = 0;
  uint64_t framesUploaded_ = 0;
  // The picture in the shader's textures, held so it stays that picture.
  QXRenderFramePtr shown_;
};
