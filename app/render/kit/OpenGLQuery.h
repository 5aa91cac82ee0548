#pragma once
// The GL implementation's vendor, renderer and version strings, and which
// of three vendor families it belongs to.

#include <string>

class OpenGLQuery {
 public:
  // Reads the strings of the current context; none when no context is current.
  static bool fromCurrentContext(OpenGLQuery* out);
  OpenGLQuery(std::string vendor, std::string renderer, std::string version);

  const std::string& vendor() const { return vendor_; }
  const std::string& renderer() const { return renderer_; }
  const std::string& version() const { return version_; }
  // Vendor, renderer and version, one to a line, each only when present.
  const std::string& info() const { return info_; }
  bool ati() const { return ati_; }
  bool intel() const { return intel_; }
  bool nvidia() const { return nvidia_; }

 private:
  std::string vendor_;
  std::string renderer_;
  std::string version_;
  std::string info_;
  bool ati_ = false;
  bool intel_ = false;
  bool nvidia_ = false;
};
