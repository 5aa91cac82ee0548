// The device's settings operations: one read, write and status per row of
// the settings table, and the completion handlers the event router calls.
#include <cstring>

#include "QXDeviceSettings.h"
#include "QXDeviceSettingsTable.h"

using namespace qxsettings;

// Passes no extern data, so it serves only rows without a port number; the alarm rows are read
// through remoteGetAlarmIn() and remoteGetAlarmOut().
bool QXDeviceSettings::readRow(const QXDeviceSettingRow& row) {
  return context(row.context).remoteRead(row.readCmd, nullptr, kReadTimeout);
}

bool QXDeviceSettings::writeRow(const QXDeviceSettingRow& row, const void* record) {
  // Null is right only for a row that sends no data (size 0, as the signal operations do).
  // Otherwise it is refused before the context is asked, so the context's status does not change.
  if (record == nullptr && row.recordSize > 0) return false;
  return context(row.context).remoteWrite(row.writeCmd, record, row.recordSize, row.writeTimeout);
}

// The typed write operations and writeRowOf() meet here. Two rows need a rule of their own before
// the general writeRow(); record must point to at least the row's recordSize bytes.
bool QXDeviceSettings::writeRecord(Row row, const void* record) {
  const QXDeviceSettingRow& r = kRows[row];
  switch (row) {
    case RowMail:
      // A null e-mail record still reaches the context, whose send refuses
      // it: the page then sees write failed (7).
      return context(r.context).remoteWrite(r.writeCmd, record, r.recordSize, r.writeTimeout);
    case RowLogFile: {
      // The SDK reads the paths as C strings: one that does not end within
      // its field is refused, never read past.
      const auto* info = static_cast<const FILE_TRANSFER_INFO*>(record);
      // memchr() looks only within the field: an empty path passes, as its first byte is the zero,
      // while a field filled to its last byte without a zero is refused.
      if (info == nullptr || std::memchr(info->cSourceFileName, 0, sizeof info->cSourceFileName) == nullptr ||
          std::memchr(info->cSaveFileName, 0, sizeof info->cSaveFileName) == nullptr)
        return false;
      break;
    }
    default: break;
  }
  return writeRow(r, record);
}

// The status belongs to the context, not to the row: rows that name the same context report the
// same status.
#define QX_STATUS_OP(statusOp, row) \
  int QXDeviceSettings::statusOp() const { return contexts_[size_t(kRows[row].context)]->status(); }
#define QX_READ_OP(getOp, row) \
  bool QXDeviceSettings::getOp() { return readRow(kRows[row]); }
// The write copies the table's size from an untyped pointer. The assertion stops the build when
// that size and the record type differ, which would otherwise cut the record or read past its end.
#define QX_WRITE_OP(Type, writeOp, row, size)                                                 \
  static_assert(sizeof(Type) == size);                                                        \
  bool QXDeviceSettings::writeOp(const Type* record) { return writeRecord(row, record); }
// One macro per kind of row, each naming the columns in the table's order. The trailing dots take
// up the columns not needed here, so a column added at the end of a row does not break these.
#define QX_OPS_RECORD(row, label, ctx, rd, wr, size, timeout, Type, accessor, setter, getOp, writeOp, statusOp, ...) \
  QX_READ_OP(getOp, row)                                                                                             \
  QX_WRITE_OP(Type, writeOp, row, size)                                                                              \
  QX_STATUS_OP(statusOp, row)
#define QX_OPS_READ(row, label, ctx, rd, size, Type, accessor, setter, getOp, statusOp, ...) \
  QX_READ_OP(getOp, row)                                                                    \
  QX_STATUS_OP(statusOp, row)
#define QX_OPS_TASK(row, label, ctx, wr, size, timeout, Type, writeOp, statusOp, ...) \
  QX_WRITE_OP(Type, writeOp, row, size)                                              \
  QX_STATUS_OP(statusOp, row)
// Rows of this kind and the signal rows have no status operation in the table; only their write is
// defined.
#define QX_OPS_ACTION(row, label, ctx, wr, size, timeout, Type, writeOp, ...) QX_WRITE_OP(Type, writeOp, row, size)
#define QX_OPS_SIGNAL(row, label, ctx, wr, timeout, op, ...) \
  bool QXDeviceSettings::op() { return writeRow(kRows[row], nullptr); }
// The alarm rows' operations are below: their context is the input's or output's.
QX_DEVICE_SETTING_ROWS(QX_OPS_RECORD, QX_OPS_READ, QX_OPS_TASK, QX_OPS_ACTION, QX_OPS_SIGNAL, QX_DEVICE_ROW_SKIP)
#undef QX_STATUS_OP
#undef QX_READ_OP
#undef QX_WRITE_OP
#undef QX_OPS_RECORD
#undef QX_OPS_READ
#undef QX_OPS_TASK
#undef QX_OPS_ACTION
#undef QX_OPS_SIGNAL

bool QXDeviceSettings::remoteGetAlarmIn(int32_t n) {
  QXRemoteConfigContext* c = alarmInContextWithInputId(n);
  // The number goes along as extern data, from which remoteConfigContextRead() fills the request's
  // channel. An input the device does not have gives a null context and false.
  return c != nullptr && c->remoteRead(kRows[RowAlarmIn].readCmd, &n, kReadTimeout);
}

bool QXDeviceSettings::remoteWriteAlarmIn(const tagQX_ALARM_IN* record) {
  if (record == nullptr) return false;
  // The record's own number picks the context, so a write to one input leaves the status of the
  // others alone.
  QXRemoteConfigContext* c = alarmInContextWithInputId(record->iInputId);
  const QXDeviceSettingRow& row = kRows[RowAlarmIn];
  return c != nullptr && c->remoteWrite(row.writeCmd, record, row.recordSize, row.writeTimeout);
}

bool QXDeviceSettings::remoteGetAlarmOut(int32_t n) {
  QXRemoteConfigContext* c = alarmOutContextWithOutputId(n);
  return c != nullptr && c->remoteRead(kRows[RowAlarmOut].readCmd, &n, kReadTimeout);
}

bool QXDeviceSettings::remoteWriteAlarmOut(const tagQX_ALARM_OUT_CFG* record) {
  if (record == nullptr) return false;
  QXRemoteConfigContext* c = alarmOutContextWithOutputId(record->iOutputId);
  const QXDeviceSettingRow& row = kRows[RowAlarmOut];
  return c != nullptr && c->remoteWrite(row.writeCmd, record, row.recordSize, row.writeTimeout);
}

// The channel counts only for the two alarm rows and is ignored for the rest. The range check must
// come first, because kRows is indexed with the row.
QXRemoteConfigContext* QXDeviceSettings::rowContext(Row row, int32_t channel) {
  if (row < 0 || row >= RowCount) return nullptr;
  if (row == RowAlarmIn) return alarmInContextWithInputId(channel);
  if (row == RowAlarmOut) return alarmOutContextWithOutputId(channel);
  return &context(kRows[row].context);
}

bool QXDeviceSettings::readRowOf(Row row, int32_t channel) {
  // A read command of 0 marks a row that cannot be read, so it is refused here and never sent.
  if (row < 0 || row >= RowCount || kRows[row].readCmd == 0) return false;
  if (row == RowAlarmIn) return remoteGetAlarmIn(channel);
  if (row == RowAlarmOut) return remoteGetAlarmOut(channel);
  return readRow(kRows[row]);
}

bool QXDeviceSettings::writeRowOf(Row row, int32_t channel, const void* record) {
  if (row < 0 || row >= RowCount || kRows[row].writeCmd == 0) return false;
  // An alarm record names its own input or output: it must be the one asked.
  if (row == RowAlarmIn) {
    const auto* in = static_cast<const tagQX_ALARM_IN*>(record);
    return in != nullptr && in->iInputId == channel && remoteWriteAlarmIn(in);
  }
  if (row == RowAlarmOut) {
    const auto* out = static_cast<const tagQX_ALARM_OUT_CFG*>(record);
    // With channel 1 and a record whose iOutputId is 2 the write is refused; otherwise the caller
    // would follow the status of output 1 while output 2 changed.
    return out != nullptr && out->iOutputId == channel && remoteWriteAlarmOut(out);
  }
  // The pointer has lost its type here: the caller must pass the record type that belongs to the
  // row, since only null can be detected.
  return writeRecord(row, record);
}

// ---- handlers ----

void QXDeviceSettings::passTo(Row row, int32_t cmd, const DEVICE_STATUS_DESC& event) {
  // Guards a handler that is called directly: an event of another command must not end the request
  // that this row's context is running.
  if (event.cmd != cmd) return;
  QXRemoteConfigContext* c = nullptr;
  switch (kRows[row].context) {
    // The alarm contexts are found by the event's channel field.
    case QXDeviceContextId::AlarmIn: c = alarmInContextWithInputId(event.channel); break;
    case QXDeviceContextId::AlarmOut: c = alarmOutContextWithOutputId(event.channel); break;
    default: c = &context(kRows[row].context); break;
  }
  // Null only for an alarm event whose channel is not a port of the device; such an event is
  // dropped.
  if (c != nullptr) c->handleCallback(event);
}

// This first meaning of QX_HANDLER writes the method bodies. It is redefined further down to turn
// the same row lists into table entries.
#define QX_HANDLER(name, row, cmd) \
  void QXDeviceSettings::name(const DEVICE_STATUS_DESC& e) { passTo(row, cmd, e); }
// The answers to the read and to the write have a handler each, but both end in the row's one
// context, which tells them apart by the event's command.
#define QX_HANDLERS_RECORD(row, label, ctx, rd, wr, size, timeout, Type, accessor, setter, getOp, writeOp, statusOp, \
                           getHandler, setHandler)                                                                   \
  QX_HANDLER(getHandler, row, rd)                                                                                    \
  QX_HANDLER(setHandler, row, wr)
#define QX_HANDLERS_READ(row, label, ctx, rd, size, Type, accessor, setter, getOp, statusOp, handler) \
  QX_HANDLER(handler, row, rd)
#define QX_HANDLERS_TASK(row, label, ctx, wr, size, timeout, Type, writeOp, statusOp, handler) \
  QX_HANDLER(handler, row, wr)
#define QX_HANDLERS_ACTION(row, label, ctx, wr, size, timeout, Type, writeOp, handler) QX_HANDLER(handler, row, wr)
#define QX_HANDLERS_SIGNAL(row, label, ctx, wr, timeout, op, handler) QX_HANDLER(handler, row, wr)
// Alarm rows get their handlers here like the record rows, although their operations are written
// by hand above; passTo() finds the port's context from the event.
#define QX_HANDLERS_ALARM(row, label, ctx, rd, wr, size, timeout, Type, accessor, setter, getHandler, setHandler) \
  QX_HANDLER(getHandler, row, rd)                                                                                 \
  QX_HANDLER(setHandler, row, wr)
QX_DEVICE_SETTING_ROWS(QX_HANDLERS_RECORD, QX_HANDLERS_READ, QX_HANDLERS_TASK, QX_HANDLERS_ACTION, QX_HANDLERS_SIGNAL,
                       QX_HANDLERS_ALARM)
#undef QX_HANDLER

namespace {

using Handler = void (QXDeviceSettings::*)(const DEVICE_STATUS_DESC&);
// Pairs a command with the member function that takes its event.
struct HandlerRow {
  int32_t cmd;
  Handler handler;
};
using S = QXDeviceSettings;
// The QX_HANDLERS macros expand QX_HANDLER where they are used, so they now give entries instead
// of bodies. A record row yields two, one for its read and one for its write command, and a new
// table row needs no change here.
#define QX_HANDLER(name, row, cmd) {cmd, &S::name},
constexpr HandlerRow kHandlers[] = {
    QX_DEVICE_SETTING_ROWS(QX_HANDLERS_RECORD, QX_HANDLERS_READ, QX_HANDLERS_TASK, QX_HANDLERS_ACTION,
                           QX_HANDLERS_SIGNAL, QX_HANDLERS_ALARM)
    // Requests outside the contexts.
    {2024, &S::handleEncTableGetCallback},      {2109, &S::handlePushAddCallback},
    {2110, &S::handlePushRemoveCallback},       {2111, &S::handleRFSensorGetCallback},
    {2112, &S::handleRFSensorSetCallback},      {2116, &S::handleAbilityInfoGetCallback},
    {2117, &S::handleIFramePreviewCallback},    {2118, &S::handleIFrameReplayCallback},
    {2123, &S::handleOnlineUpateCallback},      {2124, &S::handleForceUserPasswordCallback},
};
#undef QX_HANDLER
#undef QX_HANDLERS_RECORD
#undef QX_HANDLERS_READ
#undef QX_HANDLERS_TASK
#undef QX_HANDLERS_ACTION
#undef QX_HANDLERS_SIGNAL
#undef QX_HANDLERS_ALARM

}  // namespace

// The first entry with the command takes the event. True means that the command is known here, not
// that the request succeeded; false leaves the event to the caller.
bool QXDeviceSettings::handleRemoteConfigEvent(const DEVICE_STATUS_DESC& event) {
  for (const HandlerRow& r : kHandlers) {
    if (r.cmd != event.cmd) continue;
    (this->*r.handler)(event);
    return true;
  }
  return false;
}
