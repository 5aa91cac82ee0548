/*
 * Chooses a frame, sizes a pack buffer to it and reads the framebuffer into the pack's memory.
 * Creation and setFrame both take the frame from chooseFrame and hand its size to the base class,
 * and pixels reads only while the pack and frame_ agree in size.
 */
#include "OpenGLViewPixels.h"

#include <cmath>
#include <new>

namespace {

constexpr int kStreamRead = 0x88E1;  // GL_STREAM_READ
constexpr unsigned kBackBuffer = 0x0405;  // GL_BACK

// Written as negated comparisons so that a NaN width or height also counts as empty.
bool isEmpty(const OpenGLRect& r) { return !(r.width > 0) || !(r.height > 0); }

}  // namespace

std::unique_ptr<OpenGLViewPixels> OpenGLViewPixels::create(const OpenGLRect* frame, const OpenGLReadBackView* view) {
  std::unique_ptr<OpenGLViewPixels> pixels(new (std::nothrow) OpenGLViewPixels(view));
  if (!pixels || !pixels->initViewPixels(frame)) return nullptr;
  return pixels;
}

OpenGLRect OpenGLViewPixels::chooseFrame(const OpenGLRect* frame) const {
  if (frame != nullptr && !isEmpty(*frame)) return *frame;
  return view_ != nullptr ? view_->bounds() : OpenGLRect{};
}

bool OpenGLViewPixels::initViewPixels(const OpenGLRect* frame) {
  frame_ = chooseFrame(frame);
  const OpenGLSize size{frame_.width, frame_.height};
  return initPack(&size, kStreamRead, kBackBuffer);
}

void OpenGLViewPixels::setFrame(const OpenGLRect* frame) {
  frame_ = chooseFrame(frame);
  const OpenGLSize size{frame_.width, frame_.height};
  setSize(&size);
}

// Fractions are dropped before comparing, so a frame of 100.7 by 50.2 needs a pack of 100 by 50; a
// side below 1 never fits.
bool OpenGLViewPixels::packFitsFrame() const {
  const double w = std::trunc(frame_.width), h = std::trunc(frame_.height);
  return w >= 1 && h >= 1 && double(width()) == w && double(height()) == h;
}

uint8_t* OpenGLViewPixels::pixels() {
  // The read source is the back buffer of a window's own double-buffered
  // framebuffer; a single-buffered one or a framebuffer object is read from
  // its current read buffer.
  GLint framebuffer = 0;
  GLboolean doubleBuffered = GL_FALSE;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
  glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
  if (framebuffer == 0 && doubleBuffered) glReadBuffer(GLenum(mode()));
  if (!packFitsFrame() || !read(true)) return nullptr;
  return backingStoreData();
}
