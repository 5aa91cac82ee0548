#pragma once
// The YUV420 program of the video cells and the area editors: three
// one-channel plane textures on units 0-2 ("tex_y", "tex_u", "tex_v"),
// BT.601 in full or TV range ("full_range"), one quad over the whole
// viewport, picture upright.
//
// Make it, use it and destroy it with the drawing context current, on the
// GUI thread.

#include <cstddef>
#include <cstdint>

#include <memory>

#include "OpenGLShader.h"
#include "OpenGLTexture.h"

struct QXImageSize {
  int32_t width;
  int32_t height;
};

class QXOpenGLShader : public OpenGLShader {
 public:
  // Built from the "YUV420Shader" sources without validation.
  QXOpenGLShader();
  explicit QXOpenGLShader(const OpenGLUniforms* uniforms);

  // Bytes an I420 picture of this size needs: Y, then U and V of
  // (w/2) x (h/2) each, packed one after the other.
  static uint64_t frameBytes(uint32_t width, uint32_t height);

  // Draws the picture over the current viewport, its samples in full range
  // or TV range. `data` must hold frameBytes(width, height) bytes for the
  // length of the call. Nothing happens when a pointer is null, a side is
  // not positive, or the program did not build.
  void shaderExecuteWithImageSize(const QXImageSize* size, const uint8_t* data, bool fullRange);

  // The video cells' path: the picture's three planes (Y, U, V) with their
  // row strides go into textures the shader keeps, replaced in place while
  // the size stays. Nothing on a null plane, a side that is not positive, a
  // stride narrower than its plane, or a program that did not build.
  // The planes are read during the call only.
  bool uploadPlanes(const QXImageSize* size, const uint8_t* const planes[3], const int32_t strides[3]);
  // Draws what uploadPlanes took last; nothing before the first upload.
  void drawPlanes(bool fullRange);

  // The program linked with both of its shaders. A program missing its
  // fragment shader can still link here (fixed-function colour) but would
  // not draw the picture.
  bool isUsable() const { return programObject() != 0 && vertexShader() != 0 && fragmentShader() != 0; }

  bool draw() override;

 private:
  std::shared_ptr<OpenGLPatternTexture> kept_[3];
  QXImageSize keptSize_{0, 0};
};
