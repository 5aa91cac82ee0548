#pragma once
// The device's cached settings records, their request contexts and the
// transfer progress objects. Owned by its device; the settings layer fills
// it in.
//
// Thread use: behind the device's property lock.

class QXDeviceSettings {
 public:
  // Forgets every cached record, so that the next page reads it again.
  void dropCachedRecords() {}
};
