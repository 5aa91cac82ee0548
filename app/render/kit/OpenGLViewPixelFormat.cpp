/*
 * Turns an attribute list into a 0-terminated array and then into a QSurfaceFormat, trying the
 * format out in a throw-away context on the way. Both constructors end in make, which runs the
 * list through checkForGLSLHardwareSupport and derives the final format from the array that comes
 * back. The two checks read the extension string through extensions_, so with the default source
 * they need the trial context to be current while they run. A context that was current beforehand
 * is made current again when the trial ends.
 */
#include "OpenGLViewPixelFormat.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <new>
#include <sstream>

#include "GLCompat.h"
#include "RenderLog.h"

namespace {

const char* const kShaderExtensions[] = {"GL_ARB_shader_objects", "GL_ARB_shading_language_100",
                                         "GL_ARB_vertex_shader", "GL_ARB_fragment_shader"};
constexpr uint32_t kMainDisplayMask = 1;
constexpr GLenum kClipVolumeClippingHint = 0x80F0;

// Compares whole blank-separated words, because a plain substring search would also accept a
// longer extension name that merely contains this one.
bool hasExtension(const std::string& extensions, const char* name) {
  std::istringstream words(extensions);
  std::string word;
  while (words >> word) {
    if (word == name) return true;
  }
  return false;
}

// Has to name every attribute that is followed by a value. Without kPixelFormatAlphaSize here, the
// pair 11, 8 would be read as two attributes, and the 8 would be taken for kPixelFormatColorSize.
bool takesValue(uint32_t attribute) {
  switch (attribute) {
    case kPixelFormatAuxBuffers:
    case kPixelFormatColorSize:
    case kPixelFormatAlphaSize:
    case kPixelFormatDepthSize:
    case kPixelFormatStencilSize:
    case kPixelFormatAccumSize:
    case kPixelFormatSampleBuffers:
    case kPixelFormatSamples:
    case kPixelFormatRendererID:
    case kPixelFormatScreenMask:
    case kPixelFormatOpenGLProfile:
      return true;
    default:
      return false;
  }
}

// Restores whatever context was current before a check made its own.
class CurrentContextKeeper {
 public:
  CurrentContextKeeper() : context_(QOpenGLContext::currentContext()), surface_(context_ ? context_->surface() : nullptr) {}
  ~CurrentContextKeeper() {
    if (context_ && surface_) context_->makeCurrent(surface_);
  }
  CurrentContextKeeper(const CurrentContextKeeper&) = delete;
  CurrentContextKeeper& operator=(const CurrentContextKeeper&) = delete;

 private:
  QOpenGLContext* context_;
  QSurface* surface_;
};

}  // namespace

std::string OpenGLViewPixelFormat::currentContextExtensions() {
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // glGetString returns null on an error, and a std::string must not be built from null.
  return text ? std::string(text) : std::string();
}

std::vector<uint32_t> OpenGLViewPixelFormat::windowAttributes() {
  return {kPixelFormatAccelerated, kPixelFormatDoubleBuffer, kPixelFormatColorSize, 24, kPixelFormatAlphaSize, 8,
          kPixelFormatDepthSize, 24};
}

std::vector<uint32_t> OpenGLViewPixelFormat::fullScreenAttributes() {
  return {kPixelFormatFullScreen, kPixelFormatScreenMask, kMainDisplayMask, kPixelFormatDoubleBuffer,
          kPixelFormatNoRecovery, kPixelFormatColorSize, 24, kPixelFormatAlphaSize, 8, kPixelFormatDepthSize, 16};
}

OpenGLViewPixelFormat::OpenGLViewPixelFormat(const std::optional<std::vector<uint32_t>>& attributes,
                                             ExtensionSource extensions)
    : extensions_(std::move(extensions)) {
  make(attributes ? *attributes : windowAttributes());
}

OpenGLViewPixelFormat::OpenGLViewPixelFormat(FullScreen, const std::optional<std::vector<uint32_t>>& attributes,
                                             ExtensionSource extensions)
    : extensions_(std::move(extensions)) {
  make(attributes ? *attributes : fullScreenAttributes());
}

OpenGLViewPixelFormat OpenGLViewPixelFormat::withFullScreenPixelAttributes(
    const std::optional<std::vector<uint32_t>>& attributes, ExtensionSource extensions) {
  return OpenGLViewPixelFormat(FullScreen{}, attributes, std::move(extensions));
}

// When the list cannot be converted, attributes_ stays empty and pixelFormat_ stays without a
// value. The format is derived after the check, so it reflects the array as the check left it.
void OpenGLViewPixelFormat::make(const std::vector<uint32_t>& list) {
  std::optional<OpenGLAttributeArray> array = checkForGLSLHardwareSupport(list);
  if (!array) return;
  attributes_ = std::move(*array);
  pixelFormat_ = surfaceFormat(attributes_);
}

std::optional<OpenGLAttributeArray> OpenGLViewPixelFormat::pixelFormatAttributes(const std::vector<uint32_t>& list,
                                                                                 uint64_t* count) {
  OpenGLAttributeArray array;
  try {
    // Room for the terminator is reserved here too, so the assign and push_back below need no
    // further allocation outside the try block.
    array.reserve(list.size() + 1);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  array.assign(list.begin(), list.end());
  array.push_back(0);
  if (count != nullptr) *count = array.size();
  return array;
}

std::optional<QSurfaceFormat> OpenGLViewPixelFormat::surfaceFormat(const OpenGLAttributeArray& attributes) {
  if (attributes.empty() || attributes.back() != 0) return std::nullopt;
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  // Fixed-function drawing needs a compatibility context unless a core
  // profile is asked for.
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setSwapBehavior(QSurfaceFormat::SingleBuffer);
  // Stops only at a 0 in attribute position, which the test above guarantees; a 0 read as a value
  // is stepped over. {12, 0, 0} therefore asks for a depth size of 0 and ends at the last element.
  for (size_t k = 0; attributes[k] != 0; ++k) {
    const uint32_t attribute = attributes[k];
    uint32_t value = 0;
    if (takesValue(attribute)) {
      if (k + 1 >= attributes.size() - 1) return std::nullopt;  // only the terminator is left
      value = attributes[++k];
    }
    switch (attribute) {
      case kPixelFormatDoubleBuffer: format.setSwapBehavior(QSurfaceFormat::DoubleBuffer); break;
      case kPixelFormatStereo: format.setStereo(true); break;
      case kPixelFormatColorSize:
        // The size covers the three channels together: 24 gives 8 bits each, and 32 gives 10
        // because the division drops the remainder.
        format.setRedBufferSize(int(value / 3));
        format.setGreenBufferSize(int(value / 3));
        format.setBlueBufferSize(int(value / 3));
        break;
      case kPixelFormatAlphaSize: format.setAlphaBufferSize(int(value)); break;
      case kPixelFormatDepthSize: format.setDepthBufferSize(int(value)); break;
      case kPixelFormatStencilSize: format.setStencilBufferSize(int(value)); break;
      case kPixelFormatSamples: format.setSamples(int(value)); break;
      case kPixelFormatOpenGLProfile:
        if (value == 0x3200 || value == 0x4100) {
          format.setProfile(QSurfaceFormat::CoreProfile);
          // The major version sits in the top hex digit and the minor in the next: 0x3200 gives
          // 3.2 and 0x4100 gives 4.1. Other values leave the 2.1 compatibility request as it is.
          format.setVersion(int(value >> 12), int((value >> 8) & 0xF));
        }
        break;
      default: break;  // no Linux counterpart: the renderer, the screen, recovery
    }
  }
  return format;
}

std::optional<OpenGLAttributeArray> OpenGLViewPixelFormat::checkForGLSLHardwareSupport(
    const std::vector<uint32_t>& list) const {
  uint64_t count = 0;
  std::optional<OpenGLAttributeArray> array = pixelFormatAttributes(list, &count);
  if (!array) return std::nullopt;
  const std::optional<QSurfaceFormat> format = surfaceFormat(*array);
  // An array that yields no format is still returned, so make keeps the array but ends up with no
  // pixel format.
  if (!format) return array;
  // Declared first so that it is destroyed last: the earlier context comes back only after the
  // trial context and its surface are gone, on the early return below as well.
  CurrentContextKeeper keeper;
  QOffscreenSurface surface;
  surface.setFormat(*format);
  surface.create();
  QOpenGLContext context;
  context.setFormat(*format);
  if (!context.create() || !context.makeCurrent(&surface)) return array;
  checkForShaders(&*array, count);
  checkForClipVolumeHint(&*array);
  context.doneCurrent();
  return array;
}

void OpenGLViewPixelFormat::checkForShaders(OpenGLAttributeArray* attributes, uint64_t count) const {
  if (attributes == nullptr || count == 0 || count > attributes->size()) return;
  const std::string extensions = extensions_ ? extensions_() : std::string();
  bool any = false;
  for (const char* name : kShaderExtensions) any = any || hasExtension(extensions, name);
  if (any) return;
  for (const char* name : kShaderExtensions) {
    QX_RENDER_LOG(">> WARNING: OpenGL View Pixel Format - \"%s\" extension is not available!\n", name);
  }
  // The count includes the terminator, so count - 1 copies the values alone. The window defaults
  // have a count of 9: 8 values are copied, and the renderer pair and a new 0 make 11 elements.
  OpenGLAttributeArray replaced(attributes->begin(), attributes->begin() + std::ptrdiff_t(count - 1));
  replaced.push_back(kPixelFormatRendererID);
  replaced.push_back(kRendererGenericFloatID);
  replaced.push_back(0);
  *attributes = std::move(replaced);
}

void OpenGLViewPixelFormat::checkForClipVolumeHint(const OpenGLAttributeArray* /*attributes*/) const {
  const std::string extensions = extensions_ ? extensions_() : std::string();
  if (hasExtension(extensions, "GL_EXT_clip_volume_hint")) glHint(kClipVolumeClippingHint, GL_FASTEST);
}
