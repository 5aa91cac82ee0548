// Configuration reads and writes, PTZ moves, record search and the playback
// seek: each checks its command number, picks the request's handle and
// time-out and queues one request.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "Device/QalvexDevice.h"
#include "Protocol/QxCommand.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"
#include "Session/ResolutionTable.h"

namespace {

// Turns calls from the application into single requests on the session queue, so a result of 0
// means that the request was queued, not that the device carried it out. The number tables below
// decide which commands pass and whether a request carries a channel or the whole-device handle.
// State that the receive thread relies on, such as playback ids, the upgrade flag and a begun
// transfer, is set before the request is queued and put back if the queue refuses it. The count of
// long commands is raised only after queueing succeeds.
constexpr const char* kModule = "QalvexDevice";
constexpr uint32_t kDeviceHandle = 0xFFFFFFFFu;  // -1: the request addresses the whole device
constexpr size_t kAbilityRecordSize = 148;
// 8 zero bytes, the caller's 24 bytes of seek data and an 8-byte playback id make 40.
constexpr size_t kSeekRequestSize = 40;
constexpr size_t kSeekDataSize = 24;
constexpr size_t kSearchRecordSize = 104;

template <size_t N>
bool in(const uint32_t (&set)[N], uint32_t v) {
  return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

constexpr uint32_t kReadChannel[] = {2001, 2003, 2005, 2007, 2009, 2011, 2013, 2019, 2027, 2029,
                                     2057, 2066, 2075, 2077, 2126, 2128, 2130, 2149, 2151};
constexpr uint32_t kReadDevice[] = {2015, 2017, 2021, 2023, 2024, 2025, 2037, 2039, 2041, 2043, 2045, 2049, 2051,
                                    2053, 2055, 2060, 2061, 2064, 2073, 2079, 2102, 2111, 2120, 2122, 2135};
// These numbers fail like any unlisted one; being listed only adds a log line that names them as
// unsupported.
constexpr uint32_t kReadRefusedLogged[] = {2033, 2035, 2047, 2063, 2068, 2070, 2081, 2083, 2085};
// A subset of the device reads above: a number listed here alone would be refused before it could
// be counted as long.
constexpr uint32_t kReadLong[] = {2073, 2102, 2135};

constexpr uint32_t kWriteChannel[] = {2002, 2004, 2006, 2008, 2010, 2012, 2014, 2030, 2058,
                                      2067, 2076, 2078, 2108, 2127, 2129, 2150, 2020};
constexpr uint32_t kWriteDevice[] = {2016, 2018, 2022, 2026, 2028, 2038, 2040, 2042, 2044, 2046, 2050, 2052,
                                     2054, 2056, 2059, 2062, 2065, 2074, 2080, 2091, 2100, 2101, 2103, 2104,
                                     2105, 2109, 2110, 2112, 2117, 2118, 2121, 2123, 2124, 2132, 2133, 2134,
                                     2142, 2143, 2098, 2099};
constexpr uint32_t kWriteRefusedLogged[] = {2034, 2036, 2048, 2069, 2071, 2082, 2084, 2086};
constexpr uint32_t kWriteLong[] = {2016, 2022, 2044, 2046, 2059, 2104, 2134};

// In seconds. A new slow write needs a case here, or it gets the default of 6.
uint64_t writeTimeout(uint32_t cmd) {
  switch (cmd) {
    case 2016: case 2046: case 2099: case 2104: return 15;
    case 2022: return 20;
    case 2044: case 2098: case 2133: case 2134: return 30;
    case 2091: return 40;
    case 2059: return 50;
    default: return 6;
  }
}

// The length is signed but is queued as unsigned: without the lower bound, -1 would ask the queue
// to copy 4294967295 bytes. Zero is accepted.
bool validLength(const CONFIG_PARAM* p) { return p->length >= 0 && p->length <= QX_CONFIG_DATA_SIZE; }

}  // namespace

int32_t QalvexDevice::configRead(CONFIG_PARAM* param) {
  if (param == nullptr || !validLength(param)) return -1;
  const uint32_t cmd = uint32_t(param->cmd);
  uint32_t handle;
  if (in(kReadChannel, cmd)) {
    handle = uint32_t(param->channel);
  } else if (in(kReadDevice, cmd)) {
    handle = kDeviceHandle;
  } else if (cmd == E_QX_CMD_GET_ABILITY_INFO) {
    // The size must match exactly, because the user name is written into the caller's own record
    // before it is queued.
    if (size_t(param->length) != kAbilityRecordSize) {
      qx::log(kModule, __func__, "Func(%s) Line(%d) qxCmd(%d)", __func__, __LINE__, int(cmd));
      return -1;
    }
    // The ability request names the logged-in user.
    std::memset(param->data, 0, 32);
    qx::copyFixedText(reinterpret_cast<char*>(param->data), 32,
                      loginRequest_ + offsetof(DEVICE_OPEN_PARAM, user), 31);
    handle = kDeviceHandle;
  } else {
    if (in(kReadRefusedLogged, cmd)) qx::log(kModule, __func__, "unsupported get command %d", int(cmd));
    qx::log(kModule, __func__, "Func(%s) Line(%d) qxCmd(%d)", __func__, __LINE__, int(cmd));
    return -1;
  }
  // Seconds; the other reads get 6.
  const uint64_t timeout = (cmd == 2102 || cmd == 2116) ? 20 : 6;
  if (queueCommand(cmd, handle, param->data, uint32_t(param->length), timeout) != 0) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  // Counted only once queued, so a refused command does not leave the count raised.
  if (in(kReadLong, cmd)) beginLongTimeCmd();
  return 0;
}

int32_t QalvexDevice::configWrite(CONFIG_PARAM* param) {
  if (param == nullptr || !validLength(param)) return -1;
  const uint32_t cmd = uint32_t(param->cmd);
  if (cmd < 2002 || cmd > 2150) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) qxCmd(%d)", __func__, __LINE__, int(cmd));
    return -1;
  }
  // Has to branch off here: the seek number is in neither write table and would be refused below.
  if (cmd == E_QX_CMD_PLAYBACK_SEEK) return playbackOnSeek(param->data);

  uint32_t handle;
  if (in(kWriteChannel, cmd)) {
    handle = uint32_t(param->channel);
  } else if (in(kWriteDevice, cmd)) {
    handle = kDeviceHandle;
  } else {
    if (in(kWriteRefusedLogged, cmd)) qx::log(kModule, __func__, "unsupported set command %d", int(cmd));
    qx::log(kModule, __func__, "Func(%s) Line(%d) qxCmd(%d)", __func__, __LINE__, int(cmd));
    return -1;
  }

  if (cmd == E_QX_CMD_SET_ENC_CFG) {
    // Both streams' sizes follow from their resolution codes.
    const int family = int(resolutionFamily());
    // Each stream's block holds its resolution code first, then width and height. The code at 20
    // fills 24 and 28, the code at 68 fills 72 and 76, overwriting whatever the caller put there.
    // The family comes from the device's reply to message 1.
    for (size_t at : {size_t(20), size_t(68)}) {
      uint32_t w = 0, h = 0;
      QXResoToWidthHeight(qx::getLE32(param->data + at), family, &w, &h);
      qx::putLE32(param->data + at + 4, w);
      qx::putLE32(param->data + at + 8, h);
    }
  }
  QalvexTransferSink::Kind kind = cmd == E_QX_CMD_EXPORT_CONFIG ? QalvexTransferSink::kExport : QalvexTransferSink::kLog;
  const bool transfer = cmd == E_QX_CMD_EXPORT_CONFIG || cmd == E_QX_CMD_GET_LOG;
  // The transfer must be open before the command leaves, because the receive thread drops export
  // and log data while the sink is not busy with that kind. If it cannot begin, nothing is queued.
  if (transfer && transfer_ != nullptr && transfer_->begin(kind, param->data) != 0) return -1;
  if (cmd == E_QX_CMD_UPGRADE) setUpgrading(true);

  if (queueCommand(cmd, handle, param->data, uint32_t(param->length), writeTimeout(cmd)) != 0) {
    QX_LOG_FAIL(kModule);
    if (cmd == E_QX_CMD_UPGRADE) setUpgrading(false);
    // Closes what begin opened, since no data will follow a command that was never queued.
    if (transfer && transfer_ != nullptr) transfer_->cancel(kind);
    return -1;
  }
  if (in(kWriteLong, cmd)) {
    beginLongTimeCmd();
    qx::log(kModule, __func__, "_iLongTimeCmdCount:(%d)", longTimeCmdCount());
  }
  return 0;
}

// Gives the new position its own id, empties the playback files and queues the seek with that id.
// The receive thread compares the status field of playback media with the current id, so data
// still arriving for the old position stops matching as soon as the ids change.
int32_t QalvexDevice::playbackOnSeek(const uint8_t* seekData) {
  if (seekData == nullptr || seekUnsupported.load()) return -1;
  const uint32_t previous = currentPlaybackId.load();
  // Ids count in seconds; a second seek within the same second still needs
  // an id of its own, or media of the first position would pass as current.
  uint32_t id = uint32_t(time(nullptr));
  // With a previous id of 1000 and the clock still at 1000, the new id is 1001.
  if (id == previous) id = previous + 1;
  auto setIds = [this](uint32_t v) {
    currentPlaybackId.store(v);
    for (auto& c : channelPlaybackId) c.store(v);
  };
  setIds(id);
  // The files are emptied before the seek leaves: data of the new position
  // may arrive as soon as it does, and must not be emptied away with the old.
  const uint32_t channels = std::min<uint32_t>(channelCount(), kMaxChannels);
  // The device reports the channel count, so it is capped at the 32 slots there are.
  for (uint32_t ch = 0; ch < channels; ++ch) {
    if (auto sink = playbackSink(int(ch))) sink->onClean();
  }

  uint8_t request[kSeekRequestSize] = {};
  std::memcpy(request + 8, seekData, kSeekDataSize);
  qx::putLE64(request + 32, uint64_t(int64_t(id)));
  if (queueCommand(E_QX_CMD_PLAYBACK_SEEK, 0, request, kSeekRequestSize, 8) != 0) {
    QX_LOG_FAIL(kModule);
    // Media of the old position is accepted again, though the files stay emptied.
    setIds(previous);
    return -1;
  }
  return 0;
}

int32_t QalvexDevice::ptzControl(const PTZ_CONTROL_PARAM* param) {
  if (param == nullptr) return -1;
  if (queueCommand(E_QX_CMD_PTZ_CONTROL, kDeviceHandle, param, sizeof *param, 6) != 0) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  return 0;
}

// The request's handle is the first little-endian word of the record, and the caller must supply
// all 104 bytes.
int32_t QalvexDevice::rfsSearch(const uint8_t* search104) {
  if (search104 == nullptr) return -1;
  if (queueCommand(E_QX_CMD_SEARCH_REC_FILES, qx::getLE32(search104), search104, kSearchRecordSize, 8) != 0) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  return 0;
}
