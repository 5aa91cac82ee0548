// Recordings a killed process left in the temporary folder: each MP4 is cut
// after its last complete fragment (the MP4 library puts out whole groups of
// pictures, so what came before a kill is sound) and filed into the record
// folder; what cannot be filed is kept for the user, never wiped.
//
// Thread use: any thread; no shared state.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace QXLeftoverRecordings {

// Reads n bytes at offset into buf; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* buf, size_t n)>;

// Length of the sound part of a fragmented MP4 of fileSize bytes: "ftyp",
// "moov", then "moof"+"mdat" pairs, up to the end of the last complete pair.
// 0 when the file does not start so or holds no complete fragment.
uint64_t completeLength(const ReadAt& read, uint64_t fileSize);

// The same over bytes in memory.
uint64_t completeLength(const uint8_t* data, size_t size);

// Every regular "*.mp4" directly in tempFolder (links are not followed) cut
// to its complete length and filed under recordPath in the day folder of its
// last change: under its device and channel when the file carries them (see
// QXMP4FileMaker::sourceLabelOf), else as "Recovered-<start>-<end>.mp4". A
// file without a complete fragment, or that cannot be filed, stays where it
// is. The number filed.
int fileAll(const QString& tempFolder, const QString& recordPath);

// What is left in tempFolder after the filing is moved into keptFolder
// (made when needed): a rename, which needs no free space, so a full disk
// loses nothing. An unfinished download ("DownloadTempFile") becomes
// "DownloadTempFile.partial"; playback caches ("<device>_<channel>", which
// the device can send again) and links are removed. Nothing that could not be
// moved is removed.
struct Kept {
  int moved = 0;      // now in keptFolder
  int left = 0;       // could not be moved: still in tempFolder
  QString folder;     // keptFolder when something was moved there
};
Kept keepUnfiled(const QString& tempFolder, const QString& keptFolder);

}  // namespace QXLeftoverRecordings
