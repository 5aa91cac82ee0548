/*
 * Creates GL textures from attribute dictionaries, uploads their pixels and deletes them at
 * destruction. A dictionary is first copied into data_, then newTexture makes the name, sets the
 * sampling parameters and picks the upload by target. A name of 0 marks an object without a
 * texture, and the destructor and update check for it. The subclasses build their dictionary first
 * and then start the same path from their own constructor body.
 */
#include "OpenGLTexture.h"

#include <cstdlib>

#include "RenderLog.h"
#include "RenderStats.h"

// Looks up with find because operator[] would insert missing keys and can't be used on a const
// map.
int64_t attributeValue(const OpenGLAttributes& attributes, const char* key) {
  auto it = attributes.find(key);
  return it == attributes.end() ? 0 : it->second;
}

namespace {

uint32_t u32(const OpenGLAttributes& a, const char* key) { return static_cast<uint32_t>(attributeValue(a, key)); }

// Bytes per texel of the formats and types these classes upload.
uint64_t texelBytes(uint32_t format, uint32_t type) {
  uint64_t components = 1;
  switch (format) {
    case GL_RED: case GL_ALPHA: case GL_LUMINANCE: components = 1; break;
    case GL_RG: case GL_LUMINANCE_ALPHA: components = 2; break;
    case GL_RGB: case GL_BGR: components = 3; break;
    default: components = 4; break;
  }
  switch (type) {
    case GL_FLOAT: case GL_INT: case GL_UNSIGNED_INT: return components * 4;
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: return 4;
    case GL_SHORT: case GL_UNSIGNED_SHORT: return components * 2;
    default: return components;
  }
}

// Planes are packed without row padding: uploads read them byte-aligned and
// leave the unpack state as they found it.
class UnpackAlignment {
 public:
  UnpackAlignment() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved_);
    // GL's default alignment is 4: rows of 5 one-byte texels would be read 8 bytes apart and the
    // picture would come out slanted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~UnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved_); }

 private:
  GLint saved_ = 4;
};

// Rows of a decoder's plane lie a stride apart; the row length goes back to
// packed afterwards, so that other uploads read what they expect.
class UnpackRowLength {
 public:
  explicit UnpackRowLength(long rowLength) {
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &saved_);
    // GL counts this in pixels, which equals bytes for the one-byte texels uploaded here. With
    // width 1910 and row length 1920, GL skips 10 bytes after each row; 0 means rows as long as
    // the width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowLength));
  }
  ~UnpackRowLength() { glPixelStorei(GL_UNPACK_ROW_LENGTH, saved_); }

 private:
  GLint saved_ = 0;
};

}  // namespace

// During this constructor a virtual call reaches this class's texturePixels, not a subclass's. A
// subclass with its own pixel source has to use the default constructor and call
// newTextureWithDictionary itself.
OpenGLTexture::OpenGLTexture(const OpenGLAttributes* attributes) { newTextureWithDictionary(attributes); }

OpenGLTexture::OpenGLTexture(const OpenGLAttributes* attributes, const void* pixels) {
  newTextureWithDictionary(attributes, pixels);
}

OpenGLTexture::~OpenGLTexture() {
  if (data_.name != 0) {
    glDeleteTextures(1, &data_.name);
    RenderStats::shared().textures.fetch_sub(1, std::memory_order_relaxed);
  }
}

// Meant for an object that holds no texture yet, since the name is set to 0 without deleting
// anything. A null dictionary leaves data_ unchanged.
void OpenGLTexture::newTextureAttributesWithDictionary(const OpenGLAttributes* attributes) {
  if (attributes == nullptr) {
    QX_RENDER_LOG(">> ERROR: OpenGL Texture - Failure Allocating Texture Attributes due to an empty dictionary!");
    return;
  }
  const OpenGLAttributes& a = *attributes;
  data_.active = u32(a, "active");
  data_.count = u32(a, "count");
  data_.target = u32(a, "target");
  data_.level = u32(a, "level");
  data_.internalformat = u32(a, "internalformat");
  data_.width = u32(a, "width");
  data_.height = u32(a, "height");
  data_.depth = u32(a, "depth");
  data_.border = u32(a, "border");
  data_.format = u32(a, "format");
  data_.type = u32(a, "type");
  data_.wrapS = u32(a, "wrapS");
  data_.wrapT = u32(a, "wrapT");
  data_.wrapR = u32(a, "wrapR");
  data_.min = u32(a, "min");
  data_.mag = u32(a, "mag");
  data_.name = 0;
  data_.unused[0] = data_.unused[1] = data_.unused[2] = 0;
}

void OpenGLTexture::newTextureWithDictionary(const OpenGLAttributes* attributes) {
  newTextureAttributesWithDictionary(attributes);
  void* pixels = texturePixels(data_.width, data_.height, data_.depth);
  newTexture(pixels);
  // GL has read the buffer by the time the upload returns. With no buffer, free does nothing and
  // the texture has storage with undefined content.
  std::free(pixels);
}

void OpenGLTexture::newTextureWithDictionary(const OpenGLAttributes* attributes, const void* pixels) {
  newTextureAttributesWithDictionary(attributes);
  // Without pixels the name stays 0, so isValid is false although width and height already report
  // the dictionary's values.
  if (pixels != nullptr) newTexture(pixels);
}

void* OpenGLTexture::texturePixels(long, long, long) { return nullptr; }

// Height and depth count only for targets that have them, because a missing key reads as 0 and
// would wipe out the product. A 640 x 360 GL_RED byte texture gives 230400.
uint64_t OpenGLTexture::pixelBytes() const {
  uint64_t texels = uint64_t(data_.width);
  if (data_.target != GL_TEXTURE_1D) texels *= data_.height;
  if (data_.target == GL_TEXTURE_3D) texels *= data_.depth;
  return texels * texelBytes(data_.format, data_.type);
}

void OpenGLTexture::newTexture(const void* pixels) {
  // One name only: a count above 1 is not supported.
  glGenTextures(1, &data_.name);
  if (data_.name == 0) return;
  RenderStats::shared().textures.fetch_add(1, std::memory_order_relaxed);

  const GLenum target = data_.target;
  glEnable(target);
  glshim::textureRange(target, 0, nullptr);
  glshim::storageHint(target, GL_STORAGE_PRIVATE_APPLE);
  glshim::clientStorage(false);

  // Binds on whichever unit is active and stays bound there afterwards; the texture's own unit is
  // selected in bind.
  glBindTexture(target, data_.name);
  glTexParameterf(target, GL_TEXTURE_MAG_FILTER, GLfloat(data_.mag));
  // A new 2-D texture's default filter expects mipmaps, but one level is uploaded, so the
  // dictionary has to name a filter that works without them.
  glTexParameterf(target, GL_TEXTURE_MIN_FILTER, GLfloat(data_.min));
  // Clamping is fixed for 1-D, 2-D and rectangle textures, whose wrap keys have no effect;
  // newTexture3D replaces it with the dictionary's modes.
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  switch (target) {
    case GL_TEXTURE_1D: newTexture1D(pixels); break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE_ARB: newTexture2D(pixels); break;
    case GL_TEXTURE_3D: newTexture3D(pixels); break;
    default: break;
  }
  // Storage made without pixels transfers nothing, so it is not counted.
  if (pixels != nullptr) RenderStats::shared().bytesUploaded.fetch_add(pixelBytes(), std::memory_order_relaxed);
  glDisable(target);
}

void OpenGLTexture::newTexture1D(const void* pixels) {
  UnpackAlignment alignment;
  glTexImage1D(data_.target, GLint(data_.level), GLint(data_.internalformat), GLsizei(data_.width), GLint(data_.border),
               data_.format, data_.type, pixels);
}

void OpenGLTexture::newTexture2D(const void* pixels) {
  UnpackAlignment alignment;
  glTexImage2D(data_.target, GLint(data_.level), GLint(data_.internalformat), GLsizei(data_.width),
               GLsizei(data_.height), GLint(data_.border), data_.format, data_.type, pixels);
}

void OpenGLTexture::newTexture3D(const void* pixels) {
  glTexParameterf(data_.target, GL_TEXTURE_WRAP_S, GLfloat(data_.wrapS));
  glTexParameterf(data_.target, GL_TEXTURE_WRAP_T, GLfloat(data_.wrapT));
  glTexParameterf(data_.target, GL_TEXTURE_WRAP_R, GLfloat(data_.wrapR));
  UnpackAlignment alignment;
  glTexImage3D(data_.target, GLint(data_.level), GLint(data_.internalformat), GLsizei(data_.width),
               GLsizei(data_.height), GLsizei(data_.depth), GLint(data_.border), data_.format, data_.type, pixels);
}

void OpenGLTexture::bind() const {
  // Takes the full enum, GL_TEXTURE0 + n, and leaves that unit active for later GL calls.
  glActiveTexture(data_.active);
  glBindTexture(data_.target, data_.name);
}

namespace {
// Leaves out "level" and "border", which then read as 0: the base level and no border.
OpenGLAttributes patternAttributes(long width, long height, unsigned unit) {
  return {{"active", unit},      {"count", 1},         {"target", GL_TEXTURE_2D}, {"internalformat", GL_RED},
          {"width", width},      {"height", height},   {"format", GL_RED},        {"type", GL_UNSIGNED_BYTE},
          {"min", GL_LINEAR},    {"mag", GL_LINEAR}};
}
}  // namespace

OpenGLPatternTexture::OpenGLPatternTexture(long width, long height, unsigned unit, const void* pixels)
    : mpPattern(patternAttributes(width, height, unit)) {
  // The base class is constructed before mpPattern exists, so the upload has to wait for this
  // body.
  newTextureWithDictionary(&mpPattern, pixels);
}

OpenGLPatternTexture::OpenGLPatternTexture(long width, long height, unsigned unit, const void* pixels,
                                           long rowLength)
    : mpPattern(patternAttributes(width, height, unit)) {
  // Must live until the upload is done; the old row length returns when the constructor ends.
  UnpackRowLength rows(rowLength);
  newTextureWithDictionary(&mpPattern, pixels);
}

void OpenGLPatternTexture::update(const void* pixels, long rowLength) {
  if (!isValid() || pixels == nullptr) return;
  glBindTexture(target(), name());
  UnpackRowLength rows(rowLength);
  UnpackAlignment alignment;
  glTexSubImage2D(target(), 0, 0, 0, GLsizei(width()), GLsizei(height()), GL_RED, GL_UNSIGNED_BYTE, pixels);
  // Counts the texels sent, not the padding between rows: 1910 x 1080 adds 2062800 even when rows
  // lie 1920 bytes apart.
  RenderStats::shared().bytesUploaded.fetch_add(uint64_t(width()) * height(), std::memory_order_relaxed);
  RenderStats::shared().subImageUploads.fetch_add(1, std::memory_order_relaxed);
}

OpenGLPaletteTexture::OpenGLPaletteTexture(unsigned size, unsigned unit)
    : mpPalette{{"active", unit},           {"count", 1},        {"target", GL_TEXTURE_1D},
                {"internalformat", GL_RGBA}, {"width", size},     {"format", GL_RGB},
                {"type", GL_FLOAT},          {"min", GL_NEAREST}, {"mag", GL_NEAREST}} {
  // The form without a pixel argument is needed here: passing null pixels to the other one would
  // make no texture.
  newTextureWithDictionary(&mpPalette);
}
