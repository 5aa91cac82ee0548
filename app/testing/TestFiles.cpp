/*
 * Makes repeatable test data and moves whole files between disk and memory.
 */
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <random>

namespace testsupport {

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  // Takes the low 8 bits of each draw; the same seed gives the same bytes.
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

void writeFile(const QString& path, const std::vector<uint8_t>& data) {
  QFile f(path);
  // A failed assertion returns from this function only; the caller runs on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
}

std::vector<uint8_t> readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::vector<uint8_t>(b.begin(), b.end());
}

}  // namespace testsupport
