/*
 * Carries picture signals from a channel's media thread to redraws on the GUI thread. Each bind
 * makes a new Link, which the connected slot and the queued request share by pointer, so neither
 * touches the observer itself. Unbinding marks that Link inactive, and a request left over from an
 * earlier binding stays inactive even after a new bind.
 */
#include "ChannelRenderObserver.h"

#include <QCoreApplication>

#include "MainQueue.h"
#include "OpenDisplay.h"
#include "OpenDisplayWidget.h"
#include "QXChannel.h"

struct ChannelRenderObserver::Link {
  // Media thread: only `pending` and the counts. GUI thread: the rest.
  std::atomic<bool> pending{false};
  bool active = true;
  // Set before the signal is connected and not written afterwards, so the slot can read it without
  // a lock.
  ChannelRenderObserver::Stream stream = ChannelRenderObserver::Stream::Preview;
  QPointer<QXChannel> channel;
  QPointer<QObject> owner;
  std::shared_ptr<const std::function<void(QXChannel*)>> show;
  std::shared_ptr<Counts> counts;
};

// The lambda's raw display pointer is also the owner, whose QPointer is checked before each call.
ChannelRenderObserver::ChannelRenderObserver(OpenDisplay* display)
    : ChannelRenderObserver(display, [display](QXChannel* channel) { display->displayYUV420ForChannel(channel); }) {}

ChannelRenderObserver::ChannelRenderObserver(OpenDisplayWidget* display)
    : ChannelRenderObserver(display, [display](QXChannel* channel) { display->displayYUV420ForChannel(channel); }) {}

ChannelRenderObserver::ChannelRenderObserver(QObject* owner, std::function<void(QXChannel*)> show)
    : owner_(owner), show_(std::make_shared<const std::function<void(QXChannel*)>>(std::move(show))) {}

ChannelRenderObserver::~ChannelRenderObserver() { unbind(); }

QXChannel* ChannelRenderObserver::channel() const { return link_ ? link_->channel.data() : nullptr; }

void ChannelRenderObserver::unbind() {
  if (!link_) return;
  QObject::disconnect(connection_);
  // Disconnecting does not recall a request already queued; this flag makes it do nothing.
  link_->active = false;
  link_.reset();
}

void ChannelRenderObserver::bind(QXChannel* channel, Stream stream) {
  unbind();
  if (channel == nullptr) return;
  auto link = std::make_shared<Link>();
  link->stream = stream;
  link->channel = channel;
  link->owner = owner_;
  link->show = show_;
  link->counts = counts_;
  link_ = link;

  // The slot runs on the media thread while `channel` emits, so the channel
  // is alive there; the link it holds outlives an unbind that races with it.
  connection_ = QObject::connect(
      channel, &QXChannel::renderTimeChanged, channel,
      ThreadHandover::CrossThreadSlot([link, channel](float) {
        const int status =
            link->stream == Stream::Preview ? channel->previewStatus() : channel->playbackStatus();
        if (status != 2) {
          link->counts->notOpen.fetch_add(1, std::memory_order_relaxed);
          return;
        }
        // exchange returns the old value: of three pictures before the GUI thread runs, the first
        // finds false and queues, the other two find true and count as coalesced.
        if (link->pending.exchange(true, std::memory_order_acq_rel)) {
          link->counts->coalesced.fetch_add(1, std::memory_order_relaxed);
          return;
        }
        if (QCoreApplication::instance() == nullptr) {
          // Without this reset, later pictures would all be coalesced into a request that was
          // never queued.
          link->pending.store(false);
          return;
        }
        link->counts->queued.fetch_add(1, std::memory_order_relaxed);
        MainQueue::post([link] {
          if (link->active && link->owner && link->channel) (*link->show)(link->channel);
          link->pending.store(false, std::memory_order_release);
        });
      }),
      Qt::DirectConnection);
}
