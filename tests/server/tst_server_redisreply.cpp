// The Redis reply reader: the replies the service reads, whole or arriving in pieces, and the bytes
// it refuses at once, before it reserves anything for them.

#include "redis/RedisReply.h"

#include <QTest>

using namespace nimbara::server;

Q_DECLARE_METATYPE(std::string)

namespace {

using State = RedisReplyReader::State;

// A reply as one line of text: 'OK', "text", :1, nil, -error, [a, b].
std::string shown(const RedisValue &value)
{
    switch (value.kind) {
    case RedisValue::Kind::nil:
        return "nil";
    case RedisValue::Kind::string:
        return '"' + value.text + '"';
    case RedisValue::Kind::status:
        return "'" + value.text + "'";
    case RedisValue::Kind::error:
        return "-" + value.text;
    case RedisValue::Kind::integer:
        return ":" + std::to_string(value.integer);
    case RedisValue::Kind::array: {
        std::string text = "[";
        for (const auto &element : value.elements)
            text += (text.size() > 1 ? ", " : "") + shown(element);
        return text + "]";
    }
    }
    return {};
}

// What the reader makes of the bytes: the reply shown, "incomplete", or "refused: why".
std::string outcome(const RedisReplyReader &reader)
{
    switch (reader.state()) {
    case State::complete:
        return shown(reader.value());
    case State::incomplete:
        return "incomplete";
    case State::refused:
        return "refused: " + reader.error();
    }
    return {};
}

} // namespace

class TestServerRedisReply : public QObject
{
    Q_OBJECT

private slots:
    void reply_readWholeOrInPieces_data();
    void reply_readWholeOrInPieces();
    void hugeHeader_refusedBeforeItsBody();
};

void TestServerRedisReply::reply_readWholeOrInPieces_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::string>("read");

    QTest::newRow("status") << std::string("+OK\r\n") << std::string("'OK'");
    QTest::newRow("error") << std::string("-NOSCRIPT No matching script\r\n")
                           << std::string("-NOSCRIPT No matching script");
    QTest::newRow("integer") << std::string(":-42\r\n") << std::string(":-42");
    QTest::newRow("bulk string, binary")
        << std::string("$5\r\na\r\nb\0\r\n", 11) << std::string("\"a\r\nb\0\"", 7);
    QTest::newRow("empty string") << std::string("$0\r\n\r\n") << std::string("\"\"");
    QTest::newRow("nil string") << std::string("$-1\r\n") << std::string("nil");
    QTest::newRow("nil array") << std::string("*-1\r\n") << std::string("nil");
    QTest::newRow("the limit script's answer")
        << std::string("*2\r\n:0\r\n:1500\r\n") << std::string("[:0, :1500]");
    QTest::newRow("array in an array")
        << std::string("*2\r\n*1\r\n$1\r\nx\r\n:7\r\n") << std::string("[[\"x\"], :7]");
    QTest::newRow("a string still arriving") << std::string("$10\r\nabc") << std::string("incomplete");
    QTest::newRow("an array still arriving") << std::string("*2\r\n:1\r\n") << std::string("incomplete");

    // Refused: bytes that no Redis sends, or more than the service ever stores.
    QTest::newRow("2^31 elements") << std::string("*2147483648\r\n")
                                   << std::string("refused: an array of 2147483648 elements");
    QTest::newRow("65 elements") << std::string("*65\r\n") << std::string("refused: an array of 65 elements");
    QTest::newRow("a 4 GB string") << std::string("$4294967296\r\n")
                                   << std::string("refused: a string of 4294967296 bytes");
    QTest::newRow("a length past 64 bits") << std::string("$99999999999999999999\r\n")
                                           << std::string("refused: not a number: a line of 20 bytes");
    QTest::newRow("negative length") << std::string("$-2\r\n")
                                     << std::string("refused: a string of -2 bytes");
    QTest::newRow("arrays three deep")
        << std::string("*1\r\n*1\r\n*1\r\n:1\r\n") << std::string("refused: arrays nested over 2 deep");
    QTest::newRow("a string longer than its length")
        << std::string("$2\r\nabc\r\n") << std::string("refused: a string not ended where its length says");
    QTest::newRow("an endless number line")
        << std::string(":") + std::string(30, '1') << std::string("refused: a line over 20 bytes");
    QTest::newRow("not a number") << std::string(":1x\r\n")
                                  << std::string("refused: not a number: a line of 2 bytes");
    QTest::newRow("a second reply") << std::string(":1\r\n:1\r\n")
                                    << std::string("refused: more bytes than one reply");
    QTest::newRow("not Redis") << std::string("HTTP/1.1 200 OK\r\n")
                               << std::string("refused: not a reply: a line begins with byte 72");
    QTest::newRow("a stray line break")
        << std::string("+O\nK\r\n") << std::string("refused: a line with a stray line break");
}

void TestServerRedisReply::reply_readWholeOrInPieces()
{
    QFETCH(std::string, bytes);
    QFETCH(std::string, read);

    RedisReplyReader whole;
    whole.feed(bytes);
    QCOMPARE(QByteArray::fromStdString(outcome(whole)), QByteArray::fromStdString(read));
    // The same bytes a byte at a time, as a slow network brings them.
    RedisReplyReader trickled;
    for (char byte : bytes)
        trickled.feed(std::string_view(&byte, 1));
    QCOMPARE(QByteArray::fromStdString(outcome(trickled)), QByteArray::fromStdString(read));
}

void TestServerRedisReply::hugeHeader_refusedBeforeItsBody()
{
    // The header alone decides: nothing waits for the 2 MiB that would follow a string too long.
    RedisReplyReader reader;
    QCOMPARE(reader.feed("$1048577\r\n"), State::refused);
    RedisReplyReader large;
    QCOMPARE(large.feed("$1048576\r\n"), State::incomplete);
    QCOMPARE(large.feed(std::string(1048576, 'x') + "\r\n"), State::complete);
    QCOMPARE(large.value().text.size(), size_t(1048576));
    // A reply of many small strings is bounded in bytes as a whole.
    RedisReplyReader many(RedisReplyLimits{16, 64, 2, 100});
    QCOMPARE(many.feed("*50\r\n" + std::string(100, ':')), State::refused);
    QCOMPARE(QByteArray::fromStdString(many.error()), QByteArray("a reply over 100 bytes"));
}

QTEST_GUILESS_MAIN(TestServerRedisReply)
#include "tst_server_redisreply.moc"
