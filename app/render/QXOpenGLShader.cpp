#include "QXOpenGLShader.h"

#include "GLCompat.h"
#include "QXRenderFrame.h"

namespace {
const QString kSources = QStringLiteral("YUV420Shader");
const std::string kFullRange = "full_range";
const OpenGLUniformTypes kRangeUniform{{kFullRange, OpenGLUniformInt}};
}  // namespace

QXOpenGLShader::QXOpenGLShader() : OpenGLShader(kSources, false, &kRangeUniform) {}

QXOpenGLShader::QXOpenGLShader(const OpenGLUniforms* uniforms) : OpenGLShader(kSources, false, &kRangeUniform) {
  // The range entry stays: every draw sets it.
  if (uniforms != nullptr) {
    OpenGLUniforms merged = *uniforms;
    merged[kFullRange] = this->uniforms().at(kFullRange);
    setUniformsDictionary(&merged);
  }
}

uint64_t QXOpenGLShader::frameBytes(uint32_t width, uint32_t height) {
  return QXRenderFrame::i420Bytes(width, height);
}

void QXOpenGLShader::shaderExecuteWithImageSize(const QXImageSize* size, const uint8_t* data, bool fullRange) {
  if (size == nullptr || data == nullptr || size->width <= 0 || size->height <= 0) return;
  // Drawing with no program would send the planes nowhere and paint the
  // fixed-function quad instead of the picture.
  if (!isUsable()) return;
  // This draw replaces the textures: the kept ones go.
  for (auto& t : kept_) t.reset();
  keptSize_ = QXImageSize{0, 0};
  const long w = size->width, h = size->height;
  const long cw = w / 2, ch = h / 2;
  // U follows Y; V follows U. For odd sizes the chroma planes are
  // (w/2) x (h/2), as the decoder packs them.
  const size_t uOffset = size_t(w) * size_t(h);
  const size_t vOffset = uOffset + size_t(cw) * size_t(ch);

  OpenGLTextures planes{
      {"tex_y", std::make_shared<OpenGLPatternTexture>(w, h, GL_TEXTURE0, data)},
      {"tex_u", std::make_shared<OpenGLPatternTexture>(cw, ch, GL_TEXTURE1, data + uOffset)},
      {"tex_v", std::make_shared<OpenGLPatternTexture>(cw, ch, GL_TEXTURE2, data + vOffset)},
  };
  setTexturesDictionary(&planes);
  setUniformWithIntegers(kFullRange, fullRange ? 1 : 0);
  execute();
  // The planes live for this draw only.
  OpenGLTextures none;
  setTexturesDictionary(&none);
  glActiveTexture(GL_TEXTURE0);
}

bool QXOpenGLShader::uploadPlanes(const QXImageSize* size, const uint8_t* const planes[3], const int32_t strides[3]) {
  if (size == nullptr || planes == nullptr || strides == nullptr || size->width <= 0 || size->height <= 0) return false;
  if (!isUsable()) return false;
  const long w = size->width, h = size->height;
  const long widths[3] = {w, w / 2, w / 2}, heights[3] = {h, h / 2, h / 2};
  for (int i = 0; i < 3; ++i) {
    if (planes[i] == nullptr || strides[i] < widths[i]) return false;
  }
  static const char* const names[3] = {"tex_y", "tex_u", "tex_v"};
  static const unsigned units[3] = {GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2};
  if (kept_[0] && keptSize_.width == size->width && keptSize_.height == size->height) {
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(units[i]);
      kept_[i]->update(planes[i], strides[i]);
    }
    glActiveTexture(GL_TEXTURE0);
    return true;
  }
  // A new size (or the first picture): new storage, kept from now on.
  OpenGLTextures textures;
  for (int i = 0; i < 3; ++i) {
    kept_[i] = std::make_shared<OpenGLPatternTexture>(widths[i], heights[i], units[i], planes[i], strides[i]);
    textures[names[i]] = kept_[i];
  }
  keptSize_ = *size;
  setTexturesDictionary(&textures);
  glActiveTexture(GL_TEXTURE0);
  return true;
}

void QXOpenGLShader::drawPlanes(bool fullRange) {
  if (!kept_[0] || !isUsable()) return;
  setUniformWithIntegers(kFullRange, fullRange ? 1 : 0);
  execute();
  glActiveTexture(GL_TEXTURE0);
}

bool QXOpenGLShader::draw() {
  glBegin(GL_QUADS);
  glVertex2d(-1.0, -1.0);
  glVertex2d(1.0, -1.0);
  glVertex2d(1.0, 1.0);
  glVertex2d(-1.0, 1.0);
  glEnd();
  return true;
}
