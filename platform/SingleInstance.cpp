#include "SingleInstance.h"

#include "Log.h"
#include "Relauncher.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace nimbara {

namespace {
const QByteArray kReopen = QByteArrayLiteral("reopen");
const QByteArray kStatus = QByteArrayLiteral("status");
const QList<QByteArray> kCommands{QByteArrayLiteral("forecast"), QByteArrayLiteral("choose-place"),
                                  QByteArrayLiteral("menu")};
constexpr int kAttempts = 5;
// A relaunched instance waits up to 5 s for the instance it replaces to let go of the name.
constexpr int kRelaunchAttempts = 100;

bool sameUser(const QLocalSocket *socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}
} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName(const QString &scope)
{
    QString name = QStringLiteral("nimbara-%1").arg(getuid());
    if (!scope.isEmpty())
        name += QLatin1Char('-') +
                QString::fromLatin1(
                    QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return name;
}

SingleInstance::Role SingleInstance::start()
{
    // Started by a relaunch: the holder, if any, is the instance that is just ending. Asking it to
    // re-open would toggle its lock and leave nobody running, so wait for the name instead.
    if (Relauncher::takeRelaunchMark()) {
        for (int attempt = 0; attempt < kRelaunchAttempts; ++attempt) {
            if (m_server->listen(m_name))
                return Role::Primary;
            QThread::msleep(50);
        }
        log(QStringLiteral(" ! ERROR : single instance: %1").arg(m_server->errorString()));
        return Role::Failed;
    }
    // Binding an abstract name is atomic, so of two processes started together exactly one listens.
    // Between a holder that is just ending and a new one, try again for a moment.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (m_server->listen(m_name))
            return Role::Primary;
        if (requestReopen(m_name))
            return Role::Secondary;
        QThread::msleep(50);
    }
    log(QStringLiteral(" ! ERROR : single instance: %1").arg(m_server->errorString()));
    return Role::Failed;
}

bool SingleInstance::requestReopen(const QString &name, int timeoutMs)
{
    return send(name, kReopen, timeoutMs).has_value();
}

std::optional<QByteArray> SingleInstance::send(const QString &name, const QByteArray &request, int timeoutMs)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    if (request != kStatus) {
        socket.disconnectFromServer();
        return QByteArray();
    }
    // The answer is one line, then the instance closes the connection.
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= kMaxAnswer) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(timeoutMs))
            break;
        answer += socket.read(kMaxAnswer + 1 - answer.size());
    }
    const qsizetype end = answer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    return answer.left(end);
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    // One short request line per connection; anything longer or unknown is dropped.
    if (!socket->canReadLine() && socket->bytesAvailable() <= kMaxRequest &&
        socket->state() == QLocalSocket::ConnectedState)
        return;
    const QByteArray line = socket->readLine(kMaxRequest + 1);
    const QByteArray request = line.endsWith('\n') ? line.chopped(1) : QByteArray();
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (request == kStatus) {
        socket->write((statusLine ? statusLine() : QByteArray("{}")) + '\n');
        socket->disconnectFromServer();
        return;
    }
    socket->disconnectFromServer();
    if (request == kReopen)
        emit reopenRequested();
    else if (kCommands.contains(request))
        emit commandRequested(QString::fromLatin1(request));
}

} // namespace nimbara
