/*
 * Turns a picture into palette indexes and writes them as a single GIF image. A first pass gives
 * each distinct colour an index and stops once there are too many, in which case the quantizer
 * makes both palette and indexes. The file is opened only after that, so a failure up to then
 * leaves the path untouched.
 */
#include "GifFileWriter.h"

#include <gif_lib.h>

#include <map>
#include <memory>
#include <vector>

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};
struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The smallest GIF palette size (a power of two, at least 2) holding n.
int paletteSize(int n) {
  // GifMakeMapObject accepts only powers of two: 5 colours give 8, and 1 gives 2.
  int size = 2;
  while (size < n) size *= 2;
  return size;
}

}  // namespace

bool writeGifFile(const QString& path, const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB888);
  const int w = image.width(), h = image.height();
  // GIF stores each side in 16 bits. A null picture has width 0 and is refused here too.
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
  const size_t count = size_t(w) * size_t(h);
  std::vector<GifByteType> indexes(count);

  // Exact colours when there are few enough of them.
  std::map<uint32_t, int> exact;
  bool fits = true;
  for (int y = 0; y < h && fits; ++y) {
    const uint8_t* row = image.constScanLine(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t rgb = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
      // The size is read before the insertion, so the first colour gets index 0 and a repeated one
      // keeps its index.
      auto [it, added] = exact.emplace(rgb, int(exact.size()));
      // The 257th colour ends both loops. The indexes written so far are overwritten by the
      // quantizer.
      if (added && exact.size() > 256) {
        fits = false;
        break;
      }
      indexes[size_t(y) * size_t(w) + size_t(x)] = GifByteType(it->second);
    }
  }

  std::unique_ptr<ColorMapObject, MapFreer> map;
  if (fits) {
    map.reset(GifMakeMapObject(paletteSize(int(exact.size())), nullptr));
    if (!map) return false;
    for (const auto& [rgb, index] : exact) {
      map->Colors[index] = GifColorType{GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)};
    }
  } else {
    // The quantizer wants a separate plane for each channel.
    std::vector<GifByteType> red(count), green(count), blue(count);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = image.constScanLine(y);
      for (int x = 0; x < w; ++x) {
        const size_t k = size_t(y) * size_t(w) + size_t(x);
        red[k] = row[3 * x];
        green[k] = row[3 * x + 1];
        blue[k] = row[3 * x + 2];
      }
    }
    map.reset(GifMakeMapObject(256, nullptr));
    if (!map) return false;
    int size = 256;
    if (GifQuantizeBuffer(unsigned(w), unsigned(h), &size, red.data(), green.data(), blue.data(), indexes.data(),
                          map->Colors) != GIF_OK) {
      return false;
    }
  }

  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(path.toLocal8Bit().constData(), false, &error));
  if (!gif) return false;
  if (EGifPutScreenDesc(gif.get(), w, h, 8, 0, map.get()) != GIF_OK) return false;
  // The null colour map makes the image use the screen's palette.
  if (EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr) != GIF_OK) return false;
  for (int y = 0; y < h; ++y) {
    if (EGifPutLine(gif.get(), indexes.data() + size_t(y) * size_t(w), w) != GIF_OK) return false;
  }
  // Closing writes the trailer and can fail, so it is done here for its result. Releasing first
  // keeps GifCloser from closing the file a second time.
  GifFileType* raw = gif.release();
  return EGifCloseFile(raw, &error) == GIF_OK;
}
