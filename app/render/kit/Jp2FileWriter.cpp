/*
 * Converts a picture to 8-bit RGB, copies it into OpenJPEG's image structure and encodes that into
 * a file at the given path. The image, codec and stream each sit in a unique_ptr with its own
 * deleter, so an early return releases what was made so far. The encoder is set up before the
 * stream is used, and success needs start, encode and end to succeed in that order.
 */
#include "Jp2FileWriter.h"

#include <openjpeg.h>

#include <algorithm>
#include <memory>

namespace {

struct ImageFreer {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
struct CodecFreer {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamFreer {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};

void quiet(const char*, void*) {}

}  // namespace

bool writeJp2File(const QString& path, const QImage& picture, std::optional<double> quality) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB888);
  const int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0) return false;

  opj_image_cmptparm_t components[3] = {};
  for (auto& c : components) {
    c.dx = c.dy = 1;
    c.w = OPJ_UINT32(w);
    c.h = OPJ_UINT32(h);
    c.prec = 8;
    c.sgnd = 0;
  }
  std::unique_ptr<opj_image_t, ImageFreer> jp2(opj_image_create(3, components, OPJ_CLRSPC_SRGB));
  if (!jp2) return false;
  jp2->x0 = jp2->y0 = 0;
  jp2->x1 = OPJ_UINT32(w);
  jp2->y1 = OPJ_UINT32(h);
  for (int y = 0; y < h; ++y) {
    // QImage pads each row to a multiple of four bytes, so rows are fetched one by one: at width
    // 5, the 15 bytes of pixels take 16.
    const uint8_t* row = image.constScanLine(y);
    for (int x = 0; x < w; ++x) {
      const size_t k = size_t(y) * size_t(w) + size_t(x);
      for (int c = 0; c < 3; ++c) jp2->comps[c].data[k] = row[3 * x + c];
    }
  }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_rates[0] = 0;  // lossless
  parameters.tcp_mct = 1;
  if (quality && *quality < 1.0) {
    parameters.irreversible = 1;
    // The rate is a compression ratio: quality 0.9 gives 1 + 0.1 * 49 = 5.9, and 0 or less gives
    // 50.
    parameters.tcp_rates[0] = float(1.0 + (1.0 - std::clamp(*quality, 0.0, 1.0)) * 49.0);
  }
  // Each resolution level halves the picture; a small one has fewer.
  int levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) >= 1) ++levels;
  // A shorter side of 20 gives 5 levels, since 20 >> 4 is 1 and 20 >> 5 is 0; from 32 up the cap
  // of 6 holds.
  parameters.numresolution = levels;

  std::unique_ptr<opj_codec_t, CodecFreer> codec(opj_create_compress(OPJ_CODEC_JP2));
  if (!codec) return false;
  opj_set_error_handler(codec.get(), quiet, nullptr);
  opj_set_warning_handler(codec.get(), quiet, nullptr);
  opj_set_info_handler(codec.get(), quiet, nullptr);
  if (!opj_setup_encoder(codec.get(), &parameters, jp2.get())) return false;
  std::unique_ptr<opj_stream_t, StreamFreer> stream(
      opj_stream_create_default_file_stream(path.toLocal8Bit().constData(), OPJ_FALSE));
  if (!stream) return false;
  return opj_start_compress(codec.get(), jp2.get(), stream.get()) && opj_encode(codec.get(), stream.get()) &&
         opj_end_compress(codec.get(), stream.get());
}
