// The contract rows on recordings and downloads: what the live view, the
// playback view and the download window rely on when nothing is running.
#include <gtest/gtest.h>

#include <QDir>

#include "ModelContract.h"
#include "QXChannel.h"
#include "QXFileProgress.h"
#include "QXModelServices.h"
#include "QXRecordFile.h"

QX_MODEL_CONTRACT_ROW("QXChannel startLiveRecord needs status 2; stopLiveRecord gives null when nothing was recorded") {
  const QXChannelPtr channel = env.device->channelAt(0);
  ASSERT_TRUE(channel);
  // With no live view open, startLiveRecord below must refuse. Without this check, its false could
  // come from some other cause.
  EXPECT_NE(channel->previewStatus(), QXChannelStreamStatusOpened);
  EXPECT_FALSE(channel->startLiveRecord());
  EXPECT_FALSE(channel->isLiveRecording());
  EXPECT_FALSE(channel->isRecording());
  EXPECT_TRUE(channel->stopLiveRecord().isEmpty());
}

QX_MODEL_CONTRACT_ROW("QXDevice stopDownload gives none without a download; downloadProgress starts idle") {
  EXPECT_FALSE(env.device->isDownloading());
  // isEmpty holds for a null QString and for an empty one, so callers may rely on having no path,
  // not on which of the two they get.
  EXPECT_TRUE(env.device->stopDownload().isEmpty());
  EXPECT_EQ(env.device->downloadProgress().status(), 0);
}

QX_MODEL_CONTRACT_ROW("QXRecordFile downloadDestination: mp4 for types 0 and 1, flv for 2, empty otherwise") {
  const QString folder = QXModelServices::current().downloadPath();
  QXRecordFile file;
  file.setRawName("ch00_20261201_010000");
  for (auto [type, ext] : {std::pair<int, const char*>{0, "mp4"}, {1, "mp4"}, {2, "flv"}}) {
    file.setFileType(type);
    const QString dest = file.downloadDestination();
    // Both sides go through cleanPath, so a download folder ending in a slash still matches:
    // "/a//x.mp4" and "/a/x.mp4" compare equal. The type is printed on failure.
    EXPECT_EQ(QDir::cleanPath(dest), QDir::cleanPath(folder + "/ch00_20261201_010000." + ext)) << type;
  }
  file.setFileType(3);
  EXPECT_EQ(file.downloadDestination(), QString());
}
