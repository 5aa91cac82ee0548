#pragma once
// A shader program with its inputs: uniforms and sampler textures, sent by
// `execute` around the subclass's `draw`.
//
// GL calls throughout: the drawing context must be current, on the thread
// that owns it (the GUI thread).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OpenGLShaderBase.h"
#include "OpenGLTexture.h"

enum OpenGLUniformType {
  OpenGLUniformFloat = 0,
  OpenGLUniformInt = 1,
  OpenGLUniformFloatAlt = 2,
  OpenGLUniformVectors3 = 3,
  OpenGLUniformMatrices3x3 = 4,
};

// A uniform entry: "Type", "Location", "Value", "Count", "Transpose". An
// entry that names no location reads -1, so its value goes nowhere.
struct OpenGLUniformEntry {
  int type = OpenGLUniformFloat;
  int location = -1;
  double number = 0;          // "Value" of types 0-2
  std::vector<float> values;  // "Value" of types 3 (Count x 3) and 4 (Count x 9)
  unsigned count = 0;
  bool transpose = false;
};

// A texture entry: "Texture", "Value" (unit index), "Location".
struct OpenGLTextureEntry {
  std::shared_ptr<OpenGLTexture> texture;
  int value = 0;
  int location = -1;
};

using OpenGLUniformTypes = std::map<std::string, int>;  // uniform name -> type
using OpenGLUniforms = std::map<std::string, OpenGLUniformEntry>;
using OpenGLTextures = std::map<std::string, std::shared_ptr<OpenGLTexture>>;  // sampler name -> texture
using OpenGLTextureEntries = std::map<std::string, OpenGLTextureEntry>;

class OpenGLShader : public OpenGLShaderBase {
 public:
  OpenGLShader(const QString& name, bool validate);
  // A null dictionary means none.
  OpenGLShader(const QString& name, bool validate, const OpenGLUniformTypes* uniforms);
  OpenGLShader(const QString& name, bool validate, const OpenGLTextures* textures, const OpenGLUniformTypes* uniforms);
  ~OpenGLShader() override;

  // A null dictionary keeps the old entries. The sampler uniforms are set at
  // the next execute.
  void setTexturesDictionary(const OpenGLTextures* textures);
  OpenGLTextureEntries textures() const { return textures_; }
  // Entries are taken as they are; a null dictionary changes nothing.
  void setUniformsDictionary(const OpenGLUniforms* uniforms);
  OpenGLUniforms uniforms() const { return uniforms_; }

  // Store a value; nothing is sent until bindUniforms or execute. A name
  // without an entry is ignored; a count of 0 leaves the entry unchanged.
  void setUniformWithIntegers(const std::string& name, int value);
  void setUniformWithFloats(const std::string& name, float value);
  void setUniformWithFloatVectors3(const std::string& name, const float* vectors, unsigned count);
  void setUniformWithFloatMatrices3x3(const std::string& name, unsigned char transpose, const float* matrices,
                                      unsigned count);

  void bindUniforms();
  void execute();
  // The subclass's geometry; draws nothing here.
  virtual bool draw();
  void cleanUpShader();

 private:
  void readTextures(const OpenGLTextures* textures, bool setSamplers);
  void readUniformTypes(const OpenGLUniformTypes* uniforms);
  void sendUniforms() const;

  OpenGLUniforms uniforms_;
  OpenGLTextureEntries textures_;
  uint32_t program_ = 0;
};
