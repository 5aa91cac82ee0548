/*
 * Reads the GL identification strings and sorts the vendor into a family by its prefix, ignoring
 * case. fromCurrentContext builds a whole new object and assigns it over the caller's.
 */
#include "OpenGLQuery.h"

#include <QOpenGLContext>

#include <strings.h>

#include "GLCompat.h"

namespace {

// "ATI Technologies" matches "ati"; an empty or shorter string fails the length check.
bool beginsWith(const std::string& s, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

std::string glString(GLenum name) {
  // glGetString returns null on error, and a std::string must not be built from null.
  const GLubyte* s = glGetString(name);
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

}  // namespace

OpenGLQuery::OpenGLQuery(std::string vendor, std::string renderer, std::string version)
    : vendor_(std::move(vendor)), renderer_(std::move(renderer)), version_(std::move(version)) {
  if (!vendor_.empty()) info_ += vendor_ + "\n";
  if (!renderer_.empty()) info_ += renderer_ + "\n";
  info_ += version_;
  ati_ = beginsWith(vendor_, "ati");
  intel_ = beginsWith(vendor_, "intel");
  nvidia_ = beginsWith(vendor_, "nvidia");
}

bool OpenGLQuery::fromCurrentContext(OpenGLQuery* out) {
  if (!QOpenGLContext::currentContext()) return false;
  *out = OpenGLQuery(glString(GL_VENDOR), glString(GL_RENDERER), glString(GL_VERSION));
  // Empty only when all three strings are.
  return !out->info().empty();
}
