/*
 * Plays a prepared clip to each client that starts a preview, one thread per stream handle. A
 * start is recorded, answered with the stream description and handed to serve(), which frames the
 * tagged bytes as messages and paces the pictures against a steady clock. A stop, a new start on
 * the same handle or stopAll() goes through endStream(), which takes the stream out of the map,
 * wakes its thread and joins it. One mutex guards the maps and the start list and also backs the
 * timed waits; it must not be held while a thread is joined, because that thread takes it too.
 */
#include "simulator/LiveStreamDeviceSide.h"

#include <chrono>
#include <cstring>
#include <string>

#include "simulator/DeviceSideText.h"

namespace qxsim {

namespace {

using text::le32;
using text::put32;

using Clock = std::chrono::steady_clock;

// The number inside <name>...</name> of an XML text; -1 when absent.
long long xmlNumber(const std::string& text, const std::string& name) {
  // Only a tag without attributes matches. The number ends at the first character that is not a
  // digit, normally the '<' of the closing tag.
  const std::string open = "<" + name + ">";
  const size_t at = text.find(open);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + open.size(), nullptr, 10);
}

// The stream kind a start asks for; -1 when absent or unknown.
int requestKind(const SimMessage& m) {
  // Generation 1 sends three little-endian words: channel, handle, then the kind at byte 8.
  if (m.generation != 2) return m.body.size() >= 12 ? int(le32(m.body.data() + 8)) : -1;
  const std::string text = m.payloadText();
  const std::string open = "<streamType>";
  const size_t at = text.find(open);
  if (at == std::string::npos) return -1;
  const size_t end = text.find('<', at + open.size());
  const std::string name = text.substr(at + open.size(), end == std::string::npos ? std::string::npos : end - at - open.size());
  if (name == "mainStream") return 0;
  if (name == "subStream") return 1;
  if (name == "mobileStream") return 2;
  if (name == "externStream") return 4;
  return -1;
}

// The handle a start or stop names; false when it cannot be read.
bool requestHandle(const SimMessage& m, uint32_t* handle, uint32_t* channel) {
  if (m.generation == 2) {
    const std::string text = m.payloadText();
    const long long h = xmlNumber(text, "handle"), c = xmlNumber(text, "channelId");
    // A missing element reads as -1, so both must be present or the request is ignored.
    if (h < 0 || c < 0) return false;
    *handle = uint32_t(h);
    *channel = uint32_t(c);
    return true;
  }
  if (m.body.size() < 12) return false;
  *channel = le32(m.body.data());
  *handle = le32(m.body.data() + 4);
  return true;
}

// Draws repeatable cut sizes from a seed, so a failing split can be replayed. For a positive limit
// the result lies in 1..limit, so the send loops advance each time. About a quarter of the draws
// are tiny, 1 to 7 bytes, to cut inside headers. Seed 1 with limit 100: the state becomes
// 1103527590, r is 16838, r & 3 is 2, and the cut is 1 + 38 = 39 bytes.
struct Cutter {
  uint32_t state;
  size_t next(size_t limit) {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 16;
    const size_t n = (r & 3) == 0 ? 1 + r % 7 : 1 + r % (limit ? limit : 1);
    return n < limit ? n : limit;
  }
};

}  // namespace

LiveStreamDeviceSide::LiveStreamDeviceSide(DeviceSimulator& sim, LiveClip clip, SimLiveOptions options)
    : sim_(sim), options_(std::move(options)), served_(prepare(std::move(clip))) {
  sim_.on(3, [this](SimConnection& c, const SimMessage& m) { onStart(c, m); });
  sim_.on(4, [this](SimConnection&, const SimMessage& m) { onStop(m); });
}

LiveStreamDeviceSide::~LiveStreamDeviceSide() { stopAll(); }

// Tags every frame once, up front, so streams can share one read-only copy. Each stream holds its
// own reference, which is why setChannelClip can replace a clip while the old one is still being
// sent.
std::shared_ptr<const LiveStreamDeviceSide::Served> LiveStreamDeviceSide::prepare(LiveClip clip) {
  auto s = std::make_shared<Served>();
  s->clip = std::move(clip);
  const uint8_t code = resolutionCodeFor(s->clip.width, s->clip.height);
  const uint8_t audioByte = audioByteFor(s->clip);
  for (const ClipFrame& f : s->clip.frames)
    s->tagged.push_back(f.audio ? tagAudio(f, true) : tagVideo(f, code, 0, audioByte));
  return s;
}

void LiveStreamDeviceSide::setChannelClip(uint32_t channel, LiveClip clip) {
  auto served = prepare(std::move(clip));
  std::lock_guard<std::mutex> l(mutex_);
  channelServed_[channel] = std::move(served);
}

void LiveStreamDeviceSide::onStart(SimConnection& conn, const SimMessage& m) {
  uint32_t handle = 0, channel = 0;
  if (!requestHandle(m, &handle, &channel)) return;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Recorded before the status check, so refused starts are listed as well.
    startRequests_.push_back({m.generation, channel, requestKind(m)});
  }
  starts_.fetch_add(1);
  std::shared_ptr<const Served> served = served_;
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = channelServed_.find(channel);
    if (it != channelServed_.end()) served = it->second;
  }
  const LiveClip& clip = served->clip;
  if (options_.startStatus != 200) {
    conn.reply(m, options_.startStatus);
    return;
  }
  Bytes desc;
  if (m.generation == 2) {
    desc.assign(32, 0);
    const std::string v = std::to_string(options_.version);
    // The version travels as decimal text of at most four characters: 1002 becomes the bytes '1'
    // '0' '0' '2'.
    std::memcpy(desc.data(), v.data(), v.size() < 4 ? v.size() : 4);
    put32(desc.data() + 8, clip.width);
    put32(desc.data() + 12, clip.height);
    desc[17] = uint8_t(clip.frameRate);
  } else {
    desc.assign(12, 0);
    put32(desc.data(), clip.width);
    put32(desc.data() + 4, clip.height);
    put32(desc.data() + 8, clip.frameRate);
  }
  // The client that sent this start is the newest one in every test that streams.
  std::shared_ptr<SimConnection> keep = sim_.waitForClient(std::chrono::milliseconds(0));
  // The stream thread outlives this handler, so it needs an owning pointer to the connection and
  // not just the reference passed in.
  if (!keep || keep->id() != conn.id()) return;
  // Answered before the thread exists, so the description goes out ahead of the first frame.
  conn.reply(m, 200, desc);
  // A start that reuses a handle replaces its stream. This joins the old thread, so it has to come
  // before the lock below.
  endStream(handle);
  std::lock_guard<std::mutex> l(mutex_);
  auto s = std::make_unique<Stream>();
  s->served = std::move(served);
  s->handle = handle;
  s->msgHandle = m.header.msgHandle;
  s->conn = std::move(keep);
  Stream* raw = s.get();
  streams_[handle] = std::move(s);
  // Send times cover the latest start of a handle only.
  times_[handle].clear();
  // The raw pointer stays valid for the thread's whole life: endStream keeps the Stream alive
  // until the join has returned.
  raw->thread = std::thread([this, raw] { serve(raw); });
}

void LiveStreamDeviceSide::onStop(const SimMessage& m) {
  uint32_t handle = 0, channel = 0;
  if (!requestHandle(m, &handle, &channel)) return;
  stops_.fetch_add(1);
  endStream(handle);
}

// Whoever removes the entry from the map owns the join. A second call for the same handle finds
// nothing and returns at once, possibly before the first has finished joining; joining_ counts
// that gap for stopAll.
void LiveStreamDeviceSide::endStream(uint32_t handle) {
  std::unique_ptr<Stream> s;
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = streams_.find(handle);
    if (it == streams_.end()) return;
    s = std::move(it->second);
    streams_.erase(it);
    // Set under the mutex, so a thread in serve() cannot test the flag, miss the notification and
    // then sleep until its next frame is due.
    s->stop.store(true);
    ++joining_;
    wake_.notify_all();
  }
  // Handlers run on the connection's reader thread, never on a stream thread.
  if (s->thread.joinable()) s->thread.join();
  std::lock_guard<std::mutex> l(mutex_);
  --joining_;
  joined_.notify_all();
}

void LiveStreamDeviceSide::stopAll() {
  // Handles are copied first because endStream takes the mutex itself and erases from the map
  // being walked.
  std::vector<uint32_t> handles;
  {
    std::lock_guard<std::mutex> l(mutex_);
    for (auto& [h, s] : streams_) handles.push_back(h);
  }
  for (uint32_t h : handles) endStream(h);
  // A stop handled on a reader thread may still be joining its stream.
  std::unique_lock<std::mutex> l(mutex_);
  joined_.wait(l, [&] { return joining_ == 0; });
}

std::vector<SimLiveStart> LiveStreamDeviceSide::startRequests() const {
  std::lock_guard<std::mutex> l(mutex_);
  return startRequests_;
}

size_t LiveStreamDeviceSide::runningStreams() const {
  std::lock_guard<std::mutex> l(mutex_);
  return streams_.size();
}

std::vector<int64_t> LiveStreamDeviceSide::sendTimes(uint32_t handle) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = times_.find(handle);
  return it == times_.end() ? std::vector<int64_t>{} : it->second;
}

// Body of a stream thread. It returns on a stop, on a failed send, or at the clip's end when not
// looping. It leaves its map entry to endStream, since a thread cannot join itself.
void LiveStreamDeviceSide::serve(Stream* s) {
  const LiveClip& clip = s->served->clip;
  const std::vector<Bytes>& tagged = s->served->tagged;
  Cutter cut{options_.splitSeed};
  const int gen = s->conn->generation();
  // Generation 2 headers carry one more word, sent as zero, at byte 20.
  const size_t headerSize = gen == 2 ? 24 : 20;
  auto sendBody = [&](const uint8_t* p, size_t n) {
    Bytes framed(headerSize + n);
    put32(framed.data(), QX_NET_MSG_MAGIC);
    put32(framed.data() + 4, 3);
    put32(framed.data() + 8, uint32_t(n));
    put32(framed.data() + 12, s->msgHandle);
    put32(framed.data() + 16, 200);
    if (gen == 2) put32(framed.data() + 20, 0);
    std::memcpy(framed.data() + headerSize, p, n);
    if (options_.splitSeed == 0) return s->conn->send(framed);
    // Arbitrary socket writes: the client must frame whatever arrives.
    for (size_t at = 0; at < framed.size();) {
      const size_t k = cut.next(framed.size() - at);
      if (!s->conn->send(Bytes(framed.begin() + long(at), framed.begin() + long(at + k)))) return false;
      at += k;
    }
    return true;
  };
  // stamp: note the time just before the message that ends the frame goes out.
  auto sendStreamBytes = [&](const Bytes& b, bool stamp = false) {
    // Cuts a frame into message bodies: with the default limit, 70000 bytes go out as 32768, 32768
    // and 4464.
    for (size_t at = 0; at < b.size();) {
      size_t k = b.size() - at;
      if (k > options_.maxMessageBody) k = options_.maxMessageBody;
      if (options_.splitSeed) k = cut.next(k);
      // True for the frame's last piece only, so a frame yields one time however many messages it
      // takes. The lock is released again before the send.
      if (stamp && at + k == b.size() && recordTimes_.load()) {
        const int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        std::lock_guard<std::mutex> l(mutex_);
        times_[s->handle].push_back(ns);
      }
      if (!sendBody(b.data() + at, k)) return false;
      at += k;
    }
    return true;
  };
  if (options_.firstFrameDelayMs) {
    std::unique_lock<std::mutex> l(mutex_);
    // The wait returns true when a stop arrived during the delay, and then nothing is sent.
    if (wake_.wait_for(l, std::chrono::milliseconds(options_.firstFrameDelayMs), [&] { return s->stop.load(); }))
      return;
  }
  // Generation 1 describes the stream (format version, size, frame rate) in
  // a stream-information message of its own before the first frame.
  if (gen == 1) {
    Bytes info(headerSize + 32, 0);
    put32(info.data(), QX_NET_MSG_MAGIC);
    put32(info.data() + 4, 6);
    put32(info.data() + 8, 32);
    put32(info.data() + 12, s->msgHandle);
    put32(info.data() + 16, 200);
    const std::string v = std::to_string(options_.version);
    std::memcpy(info.data() + headerSize, v.data(), v.size() < 4 ? v.size() : 4);
    put32(info.data() + headerSize + 8, clip.width);
    put32(info.data() + headerSize + 12, clip.height);
    info[headerSize + 17] = uint8_t(clip.frameRate);
    if (!s->conn->send(info)) return;
  }
  if (!options_.leadingBytes.empty() && !sendStreamBytes(options_.leadingBytes)) return;

  // All due times are measured from this one point, so a late frame does not push back the ones
  // after it.
  const auto t0 = Clock::now();
  uint64_t loopOffsetUs = 0;
  uint64_t videoCount = 0;
  for (;;) {
    for (size_t i = 0; i < clip.frames.size(); ++i) {
      if (s->stop.load()) return;
      const ClipFrame& f = clip.frames[i];
      // Pictures alone are paced; sound goes out right behind whatever precedes it in the clip.
      // Speed 0 skips the wait.
      if (!f.audio && options_.speed > 0) {
        const uint64_t atUs = loopOffsetUs + f.timestamp;
        // At speed 2, a picture stamped 80000 µs is due 40 ms after t0.
        const auto due = t0 + std::chrono::microseconds(int64_t(double(atUs) / options_.speed));
        std::unique_lock<std::mutex> l(mutex_);
        if (wake_.wait_until(l, due, [&] { return s->stop.load(); })) return;
      }
      const Bytes* bytes = &tagged[i];
      Bytes shifted;
      // From the second pass on, pictures are tagged afresh with a shifted time stamp so that time
      // keeps rising. Sound frames go out as prepared.
      if (loopOffsetUs && !f.audio) {
        ClipFrame g = f;
        g.timestamp += loopOffsetUs;
        shifted = tagVideo(g, resolutionCodeFor(clip.width, clip.height), 0, audioByteFor(clip));
        bytes = &shifted;
      }
      if (!sendStreamBytes(*bytes, true)) return;
      if (!f.audio) {
        ++videoCount;
        videoFramesSent_.fetch_add(1);
      }
      framesSent_.fetch_add(1);
    }
    if (!options_.loop) return;
    // Derived from the pictures sent over all passes: 50 pictures at 25 per second shift the next
    // pass by 2000000 µs, and after 100 the shift is 4000000. A frame rate of 0 counts as 25.
    loopOffsetUs = videoCount * 1000000u / (clip.frameRate ? clip.frameRate : 25);
  }
}

}  // namespace qxsim
