// Annex-B scanning, SPS, slice-type and ADTS parsing over arbitrary stream bytes.
#include <cstddef>
#include <cstdint>

#include "Mp4Aac.h"
#include "Mp4Avc.h"
#include "Mp4Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    qx::mp4::setMessageSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  size_t off = 0;
  while (off < size) {
    const uint8_t* piece = nullptr;
    size_t n = 0;
    uint32_t sc = 0;
    // A zero-length piece must end the loop too, as off would stay put and the scan never finish.
    if (qx_mp4_annexb_demux(data + off, size - off, &piece, &n, &sc) != 0 || n == 0) break;
    // n includes the start code: n 5 with sc 4 leaves one byte to parse, n equal to sc none.
    if (n > sc) {
      qx_avc_sps sps{};
      qx_avc_parse_sps(&sps, piece + sc, n - sc);
      qx::mp4::isBSlice(piece + sc, n - sc);
    }
    off += n;
  }
  uint32_t a, b, c, d;
  qx::mp4::adtsHeaderParse(data, size, &a, &b, &c, &d);
  qx::mp4::ascParse(data, size, &a, &b, &c);
  qx_avc_sps sps{};
  // The whole input goes in unsplit, so this parser runs even when the scan finds no unit.
  qx_avc_parse_sps(&sps, data, size);
  return 0;
}
