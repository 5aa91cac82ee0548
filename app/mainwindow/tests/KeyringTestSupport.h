// Shared pieces of the window tests around the keyring: a secret service
// that takes its time over a store, as a keyring does that asks its user
// first; the keyrings that cannot take a password, each on a session bus of
// the test's own, and the answer to the alert that says so; a count of a
// widget's paints; and a search of the user's folders for a text that must
// never be written there.
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "PrivateSessionBus.h"
#include "SecretStore.h"

namespace windowtest {

// The secret service, answering a store only after 3 s.
class SlowKeyring : public LibsecretStore {
 public:
  SecretStoreResult storeWithResult(const std::string& account, const std::string& secret) override;
  int stores() const;    // stores begun
  int answered() const;  // stores answered
  // Ends a delay early (a failed test does not wait it out).
  void cut();

 private:
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  int stores_ = 0, answered_ = 0;
  bool cut_ = false;
};

// A keyring that cannot take the password: locked, or no secret service in
// the session at all.
struct KeptNowhere {
  const char* what;
  PrivateSessionBus::Keyring keyring;
  bool lock;
  const char* reason;  // in the alert's informative text
};
extern const KeptNowhere kKeptNowhere[2];
// The session bus of the case, made before anything in the process reached
// the bus; null (and the test failed) when it did not come up.
std::unique_ptr<PrivateSessionBus> sessionBusFor(const KeptNowhere& keyring);

// Runs action, which brings up the alert of a password that could not be
// kept; once it shows, saves its screenshot as shot and clicks its button
// titled answer. Returns its texts (text " | " informative text) when
// ended() holds after the click, or "" when no alert came in time.
QString answerPasswordNotKeptAlert(const std::function<void()>& action, const QString& answer, const QString& shot,
                                   const std::function<bool()>& ended);

// Counts the paint events of a widget while it lives.
class PaintCounter : public QObject {
 public:
  PaintCounter(QWidget* widget, int* count) : widget_(widget), count_(count) { widget_->installEventFilter(this); }
  ~PaintCounter() override { widget_->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) ++*count_;
    return false;
  }

 private:
  QWidget* widget_;
  int* count_;
};

// Files under the home, data and settings folders and the device list's
// folder whose bytes hold text.
QStringList filesHolding(const QByteArray& text);

}  // namespace windowtest
