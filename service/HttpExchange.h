#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace nimbara {

// What one request brought back: the whole answer body, whatever the status code, or the
// description of the failure.
struct HttpAnswer
{
    bool delivered = false;
    QByteArray body;
    QString error;

    static HttpAnswer failure(const QString &description);
};

// One HTTP/1.1 request over plain TCP and the reading of its answer: what the blocking exchange
// (HttpClient.h) and the request on the event loop (HttpRequest.h) share. It knows the address, the
// bytes that go out, the answer's framing and limits, and the words of every failure; the faces only
// move the bytes and keep the time.
//
// The request is sent exactly as given: the address's path and query go on the request line as their
// bytes (nothing escaped or normalised), followed by "Host", "Accept: */*" and, for a POST,
// "Content-Length" and "Content-Type: application/x-www-form-urlencoded"; no other header. Redirects
// are answers like any other (never followed), and an answer whose body exceeds maxBodyBytes is a
// failure.
class HttpExchange
{
public:
    // postBody is null for a GET.
    HttpExchange(const QByteArray &url, const QByteArray *postBody, qsizetype maxBodyBytes);
    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // Why the address was refused (control characters, spaces, user information, a scheme other than
    // http, a port out of range), rather than sent in some repaired form; none for a good address.
    const std::optional<HttpAnswer> &refusal() const { return m_refusal; }
    const QString &host() const { return m_host; } // without the brackets of an IPv6 literal
    quint16 port() const { return m_port; }
    const QByteArray &request() const { return m_request; }
    bool isPost() const { return m_post; }

    // Starts reading an answer afresh, as on a new connection.
    void restart();
    // Bytes read from the connection: the answer once it is complete, or the failure once the bytes
    // break the framing or a limit; none while more must come.
    std::optional<HttpAnswer> received(const char *data, qsizetype size);
    // The server closed the connection: the end of a body read to the close, or an answer cut off.
    HttpAnswer closed();
    qint64 receivedBytes() const { return m_received; }
    // After a delivered answer: whether the connection may carry the next request.
    bool keepAlive() const { return m_keepAlive; }

    // The words of the failures that the faces find.
    HttpAnswer timedOut(qint64 elapsedMs) const;
    static HttpAnswer resolvingTimedOut(qint64 elapsedMs);
    static HttpAnswer connectingTimedOut(qint64 elapsedMs);
    HttpAnswer hostNotFound() const;
    HttpAnswer couldNotConnect(qint64 elapsedMs) const;
    static HttpAnswer sendFailed();
    static HttpAnswer receiveFailed(const QString &reason);

private:
    class Parser;

    HttpAnswer delivered() const;

    std::optional<HttpAnswer> m_refusal;
    QString m_host;
    quint16 m_port = 80;
    QByteArray m_request;
    bool m_post = false;
    qsizetype m_maxBodyBytes;
    std::unique_ptr<Parser> m_parser;
    QByteArray m_unparsed;
    qint64 m_received = 0;
    bool m_keepAlive = false;
};

} // namespace nimbara
