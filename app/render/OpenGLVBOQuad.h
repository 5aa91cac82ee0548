#pragma once
// The four corners of a textured quad in a 64-byte vertex buffer: four (x, y)
// positions, then four (s, t) coordinates at byte 32, in pixels (rectangle
// textures). GL calls: the context must be current.

#include <cstdint>
#include <memory>

#include "GLCompat.h"
#include "OpenGLImageBuffer.h"

struct OpenGLVBOQuadData {
  uint32_t name = 0;
  uint32_t count = 4;
  uint32_t offset = 32;
  int stride = 0;
  uint32_t size = 64;
  uint32_t target = GL_ARRAY_BUFFER;
  uint32_t usage = GL_STATIC_DRAW;
  uint32_t type = GL_FLOAT;
  uint32_t mode = GL_QUADS;
  float* data = nullptr;  // set while mapped
  float width = 0;
  float height = 0;
};

class OpenGLVBOQuad {
 public:
  // A quad of size 0 (all zeros).
  OpenGLVBOQuad();
  // Positions (0,0) (w,0) (w,h) (0,h), the texture upside down; zeros
  // without a size.
  explicit OpenGLVBOQuad(const OpenGLSize* size);
  ~OpenGLVBOQuad();

  OpenGLVBOQuad(const OpenGLVBOQuad&) = delete;
  OpenGLVBOQuad& operator=(const OpenGLVBOQuad&) = delete;

  // Upright texture over (x, y, w, h); width becomes x + w, height y + h.
  void setFrame(const OpenGLRect* frame);
  // Flipped texture over (0, 0, w, h).
  void setSize(const OpenGLSize* size);
  // Draws the quad.
  void bind() const;

  uint32_t name() const { return data_.name; }
  float width() const { return data_.width; }
  float height() const { return data_.height; }

 private:
  void newVBOQuad(const float* vertices, const float* texCoords);
  void rewrite(const float vertices[8], const float texCoords[8]);

  OpenGLVBOQuadData data_;
};
