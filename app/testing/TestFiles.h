#pragma once
// Files of test data: random bytes of a seed, written and read back whole,
// and the model's services with the cache folder where a test wants it.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "QXModelServices.h"

namespace testsupport {

std::vector<uint8_t> randomBytes(size_t n, unsigned seed);
// Fails the test when the file cannot be written.
void writeFile(const QString& path, const std::vector<uint8_t>& data);
// Empty when the file cannot be read.
std::vector<uint8_t> readFile(const QString& path);

class CacheInFolder : public QXModelServices {
 public:
  explicit CacheInFolder(QString folder) : folder_(std::move(folder)) {}
  QString cachFilesFolderPath() const override { return folder_; }

 private:
  QString folder_;
};

}  // namespace testsupport
