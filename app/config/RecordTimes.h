// The recording page's choices: the post-recording times a device lists
// (three for a camera, four for any other device), their texts, and the
// packet lengths of a record file.
#pragma once

#include <QString>
#include <vector>

namespace RecordTimes {

// "%d Second(s)", "%d Minute(s)", "%d Min(s) %d Sec(s)" for t seconds.
QString postRecordTimeText(int seconds);

// The listed post-recording times of a camera or of another device.
std::vector<int> postRecordTimes(bool camera);
// The packet lengths, in the order of the packet length selector.
const std::vector<int>& packageTimes();

// The item of value in a list, or -1: a value the device holds but the page
// does not list leaves its selector empty.
int itemOf(const std::vector<int>& values, int value);

}  // namespace RecordTimes
