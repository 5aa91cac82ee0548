// The drop payload decoder and the snapshot names: outside input in, only
// bounded and cleaned values out.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ChannelDropPayload.h"
#include "PreviewSnapshot.h"

namespace {

// Sends channel references through encoding and back, then feeds decode() malformed bytes, and
// follows snapshot names from cleaning to a written file. Decoding fails on two levels: a payload
// of the wrong shape or over a limit gives no result, while a bad entry in a good array keeps its
// place and is marked invalid. pathFor() looks at the folder, so writing a file between two equal
// calls changes the second answer.
TEST(PreviewDropPayload, RoundTripsTheDeviceListsReferences) {
  const QVariantList refs{ChannelDropPayload::reference("dev-1", 0), ChannelDropPayload::reference("dev-2", 15)};
  auto mime = ChannelDropPayload::mimeData(refs);
  EXPECT_TRUE(mime->hasFormat(ChannelDropPayload::kMimeType));
  const auto got = ChannelDropPayload::decode(mime.get());
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_TRUE((*got)[0].valid);
  EXPECT_EQ((*got)[0].deviceId, "dev-1");
  EXPECT_EQ((*got)[1].index, 15);
  QMimeData other;
  other.setText("{}");
  EXPECT_FALSE(ChannelDropPayload::decode(&other));
  // The cast names the overload for mime data, as decode() also takes raw bytes.
  EXPECT_FALSE(ChannelDropPayload::decode(static_cast<const QMimeData*>(nullptr)));
}

TEST(PreviewDropPayload, BoundsAndShapesTable) {
  struct Case {
    QByteArray bytes;
    bool decoded;
    std::vector<bool> valid;
  };
  const QByteArray big(ChannelDropPayload::kMaxBytes + 1, ' ');
  QByteArray many = "{\"channels\":[";
  // The loop includes its limit, so the array holds one entry too many. A bare 1 would by itself
  // be just an invalid entry, like the 7 in the last case, so the count is what refuses the
  // payload.
  for (int i = 0; i <= ChannelDropPayload::kMaxReferences; ++i) many += (i ? ",1" : "1");
  many += "]}";
  // An index has to be a whole, non-negative JSON number in range: 1e12 is whole but too large for
  // a 32-bit int, and "2" is a string. The last row shows that two bad entries do not spoil or
  // shift the third.
  const Case cases[] = {
      {"", false, {}},
      {"not json", false, {}},
      {"[]", false, {}},
      {"{\"channels\":{}}", false, {}},
      {big, false, {}},
      {many, false, {}},
      {"{\"channels\":[]}", true, {}},
      {"{\"channels\":[{\"key.device.id\":\"a\",\"key.channel.index\":2}]}", true, {true}},
      {"{\"channels\":[{\"key.device.id\":\"a\",\"key.channel.index\":-1}]}", true, {false}},
      {"{\"channels\":[{\"key.device.id\":\"a\",\"key.channel.index\":1.5}]}", true, {false}},
      {"{\"channels\":[{\"key.device.id\":\"a\",\"key.channel.index\":1e12}]}", true, {false}},
      {"{\"channels\":[{\"key.device.id\":\"a\",\"key.channel.index\":\"2\"}]}", true, {false}},
      {"{\"channels\":[{\"key.device.id\":\"\",\"key.channel.index\":2}]}", true, {false}},
      {"{\"channels\":[{\"key.channel.index\":2}, 7, {\"key.device.id\":\"b\",\"key.channel.index\":0}]}", true,
       {false, false, true}},
  };
  for (const Case& c : cases) {
    // Cut to 80 bytes, or a failure in the oversized case would print the whole payload.
    SCOPED_TRACE(c.bytes.left(80).toStdString());
    const auto got = ChannelDropPayload::decode(c.bytes);
    ASSERT_EQ(bool(got), c.decoded);
    if (!got) continue;
    ASSERT_EQ(got->size(), c.valid.size());
    for (size_t i = 0; i < c.valid.size(); ++i) EXPECT_EQ((*got)[i].valid, c.valid[i]) << i;
  }
}

TEST(PreviewSnapshotNames, CleanedOneComponentFixedTimeInsideTheFolder) {
  // Slashes, backslashes and leading dots each become "_", so "../x" gives three and then x.
  // Control characters are dropped, outer spaces trimmed and length capped at 96; an empty name
  // still yields "_".
  const std::pair<QString, QString> names[] = {
      {"Door", "Door"}, {"../x", "___x"}, {"a/b", "a_b"}, {"..", "__"}, {".", "_"}, {".hidden", "_hidden"}, {"", "_"},
      {"  Hall  ", "Hall"}, {QString("c\nd\te"), "cde"}, {"back\\slash", "back_slash"},
      {QString(200, 'n'), QString(96, 'n')}};
  for (const auto& [in, out] : names) EXPECT_EQ(PreviewSnapshot::cleanComponent(in), out) << in.toStdString();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
  EXPECT_EQ(PreviewSnapshot::timeText(when), "2026-01-02 03.04.05");
  for (const QString& name : {QStringLiteral("Door"), QStringLiteral("../x"), QStringLiteral("a/b"),
                             QStringLiteral("../../etc/passwd")}) {
    const auto path = PreviewSnapshot::pathFor(dir.path(), name, 0, when);
    ASSERT_TRUE(path) << name.toStdString();
    // The temporary folder may be reached through a symbolic link, so the path is compared with
    // the folder's resolved form.
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_FALSE(QFileInfo(*path).fileName().contains(':'));
  }
  const auto first = PreviewSnapshot::pathFor(dir.path(), "Door", 0, when);
  EXPECT_EQ(QFileInfo(*first).fileName(), "Door CH01 at 2026-01-02 03.04.05.png");
  QImage img(4, 4, QImage::Format_RGBA8888);
  img.fill(Qt::red);
  // The file has to exist for the next call to see the name as taken and add " (1)".
  ASSERT_TRUE(PreviewSnapshot::writePng(img, *first));
  const auto second = PreviewSnapshot::pathFor(dir.path(), "Door", 0, when);
  EXPECT_EQ(QFileInfo(*second).fileName(), "Door CH01 at 2026-01-02 03.04.05 (1).png");
  EXPECT_FALSE(PreviewSnapshot::pathFor(dir.filePath("missing"), "Door", 0, when));
  // A write that cannot happen reports false and leaves nothing.
  EXPECT_FALSE(PreviewSnapshot::writePng(img, dir.filePath("missing/x.png")));
  EXPECT_FALSE(PreviewSnapshot::writePng(QImage(), dir.filePath("null.png")));
  EXPECT_FALSE(QFile::exists(dir.filePath("null.png")));
}

}  // namespace
