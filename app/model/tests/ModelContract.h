// The model's contract with the windows, as rows: each row states one
// promise of the model (an operation's result, effect, notification or
// thread) and checks it against a device of the model logged in to the
// simulated device on 127.0.0.1. Rows are registered from any test file
// with QX_MODEL_CONTRACT_ROW and run, each on a fresh device, by the
// ModelContract suite.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "QXDevice.h"
#include "QXDeviceEventRouter.h"
#include "simulator/SystemDeviceSide.h"

namespace modelcontract {

// Configuration requests the model sent while a row held the answers back.
class SentRequests {
 public:
  struct Request {
    bool set = false;
    int32_t cmd = 0, channel = 0, length = 0;
    std::vector<uint8_t> data;  // the first `length` bytes
  };
  void add(bool set, const CONFIG_PARAM& param);
  size_t count(int32_t cmd) const;
  std::optional<Request> last(int32_t cmd) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Request> all_;
};

// What a row works with: the logged-in device, its simulator with the
// system settings' device side, and the manual watch timer.
struct ContractEnv {
  QXDevicePtr device;
  modeltest::SimDevice* sim = nullptr;
  qxsim::SystemDeviceSide* system = nullptr;
  QXManualRemoteConfigTimer* timer = nullptr;

  // A request made the way the windows make it: on the device's queue.
  bool onQueue(const std::function<bool()>& request) const;
  // Waits (main queue pumped) until status() gives want.
  bool waitStatus(const std::function<int()>& status, int want) const;
  // From now on every configuration get and set of the device (and its
  // channels) is taken as the SDK would take it, recorded and never sent:
  // only the row's own events answer them.
  std::shared_ptr<SentRequests> holdRequests() const;
  // An event as the SDK would raise it for this device.
  void raise(int32_t cmd, int32_t result, int32_t channel, const void* data = nullptr, uint64_t length = 0) const;
};

using ContractRow = std::function<void(ContractEnv&)>;

struct ContractEntry {
  std::string name;
  ContractRow row;
};

std::vector<ContractEntry>& contractRows();

struct ContractRegistrar {
  ContractRegistrar(const char* name, ContractRow row) { contractRows().push_back({name, std::move(row)}); }
};

}  // namespace modelcontract

#define QX_CONTRACT_CONCAT2(a, b) a##b
#define QX_CONTRACT_CONCAT(a, b) QX_CONTRACT_CONCAT2(a, b)
// QX_MODEL_CONTRACT_ROW("QXDevice remoteReboot") { ... env.device ... }
#define QX_MODEL_CONTRACT_ROW(name)                                                                       \
  static void QX_CONTRACT_CONCAT(qxContractRow, __LINE__)(modelcontract::ContractEnv & env);              \
  static const modelcontract::ContractRegistrar QX_CONTRACT_CONCAT(qxContractRegistrar, __LINE__)(        \
      name, &QX_CONTRACT_CONCAT(qxContractRow, __LINE__));                                                \
  static void QX_CONTRACT_CONCAT(qxContractRow, __LINE__)([[maybe_unused]] modelcontract::ContractEnv & env)
