// One running Tessarin per user, as desktop programs of its kind behave. The
// first start listens on a local socket in the user's runtime folder; a later
// start hands that instance its command line, which raises its main window,
// and ends. A socket left behind by a crashed instance answers nobody and is
// taken over.
//
// Thread use: GUI thread (the server's notifications come on the event loop
// of the thread that made the object).
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // socketPath empty: "tessarin-instance" in the runtime folder.
  explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when a running instance took the arguments: this start should end.
  // False when none answers (none runs, or its socket is stale).
  bool handOverToRunningInstance(const QStringList& arguments, int timeoutMs = 3000);
  // Becomes the running instance; a stale socket is removed first. False,
  // with the reason, when the socket cannot be made.
  bool listen(QString* error = nullptr);
  QString socketPath() const { return socketPath_; }

  static QString defaultSocketPath();

 signals:
  // Another start handed over its command line.
  void activated(const QStringList& arguments);

 private:
  void onNewConnection();

  QString socketPath_;
  QLocalServer server_;
};
