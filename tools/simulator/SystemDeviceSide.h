// Device side of the system, storage, user and ability commands, in both
// generations: a clock with the general settings, daylight saving, the
// automatic reboot and the start-up password flag (generation 1 as the
// device's records, generation 2 as body documents; a write replaces what a
// read answers), version texts, disks with sizes and states, a user table
// and the abilities. Reboot, factory default, online update and disk
// initialisation are recorded and answered. Every write is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "simulator/DeviceSimulator.h"

namespace qxsim {

struct SimDisk {
  int32_t number = 0;
  int32_t capacity = 0;  // the device's large unit
  bool formatted = false;
  bool mounted = false;
  int32_t freeLarge = 0;
  int32_t freeSmall = 0;  // generation 2 only
};

struct SimUser {
  std::string name;
  std::string password;
};

class SystemDeviceSide {
 public:
  // Installs the handlers on sim; the object must outlive sim's use of them.
  explicit SystemDeviceSide(DeviceSimulator& sim);

  // Generation 1: the record a read of readId answers with after its message id word.
  void setRecordV10(uint32_t readId, Bytes record);
  Bytes recordV10(uint32_t readId) const;
  // Generation 2: the body document a read of readId answers with.
  void setDocumentV20(uint32_t readId, std::string document);
  std::string documentV20(uint32_t readId) const;

  void setDisks(std::vector<SimDisk> disks);
  std::vector<SimDisk> disks() const;
  // Generation 1: the disk count the answer announces whatever the list holds (-1: the list's size).
  void setAnnouncedDiskCount(int32_t count);
  // Disk numbers initialised, in arrival order.
  std::vector<int32_t> initialised() const;

  // Up to 32 users; generation 1 keeps them as the device's 32-entry list,
  // whose other bytes carry the device's own values.
  void setUsers(const std::vector<SimUser>& users);
  std::vector<SimUser> users() const;
  Bytes userListV10() const;

  // Generation 2: the ability documents; the second answer's status.
  void setAbilityDocument(std::string document);
  void setSupportDocument(std::string document);
  void setSupportStatus(uint32_t status);

  // Writes in arrival order: message id and body (generation 2: the payload;
  // a user change in generation 2: the whole body, Extension included).
  std::vector<std::pair<uint32_t, Bytes>> writes() const;
  size_t countWrites(uint32_t msgId) const;

 private:
  struct SettingV10 {
    uint32_t readId, writeId, size;
  };
  struct SettingV20 {
    uint32_t readId, writeId;
  };

  void record(uint32_t msgId, Bytes body);
  void onUserListWriteV10(SimConnection& c, const SimMessage& m);
  void onUserChangeV20(SimConnection& c, const SimMessage& m);
  void onHddInit(SimConnection& c, const SimMessage& m);
  std::string hddDocument() const;

  mutable std::mutex mutex_;
  std::map<uint32_t, Bytes> records_;
  std::map<uint32_t, std::string> documents_;
  std::vector<SimDisk> disks_;
  int32_t announcedDisks_ = -1;
  std::vector<int32_t> initialised_;
  Bytes userList_;
  std::string abilityDocument_, supportDocument_;
  uint32_t supportStatus_ = QX_STATUS_DONE;
  std::vector<std::pair<uint32_t, Bytes>> writes_;
};

}  // namespace qxsim
