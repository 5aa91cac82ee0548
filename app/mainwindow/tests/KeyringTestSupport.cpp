/*
 * Gives window tests a keyring that stalls or refuses, and the means to see what then reaches the
 * screen and the disk. SlowKeyring holds a store back until its delay ends or cut() is called,
 * with one mutex guarding its counters and flag across threads. sessionBusFor turns a row of
 * kKeptNowhere into a private session bus, answerPasswordNotKeptAlert drives the resulting alert
 * from a timer, and filesHolding then searches the user's folders for a text.
 */
#include "KeyringTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <chrono>

#include "QXDeviceManager.h"
#include "DeviceWindowsTestSupport.h"
#include "Settings.h"
#include "XdgFolders.h"

namespace windowtest {

SecretStoreResult SlowKeyring::storeWithResult(const std::string& account, const std::string& secret) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++stores_;
  // Waiting releases the mutex, so stores() already counts this store and cut() can get in. The
  // flag stays set, so stores after a cut() do not wait either.
  woken_.wait_for(lock, std::chrono::seconds(3), [this] { return cut_; });
  // The real store runs unlocked, so a slow answer blocks neither the counters nor cut().
  lock.unlock();
  const SecretStoreResult result = LibsecretStore::storeWithResult(account, secret);
  lock.lock();
  ++answered_;
  return result;
}

int SlowKeyring::answered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answered_;
}

int SlowKeyring::stores() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stores_;
}

void SlowKeyring::cut() {
  std::lock_guard<std::mutex> lock(mutex_);
  cut_ = true;
  woken_.notify_all();
}

const KeptNowhere kKeptNowhere[2] = {
    {"LockedKeyring", PrivateSessionBus::Keyring::Unlocked, true, "The keyring is locked."},
    {"NoSecretService", PrivateSessionBus::Keyring::None, false, "No secret service"},
};

std::unique_ptr<PrivateSessionBus> sessionBusFor(const KeptNowhere& keyring) {
  auto bus = std::make_unique<PrivateSessionBus>(keyring.keyring);
  if (bus->address().empty()) {
    ADD_FAILURE() << bus->error();
    return nullptr;
  }
  if (keyring.lock && !bus->lockKeyring()) {
    ADD_FAILURE() << "the keyring could not be locked";
    return nullptr;
  }
  return bus;
}

QString answerPasswordNotKeptAlert(const std::function<void()>& action, const QString& answer, const QString& shot,
                                   const std::function<bool()>& ended) {
  QString texts;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "passwordNotKeptAlert" || !texts.isEmpty()) return;
    // The separator makes texts non-empty even for an alert without words, which keeps later ticks
    // from clicking again.
    texts = box->text() + " | " + box->informativeText();
    saveScreenshot(*box, shot);
    for (QAbstractButton* b : box->buttons())
      if (b->text() == answer) b->click();
  });
  // Polling starts before action, which may block in the alert's own event loop; the timer still
  // fires there.
  poll.start();
  action();
  if (!pumpUntil([&] { return !texts.isEmpty() && ended(); }, std::chrono::seconds(30))) return {};
  return texts;
}

QStringList filesHolding(const QByteArray& text) {
  QStringList found;
  QStringList roots = {QDir::homePath(), XdgFolders::dataFolder(), QFileInfo(Settings::filePath()).path(),
                       QXDeviceManager::shared().userDevicesMessageFolderPath()};
  roots.removeDuplicates();
  for (const QString& root : roots) {
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) found << f.fileName();
    }
  }
  return found;
}

}  // namespace windowtest
