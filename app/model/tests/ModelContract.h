// The model's contract with the windows, as rows: each row states one
// promise of the model (an operation's result, effect, notification or
// thread) and checks it against a device of the model logged in to the
// simulated device on 127.0.0.1. Rows are registered from any test file
// with QX_MODEL_CONTRACT_ROW and run, each on a fresh device, by the
// ModelContract suite.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "QXDevice.h"
#include "QXDeviceEventRouter.h"
#include "simulator/SystemDeviceSide.h"

namespace modelcontract {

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
