#pragma once
// A video view inside the widget tree, for the area editors that draw their
// overlays over the picture and take the mouse: the channel's newest I420
// picture over the whole view, with the YUV420 shader. Qt composes it
// through the top-level window, which turns that window into a GL one; the
// live and playback cells use OpenDisplay, a surface of its own.
//
// GUI thread only.

#include <QOpenGLWidget>
#include <cstdint>

#include "ChannelVideoDrawer.h"

class OpenDisplayWidget : public QOpenGLWidget {
  Q_OBJECT
 public:
  explicit OpenDisplayWidget(QWidget* parent = nullptr);
  ~OpenDisplayWidget() override;

  // Binds the channel when it is another one, uncovers the view and asks for
  // a redraw.
  void displayYUV420ForChannel(QXChannel* channel);
  // Covers the view: only the cleared background until the next
  // displayYUV420ForChannel.
  void clear();

  QXChannel* channel() const { return drawer_.channel(); }
  bool isCleared() const { return drawer_.isCleared(); }
  uint64_t displayRequests() const { return drawer_.displayRequests(); }
  uint64_t framesDrawn() const { return drawer_.framesDrawn(); }
  uint64_t framesUploaded() const { return drawer_.framesUploaded(); }

 protected:
  void initializeGL() override;
  void paintGL() override;
  // The bound channel's newest picture over the whole viewport; the area
  // editors draw it under their overlays.
  void drawVideo() { drawer_.draw(); }

 private:
  // Deletes the shader with its context current.
  void releaseGL();

  ChannelVideoDrawer drawer_;
  QMetaObject::Connection contextGone_;
};
