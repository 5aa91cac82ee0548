#pragma once
// One OpenGL texture made from an attribute dictionary, bound to its unit for
// drawing; and its two kinds: a one-channel 2-D pattern (each plane of a
// video picture) and a 1-D colour palette.
//
// Every call makes GL calls: the drawing context must be current, on the
// thread that owns it (the GUI thread).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "GLCompat.h"

// Attribute dictionary: "active", "count", "target", "level",
// "internalformat", "width", "height", "depth", "border", "format", "type",
// "wrapS", "wrapT", "wrapR", "min", "mag". A missing key reads as 0.
using OpenGLAttributes = std::map<std::string, int64_t>;

int64_t attributeValue(const OpenGLAttributes& attributes, const char* key);

struct OpenGLTextureData {
  uint32_t name;
  uint32_t level;
  uint32_t border;
  uint32_t min;
  uint32_t mag;
  uint32_t wrapS;
  uint32_t wrapT;
  uint32_t wrapR;
  uint32_t unused[3];
  uint32_t count;
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint32_t active;
  uint32_t target;
  uint32_t format;
  uint32_t internalformat;
  uint32_t type;
};
static_assert(sizeof(OpenGLTextureData) == 80, "twenty 32-bit words");

class OpenGLTexture {
 public:
  // Dictionary form: storage is made even without pixels (from
  // texturePixels, none here), so the texture exists without content.
  explicit OpenGLTexture(const OpenGLAttributes* attributes);
  // Dictionary and pixels: no texture is made when pixels is null.
  OpenGLTexture(const OpenGLAttributes* attributes, const void* pixels);
  virtual ~OpenGLTexture();

  OpenGLTexture(const OpenGLTexture&) = delete;
  OpenGLTexture& operator=(const OpenGLTexture&) = delete;

  bool isValid() const { return data_.name != 0; }
  uint32_t target() const { return data_.target; }
  uint32_t name() const { return data_.name; }
  uint32_t active() const { return data_.active; }
  uint32_t width() const { return data_.width; }
  uint32_t height() const { return data_.height; }
  uint32_t depth() const { return data_.depth; }

  // Selects the texture's unit and binds it; an invalid texture binds none.
  void bind() const;

 protected:
  OpenGLTexture() = default;  // for subclasses that fill their dictionary first
  void newTextureWithDictionary(const OpenGLAttributes* attributes);
  void newTextureWithDictionary(const OpenGLAttributes* attributes, const void* pixels);
  // Pixel source used when none is given; a subclass may return a buffer of
  // the standard allocator, freed after the upload.
  virtual void* texturePixels(long width, long height, long depth);

 private:
  void newTextureAttributesWithDictionary(const OpenGLAttributes* attributes);
  void newTexture(const void* pixels);
  void newTexture1D(const void* pixels);
  void newTexture2D(const void* pixels);
  void newTexture3D(const void* pixels);
  uint64_t pixelBytes() const;

  OpenGLTextureData data_{};
};

class OpenGLPatternTexture : public OpenGLTexture {
 public:
  // A 2-D GL_RED / GL_UNSIGNED_BYTE texture of width x height on `unit`
  // (GL_TEXTURE0 + n), linear filtering. The pixels are copied by the driver
  // when it is made; they must hold width x height bytes, rows unpadded.
  OpenGLPatternTexture(long width, long height, unsigned unit, const void* pixels);
  // The same from rows `rowLength` bytes apart (at least width).
  OpenGLPatternTexture(long width, long height, unsigned unit, const void* pixels, long rowLength);

  // Replaces the whole content in the kept storage (no new texture), from
  // rows `rowLength` bytes apart. Nothing on an invalid texture or a null
  // buffer.
  void update(const void* pixels, long rowLength);

 private:
  OpenGLAttributes mpPattern;
};

class OpenGLPaletteTexture : public OpenGLTexture {
 public:
  // A 1-D RGBA float table of `size` entries on `unit`, nearest filtering,
  // undefined content.
  OpenGLPaletteTexture(unsigned size, unsigned unit);

 private:
  OpenGLAttributes mpPalette;
};
