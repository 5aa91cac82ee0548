#pragma once
// A view's pixel format from a list of attributes, or from the default list
// for a window or for full screen, with the software renderer asked for when
// the GL implementation has none of the shader extensions.
//
// Linux picks its GL renderer per process, not per pixel format: a renderer
// attribute stays in the list and selects nothing.
//
// Made and used on the GUI thread: the shader check makes a context of its
// own and makes it current there.

#include <QSurfaceFormat>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Attribute numbers of the lists; those marked with a value are followed by
// one.
enum OpenGLPixelFormatAttribute : uint32_t {
  kPixelFormatDoubleBuffer = 5,
  kPixelFormatStereo = 6,
  kPixelFormatAuxBuffers = 7,     // value
  kPixelFormatColorSize = 8,      // value
  kPixelFormatAlphaSize = 11,     // value
  kPixelFormatDepthSize = 12,     // value
  kPixelFormatStencilSize = 13,   // value
  kPixelFormatAccumSize = 14,     // value
  kPixelFormatFullScreen = 54,
  kPixelFormatSampleBuffers = 55,  // value
  kPixelFormatSamples = 56,        // value
  kPixelFormatRendererID = 70,     // value
  kPixelFormatNoRecovery = 72,
  kPixelFormatAccelerated = 73,
  kPixelFormatScreenMask = 84,     // value
  kPixelFormatOpenGLProfile = 99,  // value
};

// The generic floating-point software renderer.
constexpr uint32_t kRendererGenericFloatID = 0x20400;

// A 0-terminated attribute array; its count includes the 0.
using OpenGLAttributeArray = std::vector<uint32_t>;

class OpenGLViewPixelFormat {
 public:
  // The extension string of the current context; tests hand in their own.
  using ExtensionSource = std::function<std::string()>;
  static std::string currentContextExtensions();

  // No list: the window defaults (accelerated, double buffer, colour 24,
  // alpha 8, depth 24).
  explicit OpenGLViewPixelFormat(const std::optional<std::vector<uint32_t>>& attributes = std::nullopt,
                                 ExtensionSource extensions = currentContextExtensions);
  // No list: the full-screen defaults (full screen, the main display's
  // mask, double buffer, no recovery, colour 24, alpha 8, depth 16).
  static OpenGLViewPixelFormat withFullScreenPixelAttributes(
      const std::optional<std::vector<uint32_t>>& attributes = std::nullopt,
      ExtensionSource extensions = currentContextExtensions);

  static std::vector<uint32_t> windowAttributes();
  static std::vector<uint32_t> fullScreenAttributes();

  // None when no pixel format could be made.
  const std::optional<QSurfaceFormat>& pixelFormat() const { return pixelFormat_; }
  // The array the pixel format was made from.
  const OpenGLAttributeArray& attributes() const { return attributes_; }

  // The values in order, then 0; count = values + 1. None (count untouched)
  // when memory is short.
  static std::optional<OpenGLAttributeArray> pixelFormatAttributes(const std::vector<uint32_t>& list,
                                                                   uint64_t* count);
  // The attributes as a surface format; none for an array without its 0
  // or with a value attribute missing its value.
  static std::optional<QSurfaceFormat> surfaceFormat(const OpenGLAttributeArray& attributes);

  // Converts the list, makes a context for it and checks it there; the array
  // comes back unchanged when no context can be made, none when the list
  // cannot be converted.
  std::optional<OpenGLAttributeArray> checkForGLSLHardwareSupport(const std::vector<uint32_t>& list) const;
  // With none of the four shader extensions: one warning each, and the
  // array gains the software renderer before its 0.
  void checkForShaders(OpenGLAttributeArray* attributes, uint64_t count) const;
  // Asks for fast clip-volume clipping where the hint exists.
  void checkForClipVolumeHint(const OpenGLAttributeArray* attributes) const;

 private:
  struct FullScreen {};
  OpenGLViewPixelFormat(FullScreen, const std::optional<std::vector<uint32_t>>& attributes,
                        ExtensionSource extensions);
  void make(const std::vector<uint32_t>& list);

  ExtensionSource extensions_;
  OpenGLAttributeArray attributes_;
  std::optional<QSurfaceFormat> pixelFormat_;
};
