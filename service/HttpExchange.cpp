#include "HttpExchange.h"

#include <QHostAddress>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>

#include <algorithm>

namespace http = boost::beast::http;

namespace nimbara {
namespace {

// A hostile server must not make the client hold headers without limit either.
constexpr std::uint32_t kMaxHeadBytes = 100 * 1024;
constexpr quint16 kDefaultPort = 80;

const QString kBadAddress = QStringLiteral("URL using bad/illegal format or missing URL");

struct Address
{
    QString host;
    quint16 port = kDefaultPort;
    QByteArray hostHeader;
    QByteArray target; // path and query, "/" when the address has none
};

// Splits "http://host[:port][/path][?query][#fragment]".
std::optional<Address> parseAddress(const QByteArray &url, QString *error)
{
    *error = kBadAddress;
    if (std::any_of(url.cbegin(), url.cend(), [](char c) { return uchar(c) <= 0x20 || uchar(c) == 0x7f; }))
        return std::nullopt;
    const qsizetype schemeEnd = url.indexOf("://");
    if (schemeEnd < 0)
        return std::nullopt;
    const QByteArray scheme = url.left(schemeEnd);
    if (scheme.compare("http", Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("Protocol \"%1\" not supported").arg(QString::fromUtf8(scheme));
        return std::nullopt;
    }

    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && !QByteArrayView("/?#").contains(url.at(authorityEnd)))
        ++authorityEnd;
    const QByteArray authority = url.mid(authorityStart, authorityEnd - authorityStart);
    QByteArray target = url.mid(authorityEnd);
    target.truncate(target.indexOf('#') < 0 ? target.size() : target.indexOf('#'));
    if (!target.startsWith('/'))
        target.prepend('/');

    Address address;
    qsizetype hostEnd = authority.size();
    QByteArray host;
    if (authority.startsWith('[')) {
        hostEnd = authority.indexOf(']') + 1;
        if (hostEnd <= 0)
            return std::nullopt;
        host = authority.mid(1, hostEnd - 2);
        QHostAddress literal;
        if (!literal.setAddress(QString::fromLatin1(host)) ||
            literal.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else {
        hostEnd = authority.contains(':') ? authority.indexOf(':') : authority.size();
        host = authority.left(hostEnd);
    }
    if (host.isEmpty() || host.contains('@'))
        return std::nullopt;
    const QByteArray portText = authority.mid(hostEnd);
    if (!portText.isEmpty()) {
        if (!portText.startsWith(':'))
            return std::nullopt;
        const QByteArray digits = portText.mid(1);
        if (!digits.isEmpty()) {
            bool ok = false;
            const uint port = digits.toUInt(&ok);
            if (!ok || port == 0 || port > 65535 ||
                !std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            address.port = quint16(port);
        }
    }

    address.host = QString::fromUtf8(host);
    address.hostHeader = authority.left(hostEnd);
    if (address.port != kDefaultPort)
        address.hostHeader += ':' + QByteArray::number(address.port);
    address.target = target;
    return address;
}

QByteArray requestBytes(const Address &address, const QByteArray *postBody)
{
    QByteArray bytes = (postBody ? "POST " : "GET ") + address.target +
                       " HTTP/1.1\r\nHost: " + address.hostHeader + "\r\nAccept: */*\r\n";
    if (postBody) {
        bytes += "Content-Length: " + QByteArray::number(postBody->size()) +
                 "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + *postBody;
    } else {
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace

// Keeps of an answer only what the exchange uses: the status, to pass over interim answers, and the
// body, which Beast hands over with the chunk framing taken off. Framing, limits and the keep-alive
// decision are the base parser's.
class HttpExchange::Parser final : public http::basic_parser<false>
{
public:
    explicit Parser(qsizetype maxBodyBytes)
    {
        eager(true);
        header_limit(kMaxHeadBytes);
        body_limit(std::uint64_t(maxBodyBytes));
    }

    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }

private:
    using string_view = boost::beast::string_view;
    using error_code = boost::system::error_code;

    void on_request_impl(http::verb, string_view, string_view, int, error_code &) override {}
    void on_response_impl(int code, string_view, int, error_code &) override { m_status = code; }
    void on_field_impl(http::field, string_view, string_view, error_code &) override {}
    void on_header_impl(error_code &) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t> &, error_code &) override {}
    size_t on_body_impl(string_view data, error_code &) override { return append(data); }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code &) override {}
    size_t on_chunk_body_impl(std::uint64_t, string_view data, error_code &) override { return append(data); }
    void on_finish_impl(error_code &) override {}

    size_t append(string_view data)
    {
        m_body.append(data.data(), qsizetype(data.size()));
        return data.size();
    }

    int m_status = 0;
    QByteArray m_body;
};

HttpAnswer HttpAnswer::failure(const QString &description)
{
    HttpAnswer answer;
    answer.error = description;
    return answer;
}

HttpExchange::HttpExchange(const QByteArray &url, const QByteArray *postBody, qsizetype maxBodyBytes)
    : m_post(postBody != nullptr)
    , m_maxBodyBytes(maxBodyBytes)
{
    QString error;
    const std::optional<Address> address = parseAddress(url, &error);
    if (!address) {
        m_refusal = HttpAnswer::failure(error);
        return;
    }
    m_host = address->host;
    m_port = address->port;
    m_request = requestBytes(*address, postBody);
    restart();
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::restart()
{
    m_parser = std::make_unique<Parser>(m_maxBodyBytes);
    m_unparsed.clear();
    m_received = 0;
    m_keepAlive = false;
}

std::optional<HttpAnswer> HttpExchange::received(const char *data, qsizetype size)
{
    m_received += size;
    m_unparsed.append(data, size);
    while (!m_unparsed.isEmpty()) {
        boost::system::error_code error;
        const size_t used =
            m_parser->put(boost::asio::buffer(m_unparsed.constData(), size_t(m_unparsed.size())), error);
        m_unparsed.remove(0, qsizetype(used));
        if (error == http::error::need_more)
            return std::nullopt;
        if (error == http::error::body_limit)
            return HttpAnswer::failure(
                QStringLiteral("Answer too large: more than %1 bytes").arg(m_maxBodyBytes));
        if (error == http::error::header_limit) {
            return HttpAnswer::failure(
                QStringLiteral("Answer headers too large: more than %1 bytes").arg(kMaxHeadBytes));
        }
        if (error == http::error::bad_version) {
            return HttpAnswer::failure(m_unparsed.startsWith("HTTP/")
                                           ? QStringLiteral("Unsupported HTTP version in response")
                                           : QStringLiteral("Received HTTP/0.9 when not allowed"));
        }
        if (error == http::error::bad_chunk || error == http::error::bad_chunk_extension) {
            return HttpAnswer::failure(
                QStringLiteral("Illegal or missing hexadecimal sequence in chunked-encoding"));
        }
        if (error) {
            return HttpAnswer::failure(
                QStringLiteral("Weird server reply (%1)").arg(QString::fromStdString(error.message())));
        }
        if (!m_parser->is_done())
            continue;
        const int status = m_parser->status();
        if (status / 100 == 1 && status != 101) {
            m_parser = std::make_unique<Parser>(m_maxBodyBytes); // an interim answer: the real one follows
            continue;
        }
        m_keepAlive = m_parser->keep_alive() && !m_parser->need_eof() && m_unparsed.isEmpty();
        return delivered();
    }
    return std::nullopt;
}

HttpAnswer HttpExchange::closed()
{
    if (m_received == 0)
        return HttpAnswer::failure(QStringLiteral("Empty reply from server"));
    boost::system::error_code error;
    if (m_parser->is_header_done())
        m_parser->put_eof(error);
    if (m_parser->is_done() && !error)
        return delivered();
    if (m_parser->is_header_done() && m_parser->content_length_remaining()) {
        return HttpAnswer::failure(QStringLiteral("transfer closed with %1 bytes remaining to read")
                                       .arg(*m_parser->content_length_remaining()));
    }
    return HttpAnswer::failure(QStringLiteral("transfer closed with outstanding read data remaining"));
}

HttpAnswer HttpExchange::delivered() const
{
    HttpAnswer answer;
    answer.delivered = true;
    answer.body = m_parser->body();
    return answer;
}

HttpAnswer HttpExchange::timedOut(qint64 elapsedMs) const
{
    QString received = QString::number(m_parser->body().size());
    if (m_parser->is_header_done() && m_parser->content_length())
        received += QStringLiteral(" out of %1").arg(*m_parser->content_length());
    return HttpAnswer::failure(
        QStringLiteral("Operation timed out after %1 milliseconds with %2 bytes received")
            .arg(elapsedMs)
            .arg(received));
}

HttpAnswer HttpExchange::resolvingTimedOut(qint64 elapsedMs)
{
    return HttpAnswer::failure(QStringLiteral("Resolving timed out after %1 milliseconds").arg(elapsedMs));
}

HttpAnswer HttpExchange::connectingTimedOut(qint64 elapsedMs)
{
    return HttpAnswer::failure(QStringLiteral("Connection timed out after %1 milliseconds").arg(elapsedMs));
}

HttpAnswer HttpExchange::hostNotFound() const
{
    return HttpAnswer::failure(QStringLiteral("Could not resolve host: ") + m_host);
}

HttpAnswer HttpExchange::couldNotConnect(qint64 elapsedMs) const
{
    return HttpAnswer::failure(
        QStringLiteral("Failed to connect to %1 port %2 after %3 ms: Couldn't connect to server")
            .arg(m_host)
            .arg(m_port)
            .arg(elapsedMs));
}

HttpAnswer HttpExchange::sendFailed()
{
    return HttpAnswer::failure(QStringLiteral("Failed sending data to the peer"));
}

HttpAnswer HttpExchange::receiveFailed(const QString &reason)
{
    return HttpAnswer::failure(QStringLiteral("Recv failure: ") + reason);
}

} // namespace nimbara
