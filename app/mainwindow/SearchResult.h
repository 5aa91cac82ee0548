#pragma once
// One device found by the LAN search, as the search list and the add-device
// dialog use it, and the texts of its row. The record comes from any host
// on the network that answers a search, so nothing in it is trusted.
//
// Thread use: plain values; the conversion runs on the search thread.
#include <QString>
#include <QVariantMap>
#include <optional>

#include "SurveillanceSDK.h"

struct SearchResult {
  QString name;  // from GB18030
  QString ip;
  QString port;  // the record's number in decimal
  QString uid;   // empty when the device has none
  QString mac;
  int type = 0;
  int chanNum = 0;  // 0..kMaxChannels

  // The dictionary form, keys "name", "ip", "port", "uid", "mac", "type", "chanNum".
  QVariantMap toDictionary() const;

  // A device object holds at most this many channels.
  static constexpr int kMaxChannels = 32;
};

// Each text field is read within its own size, terminated or not. Nothing
// when the name is not GB18030 or another text is not UTF-8.
std::optional<SearchResult> searchResultFromLocation(const DEVICE_LOCATION_DESC& record);

// What a row of the search list shows.
struct SearchRowTexts {
  QString image;  // "list_camera.png" for a single camera, else "list_device.png"
  QString name, host, port, uid, mac;
};
SearchRowTexts searchRowTexts(const SearchResult& result);
