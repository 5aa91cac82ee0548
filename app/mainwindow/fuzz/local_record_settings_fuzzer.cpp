// The local-record settings over any stored dictionary: whatever a damaged
// or hand-edited settings file holds, the model's reader and the getters of
// the application's settings give values within their ranges, so none can
// become a quota that deletes recordings.
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AppDelegateSettings.h"
#include "QXLocalRecordManager.h"
#include "Settings.h"

namespace {

// A cursor over the fuzzer's input, where n is what remains. Once it runs out byte() gives 0, so
// an input of any length still decodes, and the same way each time.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint64_t word() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }
  QString text() {
    // std::min takes n by reference and so reads it after byte() has used up the length byte; the
    // text cannot run past the input.
    const size_t len = std::min<size_t>(byte() % 24, n);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), qsizetype(len));
    p += len;
    n -= len;
    return s;
  }
};

// Builds one stored value, its type picked by the first byte. A nested map uses up at least its
// own selector byte, and an exhausted input picks case 0, so the recursion ends.
QVariant value(Bytes& in, int depth) {
  switch (in.byte() % 11) {
    case 0: return bool(in.byte() & 1);
    case 1: return int(int8_t(in.byte()));
    case 2: return qlonglong(in.word());
    case 3: {
      // Copying the raw bits also reaches NaN and the infinities.
      double d;
      const uint64_t w = in.word();
      std::memcpy(&d, &w, sizeof d);
      return d;
    }
    case 4: return in.text();
    // A number stored as text; the shift varies its magnitude, and a shift of 63 leaves only 0 or
    // -1.
    case 5: return QString::number(qlonglong(int64_t(in.word()) >> (in.byte() % 64)));
    case 6:
    case 7: {
      QVariantList list;
      // 168 is a full timetable of 7 days by 24 hours; otherwise 0 to 8 items are asked for. Lists
      // at depth 2 or more stay empty, and the loop may stop early when the input ends.
      const int count = depth > 1 ? 0 : (in.byte() % 2 ? 168 : in.byte() % 9);
      for (int i = 0; i < count && in.n > 0; ++i) list << value(in, depth + 1);
      return list;
    }
    case 8: return QVariantMap{{in.text(), value(in, depth + 1)}};
    case 9: return QByteArray(1, char(in.byte()));
    default: return QVariant();
  }
}

const char* const kKeys[] = {"enableLocalRecord", "fileDuration", "folderSize", "spaceWarning",
                             "streamType",        "postRecordTime", "timeTable"};

QTemporaryDir* gDir = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDir = new QTemporaryDir();
  // Must run before the settings objects are made, since setPath does not affect existing ones.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, gDir->path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  QVariantMap map;
  const int entries = in.byte() % 10;
  for (int i = 0; i < entries && in.n > 0; ++i) {
    const uint8_t k = in.byte();
    // Seven of eight remainders pick a known key, so most entries reach the readers: k = 10 gives
    // index 2, "folderSize". A repeated key keeps its last value.
    const QString key = k % 8 < 7 ? QString(kKeys[k % 8]) : in.text();
    map.insert(key, value(in, 0));
  }

  const QXLocalRecordSettings s = QXLocalRecordSettings::fromVariantMap(map);
  if (!s.isInRange()) std::abort();
  // A good quota is the user's; anything else present under the key is never
  // trusted to delete by.
  const QVariant quota = map.value("folderSize");
  // The type is checked first because toLongLong would also convert text or a double, which do not
  // count as a good quota here.
  const bool goodQuota = quota.typeId() == QMetaType::LongLong && quota.toLongLong() >= 1 &&
                         quota.toLongLong() <= QXLocalRecordSettings::kMaxFolderSize;
  if (goodQuota && (!s.folderSizeTrusted || s.folderSize != quota.toLongLong())) std::abort();
  // The converse check: a default put in place of a bad stored value must not be marked as
  // trusted. A missing key is exempt.
  if (map.contains("folderSize") && s.folderSizeTrusted && s.folderSize != quota.toLongLong()) std::abort();

  // The same dictionary through the settings file and the getters.
  const AppDelegateSettings settings(QStringLiteral("Tessarin"));
  settings.setLocalRecordSettings(map);
  if (settings.fileDurationOfLocalRecord() < 1 ||
      settings.fileDurationOfLocalRecord() > QXLocalRecordSettings::kMaxFileDuration)
    std::abort();
  if (settings.folderSizeOfLocalRecord() < 1 || settings.folderSizeOfLocalRecord() > QXLocalRecordSettings::kMaxFolderSize)
    std::abort();
  if (settings.spaceWarningOfLocalRecord() < 1 ||
      settings.spaceWarningOfLocalRecord() > QXLocalRecordSettings::kMaxSpaceWarning)
    std::abort();
  const int32_t stream = settings.streamTypeOfLocalRecord();
  // A list of values rather than a range, as 2 and 3 lie between the accepted ones.
  if (stream != 0 && stream != 1 && stream != 4) std::abort();
  // Zero is allowed here, unlike the duration, quota and space warning, which start at 1.
  if (settings.postRecordTimeOfLocalRecord() < 0 ||
      settings.postRecordTimeOfLocalRecord() > QXLocalRecordSettings::kMaxPostRecordTime)
    std::abort();
  const QXLocalRecordTimeTable t = settings.timeTableOfLocalRecord();
  for (const auto& day : t.iTimeTable)
    for (int32_t cell : day)
      if (cell < -1 || cell > 1) std::abort();
  return 0;
}
