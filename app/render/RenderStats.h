#pragma once
// Process-wide counts of the GL objects the rendering classes hold and of the
// bytes they hand to the driver. Tests use them to prove nothing is left
// behind; the benchmark reads the bytes copied per frame. Any thread may read.

#include <atomic>
#include <cstdint>

struct RenderStats {
  std::atomic<int64_t> textures{0};  // texture names alive
  std::atomic<int64_t> shaders{0};   // shader objects alive
  std::atomic<int64_t> programs{0};  // program objects alive
  std::atomic<int64_t> buffers{0};   // buffer objects alive
  std::atomic<uint64_t> bytesUploaded{0};  // pixel bytes given to glTex(Sub)Image
  std::atomic<uint64_t> subImageUploads{0};  // planes replaced in kept textures

  static RenderStats& shared();
};
