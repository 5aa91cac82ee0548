/*
 * Turns encoded frames into pictures and PCM, and decides when a recorded picture is handed on.
 * Video passes beginVideo, is decoded, goes through pace unless it is live, and gets a time
 * relative to the pacing base. Audio is not paced and shares pictureBuffer_ with renderVideo, so
 * the data in a descriptor holds only until the next decode. mediaStreamDidOpen must succeed
 * before decoding can work; mediaStreamWillStart and resync ask for a new base through
 * rebasePacing_.
 */
#include "media/Player.h"

#include <cstdlib>

#include "device/MediaStream.h"
#include "log/QxLog.h"
#include "media/FfmpegH264Decoder.h"
#include "media/ImaAdpcmDecoder.h"
#include "media/MediaFrame.h"
#include "media/QalvexAACDecoder.h"
#include "media/RecordFrameConversion.h"

namespace {
constexpr const char* kModule = "Player";
}  // namespace

Player::Player(MediaClock* clock) : clock_(clock != nullptr ? clock : MediaClock::system()) {}

// Shutdown belongs here, not in the base destructor, since the media thread uses this class's
// convert methods and the decoders freed next.
Player::~Player() {
  shutdown();
  releaseDecoders();
}

std::unique_ptr<AudioFrameDecoder> Player::createAudioDecoder() { return ImaAdpcmDecoder::create(); }

std::unique_ptr<VideoFrameDecoder> Player::createVideoDecoder() { return FfmpegH264Decoder::create(); }

int32_t Player::mute(bool mute) {
  if (mute) QalvexAACDecoder::sharedDecoder()->detach(this);
  return MediaHandler::mute(mute);
}

int32_t Player::mediaStreamDidOpen(MediaStream*, void*) {
  audioDecoder_ = createAudioDecoder();
  if (!audioDecoder_) {
    qx::log(kModule, "mediaStreamDidOpen", "Create audio decoder fail.");
    return E_QX_ERR_NOT_AVAILABLE;
  }
  videoDecoder_ = createVideoDecoder();
  if (!videoDecoder_) {
    qx::log(kModule, "mediaStreamDidOpen", "Create video decoder fail.");
    releaseDecoders();
    return E_QX_ERR_NOT_AVAILABLE;
  }
  pictureBuffer_ = static_cast<uint8_t*>(std::malloc(kPictureBufferSize));
  if (pictureBuffer_ == nullptr) {
    qx::log(kModule, "mediaStreamDidOpen", "Create media buffer fail.");
    releaseDecoders();
    return E_QX_ERR_NO_MEMORY;
  }
  pictureBufferSize_ = kPictureBufferSize;
  decodingSuspended_ = false;
  return 0;
}

void Player::mediaStreamDidClose(MediaStream*) { releaseDecoders(); }

// Can run at close and again in the destructor: free accepts null, and resetting an empty pointer
// does nothing.
void Player::releaseDecoders() {
  // A later player may live at this address; it must not inherit the AAC setup.
  QalvexAACDecoder::sharedDecoder()->detach(this);
  std::free(pictureBuffer_);
  pictureBuffer_ = nullptr;
  pictureBufferSize_ = 0;
  videoDecoder_.reset();
  audioDecoder_.reset();
}

void Player::mediaStreamWillStart(MediaStream*) { rebasePacing_ = true; }

// While suspended, beginVideo turns video frames away. A failed seek still goes through all the
// steps, and its result is returned at the end.
int32_t Player::resync() {
  if (stream() == nullptr) return -1;
  decodingSuspended_ = true;
  const int32_t result = stream()->seek();
  recordWaitsForKey_ = true;
  renderWaitsForKey_ = true;
  clock_->sleepMs(100);
  // Set again after the wait, because beginVideo uses up the flag even on frames it refuses while
  // suspended.
  rebasePacing_ = true;
  // A key frame read during the pause passed the gate but was not decoded:
  // the pictures after it would decode from the wrong reference.
  renderWaitsForKey_ = true;
  decodingSuspended_ = false;
  recordWaitsForKey_ = true;
  return result;
}

int32_t Player::convertMediaFrameToRenderFrame(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) {
  if (frame->type > MEDIA_FRAME_AAC) return E_QX_ERR_NOT_AVAILABLE;
  if (isVideoFrameType(frame->type)) return renderVideo(frame, desc);
  if (frame->type == MEDIA_FRAME_AUDIO || frame->type == MEDIA_FRAME_AAC) return renderAudio(frame, desc);
  return E_QX_ERR_NOT_AVAILABLE;
}

int32_t Player::convertMediaFrameToRenderPicture(MEDIA_FRAME* frame, QX_PICTURE_DESC* picture) {
  if (frame->type > MEDIA_FRAME_AAC || !isVideoFrameType(frame->type)) return E_QX_ERR_NOT_AVAILABLE;
  const int32_t ready = beginVideo(*frame);
  if (ready != 0) return ready;
  if (videoDecoder_->decodePicture(*frame->data, uint32_t(frame->length), picture) != 0) {
    qx::log(kModule, "convertMediaFrameToRenderPicture", "decode fail.");
    return E_QX_ERR_DECODE;
  }
  if ((frame->type & MEDIA_FRAME_LIVE) == 0) pace(*frame);
  picture->timestamp = renderTime(*frame);
  return 0;
}

int32_t Player::beginVideo(const MEDIA_FRAME& frame) {
  // exchange reads and clears the flag in one step, so a request made just afterwards is kept for
  // the next frame.
  if (rebasePacing_.exchange(false)) {
    paceBaseTime_ = frame.timestamp;
    paceBaseClock_ = clock_->nowMs();
  }
  if (decodingSuspended_) return E_QX_ERR_INVALID_CHANNEL;
  if (!videoDecoder_ || pictureBuffer_ == nullptr) return E_QX_ERR_NOT_AVAILABLE;
  // The length is cast to 32 bits for the decoder, so a larger one is refused rather than cut
  // short.
  if (frame.data == nullptr || frame.length > UINT32_MAX) return E_QX_ERR_DECODE;
  return 0;
}

// A frame older than the base gives a negative time: with the base at 5000000 us, a frame at
// 4960000 us becomes -40 ms.
int64_t Player::renderTime(const MEDIA_FRAME& frame) const { return int64_t(frame.timestamp - paceBaseTime_) / 1000; }

int32_t Player::renderVideo(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) {
  const int32_t ready = beginVideo(*frame);
  if (ready != 0) return ready;

  // The buffer's address is passed so the decoder can swap it; desc must therefore be filled from
  // pictureBuffer_ after the decode.
  VIDEO_DECODE_REQUEST request{*frame->data, uint32_t(frame->length), &pictureBuffer_, &pictureBufferSize_,
                               0, 0, 0, 0};
  if (videoDecoder_->decode(&request) != 0) {
    qx::log(kModule, "convertMediaFrameToRenderFrame", "decode fail.");
    return E_QX_ERR_DECODE;
  }
  if ((frame->type & MEDIA_FRAME_LIVE) == 0) pace(*frame);

  desc->type = MEDIA_FRAME_VIDEO;
  desc->data = pictureBuffer_;
  desc->length = request.outputLength;
  desc->width = request.width;
  desc->height = request.height;
  desc->fullRange = request.fullRange;
  desc->timestamp = renderTime(*frame);
  return 0;
}

// With the base at 1000000 us and clock 500 ms, a picture at 1040000 us is due after 40 ms. At
// clock 510 it is 30 ms ahead and sleeps that long; at clock 5600 it is 5060 ms behind and the
// stream is flushed. A smaller delay causes no sleep, so playback catches up.
void Player::pace(const MEDIA_FRAME& frame) {
  if (frame.timestamp == paceBaseTime_) return;
  const int64_t media = int64_t(frame.timestamp - paceBaseTime_) / 1000;
  const int64_t ahead = media - (clock_->nowMs() - paceBaseClock_);
  // So large a lead is treated as a jump in the timestamps: there is no wait, and the next picture
  // sets the base.
  if (ahead > kMaxSleepAhead) {
    rebasePacing_ = true;
  } else if (ahead > 0) {
    clock_->sleepMs(ahead);
  } else if (ahead < -kMaxBehind) {
    // Dropping the backlog jumps ahead; pace from the next picture, or every
    // later picture would look just as late and flush again.
    if (stream() != nullptr) stream()->flush();
    rebasePacing_ = true;
  }
}

int32_t Player::renderAudio(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) {
  // Checked before attach, so an already muted player does not take the shared AAC decoder.
  if (muted()) return -1;
  if (pictureBuffer_ == nullptr) return E_QX_ERR_NOT_AVAILABLE;
  if (frame->data == nullptr || frame->length > INT32_MAX) return E_QX_ERR_DECODE;
  const uint8_t* input = *frame->data;
  const int32_t length = int32_t(frame->length);
  // pcmBytes goes in as the buffer's capacity and comes back as the size of the decoded samples.
  uint32_t pcmBytes = pictureBufferSize_, rate = 0, channels = 0;
  int32_t result;
  if (frame->type == MEDIA_FRAME_AAC) {
    desc->hasAAC = 1;
    QalvexAACDecoder* aac = QalvexAACDecoder::sharedDecoder();
    if (aac->attach(this, input, length) < 0) return -1;
    // Re-checks the owner under the decoder's lock in case another player took it.
    result = aac->decodeFor(this, input, length, pictureBuffer_, &pcmBytes, &rate, &channels);
  } else {
    desc->hasAAC = 0;
    if (!audioDecoder_) return E_QX_ERR_NOT_AVAILABLE;
    result = audioDecoder_->decode(input, length, pictureBuffer_, &pcmBytes, &rate, &channels);
  }
  if (result < 0) return E_QX_ERR_DECODE;
  // The AAC codec holds its first frame back: no samples, and no rate or
  // layout a receiver could set its output up from.
  if (pcmBytes == 0) return E_QX_ERR_NOT_AVAILABLE;
  desc->type = uint32_t(frame->type);
  desc->length = pcmBytes;
  desc->data = pictureBuffer_;
  desc->audioRate = rate;
  desc->channels = uint8_t(channels);
  desc->timestamp = 0;
  return 0;
}

// lastVideoTime_ is passed by address so that its value carries over from one recorded frame to
// the next.
int32_t Player::convertMediaFrameToRecordFrame(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) {
  return convertToRecordFrame(*frame, desc, &lastVideoTime_);
}
