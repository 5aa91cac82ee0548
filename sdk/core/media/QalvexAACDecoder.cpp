#include "media/QalvexAACDecoder.h"

#include <neaacdec.h>

#include <cstring>

namespace {

// The channel configuration of an ADTS header, or -1 when the frame has none.
int adtsChannelConfig(const uint8_t* frame, int32_t length) {
  if (length < 7 || frame[0] != 0xFF || (frame[1] & 0xF0) != 0xF0) return -1;
  return ((frame[2] & 0x01) << 2) | (frame[3] >> 6);
}

NeAACDecHandle openConfigured() {
  NeAACDecHandle handle = NeAACDecOpen();
  if (handle == nullptr) return nullptr;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle);
  if (config != nullptr) {
    config->defObjectType = LC;
    config->outputFormat = FAAD_FMT_16BIT;
    config->downMatrix = 1;
    config->useOldADTSFormat = 0;
    config->dontUpSampleImplicitSBR = 1;
    NeAACDecSetConfiguration(handle, config);
  }
  return handle;
}

}  // namespace

QalvexAACDecoder* QalvexAACDecoder::sharedDecoder() {
  // Intentionally leaked: players on other threads may still hold it at exit.
  static QalvexAACDecoder* shared = new QalvexAACDecoder();
  return shared;
}

QalvexAACDecoder::QalvexAACDecoder() : handle_(openConfigured()) {}

QalvexAACDecoder::~QalvexAACDecoder() {
  if (handle_ != nullptr) NeAACDecClose(static_cast<NeAACDecHandle>(handle_));
}

bool QalvexAACDecoder::initialised() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialised_;
}

int32_t QalvexAACDecoder::attach(const void* owner, const uint8_t* frame, int32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  return attachLocked(owner, frame, length);
}

void QalvexAACDecoder::detach(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_ != nullptr && owner != nullptr && owner == owner_) owner_ = nullptr;
}

int32_t QalvexAACDecoder::decode(const uint8_t* input, int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                                 uint32_t* sampleRate, uint32_t* channels) {
  std::lock_guard<std::mutex> lock(mutex_);
  return decodeLocked(input, inputLength, output, outputLength, sampleRate, channels);
}

int32_t QalvexAACDecoder::decodeFor(const void* owner, const uint8_t* input, int32_t inputLength, uint8_t* output,
                                    uint32_t* outputLength, uint32_t* sampleRate, uint32_t* channels) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attachLocked(owner, input, inputLength) < 0) return -1;
  return decodeLocked(input, inputLength, output, outputLength, sampleRate, channels);
}

int32_t QalvexAACDecoder::attachLocked(const void* owner, const uint8_t* frame, int32_t length) {
  if (owner == nullptr || handle_ == nullptr) return -1;
  if (owner == owner_ && initialised_) return 0;
  // A new owner, or one whose earlier frame could not set the decoder up.
  owner_ = owner;
  initialised_ = false;
  // Rate and layout come from the ADTS header; without one the codec would
  // guess defaults and decode garbage.
  if (frame == nullptr || adtsChannelConfig(frame, length) < 0) return -1;
  // Initialising a used handle again leaks inside the codec and keeps stale
  // state; start from a fresh one when we can.
  if (NeAACDecHandle fresh = openConfigured()) {
    NeAACDecClose(static_cast<NeAACDecHandle>(handle_));
    handle_ = fresh;
  }
  unsigned long rate = 0;
  unsigned char count = 0;
  // NeAACDecInit takes a non-const pointer but only reads the header.
  long rc = NeAACDecInit(static_cast<NeAACDecHandle>(handle_), const_cast<uint8_t*>(frame), uint32_t(length), &rate,
                         &count);
  if (rc < 0) return -1;
  initialised_ = true;
  return 0;
}

int32_t QalvexAACDecoder::decodeLocked(const uint8_t* input, int32_t inputLength, uint8_t* output,
                                       uint32_t* outputLength, uint32_t* sampleRate, uint32_t* channels) {
  if (outputLength == nullptr) return -1;
  const uint32_t capacity = *outputLength;
  *outputLength = 0;
  if (handle_ == nullptr || !initialised_ || input == nullptr || inputLength <= 0) return -1;

  NeAACDecFrameInfo info;
  std::memset(&info, 0, sizeof info);
  void* pcm = NeAACDecDecode(static_cast<NeAACDecHandle>(handle_), &info, const_cast<uint8_t*>(input),
                             uint32_t(inputLength));
  if (info.error != 0) return -1;
  if (pcm == nullptr || info.samples == 0) return 0;
  // The sample count already covers every channel.
  uint64_t samples = info.samples;
  uint32_t channelCount = info.channels;
  const auto* pcm16 = static_cast<const int16_t*>(pcm);
  // The codec widens mono to two equal channels in case parametric stereo
  // follows; without it the stream stays mono.
  const bool mono = adtsChannelConfig(input, inputLength) == 1 && channelCount == 2 && info.ps == 0;
  if (mono) {
    samples /= 2;
    channelCount = 1;
  }
  const uint64_t bytes = samples * sizeof(int16_t);
  if (output == nullptr || bytes > capacity) return -1;
  if (mono) {
    for (uint64_t i = 0; i < samples; ++i) std::memcpy(output + i * 2, pcm16 + i * 2, 2);
  } else {
    std::memcpy(output, pcm16, size_t(bytes));
  }
  *outputLength = uint32_t(bytes);
  if (sampleRate != nullptr) *sampleRate = uint32_t(info.samplerate);
  if (channels != nullptr) *channels = channelCount;
  return 0;
}
