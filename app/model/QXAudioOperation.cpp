/*
 * Copies one PCM frame into its own buffer and, when the queue runs it, plays it on the current
 * player if the format still matches.
 */
#include "QXAudioOperation.h"

#include <algorithm>
#include <cstring>

#include "CocoaPCMPlayer.h"

QXAudioOperation::QXAudioOperation(const char* media, unsigned length, double sampleRate, int channels)
    : mediaLength_(std::min<unsigned>(length, sizeof media_)), sampleRate_(sampleRate), channels_(channels) {
  // Null media leaves the zeroed buffer, which plays as silence.
  if (media) std::memcpy(media_, media, mediaLength_);
}

void QXAudioOperation::main() {
  if (isCancelled()) return;
  // Held until `feed` returns; nullptr when the format changed since.
  std::shared_ptr<CocoaPCMPlayer> player =
      CocoaPCMPlayer::currentPlayerForFormat(mediaLength_, sampleRate_, channels_);
  if (player) player->feed(media_);
}
