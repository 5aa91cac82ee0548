/*
 * Fills a vertex buffer with a quad's corners and texture coordinates and draws it with the
 * fixed-function arrays. The constructors allocate the buffer even for an empty quad, so setFrame
 * and setSize can later refill it through rewrite. Each method that binds the buffer unbinds it
 * before returning.
 */
#include "OpenGLVBOQuad.h"

#include <cstring>

#include "RenderStats.h"

OpenGLVBOQuad::OpenGLVBOQuad() : OpenGLVBOQuad(nullptr) {}

OpenGLVBOQuad::OpenGLVBOQuad(const OpenGLSize* size) {
  float vertices[8] = {};
  float texCoords[8] = {};
  if (size != nullptr) {
    const float w = float(size->width), h = float(size->height);
    const float v[8] = {0, 0, w, 0, w, h, 0, h};
    const float t[8] = {0, h, w, h, w, 0, 0, 0};
    std::memcpy(vertices, v, sizeof v);
    std::memcpy(texCoords, t, sizeof t);
    data_.width = w;
    data_.height = h;
  }
  // Runs without a size too, since rewrite does nothing when there is no buffer.
  newVBOQuad(vertices, texCoords);
}

OpenGLVBOQuad::~OpenGLVBOQuad() {
  if (data_.name == 0) return;
  glDeleteBuffers(1, &data_.name);
  RenderStats::shared().buffers.fetch_sub(1, std::memory_order_relaxed);
}

void OpenGLVBOQuad::newVBOQuad(const float* vertices, const float* texCoords) {
  glGenBuffers(1, &data_.name);
  if (data_.name == 0) return;
  RenderStats::shared().buffers.fetch_add(1, std::memory_order_relaxed);
  glBindBuffer(data_.target, data_.name);
  glBufferData(data_.target, GLsizeiptr(data_.size), nullptr, data_.usage);
  // Each half is 4 corners x 2 floats x 4 bytes = 32 bytes, which together fill the 64 allocated
  // above.
  glBufferSubData(data_.target, 0, 32, vertices);
  glBufferSubData(data_.target, 32, 32, texCoords);
  glBindBuffer(data_.target, 0);
}

void OpenGLVBOQuad::rewrite(const float vertices[8], const float texCoords[8]) {
  if (data_.name == 0) return;
  glBindBuffer(data_.target, data_.name);
  // Fresh storage of the same size lets the driver hand out new memory instead of waiting for
  // draws that still read the old.
  glBufferData(data_.target, GLsizeiptr(data_.size), nullptr, data_.usage);
  data_.data = static_cast<float*>(glMapBuffer(data_.target, GL_READ_WRITE));
  if (data_.data != nullptr) {
    std::memcpy(data_.data, vertices, 32);
    // Adding 8 floats moves 32 bytes on, to the offset bind uses for the texture coordinates.
    std::memcpy(data_.data + 8, texCoords, 32);
    glUnmapBuffer(data_.target);
    data_.data = nullptr;
  }
  glBindBuffer(data_.target, 0);
}

void OpenGLVBOQuad::setFrame(const OpenGLRect* frame) {
  if (frame == nullptr) return;
  const float x = float(frame->x), y = float(frame->y), w = float(frame->width), h = float(frame->height);
  data_.width = x + w;
  data_.height = y + h;
  // Frame (10, 20, 100, 50) gives corners (10,20) (10,70) (110,70) (110,20), with width() 110 and
  // height() 70. The corners run the opposite way round to those in setSize.
  const float v[8] = {x, y, x, y + h, x + w, y + h, x + w, y};
  const float t[8] = {0, 0, 0, h, w, h, w, 0};
  rewrite(v, t);
}

void OpenGLVBOQuad::setSize(const OpenGLSize* size) {
  if (size == nullptr) return;
  const float w = float(size->width), h = float(size->height);
  data_.width = w;
  data_.height = h;
  const float v[8] = {0, 0, w, 0, w, h, 0, h};
  // The t values are swapped: at 640 x 480 the corner (0,0) takes texel row 480 and (0,480) takes
  // row 0.
  const float t[8] = {0, h, w, h, w, 0, 0, 0};
  rewrite(v, t);
}

void OpenGLVBOQuad::bind() const {
  glBindBuffer(data_.target, data_.name);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // With a buffer bound, GL reads these pointers as byte offsets into it, so the bind must come
  // first.
  glTexCoordPointer(2, data_.type, data_.stride, reinterpret_cast<const void*>(uintptr_t(data_.offset)));
  glVertexPointer(2, data_.type, data_.stride, nullptr);
  glDrawArrays(data_.mode, 0, GLsizei(data_.count));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glBindBuffer(data_.target, 0);
}
