#pragma once

#include "core/ConnectionPool.h"
#include "redis/RedisReply.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

struct redisContext;

namespace nimbara::server {

// Where Redis listens: redis://[:password@]host[:port][/database]
struct RedisAddress
{
    std::string host;
    int port = 6379;
    int database = 0;
    std::string password;

    // Nothing, with the reason in error, when the text is no such address.
    static std::optional<RedisAddress> parse(std::string_view url, std::string &error);
    // host:port/database, without the password: for log lines.
    std::string text() const;
};

struct RedisOptions
{
    // Short: a request that finds Redis slow falls back to in-process state instead of waiting.
    std::chrono::milliseconds connectTimeout{250};
    // The whole of one command, from waiting for a connection to the last byte of its answer: a
    // Redis that answers slowly, or a byte at a time, costs a caller this much at most.
    std::chrono::milliseconds commandTimeout{1000};
    // While Redis is unreachable, how often a background thread tries it again.
    std::chrono::milliseconds retryInterval{1000};
    // After an answer that made no sense: what answers PING well enough may still be no Redis (or a
    // hostile one), so it is trusted again this much later.
    std::chrono::milliseconds retryAfterNonsense{60000};
    // Connections kept open at most; a caller waits for one when all are busy, within its
    // commandTimeout.
    unsigned connections = 16;
    RedisReplyLimits replyLimits;
};

// Whether an answer makes sense for the command it answers.
using RedisAnswerCheck = std::function<bool(const RedisValue &)>;

// The answers of the commands the service sends.
namespace redisAnswer {
bool ok(const RedisValue &value);        // AUTH, SELECT, SET
bool okOrNil(const RedisValue &value);   // SET … NX
bool textOrNil(const RedisValue &value); // GET
bool integer(const RedisValue &value);   // a script answering a number
} // namespace redisAnswer

class RedisFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A pool of Redis connections shared by many threads (opened by hiredis; each command written and
// its answer read here, against one deadline and the reply limits). A command that fails throws
// RedisFailure. One that finds no connection, runs past its deadline, or gets an answer that makes
// no sense for it (bytes that are no reply, a reply beyond the limits, a type or value the command
// never answers) also marks Redis unavailable, with one log line: from then on callers see
// available() false and use their own in-process state, while a background thread tries Redis again
// every retryInterval and, once it answers as Redis does, marks it available again (one more log
// line). An error answer (a full memory, a script Redis has forgotten) fails that command alone.
class RedisClient
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RedisClient(RedisAddress address, RedisOptions options = {});
    ~RedisClient();
    RedisClient(const RedisClient &) = delete;
    RedisClient &operator=(const RedisClient &) = delete;

    bool available() const;
    // Runs one command, whose answer must pass makesSense; the arguments go as they are
    // (binary-safe).
    RedisValue command(std::initializer_list<std::string_view> arguments, const RedisAnswerCheck &makesSense);
    // What the background thread does every retryInterval while Redis is unavailable; tests call it
    // instead of waiting. Whether Redis is available now.
    bool retryNow();

    const RedisAddress &address() const { return where; }

private:
    redisContext *connect();
    redisContext *acquire(Clock::time_point deadline);
    void markUnavailable(const std::string &reason, bool nonsense = false);
    void retryLoop(std::stop_token stop);

    RedisAddress where;
    RedisOptions options;

    ConnectionPool<redisContext> pool;
    mutable std::mutex mutex;
    bool up = true;
    std::chrono::milliseconds retryIn; // how long the retry thread waits while Redis is down
    std::condition_variable_any wentDown;
    std::jthread retrier; // last: stops before the members it uses go away
};

} // namespace nimbara::server
