#pragma once
// One GLSL program built from the vertex ("vs") and fragment ("fs") sources
// that ship as resources under one name.
//
// Every call makes GL calls: the drawing context must be current, on the
// thread that owns it (the GUI thread). Build failures are logged, never
// thrown: the object then has program 0 and may lack its shaders.

#include <QString>
#include <cstdint>
#include <string>

struct OpenGLShaderBaseData {
  std::string fragmentSource;  // released once compiled
  std::string vertexSource;    // released once compiled
  uint32_t vertexShader = 0;   // 0 when missing or failed
  uint32_t fragmentShader = 0;
  uint32_t program = 0;        // 0 when none
};

class OpenGLShaderBase {
 public:
  // Reads <root>/<name>.vs then .fs (root ":/shaders", the application's
  // resources), compiles, links and, when asked, validates.
  OpenGLShaderBase(const QString& name, bool validate);
  virtual ~OpenGLShaderBase();

  OpenGLShaderBase(const OpenGLShaderBase&) = delete;
  OpenGLShaderBase& operator=(const OpenGLShaderBase&) = delete;

  uint32_t programObject() const { return base_.program; }
  uint32_t vertexShader() const { return base_.vertexShader; }
  uint32_t fragmentShader() const { return base_.fragmentShader; }
  void enable() const;
  void disable() const;
  // The location, or -1 (no program, no such uniform, null or non-ASCII name).
  int uniformLocation(const char* name) const;

  // Where sources are looked up: a resource prefix or a folder. Tests point
  // it at their own sources; GUI thread only.
  static void setResourceRoot(const QString& root);
  static QString resourceRoot();

 private:
  void compile(uint32_t kind, std::string& source, uint32_t& shader);

  OpenGLShaderBaseData base_;
};
