/*
 * Keeps uniform and sampler values by name and sends them when the program runs. Dictionaries of
 * types or textures become entries whose locations are looked up once; the value setters then only
 * change stored data, and bindUniforms or execute passes it to GL. While the program is in use,
 * execute also binds the textures and calls the subclass's draw, and it ends with no program in
 * use.
 */
#include "OpenGLShader.h"

#include "GLCompat.h"

OpenGLShader::OpenGLShader(const QString& name, bool validate) : OpenGLShaderBase(name, validate) {
  // The base constructor has finished building by now, so this copy stays right; it is 0 when the
  // build failed.
  program_ = programObject();
}

OpenGLShader::OpenGLShader(const QString& name, bool validate, const OpenGLUniformTypes* uniforms)
    : OpenGLShader(name, validate) {
  readUniformTypes(uniforms);
}

OpenGLShader::OpenGLShader(const QString& name, bool validate, const OpenGLTextures* textures,
                           const OpenGLUniformTypes* uniforms)
    : OpenGLShader(name, validate) {
  readTextures(textures, true);
  readUniformTypes(uniforms);
}

OpenGLShader::~OpenGLShader() { cleanUpShader(); }

void OpenGLShader::cleanUpShader() {
  // Dropping a texture entry gives up a share of the texture, which is deleted here if this was
  // the last one. The drawing context must therefore still be current.
  uniforms_.clear();
  textures_.clear();
}

void OpenGLShader::readUniformTypes(const OpenGLUniformTypes* uniforms) {
  if (uniforms == nullptr) return;
  uniforms_.clear();
  // Locations are asked for with the program in use.
  glUseProgram(program_);
  for (const auto& [name, type] : *uniforms) {
    OpenGLUniformEntry entry;
    entry.type = type;
    entry.location = uniformLocation(name.c_str());
    uniforms_[name] = entry;
  }
  glUseProgram(0);
}

void OpenGLShader::readTextures(const OpenGLTextures* textures, bool setSamplers) {
  if (textures == nullptr) return;
  textures_.clear();
  glUseProgram(program_);
  for (const auto& [name, texture] : *textures) {
    OpenGLTextureEntry entry;
    entry.texture = texture;
    // A sampler takes a unit index, not the GL enum: a texture on GL_TEXTURE2 gives 2. A null
    // texture gives 0.
    entry.value = texture ? int(texture->active()) - GL_TEXTURE0 : 0;
    entry.location = uniformLocation(name.c_str());
    if (setSamplers && program_ != 0) glUniform1i(entry.location, entry.value);
    textures_[name] = entry;
  }
  glUseProgram(0);
}

void OpenGLShader::setTexturesDictionary(const OpenGLTextures* textures) { readTextures(textures, false); }

void OpenGLShader::setUniformsDictionary(const OpenGLUniforms* uniforms) {
  if (uniforms != nullptr) uniforms_ = *uniforms;
}

void OpenGLShader::setUniformWithIntegers(const std::string& name, int value) {
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) it->second.number = value;
}

// The entry's type decides how the number is sent, not the setter used: 2.7 stored in an
// OpenGLUniformInt entry goes out as 2.
void OpenGLShader::setUniformWithFloats(const std::string& name, float value) {
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) it->second.number = value;
}

void OpenGLShader::setUniformWithFloatVectors3(const std::string& name, const float* vectors, unsigned count) {
  auto it = uniforms_.find(name);
  if (it == uniforms_.end() || count == 0 || vectors == nullptr) return;
  it->second.values.assign(vectors, vectors + size_t(count) * 3);
  it->second.count = count;
}

void OpenGLShader::setUniformWithFloatMatrices3x3(const std::string& name, unsigned char transpose,
                                                  const float* matrices, unsigned count) {
  auto it = uniforms_.find(name);
  if (it == uniforms_.end() || count == 0 || matrices == nullptr) return;
  // Nine floats a matrix, so a count of 2 copies 18; the caller's array is not needed after this.
  it->second.values.assign(matrices, matrices + size_t(count) * 9);
  it->second.count = count;
  it->second.transpose = transpose != 0;
}

void OpenGLShader::sendUniforms() const {
  for (const auto& [name, u] : uniforms_) {
    switch (u.type) {
      case OpenGLUniformFloat:
      case OpenGLUniformFloatAlt: glUniform1f(u.location, GLfloat(u.number)); break;
      case OpenGLUniformInt: glUniform1i(u.location, GLint(u.number)); break;
      case OpenGLUniformVectors3:
        // Entries from setUniformsDictionary may hold fewer floats than their count says; the size
        // check keeps GL from reading past the end.
        if (u.values.size() >= size_t(u.count) * 3) glUniform3fv(u.location, GLsizei(u.count), u.values.data());
        break;
      case OpenGLUniformMatrices3x3:
        if (u.values.size() >= size_t(u.count) * 9) {
          glUniformMatrix3fv(u.location, GLsizei(u.count), u.transpose ? GL_TRUE : GL_FALSE, u.values.data());
        }
        break;
      default: break;
    }
  }
}

void OpenGLShader::bindUniforms() {
  glUseProgram(program_);
  sendUniforms();
  glUseProgram(0);
}

void OpenGLShader::execute() {
  glUseProgram(program_);
  sendUniforms();
  // Uniform calls act on the program in use, so this must stay between the two glUseProgram calls,
  // and before draw.
  for (const auto& [name, t] : textures_) {
    if (t.texture) t.texture->bind();
    glUniform1i(t.location, t.value);
  }
  draw();
  glUseProgram(0);
}

bool OpenGLShader::draw() { return true; }
