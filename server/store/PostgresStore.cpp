#include "store/PostgresStore.h"

#include "core/ServiceLog.h"
#include "core/Utf8.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace nimbara::server {

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;
using SteadyClock = std::chrono::steady_clock;

// Each entry takes the schema from the version before it to its own number (entry 0 makes version 1).
// Only ever append: a database carries the number of the last one applied.
const std::array migrations{
    R"sql(
    CREATE TABLE feedback (
        id bigserial PRIMARY KEY,
        received timestamptz NOT NULL DEFAULT now(),
        type text, name text, email text, message text, client text,
        body bytea -- the raw form body, byte for byte; the columns above hold its values as text
    );
    CREATE TABLE blacklist (
        machine text PRIMARY KEY,
        added timestamptz NOT NULL DEFAULT now()
    );
    -- Bumped by every change of the blacklist, whoever makes it (the service, psql): instances
    -- compare one number instead of reading the whole list.
    CREATE TABLE blacklist_revision (revision bigint NOT NULL);
    INSERT INTO blacklist_revision VALUES (0);
    CREATE FUNCTION blacklist_changed() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN
        UPDATE blacklist_revision SET revision = revision + 1;
        RETURN NULL;
    END $$;
    CREATE TRIGGER blacklist_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON blacklist
        FOR EACH STATEMENT EXECUTE FUNCTION blacklist_changed();
    )sql",
    // The bytes of the stored bodies, kept by triggers whoever writes or deletes (an operator who
    // clears old feedback frees the room): the storage cap is read from one row, for the fleet.
    R"sql(
    CREATE TABLE feedback_usage (bytes bigint NOT NULL);
    INSERT INTO feedback_usage SELECT COALESCE(SUM(octet_length(body)), 0) FROM feedback;
    CREATE FUNCTION feedback_usage_changed() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN
        IF TG_OP = 'INSERT' THEN
            UPDATE feedback_usage SET bytes = bytes + COALESCE(octet_length(NEW.body), 0);
        ELSIF TG_OP = 'DELETE' THEN
            UPDATE feedback_usage SET bytes = bytes - COALESCE(octet_length(OLD.body), 0);
        ELSIF TG_OP = 'UPDATE' THEN
            UPDATE feedback_usage
                SET bytes = bytes - COALESCE(octet_length(OLD.body), 0) + COALESCE(octet_length(NEW.body), 0);
        ELSE
            UPDATE feedback_usage SET bytes = 0;
        END IF;
        RETURN NULL;
    END $$;
    CREATE TRIGGER feedback_usage_changed AFTER INSERT OR UPDATE OR DELETE ON feedback
        FOR EACH ROW EXECUTE FUNCTION feedback_usage_changed();
    CREATE TRIGGER feedback_usage_truncated AFTER TRUNCATE ON feedback
        FOR EACH STATEMENT EXECUTE FUNCTION feedback_usage_changed();
    )sql",
    // A resend is known by its digest, unique among the rows that have one; older rows keep none.
    // A row commits only within the time its writer set for the transaction (nimbara.commit_within),
    // counted by the database's own clock from the transaction's start: a COMMIT that arrives after
    // the writer gave up (the database hung, then resumed) fails, and the row is not stored. Rows
    // written without the setting (an operator's psql) are not held to it.
    R"sql(
    ALTER TABLE feedback ADD COLUMN digest text;
    CREATE UNIQUE INDEX feedback_digest ON feedback (digest);
    CREATE FUNCTION feedback_in_time() RETURNS trigger LANGUAGE plpgsql AS $$
    DECLARE
        within text := current_setting('nimbara.commit_within', true);
    BEGIN
        IF within <> '' AND clock_timestamp() > transaction_timestamp() + within::interval THEN
            RAISE EXCEPTION 'feedback not committed within %', within USING ERRCODE = 'query_canceled';
        END IF;
        RETURN NULL;
    END $$;
    CREATE CONSTRAINT TRIGGER feedback_in_time AFTER INSERT ON feedback
        DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION feedback_in_time();
    )sql",
};

// Serialises schema changes of instances that start at the same moment ("nimb" in ASCII).
constexpr const char *lockSchema = "SELECT pg_advisory_xact_lock(1852403042)";

std::string errorText(PGconn *connection)
{
    std::string text = connection ? PQerrorMessage(connection) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool succeeded(const Result &result)
{
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Text as a PostgreSQL text column takes it: UTF-8 without NUL bytes. Invalid sequences become
// U+FFFD; the raw body keeps the bytes as they came.
std::string storableText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        if (const auto character = utf8CharAt(bytes.substr(i))) {
            if (character->code != 0)
                text.append(bytes.substr(i, character->length));
            i += character->length;
        } else {
            text += "\xef\xbf\xbd";
            ++i;
        }
    }
    return text;
}

struct Parameter
{
    std::string_view value;
    bool binary = false;
};

// Waits until the connection's socket is ready for events (false when the time is up first, or
// when the store closes: stop becomes readable).
bool waitFor(PGconn *connection, short events, SteadyClock::time_point until, int stop)
{
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        std::array<pollfd, 2> ready{pollfd{PQsocket(connection), events, 0}, pollfd{stop, POLLIN, 0}};
        const int polled = ::poll(ready.data(), ready.size(), static_cast<int>(left.count()));
        if (polled > 0)
            return ready[1].revents == 0;
        if (polled == 0 || errno != EINTR)
            return false;
    }
}

// Runs one statement; nothing when it failed, or when it could not be sent or answered by until or
// before the store closed (timedOut). The connection does not block: a database that stopped reading holds no
// caller either.
Result execute(PGconn *connection, const char *sql, std::initializer_list<Parameter> parameters,
               SteadyClock::time_point until, int stop, bool &timedOut)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const auto &parameter : parameters) {
        values.push_back(parameter.value.data());
        lengths.push_back(static_cast<int>(parameter.value.size()));
        formats.push_back(parameter.binary ? 1 : 0);
    }
    // Text parameters must end in NUL for libpq: copy them.
    std::vector<std::string> texts;
    texts.reserve(values.size());
    size_t index = 0;
    for (const auto &parameter : parameters) {
        if (!parameter.binary)
            values[index] = texts.emplace_back(parameter.value).c_str();
        ++index;
    }
    if (!PQsendQueryParams(connection, sql, static_cast<int>(values.size()), nullptr, values.data(),
                           lengths.data(), formats.data(), 0))
        return Result(nullptr, &PQclear);
    // Waits on this process's own clock: the database's statement_timeout cannot fire when the
    // database itself stopped.
    for (int flushed; (flushed = PQflush(connection)) != 0;) {
        if (flushed < 0)
            return Result(nullptr, &PQclear);
        if (!waitFor(connection, POLLIN | POLLOUT, until, stop)) {
            timedOut = true;
            return Result(nullptr, &PQclear);
        }
        if (!PQconsumeInput(connection))
            return Result(nullptr, &PQclear);
    }
    Result last(nullptr, &PQclear);
    while (true) {
        while (PQisBusy(connection)) {
            if (!waitFor(connection, POLLIN, until, stop)) {
                timedOut = true;
                return Result(nullptr, &PQclear);
            }
            if (!PQconsumeInput(connection))
                return Result(nullptr, &PQclear);
        }
        PGresult *next = PQgetResult(connection);
        if (!next)
            return last;
        last.reset(next);
    }
}

// The connect_timeout the connection's options set, as libpq reads it (at least 2 s; none: 5 s).
std::chrono::seconds connectTimeoutOf(PGconn *connection)
{
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(connection),
                                                                         &PQconninfoFree);
    for (auto *option = options.get(); option && option->keyword; ++option)
        if (std::string_view(option->keyword) == "connect_timeout" && option->val && *option->val)
            return std::chrono::seconds(std::max(2, std::atoi(option->val)));
    return std::chrono::seconds(5);
}

// A statement the database did not answer in time: not worth a second try.
struct StatementTimeout : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

} // namespace

// A pooled connection for one piece of work; a broken one is closed instead of returned, and so is
// one left inside a transaction (an exception between BEGIN and COMMIT): the database rolls that back.
class PostgresStore::Lease
{
public:
    // Each statement, and the wait for a connection, within the store's client time.
    explicit Lease(PostgresStore &store)
        : store(store)
        , connection(store.pool.acquire(store.clientTime()))
    {}
    // All of it, the wait for a connection included, done by one moment.
    Lease(PostgresStore &store, SteadyClock::time_point until)
        : store(store)
        , until(until)
        , connection(store.pool.acquire(std::max(std::chrono::milliseconds(0), timeLeft())))
    {}
    ~Lease()
    {
        // A connection whose statement got no answer is closed, never asked again.
        const bool usable = !timedOut && PQstatus(connection) == CONNECTION_OK &&
                            PQtransactionStatus(connection) == PQTRANS_IDLE;
        store.pool.release(connection, usable);
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    PGconn *get() const { return connection; }

    // Runs one statement; throws with the database's reason on failure, StatementTimeout when no
    // answer came in time.
    Result run(const char *sql, std::initializer_list<Parameter> parameters = {}) const
    {
        return runBy(until ? *until : SteadyClock::now() + store.clientTime(), sql, parameters);
    }
    Result runWithin(std::chrono::milliseconds within, const char *sql,
                     std::initializer_list<Parameter> parameters = {}) const
    {
        return runBy(SteadyClock::now() + within, sql, parameters);
    }

    // The time left for the whole work, when it has one moment to be done by.
    std::chrono::milliseconds timeLeft() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(*until - SteadyClock::now());
    }

private:
    Result runBy(SteadyClock::time_point by, const char *sql,
                 std::initializer_list<Parameter> parameters) const
    {
        const auto sent = SteadyClock::now();
        auto result = execute(connection, sql, parameters, by, store.stopping, timedOut);
        if (timedOut)
            throw StatementTimeout(
                "the database gave no answer within " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(by - sent).count()) +
                " ms");
        if (!succeeded(result))
            throw std::runtime_error(errorText(connection));
        return result;
    }

    PostgresStore &store;
    std::optional<SteadyClock::time_point> until;
    PGconn *connection;
    mutable bool timedOut = false;
};

PostgresStore::PostgresStore(std::string uri, PostgresOptions options)
    : uri(std::move(uri))
    , options(options)
    , stopping(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , pool(
          options.connections, [this] { return connect(); }, &PQfinish)
{
    if (stopping < 0)
        throw std::runtime_error(std::string("cannot make an event descriptor: ") + std::strerror(errno));
    try {
        migrate();
        reloadBlacklist();
        reloader = std::jthread([this](std::stop_token stop) { reloadLoop(stop); });
    } catch (...) {
        ::close(stopping);
        throw;
    }
}

PostgresStore::~PostgresStore()
{
    // What still waits for the database (a reload, a caller left behind) gives up at once.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stopping, &one, sizeof one);
    pool.close();
    reloader.request_stop();
    if (reloader.joinable())
        reloader.join();
    pool.dropIdle();
    ::close(stopping);
}

int PostgresStore::schemaVersion()
{
    return static_cast<int>(migrations.size());
}

PGconn *PostgresStore::connect()
{
    // Defaults the URI may override, then what this code relies on (UTF-8 text), which it may not.
    // A connection that goes quiet over TCP (the database's host gone) is given up within seconds.
    static const char *const keywords[] = {
        "connect_timeout",  "application_name", "options", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",  "client_encoding", nullptr};
    // The database gives up on its side too: a statement past its time, and one whose connection this
    // side closed (it gave up waiting, or the service stops), within a second.
    const std::string statementTimeout =
        "-c statement_timeout=" + std::to_string(options.statementTime.count()) +
        " -c client_connection_check_interval=1000";
    const std::string userTimeout = std::to_string(clientTime().count());
    const char *const values[] = {"5",
                                  "nimbara-weatherd",
                                  statementTimeout.c_str(),
                                  "5",
                                  "2",
                                  "3",
                                  userTimeout.c_str(),
                                  uri.c_str(),
                                  "UTF8",
                                  nullptr};
    // Started without blocking, so that closing the store ends a connection attempt to a database
    // that hangs as well; libpq then keeps no time, so this side keeps the URI's connect_timeout.
    PGconn *connection = PQconnectStartParams(keywords, values, 1);
    std::string failure;
    if (PQstatus(connection) == CONNECTION_BAD) {
        failure = errorText(connection);
    } else {
        const auto until = SteadyClock::now() + connectTimeoutOf(connection);
        for (auto polling = PGRES_POLLING_WRITING; polling != PGRES_POLLING_OK;) {
            if (!waitFor(connection, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, until, stopping)) {
                failure = "timeout expired";
                break;
            }
            polling = PQconnectPoll(connection);
            if (polling == PGRES_POLLING_FAILED) {
                failure = errorText(connection);
                break;
            }
        }
    }
    if (!failure.empty()) {
        PQfinish(connection);
        throw std::runtime_error("cannot connect to " + displayedLocation(uri) + ": " + failure);
    }
    // Notices ("already exists, skipping") are no news for the service's log.
    PQsetNoticeProcessor(
        connection, [](void *, const char *) {}, nullptr);
    // Statements are sent within their time as well (execute); the migration's PQexec blocks anyway.
    if (PQsetnonblocking(connection, 1) != 0) {
        auto error =
            std::runtime_error("cannot use " + displayedLocation(uri) + ": " + errorText(connection));
        PQfinish(connection);
        throw error;
    }
    return connection;
}

void PostgresStore::migrate()
{
    Lease lease(*this);
    try {
        lease.run("BEGIN");
        lease.run("SET LOCAL statement_timeout = 0"); // another instance may be migrating
        lease.runWithin(std::chrono::hours(1), lockSchema);
        lease.run("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
        auto found = lease.run("SELECT max(version) FROM schema_version");
        const int version = PQgetisnull(found.get(), 0, 0) ? 0 : std::atoi(PQgetvalue(found.get(), 0, 0));
        if (version > schemaVersion())
            throw std::runtime_error("schema version " + std::to_string(version) +
                                     " is newer than this nimbara-weatherd knows (" +
                                     std::to_string(schemaVersion()) + ")");
        for (int next = version; next < schemaVersion(); ++next) {
            Result applied(PQexec(lease.get(), migrations[static_cast<size_t>(next)]), &PQclear);
            if (!succeeded(applied))
                throw std::runtime_error("migration to schema version " + std::to_string(next + 1) +
                                         " failed: " + errorText(lease.get()));
        }
        if (version < schemaVersion()) {
            lease.run("DELETE FROM schema_version");
            lease.run("INSERT INTO schema_version VALUES ($1)", {{std::to_string(schemaVersion())}});
        }
        lease.run("COMMIT");
        if (version < schemaVersion())
            logLine("database " + displayedLocation(uri) + ": schema " +
                    (version == 0 ? "created" : "migrated from version " + std::to_string(version)) +
                    " (version " + std::to_string(schemaVersion()) + ")");
    } catch (const std::runtime_error &error) {
        throw std::runtime_error(displayedLocation(uri) + ": " + error.what());
    }
}

template <typename Work>
auto PostgresStore::withConnection(Work work, std::optional<SteadyClock::time_point> until)
{
    // A connection the server closed since its last use (a restart, an idle time-out) fails at once;
    // one more try on a fresh connection. A failure of that one goes to the caller.
    for (int attempt = 0;; ++attempt) {
        auto lease = until ? std::make_unique<Lease>(*this, *until) : std::make_unique<Lease>(*this);
        try {
            return work(*lease);
        } catch (const StatementTimeout &) {
            throw;
        } catch (const std::runtime_error &) {
            if (attempt == 0 && PQstatus(lease->get()) != CONNECTION_OK)
                continue;
            throw;
        }
    }
}

FeedbackStored PostgresStore::addFeedback(const Feedback &feedback, std::uint64_t maxBytes)
{
    // One deadline for the whole call, the wait for a connection included. The row is written in a
    // transaction that the database commits only within the time then left, less a margin, by its own
    // clock (the feedback_in_time trigger): a COMMIT that reaches it late is refused, so that a
    // failure reported here means nothing was stored. Only an answer lost after a COMMIT in time
    // leaves a row behind a failure; the digest makes its resend that same row.
    const auto until = SteadyClock::now() + clientTime();
    const auto margin = clientTime() - options.statementTime;
    try {
        return withConnection(
            [&](const Lease &lease) {
                lease.run("BEGIN");
                // Its answer is here: the transaction started before now, so its commit deadline
                // falls the margin before ours at least.
                const auto commitWithin = lease.timeLeft() - margin;
                if (commitWithin.count() <= 0)
                    throw StatementTimeout("no time left to store feedback");
                // Locked to the COMMIT: writers of every instance take their turn from here, so that
                // neither the cap nor an earlier copy can change under one of them.
                auto usage = lease.run("SELECT set_config('nimbara.commit_within', $1, true), bytes"
                                       " FROM feedback_usage FOR UPDATE",
                                       {{std::to_string(commitWithin.count()) + " ms"}});
                const auto bytes = std::strtoull(PQgetvalue(usage.get(), 0, 1), nullptr, 10);
                if (!feedback.digest.empty()) {
                    // A copy stored more than a day ago no longer makes this a resend.
                    lease.run("UPDATE feedback SET digest = NULL"
                              " WHERE digest = $1 AND received < now() - interval '1 day'",
                              {{feedback.digest}});
                    auto found = lease.run("SELECT 1 FROM feedback WHERE digest = $1", {{feedback.digest}});
                    if (PQntuples(found.get()) > 0) {
                        lease.run("COMMIT");
                        return FeedbackStored::alreadyStored;
                    }
                }
                if (bytes + feedback.body.size() > maxBytes) {
                    lease.run("ROLLBACK");
                    return FeedbackStored::storageFull;
                }
                lease.run("INSERT INTO feedback (type, name, email, message, client, body, digest)"
                          " VALUES ($1, $2, $3, $4, $5, $6::bytea, NULLIF($7, ''))",
                          {{storableText(feedback.type)},
                           {storableText(feedback.name)},
                           {storableText(feedback.email)},
                           {storableText(feedback.message)},
                           {storableText(feedback.client)},
                           {feedback.body, true},
                           {feedback.digest}});
                lease.run("COMMIT");
                return FeedbackStored::added;
            },
            until);
    } catch (const std::runtime_error &error) {
        throw std::runtime_error(std::string("cannot store feedback: ") + error.what());
    }
}

std::uint64_t PostgresStore::feedbackBytes()
{
    return withConnection([](const Lease &lease) {
        auto found = lease.run("SELECT bytes FROM feedback_usage");
        return static_cast<std::uint64_t>(std::strtoull(PQgetvalue(found.get(), 0, 0), nullptr, 10));
    });
}

bool PostgresStore::isBlacklisted(std::string_view machineFingerprint)
{
    std::shared_lock lock(blacklistMutex);
    return blacklist.contains(std::string(machineFingerprint));
}

bool PostgresStore::changeBlacklist(const char *sql, std::string_view machineFingerprint)
{
    const bool changed = withConnection([&](const Lease &lease) {
        return std::string_view(PQcmdTuples(lease.run(sql, {{machineFingerprint}}).get())) != "0";
    });
    reloadBlacklist(); // our own change counts from the next look-up on
    return changed;
}

bool PostgresStore::addToBlacklist(std::string_view machineFingerprint)
{
    return changeBlacklist("INSERT INTO blacklist (machine) VALUES ($1) ON CONFLICT DO NOTHING",
                           machineFingerprint);
}

bool PostgresStore::removeFromBlacklist(std::string_view machineFingerprint)
{
    return changeBlacklist("DELETE FROM blacklist WHERE machine = $1", machineFingerprint);
}

void PostgresStore::reloadBlacklist()
{
    std::lock_guard reloading(reloadMutex);
    try {
        withConnection([this](const Lease &lease) {
            // The revision first: a change between the two reads leaves a list newer than its
            // revision, which the next reload corrects; never the other way round.
            auto found = lease.run("SELECT revision FROM blacklist_revision");
            const std::int64_t revision = std::atoll(PQgetvalue(found.get(), 0, 0));
            {
                std::shared_lock lock(blacklistMutex);
                if (revision == seenRevision)
                    return;
            }
            auto rows = lease.run("SELECT machine FROM blacklist");
            std::unordered_set<std::string> machines;
            for (int row = 0; row < PQntuples(rows.get()); ++row)
                machines.emplace(PQgetvalue(rows.get(), row, 0));
            std::unique_lock lock(blacklistMutex);
            blacklist = std::move(machines);
            seenRevision = revision;
        });
        if (reloadFailing)
            logLine("database " + displayedLocation(uri) + ": the blacklist is read again");
        reloadFailing = false;
    } catch (const std::exception &error) {
        if (!reloadFailing)
            logLine("database " + displayedLocation(uri) + ": cannot read the blacklist (" + error.what() +
                    "); the last copy stays in use");
        reloadFailing = true;
    }
}

void PostgresStore::reloadLoop(std::stop_token stop)
{
    std::mutex waitMutex;
    std::unique_lock lock(waitMutex);
    while (!reloadWake.wait_for(lock, stop, options.blacklistReload, [] { return false; }) &&
           !stop.stop_requested()) {
        lock.unlock();
        reloadBlacklist();
        lock.lock();
    }
}

} // namespace nimbara::server
