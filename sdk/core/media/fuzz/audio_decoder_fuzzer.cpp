// Device audio frames of any size and content through every audio decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/G711.h"
#include "media/ImaAdpcmDecoder.h"
#include "media/QalvexAACDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;  // the device's audio tag length is 16 bits
  static std::vector<uint8_t> out(614400);
  const int32_t length = int32_t(size);
  uint32_t len = uint32_t(out.size()), rate = 0, channels = 0;
  ImaAdpcmDecoder::create()->decode(data, length, out.data(), &len, &rate, &channels);
  len = uint32_t(out.size());
  G711Decoder(G711Decoder::Law::A).decode(data, length, out.data(), &len, &rate, &channels);

  // Alternate owners so both the initialisation and the steady decode see the input.
  static int owners[2];
  static unsigned turn = 0;
  const int* owner = &owners[(turn++ / 4) % 2];
  len = uint32_t(out.size());
  QalvexAACDecoder::sharedDecoder()->decodeFor(owner, data, length, out.data(), &len, &rate, &channels);
  return 0;
}
