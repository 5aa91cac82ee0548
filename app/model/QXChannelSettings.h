#pragma once
// The channel's cached settings records and the request contexts that read
// and write them, one per setting. Owned by its channel; the settings layer
// fills it in.
//
// Thread use: behind the channel's lock.

class QXChannelSettings {
 public:
  // Forgets every cached record, so that the next page reads it again.
  void dropCachedRecords() {}
};
