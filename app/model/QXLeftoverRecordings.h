// Recordings a killed process left in the temporary folder: each MP4 is cut
// after its last complete fragment (the MP4 library puts out whole groups of
// pictures, so what came before a kill is sound) and filed into the record
// folder, before the launch empties the temporary folder.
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
// to its complete length and filed under recordPath as
// "Recovered-<start>-<end>.mp4" in the day folder of its last change; a file
// without a complete fragment is left to the folder's wiping. The number filed.
int fileAll(const QString& tempFolder, const QString& recordPath);

}  // namespace QXLeftoverRecordings
