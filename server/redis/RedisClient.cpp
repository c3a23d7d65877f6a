#include "redis/RedisClient.h"

#include "core/ServiceLog.h"

#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace nimbara::server {

namespace {

timeval toTimeval(std::chrono::milliseconds time)
{
    return {static_cast<time_t>(time.count() / 1000), static_cast<suseconds_t>(time.count() % 1000 * 1000)};
}

std::optional<int> number(std::string_view text, int low, int high)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

// How one command went on one connection.
struct Exchange
{
    enum class Outcome {
        answered, // value holds the reply (maybe an error reply)
        lost,     // the connection failed: it may have died with a Redis restart
        late,     // no whole answer by the deadline
        nonsense, // bytes that are no reply within the limits
    };
    Outcome outcome = Outcome::lost;
    RedisValue value;
    std::string error;
};

// Waits until the socket is ready for events, or the deadline has passed (false).
bool waitFor(int fd, short events, RedisClient::Clock::time_point deadline)
{
    while (true) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - RedisClient::Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the next read or write tells what is wrong
    }
}

// Writes one command and reads its one answer by the deadline. The socket does not block.
Exchange exchange(redisContext *context, const std::vector<std::string_view> &arguments,
                  RedisClient::Clock::time_point deadline, const RedisReplyLimits &limits)
{
    std::vector<const char *> pointers;
    std::vector<size_t> lengths;
    for (auto argument : arguments) {
        pointers.push_back(argument.data());
        lengths.push_back(argument.size());
    }
    char *formatted = nullptr;
    const int length = redisFormatCommandArgv(&formatted, static_cast<int>(pointers.size()), pointers.data(),
                                              lengths.data());
    if (length < 0)
        return {Exchange::Outcome::lost, {}, "out of memory"};
    const std::string request(formatted, static_cast<size_t>(length));
    redisFreeCommand(formatted);

    const auto failure = [](const char *what) {
        return Exchange{Exchange::Outcome::lost, {}, std::string(what) + ": " + std::strerror(errno)};
    };
    const auto late = Exchange{Exchange::Outcome::late, {}, "no answer in time"};
    for (size_t sent = 0; sent < request.size();) {
        if (!waitFor(context->fd, POLLOUT, deadline))
            return late;
        const auto n = ::send(context->fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return failure("write");
        sent += static_cast<size_t>(n);
    }
    RedisReplyReader reader(limits);
    char buffer[16384];
    while (reader.state() == RedisReplyReader::State::incomplete) {
        if (!waitFor(context->fd, POLLIN, deadline))
            return late;
        const auto n = ::recv(context->fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n == 0)
            return {Exchange::Outcome::lost, {}, "connection closed"};
        if (n < 0)
            return failure("read");
        if (reader.feed(std::string_view(buffer, static_cast<size_t>(n))) == RedisReplyReader::State::refused)
            return {Exchange::Outcome::nonsense, {}, reader.error()};
    }
    return {Exchange::Outcome::answered, reader.value(), {}};
}

// The command's name for a log line: its first word as sent, never a value.
std::string nameOf(const std::vector<std::string_view> &arguments)
{
    return arguments.empty() ? std::string() : std::string(arguments.front().substr(0, 16));
}

} // namespace

std::optional<RedisAddress> RedisAddress::parse(std::string_view url, std::string &error)
{
    constexpr std::string_view scheme = "redis://";
    if (!url.starts_with(scheme)) {
        error = "not a redis:// address";
        return std::nullopt;
    }
    url.remove_prefix(scheme.size());
    RedisAddress address;
    const auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    if (slash != std::string_view::npos) {
        auto database = number(url.substr(slash + 1), 0, 1 << 20);
        if (!database) {
            error = "the database is not a number";
            return std::nullopt;
        }
        address.database = *database;
    }
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        const auto colon = userInfo.find(':');
        address.password = colon == std::string_view::npos ? userInfo : userInfo.substr(colon + 1);
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (authority.starts_with('[')) { // [::1]:6379
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            error = "unclosed [ in the host";
            return std::nullopt;
        }
        address.host = authority.substr(1, close - 1);
        auto rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            error = "text after the host";
            return std::nullopt;
        }
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        const auto colon = authority.find(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    if (address.host.empty()) {
        error = "no host";
        return std::nullopt;
    }
    if (!port.empty()) {
        auto value = number(port, 1, 65535);
        if (!value) {
            error = "the port is not a number from 1 to 65535";
            return std::nullopt;
        }
        address.port = *value;
    }
    return address;
}

std::string RedisAddress::text() const
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" + std::to_string(database);
}

namespace redisAnswer {

bool ok(const RedisValue &value)
{
    return value.isText() && value.text == "OK";
}

bool okOrNil(const RedisValue &value)
{
    return value.isNil() || ok(value);
}

bool textOrNil(const RedisValue &value)
{
    return value.isNil() || value.kind == RedisValue::Kind::string;
}

bool integer(const RedisValue &value)
{
    return value.kind == RedisValue::Kind::integer;
}

} // namespace redisAnswer

RedisClient::RedisClient(RedisAddress address, RedisOptions options)
    : where(std::move(address))
    , options(options)
    , pool(
          options.connections, [this] { return connect(); }, &redisFree)
    , retryIn(options.retryInterval)
{
    try {
        pool.release(acquire(Clock::now() + this->options.commandTimeout), true);
    } catch (const RedisFailure &) {
        // logged; the retry thread takes over
    }
    retrier = std::jthread([this](std::stop_token stop) { retryLoop(stop); });
}

RedisClient::~RedisClient()
{
    retrier.request_stop();
    if (retrier.joinable())
        retrier.join();
}

bool RedisClient::available() const
{
    std::lock_guard lock(mutex);
    return up;
}

redisContext *RedisClient::connect()
{
    redisContext *context =
        redisConnectWithTimeout(where.host.c_str(), where.port, toTimeval(options.connectTimeout));
    std::string error = !context ? "out of memory" : context->err ? context->errstr : "";
    // Every read and write from here on waits in poll(), against the command's deadline.
    if (error.empty() && ::fcntl(context->fd, F_SETFL, ::fcntl(context->fd, F_GETFL) | O_NONBLOCK) != 0)
        error = std::strerror(errno);
    // A new connection must answer as Redis does before anyone uses it: what answers a constant to
    // everything never comes into the pool.
    const auto deadline = Clock::now() + options.connectTimeout;
    const auto handshake = [&](std::vector<std::string_view> arguments, const RedisAnswerCheck &makesSense) {
        if (!error.empty())
            return;
        auto result = exchange(context, arguments, deadline, options.replyLimits);
        if (result.outcome != Exchange::Outcome::answered)
            error = nameOf(arguments) + ": " + result.error;
        else if (result.value.kind == RedisValue::Kind::error)
            error = nameOf(arguments) + ": " + result.value.text;
        else if (!makesSense(result.value))
            error = "nonsense answer to " + nameOf(arguments);
    };
    if (!where.password.empty())
        handshake({"AUTH", where.password}, redisAnswer::ok);
    if (where.database != 0)
        handshake({"SELECT", std::to_string(where.database)}, redisAnswer::ok);
    handshake({"PING"}, [](const RedisValue &value) { return value.isText() && value.text == "PONG"; });
    if (error.empty())
        return context;
    if (context)
        redisFree(context);
    throw RedisFailure(error);
}

redisContext *RedisClient::acquire(Clock::time_point deadline)
{
    const auto wait =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    try {
        return pool.acquire(wait);
    } catch (const RedisFailure &failure) {
        markUnavailable(failure.what());
        throw;
    } catch (const std::runtime_error &) {
        // Every connection busy until the deadline: this caller falls back like one whose command
        // timed out, instead of queueing behind a slow Redis without end.
        throw RedisFailure("no redis connection free within " +
                           std::to_string(options.commandTimeout.count()) + " ms");
    }
}

RedisValue RedisClient::command(std::initializer_list<std::string_view> arguments,
                                const RedisAnswerCheck &makesSense)
{
    if (!available())
        throw RedisFailure("redis " + where.text() + " is unavailable");
    const std::vector<std::string_view> words(arguments);
    const auto deadline = Clock::now() + options.commandTimeout;
    Exchange result;
    // A pooled connection may have died with a Redis restart since its last use: then the others
    // are suspect too, and one more try on a fresh connection tells whether Redis is really gone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto *context = acquire(deadline);
        result = exchange(context, words, deadline, options.replyLimits);
        // After a late or refused answer the connection is out of step with its replies.
        pool.release(context, result.outcome == Exchange::Outcome::answered);
        if (result.outcome != Exchange::Outcome::lost)
            break;
        pool.dropIdle();
    }
    std::string failure;
    bool nonsense = true;
    switch (result.outcome) {
    case Exchange::Outcome::lost:
    case Exchange::Outcome::late:
        failure = nameOf(words) + ": " + result.error;
        nonsense = false;
        break;
    case Exchange::Outcome::nonsense:
        failure = "nonsense answer to " + nameOf(words) + ": " + result.error;
        break;
    case Exchange::Outcome::answered:
        // An error answer (a full memory, a read-only replica) fails this command only.
        if (result.value.kind == RedisValue::Kind::error)
            throw RedisFailure("redis " + where.text() + ": " + result.value.text);
        if (makesSense(result.value))
            return std::move(result.value);
        failure = "nonsense answer to " + nameOf(words);
        break;
    }
    markUnavailable(failure, nonsense);
    throw RedisFailure("redis " + where.text() + ": " + failure);
}

void RedisClient::markUnavailable(const std::string &reason, bool nonsense)
{
    {
        std::lock_guard lock(mutex);
        if (!up)
            return;
        up = false;
        retryIn = nonsense ? options.retryAfterNonsense : options.retryInterval;
    }
    wentDown.notify_all();
    pool.dropIdle();
    logLine("redis " + where.text() + " unavailable (" + reason +
            "): in-process state serves until it is back");
}

bool RedisClient::retryNow()
{
    if (available())
        return true;
    redisContext *context = nullptr;
    try {
        context = connect(); // answers PING as Redis does
    } catch (const RedisFailure &) {
        return false;
    }
    {
        std::lock_guard lock(mutex);
        if (up) { // another caller got there first
            redisFree(context);
            return true;
        }
        up = true;
    }
    pool.release(context, true, true);
    logLine("redis " + where.text() + " available again: shared state serves");
    return true;
}

void RedisClient::retryLoop(std::stop_token stop)
{
    std::unique_lock lock(mutex);
    while (true) {
        wentDown.wait(lock, stop, [this] { return !up; });
        // Wait an interval first: what just failed will not answer at once.
        wentDown.wait_for(lock, stop, retryIn, [] { return false; });
        if (stop.stop_requested())
            return;
        lock.unlock();
        retryNow();
        lock.lock();
    }
}

} // namespace nimbara::server
