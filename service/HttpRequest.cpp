#include "HttpRequest.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <poll.h>

#include <algorithm>

namespace nimbara {
namespace {

// The step in which the waiting is counted: a thread held for longer than this loses at most one step
// of the time-out.
constexpr qint64 kStepMs = 250;

} // namespace

HttpRequest::HttpRequest(QObject *parent)
    : QObject(parent)
    , m_tick(new QTimer(this))
{
    m_tick->setSingleShot(true);
    // Its lateness tells how long the thread was held elsewhere.
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &HttpRequest::onTick);
}

HttpRequest::~HttpRequest()
{
    abort();
}

void HttpRequest::get(const QByteArray &url, int timeoutMs, qsizetype maxBodyBytes)
{
    abort();
    m_exchange = std::make_unique<HttpExchange>(url, nullptr, maxBodyBytes);
    if (m_exchange->refusal()) {
        finish(*m_exchange->refusal());
        return;
    }
    m_clock.start();
    m_timeoutMs = timeoutMs;
    m_waitedMs = 0;
    m_drained = false;
    m_connected = false;
    m_socket = new QTcpSocket(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QAbstractSocket::connected, this, &HttpRequest::onConnected);
    connect(m_socket, &QIODevice::readyRead, this, &HttpRequest::onReadable);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpRequest::onError);
    armTick();
    // Unbuffered, as in the blocking face: the answer is read straight into the exchange.
    m_socket->connectToHost(m_exchange->host(), m_exchange->port(),
                            QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void HttpRequest::abort()
{
    // An answer already on its way to the event loop is no answer now.
    ++m_generation;
    m_tick->stop();
    m_exchange.reset();
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    // Its own signal may be what runs this.
    m_socket->deleteLater();
    m_socket = nullptr;
}

void HttpRequest::onConnected()
{
    m_connected = true;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What the socket cannot take at once it sends as the connection allows.
    if (m_socket->write(m_exchange->request()) < 0)
        finish(HttpExchange::sendFailed());
}

void HttpRequest::onReadable()
{
    char chunk[16 * 1024];
    while (m_exchange) {
        const qint64 got = m_socket->read(chunk, sizeof chunk);
        if (got < 0) {
            finish(m_socket->error() == QAbstractSocket::RemoteHostClosedError
                       ? m_exchange->closed()
                       : HttpExchange::receiveFailed(m_socket->errorString()));
            return;
        }
        if (got == 0)
            return;
        if (std::optional<HttpAnswer> answer = m_exchange->received(chunk, qsizetype(got)))
            finish(*answer);
    }
}

void HttpRequest::onError()
{
    if (!m_exchange)
        return;
    switch (m_socket->error()) {
    case QAbstractSocket::HostNotFoundError:
        finish(m_exchange->hostNotFound());
        return;
    case QAbstractSocket::RemoteHostClosedError:
        // Whatever is still unread comes first.
        onReadable();
        if (m_exchange)
            finish(m_exchange->closed());
        return;
    default:
        break;
    }
    if (!m_connected)
        finish(m_exchange->couldNotConnect(m_clock.elapsed()));
    else
        finish(HttpExchange::receiveFailed(m_socket->errorString()));
}

bool HttpRequest::hasPendingEvents() const
{
    const qintptr descriptor = m_socket ? m_socket->socketDescriptor() : -1;
    if (descriptor < 0)
        return false;
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
    pollfd entry{int(descriptor), short(connected ? POLLIN : POLLOUT), 0};
    if (connected && m_socket->bytesToWrite() > 0)
        entry.events |= POLLOUT;
    return ::poll(&entry, 1, 0) > 0;
}

void HttpRequest::armTick()
{
    m_lastTickMs = m_clock.elapsed();
    m_tick->start(int(std::min(kStepMs, m_timeoutMs - m_waitedMs)));
}

void HttpRequest::onTick()
{
    // A step that comes late was kept from running: the thread was away, not waiting.
    m_waitedMs += std::min(m_clock.elapsed() - m_lastTickMs, qint64(m_tick->interval()));
    if (m_waitedMs < m_timeoutMs) {
        armTick();
        return;
    }
    // What came while the thread was away is handed over before anything is judged; once, so that
    // a server that trickles cannot keep the request alive.
    if (!m_drained && hasPendingEvents()) {
        m_drained = true;
        m_lastTickMs = m_clock.elapsed();
        m_tick->start(0);
        return;
    }
    switch (m_socket->state()) {
    case QAbstractSocket::HostLookupState:
        finish(HttpExchange::resolvingTimedOut(m_timeoutMs));
        break;
    case QAbstractSocket::ConnectingState:
        finish(HttpExchange::connectingTimedOut(m_timeoutMs));
        break;
    default:
        finish(m_exchange->timedOut(m_timeoutMs));
        break;
    }
}

void HttpRequest::finish(HttpAnswer answer)
{
    abort();
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, answer = std::move(answer), generation] {
            if (generation == m_generation)
                emit finished(answer);
        },
        Qt::QueuedConnection);
}

} // namespace nimbara
