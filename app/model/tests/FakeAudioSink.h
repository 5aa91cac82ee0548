#pragma once
// A sound card for tests: audio queues that play nothing until the test says
// a buffer has finished. Each queue reports played buffers on a thread of its
// own, as a real one does. What every queue saw is kept after it is gone.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioOutputQueue.h"

class FakeAudioSink {
 public:
  struct Record {
    AudioOutputQueue::Format format;
    std::vector<std::string> enqueued;  // bytes of every enqueued buffer, in order
    std::vector<const void*> buffers;   // which buffer each one was
    size_t outstanding = 0;             // enqueued, not yet given back
    size_t maxOutstanding = 0;
    size_t played = 0;  // callbacks that have returned
    int starts = 0;
    int resets = 0;
    bool started = false;
    bool stopped = false;
    bool destroyed = false;
    float gain = -1;
  };

  FakeAudioSink() {
    AudioOutputQueue::setCreator([this](const AudioOutputQueue::Format& f, AudioOutputQueue::OutputCallback cb) {
      return create(f, std::move(cb));
    });
  }
  ~FakeAudioSink() { AudioOutputQueue::setCreator({}); }

  // Queue creation fails while set; so does the allocation of buffer number
  // `failAllocation` (0-based, per queue).
  void setFailCreate(bool fail) {
    std::lock_guard<std::mutex> l(m_);
    failCreate_ = fail;
  }
  void setFailAllocation(int index) {
    std::lock_guard<std::mutex> l(m_);
    failAllocation_ = index;
  }

  size_t queueCount() {
    std::lock_guard<std::mutex> l(m_);
    return records_.size();
  }
  Record record(size_t queue) {
    std::lock_guard<std::mutex> l(m_);
    return records_.at(queue);
  }

  // Plays the oldest `n` buffers of a queue, once it is started and has them.
  void finish(size_t queue, int n = 1) {
    std::lock_guard<std::mutex> l(m_);
    toFinish_.at(queue) += n;
    changed_.notify_all();
  }

  // Waits until `pred` (called with the sink locked) holds; false after 10 s.
  bool waitFor(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> l(m_);
    return changed_.wait_for(l, std::chrono::seconds(10), pred);
  }
  // For predicates: the record of a queue, with the sink locked.
  const Record& locked(size_t queue) const { return records_.at(queue); }
  size_t lockedCount() const { return records_.size(); }

  // Signalled whenever anything changes.
  std::condition_variable& changed() { return changed_; }

 private:
  class Queue : public AudioOutputQueue {
   public:
    Queue(FakeAudioSink& sink, size_t index, OutputCallback cb) : sink_(sink), index_(index), cb_(std::move(cb)) {
      thread_ = std::thread([this] { run(); });
    }
    ~Queue() override {
      stop();
      std::lock_guard<std::mutex> l(sink_.m_);
      sink_.records_[index_].destroyed = true;
      sink_.changed_.notify_all();
    }
    Buffer* allocateBuffer(uint32_t bytes) override {
      {
        std::lock_guard<std::mutex> l(sink_.m_);
        if (allocations_++ == sink_.failAllocation_) return nullptr;
      }
      return AudioOutputQueue::allocateBuffer(bytes);
    }
    bool enqueue(Buffer* b) override {
      if (!b || !owns(b) || b->byteSize > b->capacity) return false;
      std::lock_guard<std::mutex> l(sink_.m_);
      if (stopping_) return false;
      Record& r = sink_.records_[index_];
      r.enqueued.emplace_back(reinterpret_cast<const char*>(b->data.get()), b->byteSize);
      r.buffers.push_back(b);
      r.outstanding += 1;
      r.maxOutstanding = std::max(r.maxOutstanding, r.outstanding);
      pending_.push_back(b);
      sink_.changed_.notify_all();
      return true;
    }
    bool start() override {
      std::lock_guard<std::mutex> l(sink_.m_);
      Record& r = sink_.records_[index_];
      r.started = true;
      r.starts += 1;
      sink_.changed_.notify_all();
      return true;
    }
    bool reset() override {
      std::lock_guard<std::mutex> l(sink_.m_);
      Record& r = sink_.records_[index_];
      r.started = false;
      r.resets += 1;
      dropped_.insert(dropped_.end(), pending_.begin(), pending_.end());
      pending_.clear();
      sink_.changed_.notify_all();
      return true;
    }
    void stop() override {
      {
        std::lock_guard<std::mutex> l(sink_.m_);
        stopping_ = true;
        sink_.records_[index_].stopped = true;
        sink_.changed_.notify_all();
      }
      if (thread_.joinable()) thread_.join();
    }
    bool setVolume(float gain) override {
      std::lock_guard<std::mutex> l(sink_.m_);
      sink_.records_[index_].gain = gain;
      return true;
    }
    bool getVolume(float* gain) const override {
      std::lock_guard<std::mutex> l(sink_.m_);
      *gain = sink_.records_[index_].gain;
      return true;
    }

   private:
    void run() {
      std::unique_lock<std::mutex> l(sink_.m_);
      for (;;) {
        sink_.changed_.wait(l, [&] {
          return stopping_ || !dropped_.empty() ||
                 (sink_.records_[index_].started && !pending_.empty() && sink_.toFinish_[index_] > 0);
        });
        if (stopping_) return;
        Buffer* b;
        if (!dropped_.empty()) {
          b = dropped_.front();
          dropped_.pop_front();
        } else {
          b = pending_.front();
          pending_.pop_front();
          sink_.toFinish_[index_] -= 1;
        }
        // Given back as the callback starts: the owner may enqueue it again
        // from inside.
        sink_.records_[index_].outstanding -= 1;
        l.unlock();
        cb_(b);
        l.lock();
        sink_.records_[index_].played += 1;
        sink_.changed_.notify_all();
      }
    }

    FakeAudioSink& sink_;
    const size_t index_;
    const OutputCallback cb_;
    std::deque<Buffer*> pending_;
    std::deque<Buffer*> dropped_;
    int allocations_ = 0;
    bool stopping_ = false;
    std::thread thread_;
  };

  std::unique_ptr<AudioOutputQueue> create(const AudioOutputQueue::Format& f, AudioOutputQueue::OutputCallback cb) {
    size_t index;
    {
      std::lock_guard<std::mutex> l(m_);
      if (failCreate_) return nullptr;
      records_.emplace_back();
      records_.back().format = f;
      toFinish_.push_back(0);
      index = records_.size() - 1;
      changed_.notify_all();
    }
    return std::make_unique<Queue>(*this, index, std::move(cb));
  }

  std::mutex m_;
  std::condition_variable changed_;
  std::deque<Record> records_;  // deque: references stay valid as queues are added
  std::deque<int> toFinish_;
  bool failCreate_ = false;
  int failAllocation_ = -1;
};
