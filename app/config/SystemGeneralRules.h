// The rules of the General page that need no window: the time zone table
// (seconds west of UTC, in item order of the time zone box), the date
// format items in the order of the device's codes, the device
// name filter, the exchange of a record's date with a QDateTime in local
// time, and the save request with its "date unchanged" year of 0.
//
// Thread use: any thread; no shared state.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "QXConfigRecords.h"

namespace SystemGeneralRules {

inline constexpr std::array<int32_t, 34> kTimezoneTable = {
    43200,  39600,  36000,  32400,  28800,  25200,  21600,  18000,  16200,  14400,  12600,  10800,
    7200,   3600,   0,      -3600,  -7200,  -10800, -12600, -14400, -16200, -18000, -19800, -20700,
    -21600, -23400, -25200, -28800, -32400, -34200, -36000, -39600, -43200, -46800};

// The date format box's items in the order of the record's codes, which it
// stores as the item index: 0 MDY, 1 YMD, 2 DMY, then the same three orders
// for the _CN codes 3 to 5.
inline constexpr std::array<const char*, 6> kDateFormatItems = {"MM-DD-YYYY", "YYYY-MM-DD", "DD-MM-YYYY",
                                                                "MM/DD/YYYY", "YYYY/MM/DD", "DD/MM/YYYY"};

// The item of a table value; -1 when the table has none.
int timezoneIndex(int32_t secondsWest);
// "UTC+05:30" and the like, for the box's items.
QString timezoneTitle(int index);

// The name field after a change: empty when it begins with a space,
// otherwise at most 16 GB18030 bytes, cut before a character that would
// not fit whole.
QString filterDeviceName(const QString& text);
// A text cut to whole characters of at most maxBytes GB18030 bytes.
QString cutToGb18030Bytes(const QString& text, int maxBytes);
// A device text field, decoded within its bytes (empty when not GB18030).
QString textOfField(const char* field, size_t size);
// Puts text into a zeroed field of size bytes, at most size - 1 of them.
void putTextInField(char* field, size_t size, const QString& text);

// The record's date and time as a local QDateTime (invalid for a record
// whose fields name no date).
QDateTime dateOfRecord(const tagQX_SYS_GENERAL_CFG& record);
void setDateOfRecord(tagQX_SYS_GENERAL_CFG* record, const QDateTime& date);
bool sameDate(const tagQX_SYS_GENERAL_CFG& a, const tagQX_SYS_GENERAL_CFG& b);

// What the controls show, as the save reads them.
struct GeneralControls {
  int norm = -1;        // video standard item
  int timezone = -1;    // time zone item; -1: none chosen
  int dateFormat = -1;  // date format item
  QDateTime date;
  QString name;
};

// The record the controls give, built on the reference (the record as last
// read or saved). Without a chosen time zone the reference's stays, so a
// device value outside the table is never replaced by a guess; the same for
// boxes without a selection.
tagQX_SYS_GENERAL_CFG recordFromControls(const tagQX_SYS_GENERAL_CFG& reference, const GeneralControls& controls);
// The request of a save: none when the edited record equals the reference
// in every byte; otherwise the edited record, with iYear 0 when its date
// and time are the reference's, which leaves the device clock alone.
std::optional<tagQX_SYS_GENERAL_CFG> saveRequest(const tagQX_SYS_GENERAL_CFG& reference,
                                                 const tagQX_SYS_GENERAL_CFG& edited);
// The clock synchronisation: the reference with the computer's time zone
// (seconds west) and local date and time at `now`.
tagQX_SYS_GENERAL_CFG synchronizedRecord(const tagQX_SYS_GENERAL_CFG& reference, const QDateTime& now);

}  // namespace SystemGeneralRules
