#pragma once
// The redraw contract between a channel's new pictures and one view.
//
// The channel announces each picture on its media thread. The observer then
// does one atomic test-and-set and, while the stream is open (status 2),
// queues at most one displayYUV420ForChannel of its view on the GUI thread;
// pictures that arrive while that request waits are drawn by it (the view
// reads the newest picture when it paints).
//
// bind, unbind and destruction run on the GUI thread. A callback already in
// flight on the media thread keeps only the observer's shared link alive; a
// request queued for an unbound observer, a destroyed view or a destroyed
// channel does nothing.
//
// A cell that makes its view only once it has a picture to draw passes a
// `show` function and the object whose life bounds it instead of a view.

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class OpenDisplay;
class OpenDisplayWidget;
class QXChannel;

class ChannelRenderObserver {
 public:
  enum class Stream { Preview, Playback };

  explicit ChannelRenderObserver(OpenDisplay* display);
  explicit ChannelRenderObserver(OpenDisplayWidget* display);
  // `show` runs on the GUI thread for each redraw while `owner` lives.
  ChannelRenderObserver(QObject* owner, std::function<void(QXChannel*)> show);
  ~ChannelRenderObserver();

  ChannelRenderObserver(const ChannelRenderObserver&) = delete;
  ChannelRenderObserver& operator=(const ChannelRenderObserver&) = delete;

  // Observes `channel` (replacing any earlier one); null unbinds.
  void bind(QXChannel* channel, Stream stream);
  void unbind();
  QXChannel* channel() const;

  // Counts, readable from any thread.
  uint64_t redrawsQueued() const { return counts_->queued.load(); }
  uint64_t picturesCoalesced() const { return counts_->coalesced.load(); }
  uint64_t picturesNotOpen() const { return counts_->notOpen.load(); }

 private:
  struct Counts {
    std::atomic<uint64_t> queued{0};
    std::atomic<uint64_t> coalesced{0};
    std::atomic<uint64_t> notOpen{0};
  };
  struct Link;

  QPointer<QObject> owner_;
  std::shared_ptr<const std::function<void(QXChannel*)>> show_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
  std::shared_ptr<Link> link_;
  QMetaObject::Connection connection_;
};
