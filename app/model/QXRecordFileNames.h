// Names and places of finished recordings: "<name>-<start>-<end>.mp4" for a
// single camera, "<name>-CH<nn>-<start>-<end>.mp4" otherwise, times as
// "yyyyMMddHHmmss", in the "yyyyMMdd" folder of the day of filing.
// Device names are user text or come from LAN replies, so they are cleaned
// into one path component and every path is checked to stay in its folder.
//
// Thread use: any thread; no shared state.
#pragma once

#include <QDateTime>
#include <QString>

namespace QXRecordFileNames {

// Longest cleaned name, in UTF-8 bytes: leaves room within a 255-byte file
// name for the channel, the times and a uniqueness counter.
constexpr int kMaxNameBytes = 160;

// name as one safe path component: "/", "\", NUL and control characters
// become "_", leading dots become "_" (so "." and ".." cannot come out),
// cut to kMaxNameBytes on a character boundary; "_" when empty.
QString safePathComponent(const QString& name);

// "yyyyMMdd" of the date in the system time zone.
QString dayFolderName(const QDateTime& date);

// The file name, with the cleaned device name; channelIndex counts from 0.
// counter > 1 makes a second name for the same times
// ("Door-CH01-2-<start>-<end>.mp4"), still a record-file name.
QString recordFileName(const QString& deviceName, bool isIPC, int channelIndex, const QDateTime& start,
                       const QDateTime& end, int counter = 1);

// True when the lower-cased path is a record-file name (ends in a dash, 14
// digits, a dash, 14 digits and ".mp4").
bool isRecordFileName(const QString& path);

// folder + "/" + fileName, or empty when fileName is not exactly one
// component lying directly in folder.
QString pathInFolder(const QString& folder, const QString& fileName);

// Moves the finished file at source into the day folder of `end` under
// recordPath (made when missing) under its record-file name; a taken name
// gets the next counter, so nothing is overwritten. Across file systems the
// file is copied, the copy synced and the source removed only then.
// Returns the destination, or empty with *error set (the source then stays).
QString fileRecording(const QString& source, const QString& recordPath, const QString& deviceName, bool isIPC,
                      int channelIndex, const QDateTime& start, const QDateTime& end, QString* error = nullptr);

// Copies source to a new hidden file in folder and syncs it, for a move
// across file systems; the copy's path, or empty with *error set.
QString copyIntoFolder(const QString& source, const QString& folder, QString* error = nullptr);

}  // namespace QXRecordFileNames
