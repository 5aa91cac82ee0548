/*
 * Builds a GLSL program from two source texts and owns its GL objects until destruction. The
 * constructor reads both sources, compiles each, attaches the shaders that compiled, links, and
 * validates on request; a failed link puts all three handles back to 0. The counts in RenderStats
 * go up at creation and down in the two delete helpers, so objects have to be deleted through
 * those helpers to keep the counts right.
 */
#include "OpenGLShaderBase.h"

#include <QFile>

#include <vector>

#include "GLCompat.h"
#include "RenderLog.h"
#include "RenderStats.h"

// Outside any namespace, as Qt's resource initialiser must be.
static void initRenderResources() { Q_INIT_RESOURCE(render); }

namespace {

// Returned by reference so that setResourceRoot can write to it. A change affects shaders built
// afterwards, since sources are read only during construction.
QString& root() {
  static QString r = QStringLiteral(":/shaders");
  return r;
}

// A missing resource gives no text (an empty string).
std::string readSource(const QString& name, const char* type) {
  // The static's initialiser runs once, on the first read, and registers the resources before any
  // file is opened. The comma expression is there only to give it a value.
  static const bool resources = (initRenderResources(), true);
  (void)resources;
  // With the default root, the name "blur" and type "vs" give ":/shaders/blur.vs".
  QFile file(root() + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(type));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

std::string infoLog(uint32_t object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  if (length <= 0) return {};
  // GL's length includes the closing null. The zero-filled buffer has one byte more, so the text
  // ends properly however much GL writes.
  std::vector<char> text(size_t(length) + 1, '\0');
  if (program) {
    glGetProgramInfoLog(object, length, nullptr, text.data());
  } else {
    glGetShaderInfoLog(object, length, nullptr, text.data());
  }
  return std::string(text.data());
}

// Clears the caller's handle, so a second call does nothing and the count drops once per object.
void deleteShader(uint32_t& shader) {
  if (shader == 0) return;
  glDeleteShader(shader);
  shader = 0;
  RenderStats::shared().shaders.fetch_sub(1, std::memory_order_relaxed);
}

void deleteProgram(uint32_t& program) {
  if (program == 0) return;
  glDeleteProgram(program);
  program = 0;
  RenderStats::shared().programs.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void OpenGLShaderBase::setResourceRoot(const QString& r) { root() = r; }
QString OpenGLShaderBase::resourceRoot() { return root(); }

OpenGLShaderBase::OpenGLShaderBase(const QString& name, bool validate) {
  if (name.isEmpty()) {
    QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Pathname to shader is NULL!");
    QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Pathname to shader is NULL!");
  } else {
    // An empty name skips these reads; both sources then stay empty and compile leaves both shader
    // handles at 0.
    base_.vertexSource = readSource(name, "vs");
    base_.fragmentSource = readSource(name, "fs");
  }
  compile(GL_VERTEX_SHADER, base_.vertexSource, base_.vertexShader);
  compile(GL_FRAGMENT_SHADER, base_.fragmentSource, base_.fragmentShader);

  const QByteArray quoted = name.toUtf8();
  base_.program = glCreateProgram();
  if (base_.program == 0) {
    QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Failed to create the program object!");
    QX_RENDER_LOG(">> ERROR: OpenGL Shader Base - Failed to create & validate the program for the \"%s\" shader",
                  quoted.constData());
    return;
  }
  RenderStats::shared().programs.fetch_add(1, std::memory_order_relaxed);

  if (base_.vertexShader != 0) glAttachShader(base_.program, base_.vertexShader);
  if (base_.fragmentShader != 0) glAttachShader(base_.program, base_.fragmentShader);
  glLinkProgram(base_.program);
  // The log is read whatever the link status, so warnings from a successful link are reported too.
  const std::string linkLog = infoLog(base_.program, true);
  if (!linkLog.empty()) QX_RENDER_LOG(">> INFO: OpenGL Shader Base - Program link log:\n%s\n", linkLog.c_str());
  GLint linked = GL_FALSE;
  glGetProgramiv(base_.program, GL_LINK_STATUS, &linked);
  if (linked == GL_FALSE) {
    QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Failed to link program!");
    // GL only marks an attached shader for deletion; it is freed when the program that holds it
    // goes. With the handles at 0, the destructor has nothing left to do.
    deleteShader(base_.vertexShader);
    deleteShader(base_.fragmentShader);
    deleteProgram(base_.program);
    glUseProgram(0);
    QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Failed to create the program object!");
    QX_RENDER_LOG(">> ERROR: OpenGL Shader Base - Failed to create & validate the program for the \"%s\" shader",
                  quoted.constData());
    return;
  }

  if (validate) {
    // GL validates against its state at this moment, such as the textures bound now. A failure is
    // only logged and the program is kept.
    glValidateProgram(base_.program);
    const std::string validateLog = infoLog(base_.program, true);
    if (!validateLog.empty()) {
      QX_RENDER_LOG(">> INFO: OpenGL Shader Base - Program validate log:\n%s\n", validateLog.c_str());
    }
    GLint valid = GL_FALSE;
    glGetProgramiv(base_.program, GL_VALIDATE_STATUS, &valid);
    if (valid == GL_FALSE) {
      QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Failed to validate program!");
      QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Failed to validate the program object!");
      QX_RENDER_LOG(">> ERROR: OpenGL Shader Base - Failed to create & validate the program for the \"%s\" shader",
                    quoted.constData());
    }
  }
}

OpenGLShaderBase::~OpenGLShaderBase() {
  if (base_.program != 0) {
    deleteShader(base_.vertexShader);
    deleteShader(base_.fragmentShader);
    deleteProgram(base_.program);
    // GL puts off deleting a program that is in use; leaving it here lets the deletion finish.
    // This also takes any other current program out of use.
    glUseProgram(0);
  }
}

// Writes the new handle to shader only when compilation succeeds; otherwise shader keeps the 0 it
// started with.
void OpenGLShaderBase::compile(uint32_t kind, std::string& source, uint32_t& shader) {
  uint32_t object = glCreateShader(kind);
  if (object == 0) return;
  RenderStats::shared().shaders.fetch_add(1, std::memory_order_relaxed);
  if (source.empty()) {
    // The object was already counted, so it goes through deleteShader to bring the count back
    // down.
    deleteShader(object);
    return;
  }
  const char* text = source.c_str();
  glShaderSource(object, 1, &text, nullptr);
  glCompileShader(object);
  const std::string log = infoLog(object, false);
  if (!log.empty()) QX_RENDER_LOG(">> INFO: OpenGL Shader Base - Shader compile log:\n%s\n", log.c_str());
  GLint compiled = GL_FALSE;
  glGetShaderiv(object, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_FALSE) {
    // This text points into source, so it has to be logged before source is cleared below.
    QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Failed to compile shader!\n%s\n", text);
    QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - Deleted shader object!");
    deleteShader(object);
  } else {
    shader = object;
  }
  source.clear();
  source.shrink_to_fit();
}

void OpenGLShaderBase::enable() const { glUseProgram(base_.program); }

void OpenGLShaderBase::disable() const { glUseProgram(0); }

int OpenGLShaderBase::uniformLocation(const char* name) const {
  if (name == nullptr || base_.program == 0) {
    QX_RENDER_LOG(">> ERROR: OpenGL Shader Base - Invalid parameters!");
    return -1;
  }
  for (const char* p = name; *p != '\0'; ++p) {
    // The cast matters where char is signed: byte 0xC3 would read as -61 and pass the test.
    if (static_cast<unsigned char>(*p) > 0x7F) {
      QX_RENDER_LOG(">> ERROR: OpenGL Shader Base - Null uniform name!");
      return -1;
    }
  }
  // GL also answers -1 for a uniform that the linker dropped because the shader doesn't use it.
  // The glUniform calls silently ignore that location.
  const int location = glGetUniformLocation(base_.program, name);
  if (location == -1) QX_RENDER_LOG(">> WARNING: OpenGL Shader Base - No such uniform named \"%s\"!", name);
  return location;
}
