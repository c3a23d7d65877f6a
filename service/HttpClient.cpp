#include "HttpClient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace nimbara {
namespace {

// The name lookup cannot be interrupted, so it runs on a thread of its own that the caller stops
// waiting for at the deadline; a late answer is dropped with the thread.
std::optional<QList<QHostAddress>> resolve(const QString &host, int milliseconds)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return QList<QHostAddress>{literal};

    struct Lookup
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<QList<QHostAddress>> addresses;
    };
    const auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
        const std::lock_guard lock(lookup->mutex);
        lookup->addresses = addresses;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [&] { return lookup->addresses.has_value(); }))
        return std::nullopt;
    return lookup->addresses;
}

// The connection kept alive between calls on one thread.
struct KeptConnection
{
    QString host;
    quint16 port = 0;
    std::unique_ptr<QTcpSocket> socket;
};

KeptConnection &keptConnection()
{
    thread_local KeptConnection kept;
    return kept;
}

// Moves the exchange's bytes with blocking waits, against a deadline shared by every step.
class BlockingExchange
{
public:
    BlockingExchange(HttpExchange &exchange, int timeoutMs)
        : m_exchange(exchange)
        , m_timeoutMs(timeoutMs)
    {
        m_clock.start();
    }

    HttpAnswer run()
    {
        KeptConnection &kept = keptConnection();
        // The server may close an idle connection just as a request goes out, having read it or not.
        // A GET is then sent again; a POST (a feedback message) must not be stored twice, so it never
        // takes that chance.
        const bool reusable = !m_exchange.isPost() && kept.socket && kept.host == m_exchange.host() &&
                              kept.port == m_exchange.port() && isIdle(*kept.socket);
        std::unique_ptr<QTcpSocket> socket = reusable ? std::move(kept.socket) : nullptr;
        kept.socket.reset();
        HttpAnswer answer;
        if (socket) {
            answer = send(*socket);
            // Nothing came back from the kept connection: once more on a new one.
            if (answer.delivered || m_exchange.receivedBytes() > 0 || m_timedOut)
                return keep(std::move(socket), std::move(answer));
            m_exchange.restart();
        }
        socket = connect();
        if (!socket)
            return m_connectFailure;
        answer = send(*socket);
        return keep(std::move(socket), std::move(answer));
    }

private:
    int remaining() const { return int(std::max<qint64>(0, m_timeoutMs - m_clock.elapsed())); }

    // An idle connection has nothing to read; one the server closed reads as its end.
    static bool isIdle(QTcpSocket &socket)
    {
        return socket.state() == QAbstractSocket::ConnectedState && !socket.waitForReadyRead(0) &&
               socket.state() == QAbstractSocket::ConnectedState;
    }

    HttpAnswer keep(std::unique_ptr<QTcpSocket> socket, HttpAnswer answer)
    {
        if (answer.delivered && m_exchange.keepAlive() &&
            socket->state() == QAbstractSocket::ConnectedState) {
            KeptConnection &kept = keptConnection();
            kept.host = m_exchange.host();
            kept.port = m_exchange.port();
            kept.socket = std::move(socket);
        }
        return answer;
    }

    std::unique_ptr<QTcpSocket> connect()
    {
        const std::optional<QList<QHostAddress>> addresses = resolve(m_exchange.host(), remaining());
        if (!addresses) {
            m_connectFailure = HttpExchange::resolvingTimedOut(m_clock.elapsed());
            return nullptr;
        }
        if (addresses->isEmpty()) {
            m_connectFailure = m_exchange.hostNotFound();
            return nullptr;
        }
        for (qsizetype i = 0; i < addresses->size(); ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setProxy(QNetworkProxy::NoProxy);
            // Unbuffered: the request goes out in the write call and the answer is read straight
            // into the parser's buffer, with no copy and no poll in between.
            socket->connectToHost(addresses->at(i), m_exchange.port(),
                                  QIODevice::ReadWrite | QIODevice::Unbuffered);
            // Every address but the last gets half the time left, so that one that never answers
            // leaves time for the next.
            const int budget = i + 1 == addresses->size() ? remaining() : remaining() / 2;
            if (budget > 0 && socket->waitForConnected(budget)) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                return socket;
            }
            if (remaining() == 0) {
                m_connectFailure = HttpExchange::connectingTimedOut(m_clock.elapsed());
                return nullptr;
            }
        }
        m_connectFailure = m_exchange.couldNotConnect(m_clock.elapsed());
        return nullptr;
    }

    HttpAnswer send(QTcpSocket &socket)
    {
        socket.write(m_exchange.request());
        while (socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(remaining())) {
                if (remaining() == 0)
                    return timedOut();
                return HttpExchange::sendFailed();
            }
        }
        return receive(socket);
    }

    HttpAnswer timedOut()
    {
        m_timedOut = true;
        return m_exchange.timedOut(m_clock.elapsed());
    }

    HttpAnswer receive(QTcpSocket &socket)
    {
        for (;;) {
            if (!socket.waitForReadyRead(remaining())) {
                if (socket.state() == QAbstractSocket::ConnectedState) {
                    if (remaining() == 0 || socket.error() == QAbstractSocket::SocketTimeoutError)
                        return timedOut();
                    return HttpExchange::receiveFailed(socket.errorString());
                }
                return m_exchange.closed();
            }
            char chunk[16 * 1024];
            const qint64 got = socket.read(chunk, sizeof chunk);
            if (got < 0) {
                if (socket.error() == QAbstractSocket::RemoteHostClosedError)
                    return m_exchange.closed();
                return HttpExchange::receiveFailed(socket.errorString());
            }
            if (std::optional<HttpAnswer> answer = m_exchange.received(chunk, qsizetype(got)))
                return *answer;
        }
    }

    HttpExchange &m_exchange;
    const int m_timeoutMs;
    QElapsedTimer m_clock;
    HttpAnswer m_connectFailure;
    bool m_timedOut = false;
};

} // namespace

HttpAnswer sendHttpRequest(const QByteArray &url, const QByteArray *postBody, int timeoutMs,
                           qsizetype maxBodyBytes)
{
    HttpExchange exchange(url, postBody, maxBodyBytes);
    if (exchange.refusal())
        return *exchange.refusal();
    return BlockingExchange(exchange, timeoutMs).run();
}

} // namespace nimbara
