#pragma once

#include "HttpExchange.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class QTcpSocket;
class QTimer;

namespace nimbara {

// The event-loop face of the exchange (HttpExchange.h): a GET that runs on the calling thread's
// event loop instead of blocking it, with the same address, bytes, limits and failures as the
// blocking face, on a connection of its own, never through a proxy. One at a time: a new request, or
// abort(), cancels the one in flight, whose answer is never reported.
//
// Its time-out counts only the time the request really waited: while it runs, a timer counts the
// waiting in steps, and a step that comes late (the thread was held by other work, such as a
// blocking tick) counts no more than its own length. What has come in is read before the time-out is
// judged: an answer that came while the thread was away is never reported as a time-out.
class HttpRequest : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpRequest)

public:
    explicit HttpRequest(QObject *parent = nullptr);
    ~HttpRequest() override;

    void get(const QByteArray &url, int timeoutMs, qsizetype maxBodyBytes);
    void abort();
    bool isRunning() const { return m_exchange != nullptr; }

signals:
    // From the event loop, never inside get().
    void finished(const nimbara::HttpAnswer &answer);

private:
    void onConnected();
    void onReadable();
    void onError();
    void onTick();
    // Whether the connection holds something that the event loop has not handed over yet.
    bool hasPendingEvents() const;
    void armTick();
    void finish(HttpAnswer answer);

    std::unique_ptr<HttpExchange> m_exchange;
    QTcpSocket *m_socket = nullptr;
    QTimer *const m_tick;
    QElapsedTimer m_clock;
    int m_timeoutMs = 0;
    bool m_connected = false;
    qint64 m_waitedMs = 0;   // of the time-out, what the request has really waited
    qint64 m_lastTickMs = 0; // on m_clock
    bool m_drained = false;  // what had come was handed over once past the time-out
    // Bumped by every new request and abort(): a finished signal queued for an older one is dropped.
    quint64 m_generation = 0;
};

} // namespace nimbara

Q_DECLARE_METATYPE(nimbara::HttpAnswer)
