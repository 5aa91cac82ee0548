/*
 * Runs the shader, uniform, texture and texture-range classes against a live GL context and checks
 * them from outside. Each test first makes a GLFixtureContext, because the objects it builds issue
 * GL calls and need a current context. Results are then judged by reading state or pixels back
 * from GL, and by comparing captured log lines literally, so the wording and order of those
 * messages are part of what is tested. The RenderStats counters are shared, so tests save them
 * first and compare against the saved value rather than against zero.
 */
#include <gtest/gtest.h>

#include "GLCompat.h"
#include "OpenGLShaderBase.h"
#include "OpenGLTextureRange.h"
#include "QXOpenGLShader.h"
#include "RenderStats.h"
#include "RenderTestSupport.h"

namespace {

TEST(QXOpenGLShader, BuildsWithItsThreeSamplers) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  // Capture starts before the shader is built, and the loop below turns each captured line into a
  // failure, so a successful build has to be silent.
  LogCapture log;
  QXOpenGLShader shader;
  EXPECT_NE(shader.programObject(), 0u);
  EXPECT_TRUE(shader.isUsable());
  glUseProgram(shader.programObject());
  // GL reports -1 for a uniform the linked program does not use, so a location of 0 or more also
  // shows that the shader really samples that plane.
  for (const char* name : {"tex_y", "tex_u", "tex_v"}) EXPECT_GE(shader.uniformLocation(name), 0) << name;
  glUseProgram(0);
  for (const auto& m : log.messages()) ADD_FAILURE() << m;
  // A flat grey picture draws grey.
  const I420Picture grey = flatPicture(64, 64, 128, 128, 128);
  const QXImageSize size{64, 64};
  glViewport(0, 0, 64, 64);
  shader.shaderExecuteWithImageSize(&size, grey.bytes.data(), true);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  uint8_t px[4] = {};
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  // U and V of 128 are neutral chroma, and in full range Y is the level itself, so red, green and
  // blue all come out at 128. One level of slack covers rounding.
  EXPECT_NEAR(px[0], 128, 1);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_NEAR(px[2], 128, 1);
  EXPECT_EQ(px[3], 255);
}

}  // namespace

namespace {

using Messages = std::vector<std::string>;

// Both stages compile on their own, but `shade` leaves here as a vec2 and enters the fragment
// stage as a vec3, so the failure comes only at link time.
const char* kMismatchVertex =
    "#version 130\n"
    "out vec2 shade;\n"
    "void main() { gl_Position = gl_Vertex; shade = gl_Vertex.xy; }\n";
const char* kMismatchFragment =
    "#version 130\n"
    "in vec3 shade;\n"
    "void main() { gl_FragColor = vec4(shade, 1.0); }\n";

TEST(OpenGLShaderBase, ALinkFailureLogsItsLinesAndLeavesNoProgram) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  RenderStats& stats = RenderStats::shared();
  // Saved before the failing build: the counters must be back at these values afterwards, which
  // shows that the half-built program and its two shaders were released.
  const int64_t programs = stats.programs, shaders = stats.shaders;
  ShaderSources sources("Mismatch", kMismatchVertex, kMismatchFragment);
  LogCapture log;
  {
    // The inner scope destroys the shader before the log is read, so a line logged by its
    // destructor would also upset the exact count of five.
    OpenGLShaderBase shader(QStringLiteral("Mismatch"), false);
    EXPECT_EQ(shader.programObject(), 0u);
    EXPECT_EQ(shader.vertexShader(), 0u);
    EXPECT_EQ(shader.fragmentShader(), 0u);
    EXPECT_EQ(stats.programs.load(), programs);
    EXPECT_EQ(stats.shaders.load(), shaders);
    // Asking for a uniform without a program must give -1 and log "Invalid parameters!", the fifth
    // line expected below.
    EXPECT_EQ(shader.uniformLocation("shade"), -1);
  }
  const Messages m = log.messages();
  ASSERT_EQ(m.size(), 5u);
  // rfind with position 0 is a starts-with test. What follows the prefix is the driver's own link
  // log, whose text differs between drivers.
  EXPECT_EQ(m[0].rfind(">> INFO: OpenGL Shader Base - Program link log:\n", 0), 0u) << m[0];
  EXPECT_EQ(m[1], ">> WARNING: OpenGL Shader Base - Failed to link program!");
  EXPECT_EQ(m[2], ">> WARNING: OpenGL Shader Base - Failed to create the program object!");
  EXPECT_EQ(m[3], ">> ERROR: OpenGL Shader Base - Failed to create & validate the program for the \"Mismatch\" shader");
  EXPECT_EQ(m[4], ">> ERROR: OpenGL Shader Base - Invalid parameters!");
}

TEST(OpenGLShaderBase, MissingSourcesAndUniformNames) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  {
    // No "vs": the fragment shader alone decides the link.
    ShaderSources sources("NoVertex", nullptr, ShaderSources::goodFragment());
    LogCapture log;
    OpenGLShaderBase shader(QStringLiteral("NoVertex"), true);
    EXPECT_EQ(shader.vertexShader(), 0u);
    EXPECT_NE(shader.fragmentShader(), 0u);
    // Other lines are tolerated here; the test only insists that an absent source is not reported
    // as one that failed to compile.
    for (const std::string& m : log.messages()) EXPECT_EQ(m.find("Failed to compile"), std::string::npos) << m;
  }
  {
    LogCapture log;
    OpenGLShaderBase shader(QString(), false);
    const Messages m = log.messages();
    // A lower bound, because only the first two lines are pinned down; it also guards the two
    // index reads that follow.
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0], ">> WARNING: OpenGL Shader Base - Pathname to shader is NULL!");
    EXPECT_EQ(m[1], ">> WARNING: OpenGL Shader Base - Pathname to shader is NULL!");
  }
  QXOpenGLShader shader;
  ASSERT_TRUE(shader.isUsable());
  struct Case {
    const char* name;
    const char* message;
  };
  // Three ways to have no location, each with its own message: no name at all, a name with a
  // non-ASCII letter (the two bytes are UTF-8), and a well-formed name the program lacks.
  const Case cases[] = {
      {nullptr, ">> ERROR: OpenGL Shader Base - Invalid parameters!"},
      {"tex_\xc3\xbc", ">> ERROR: OpenGL Shader Base - Null uniform name!"},
      {"tex_w", ">> WARNING: OpenGL Shader Base - No such uniform named \"tex_w\"!"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(shader.uniformLocation(c.name), -1) << c.message;
    // The capture is new for each case, so this demands exactly one line and not merely that the
    // message occurs.
    EXPECT_EQ(log.messages(), Messages{c.message});
  }
}

// Every uniform feeds the output colour, otherwise the linker could drop it and its location would
// be -1. Reading v[1] keeps the array at two elements.
const char* kUniformFragment =
    "#version 130\n"
    "uniform float f;\n"
    "uniform int i;\n"
    "uniform vec3 v[2];\n"
    "uniform mat3 m;\n"
    "uniform sampler2D s;\n"
    "void main() { gl_FragColor = vec4(f + float(i) + v[0].x + v[1].y + m[1].z, texture(s, vec2(0.5)).r, 0.0, 1.0); }\n";

TEST(OpenGLShader, StoresUniformsUntilBindAndSendsThemByType) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  ShaderSources sources("Uniforms", ShaderSources::goodVertex(), kUniformFragment);
  const OpenGLUniformTypes types{{"f", 0}, {"i", 1}, {"v", 3}, {"m", 4}};
  const uint8_t texel = 9;
  // A sampler uniform holds a unit index, not the GL enum, so GL_TEXTURE2 is expected back as 2
  // (GL_TEXTURE2 - GL_TEXTURE0).
  auto texture = std::make_shared<OpenGLPatternTexture>(1, 1, GL_TEXTURE2, &texel);
  const OpenGLTextures textures{{"s", texture}};
  OpenGLShader shader(QStringLiteral("Uniforms"), false, &textures, &types);
  const GLuint program = shader.programObject();
  ASSERT_NE(program, 0u);

  // The initialiser form sets the sampler at once; the entry holds unit 2.
  const OpenGLTextureEntries entries = shader.textures();
  ASSERT_EQ(entries.count("s"), 1u);
  EXPECT_EQ(entries.at("s").value, 2);
  GLint unit = -1;
  glGetUniformiv(program, entries.at("s").location, &unit);
  EXPECT_EQ(unit, 2);

  shader.setUniformWithFloats("f", 1.5f);
  shader.setUniformWithIntegers("i", 7);
  const float vectors[6] = {1, 2, 3, 4, 5, 6};
  shader.setUniformWithFloatVectors3("v", vectors, 2);
  const float matrix[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  shader.setUniformWithFloatMatrices3x3("m", 1, matrix, 1);
  const OpenGLUniforms stored = shader.uniforms();
  // Starts at -1 so that a query that writes nothing cannot pass for the 0 a freshly linked
  // uniform holds.
  GLfloat f = -1;
  glGetUniformfv(program, stored.at("f").location, &f);
  EXPECT_EQ(f, 0.0f) << "nothing is sent before bindUniforms";

  shader.bindUniforms();
  glGetUniformfv(program, stored.at("f").location, &f);
  EXPECT_EQ(f, 1.5f);
  GLint i = -1;
  glGetUniformiv(program, stored.at("i").location, &i);
  EXPECT_EQ(i, 7);
  GLfloat v1[3] = {};
  glGetUniformfv(program, glGetUniformLocation(program, "v[1]"), v1);
  // Two vectors of three floats: v[1] is {4, 5, 6}, so its last component is 6. This fails if only
  // the first element is sent.
  EXPECT_EQ(v1[2], 6.0f);
  GLfloat m[9] = {};
  glGetUniformfv(program, stored.at("m").location, m);
  // GL returns matrices column by column. With the input taken as rows 1 2 3 / 4 5 6 / 7 8 9, the
  // first column is 1 4 7, so element 1 is 4; sent untransposed it would be 2.
  EXPECT_EQ(m[1], 4.0f) << "sent transposed";

  // A count of 0 leaves the entry as it was.
  shader.setUniformWithFloatVectors3("v", vectors + 3, 0);
  EXPECT_EQ(shader.uniforms().at("v").count, 2u);
  // The rejected call pointed at 4, 5, 6, so a store that ignored the zero count would show up in
  // the values too.
  EXPECT_EQ(shader.uniforms().at("v").values, std::vector<float>(vectors, vectors + 6));

  // An entry that names no location goes nowhere, not to uniform 0.
  OpenGLUniformEntry noLocation;
  noLocation.type = OpenGLUniformInt;
  noLocation.number = 99;
  const OpenGLUniforms replaced{{"anything", noLocation}};
  shader.setUniformsDictionary(&replaced);
  // Room for the largest uniform (a mat3) at every location.
  std::vector<GLint> before(4 * 16), after(4 * 16);
  // Each location gets its own 16-int slice (location 2 starts at element 32). A location the
  // program lacks leaves its slice at zero both times, so it cannot cause a false difference.
  for (GLint loc = 0; loc < 4; ++loc) glGetUniformiv(program, loc, &before[size_t(loc) * 16]);
  shader.bindUniforms();
  for (GLint loc = 0; loc < 4; ++loc) glGetUniformiv(program, loc, &after[size_t(loc) * 16]);
  EXPECT_EQ(before, after);
  EXPECT_EQ(shader.uniforms().at("anything").location, -1);

  // A null textures dictionary keeps the entries.
  shader.setTexturesDictionary(nullptr);
  EXPECT_EQ(shader.textures().size(), 1u);
}

TEST(OpenGLTexture, PatternAndPaletteTextures) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  RenderStats& stats = RenderStats::shared();
  const int64_t textures = stats.textures;
  {
    // 320 x 180 on unit 1, and a 13-wide plane whose rows are not a multiple
    // of four bytes: both read back as given.
    for (const auto& [w, h] : {std::pair<int, int>{320, 180}, {13, 7}}) {
      std::vector<uint8_t> pixels(size_t(w) * h);
      // Values wrap at 256, and the k / 13 term stops the pattern from being a plain ramp: k = 40
      // gives 280 + 3 = 283, stored as 27. Skewed or padded rows therefore do not compare equal.
      for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = uint8_t(k * 7 + k / 13);
      OpenGLPatternTexture texture(w, h, GL_TEXTURE1, pixels.data());
      ASSERT_TRUE(texture.isValid());
      EXPECT_EQ(texture.active(), GLenum(GL_TEXTURE1));
      EXPECT_EQ(texture.target(), GLenum(GL_TEXTURE_2D));
      // The queries below read the active unit, so they also depend on bind having selected unit
      // 1.
      texture.bind();
      GLint tw = 0, th = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
      EXPECT_EQ(tw, w);
      EXPECT_EQ(th, h);
      std::vector<uint8_t> back(pixels.size());
      // The default pack alignment of 4 would pad each 13-byte row to 16, so the 13 x 7 read would
      // need 109 bytes and overrun the 91 in `back`.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, back.data());
      EXPECT_EQ(back, pixels) << w << "x" << h;
      glActiveTexture(GL_TEXTURE0);
    }
    OpenGLPatternTexture none(4, 4, GL_TEXTURE0, nullptr);
    EXPECT_FALSE(none.isValid());
    OpenGLPaletteTexture palette(256, GL_TEXTURE3);
    EXPECT_TRUE(palette.isValid());
    EXPECT_EQ(palette.height(), 0u);
    EXPECT_EQ(palette.target(), GLenum(GL_TEXTURE_1D));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  // Checked after the scope has closed, when all textures made above, including the invalid one,
  // are destroyed and must have left the count unchanged.
  EXPECT_EQ(stats.textures.load(), textures);
}

TEST(OpenGLTextureRange, BoundsChangesTable) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  const OpenGLRect start{0, 0, 100, 50};
  auto range = OpenGLTextureRange::create(&start, GL_STORAGE_CACHED_APPLE);
  ASSERT_TRUE(range);
  // Four bytes a pixel: 100 * 4 = 400 a row, and 400 * 50 rows = 20000.
  EXPECT_EQ(range->rowBytes(), 400u);
  EXPECT_EQ(range->size(), 20000u);
  EXPECT_EQ(attributeValue(range->dictionary(), "name"), range->name());
  struct Case {
    OpenGLRect bounds;
    bool changed;
    uint32_t rowBytes, size;
    int xoffset;
  };
  // The rows run in order on one range, each starting from the bounds the last one left. The third
  // asks for 200.9 x 50.2, which truncates to the 200 x 50 already set, so its x of 3 is dropped
  // as well.
  const Case cases[] = {
      {{5, 7, 100, 50}, false, 400, 20000, 0},   // origin alone: ignored
      {{0, 0, 200, 50}, true, 800, 40000, 0},    // new size
      {{3, 0, 200.9, 50.2}, false, 800, 40000, 0},  // truncated: the same size
      {{2, 0, 10, 10}, true, 40, 400, 2},        // size and origin
  };
  for (const Case& c : cases) {
    const uint32_t name = range->name();
    EXPECT_EQ(range->setBounds(&c.bounds), c.changed) << c.bounds.width;
    EXPECT_EQ(range->rowBytes(), c.rowBytes);
    EXPECT_EQ(range->size(), c.size);
    EXPECT_EQ(range->xoffset(), c.xoffset);
    EXPECT_EQ(attributeValue(range->dictionary(), "width"), int64_t(c.rowBytes / 4));
    if (c.changed) {
      // Only a non-zero name is required, not a different one, since GL may hand out a freed name
      // again.
      EXPECT_NE(range->name(), 0u);
      EXPECT_EQ(attributeValue(range->dictionary(), "name"), range->name());
    } else {
      EXPECT_EQ(range->name(), name);
    }
  }
  EXPECT_FALSE(range->setBounds(nullptr));
  // One byte short of the 400 the last case left, so the update has to be refused.
  std::vector<uint8_t> pixels(range->size() - 1);
  EXPECT_FALSE(range->update(pixels.data(), pixels.size()));
  EXPECT_EQ(OpenGLTextureRange::create(nullptr, 0), nullptr);
  // 70000 * 4 * 70000 is 19.6 billion bytes, far past what 32 bits can hold, so creation must fail
  // with null and a log line.
  const OpenGLRect huge{0, 0, 70000, 70000};
  LogCapture log;
  EXPECT_EQ(OpenGLTextureRange::create(&huge, 0), nullptr);
  EXPECT_TRUE(log.contains(">> ERROR: OpenGL Texture Range - Failure Allocating Memory For Attributes!"));
}

}  // namespace
