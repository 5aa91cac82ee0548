#pragma once
// Reads a GL view's pixels back, rows flipped so that row 0 is the top, into
// memory of its own through a stream-read pack buffer.
//
// GL calls: the view's context must be current on the calling thread.

#include <cstdint>
#include <memory>

#include "OpenGLGeometry.h"
#include "OpenGLPBOPack.h"

// The view whose pixels are read; only its bounds are asked for.
class OpenGLReadBackView {
 public:
  virtual ~OpenGLReadBackView() = default;
  virtual OpenGLRect bounds() const = 0;
};

class OpenGLViewPixels : public OpenGLPBOPack {
 public:
  // The frame when given and not empty, else the view's bounds (a zero
  // rectangle without a view). The view is not owned and may be null.
  // Null when the backing store cannot be had.
  static std::unique_ptr<OpenGLViewPixels> create(const OpenGLRect* frame, const OpenGLReadBackView* view);

  // The same choice of frame; the pack follows its size.
  void setFrame(const OpenGLRect* frame);
  // Reads the view now; null when nothing could be read. The memory is
  // frame().width x height pixels of B, G, R, A and stays valid until the
  // next size change.
  uint8_t* pixels();
  OpenGLRect frame() const { return frame_; }

 protected:
  explicit OpenGLViewPixels(const OpenGLReadBackView* view) : view_(view) {}
  bool initViewPixels(const OpenGLRect* frame);
  // True when the pack holds exactly the frame's pixel size.
  bool packFitsFrame() const;

 private:
  OpenGLRect chooseFrame(const OpenGLRect* frame) const;

  const OpenGLReadBackView* view_;
  OpenGLRect frame_;
};
