#include <gtest/gtest.h>

#include "GLCompat.h"
#include "QXOpenGLShader.h"
#include "RenderStats.h"
#include "RenderTestSupport.h"

namespace {

TEST(QXOpenGLShader, BuildsWithItsThreeSamplers) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  LogCapture log;
  QXOpenGLShader shader;
  EXPECT_NE(shader.programObject(), 0u);
  EXPECT_TRUE(shader.isUsable());
  glUseProgram(shader.programObject());
  for (const char* name : {"tex_y", "tex_u", "tex_v"}) EXPECT_GE(shader.uniformLocation(name), 0) << name;
  glUseProgram(0);
  for (const auto& m : log.messages()) ADD_FAILURE() << m;
  // A flat grey picture draws grey.
  const I420Picture grey = flatPicture(64, 64, 128, 128, 128);
  const QXImageSize size{64, 64};
  glViewport(0, 0, 64, 64);
  shader.shaderExecuteWithImageSize(&size, grey.bytes.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  uint8_t px[4] = {};
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_NEAR(px[0], 128, 1);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_NEAR(px[2], 128, 1);
  EXPECT_EQ(px[3], 255);
}

}  // namespace
