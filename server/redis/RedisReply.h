#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbara::server {

// One answer of Redis: nil, a string (bulk), a status line ("OK"), an error line, an integer or an
// array of these.
struct RedisValue
{
    enum class Kind { nil, string, status, error, integer, array };
    Kind kind = Kind::nil;
    std::string text;
    long long integer = 0;
    std::vector<RedisValue> elements;

    bool isNil() const { return kind == Kind::nil; }
    // A bulk or status string: what a command answering text may give.
    bool isText() const { return kind == Kind::string || kind == Kind::status; }
};

// What the service ever reads from Redis, with room to spare: a weather cell is a few KB (made from
// an upstream answer capped at 1 MiB), a script's answer a few integers.
struct RedisReplyLimits
{
    size_t maxStringBytes = size_t(1) << 20;
    size_t maxElements = 64; // in one array
    size_t maxDepth = 2;     // arrays within arrays
    size_t maxReplyBytes = size_t(2) << 20;
};

// Reads one reply of the Redis protocol (RESP2) from bytes as they arrive, refusing at once any
// count, length or nesting beyond the limits: a header announcing 2^31 elements or a 4 GB string
// reserves nothing, and bytes that are no reply end the reading. (Debian's hiredis reserves an
// array's elements when its header arrives, and bounds no length.)
class RedisReplyReader
{
public:
    enum class State { incomplete, complete, refused };

    explicit RedisReplyReader(RedisReplyLimits limits = {});

    // Adds the bytes received; whether a whole reply is there now, more is needed, or the bytes are
    // no reply within the limits (then error() says why). Bytes after a whole reply are refused: the
    // service sends one command at a time, so they answer nothing it asked.
    State feed(std::string_view bytes);
    State state() const { return current; }
    // The reply, once complete.
    const RedisValue &value() const { return reply; }
    const std::string &error() const { return reason; }

private:
    enum class Step { done, more, refused };

    Step item(size_t &position, size_t depth, RedisValue *out);
    Step line(size_t &position, size_t longest, std::string_view &text);
    Step number(size_t &position, long long &value);
    Step refuse(std::string why);
    State scan();

    RedisReplyLimits limits;
    std::string buffer;
    // No scan can get further before the buffer holds this many bytes (the end of a string awaited).
    size_t needed = 1;
    State current = State::incomplete;
    RedisValue reply;
    std::string reason;
};

} // namespace nimbara::server
