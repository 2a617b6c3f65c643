// Linux: a local socket in the user's private runtime folder (mode 0700), which already keeps
// every other user out. Qt's access options are not used here: with them Qt binds in a folder
// of its own and renames the socket onto the name, which would replace a running instance's
// socket instead of reporting the name as taken.
#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "core/config.h"

namespace {

constexpr int CONNECT_TIMEOUT_MS = 1000;
// An instance whose UI loop runs answers at once. One that is still in its start-up check
// (before its window exists) reads the request when its loop starts: the request waits in the
// socket until then, so a second start need not wait for it and ends at once.
constexpr int ANSWER_TIMEOUT_MS = 250;
const QByteArray ACTIVATE_REQUEST = "activate\n";
const QByteArray QUIT_REQUEST = "quit\n";
const QByteArray ANSWER = "ok\n";

// True when an instance accepts a connection on the name.
bool tell_running_instance(const QString& server_name) {
    QLocalSocket socket;
    socket.connectToServer(server_name);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS))
        return false;  // no one there, or only a stale socket of a killed process
    socket.write(ACTIVATE_REQUEST);
    socket.waitForBytesWritten(CONNECT_TIMEOUT_MS);
    // The answer only says the request was read; an instance that accepted the connection
    // runs either way (perhaps still in its start-up check), and a second one must not start
    // beside it.
    while (socket.bytesAvailable() < ANSWER.size() && socket.waitForReadyRead(ANSWER_TIMEOUT_MS)) {
    }
    socket.disconnectFromServer();
    return true;
}

}  // namespace

QString SingleInstance::default_server_name() {
    // In the user's private runtime folder (created with mode 0700 where missing), not in a
    // shared one: no other user can take the name first or talk to the instance. One instance
    // per home folder, since that holds the data; hashed to keep the socket path short.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray home = QDir::homePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex();
    return folder + QLatin1Char('/') + QString::fromUtf8(config::APP_NAME) + QLatin1Char('-') +
           QString::fromLatin1(digest.left(16));
}

struct SingleInstance::Server {
    QLocalServer socket;
};

SingleInstance::SingleInstance(QString server_name) : _server_name(std::move(server_name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::activate_running_instance() {
    return tell_running_instance(_server_name);
}

SingleInstance::ListenResult SingleInstance::listen(std::function<void()> on_activate,
                                                    std::function<void()> on_quit) {
    _on_activate = std::move(on_activate);
    _on_quit = std::move(on_quit);
    _server = std::make_unique<Server>();
    QLocalServer& server = _server->socket;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [this] { _accept(); });
    if (server.listen(_server_name))
        return ListenResult::listening;
    if (server.serverError() != QAbstractSocket::AddressInUseError)
        return ListenResult::failed;
    // The name is taken: by a live instance (leave it) or by a killed one's socket file.
    if (tell_running_instance(_server_name))
        return ListenResult::another_instance;
    QLocalServer::removeServer(_server_name);
    return server.listen(_server_name) ? ListenResult::listening : ListenResult::failed;
}

void SingleInstance::_accept() {
    while (QLocalSocket* socket = _server->socket.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine();
            socket->write(ANSWER);
            socket->flush();
            if (request == ACTIVATE_REQUEST && _on_activate)
                _on_activate();
            else if (request == QUIT_REQUEST && _on_quit)
                _on_quit();
        });
    }
}
