#pragma once
// The video view of a live or playback cell: draws its channel's newest I420
// picture, stretched over the whole view and upright, with the YUV420 shader.
//
// It draws on a native GL window of its own, placed over the view: a new
// picture costs that view's draw and swap alone, and the top-level window
// keeps its raster painting (a QOpenGLWidget would make Qt compose the whole
// window through GL on every update of any view). Widgets of the same
// window cannot paint over it; the window takes no input, so clicks, menus
// and drops go to the widgets under it.
//
// GUI thread only. A picture is read from the channel when the view draws,
// and held while it is in the shader's textures.

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSurfaceFormat>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "ChannelVideoDrawer.h"

class OpenDisplaySurface;
class QOpenGLContext;

class OpenDisplay : public QWidget {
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

  QXChannel* channel() const { return drawer_.channel(); }
  bool isCleared() const { return drawer_.isCleared(); }

  // Counts for tests and the benchmark.
  uint64_t displayRequests() const { return drawer_.displayRequests(); }
  uint64_t framesDrawn() const { return drawer_.framesDrawn(); }
  // Pictures uploaded: draws of a picture drawn before upload nothing.
  uint64_t framesUploaded() const { return drawer_.framesUploaded(); }

  // What the view shows, drawn again into an image of the view's size (the
  // cleared background is transparent black). Null before the view was
  // first shown.
  QImage grabFramebuffer();
  // The native window the pictures are drawn on.
  QWindow* videoSurface() const;

  // The compatibility-profile format the view asks for (the quad is drawn in
  // immediate mode).
  static QSurfaceFormat surfaceFormat();
  // Keeps the GL driver and the X platform plugin loaded when the
  // application object goes at exit, so that what they still hold stays
  // reachable for the leak check, which names what it finds in them. Called
  // before the application object is destroyed.
  static void keepDriverLoaded();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A draw and swap on the surface, if it is on screen; otherwise the next
  // expose draws.
  void render();
  // One render for any number of requests before the event loop turns.
  void scheduleRender();
  // Makes the context current on the surface, first making a context (also
  // after a move to another top-level window).
  bool makeCurrent();
  // Deletes the shader with its context current.
  void releaseGL();

  ChannelVideoDrawer drawer_;
  std::unique_ptr<QOpenGLContext> context_;
  // The top-level window the context was made in.
  QPointer<QWidget> contextWindow_;
  bool renderQueued_ = false;
  OpenDisplaySurface* surface_ = nullptr;  // owned by container_
  // Declared last so that it goes first, while what the surface's last
  // call needs is still here.
  std::unique_ptr<QWidget> container_;
};
