/*
 * Passes a later start's command line to the instance already running, over a local socket. A
 * start calls handOverToRunningInstance first and listen only when that returns false, because
 * listen removes a socket whose address is in use. The message is one line holding a JSON array of
 * strings; the server answers with kAck, disconnects and emits activated.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

#include "MainWindowLog.h"

namespace {

// A command line is small; anything longer is not ours.
constexpr qint64 kMaxMessage = 64 * 1024;
const QByteArray kAck = "ok\n";

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {
  // Must precede listen, which applies the option when it creates the socket: access is limited to
  // the same user.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() { server_.close(); }

QString SingleInstance::defaultSocketPath() {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  return runtime + "/tessarin-instance";
}

bool SingleInstance::handOverToRunningInstance(const QStringList& arguments, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  // JSON escapes newlines inside strings, so the one appended below is the only one and marks the
  // message's end.
  QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
  message.append('\n');
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The answer may come in pieces. timeoutMs bounds each wait separately, so the whole call can
  // take several times that long.
  QByteArray answer;
  while (answer.size() < kAck.size() && socket.waitForReadyRead(timeoutMs)) answer += socket.readAll();
  return answer.startsWith(kAck);
}

bool SingleInstance::listen(QString* error) {
  if (server_.listen(socketPath_)) return true;
  if (server_.serverError() == QAbstractSocket::AddressInUseError) {
    // Nobody answered on it (handOverToRunningInstance came first): the
    // socket of an instance that did not end cleanly.
    qCInfo(lcMainWindow) << "taking over the stale instance socket" << socketPath_;
    QLocalServer::removeServer(socketPath_);
    if (server_.listen(socketPath_)) return true;
  }
  if (error) *error = server_.errorString();
  return false;
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxMessage) {
        socket->abort();
        return;
      }
      // An incomplete line stays in the socket's buffer until more data triggers readyRead again.
      if (!socket->canReadLine()) return;
      const QByteArray line = socket->readLine(kMaxMessage);
      const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed());
      QStringList arguments;
      if (doc.isArray()) {
        for (const auto& v : doc.array()) arguments << v.toString();
      }
      // The acknowledgement goes out before activated, so slow slots do not keep the other start
      // waiting.
      socket->write(kAck);
      socket->flush();
      socket->disconnectFromServer();
      emit activated(arguments);
    });
  }
}
