#include "store/ServiceStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace nimbara::server {

namespace {

std::runtime_error failure(sqlite3 *db, const std::string &what)
{
    return std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

sqlite3 *open(const std::string &path)
{
    sqlite3 *db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        auto error = failure(db, "cannot open " + path);
        sqlite3_close(db);
        throw error;
    }
    // Another process (an operator's --blacklist-add) may hold the write lock for a moment.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

void bind(sqlite3_stmt *statement, int index, std::string_view text)
{
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The schema's changes after its first layout, counted in PRAGMA user_version: each entry takes the
// database from the version before it to its own number (entry 0 makes version 1). Only ever append.
const std::array migrations{
    // A resend is known by its digest, unique among the rows that have one; older rows keep none.
    "ALTER TABLE feedback ADD COLUMN digest TEXT;"
    "CREATE UNIQUE INDEX feedback_digest ON feedback (digest);",
};

// Runs a prepared statement to its end with the values bound by bindValues; SQLITE_ROW when it gave
// a row, SQLITE_DONE when none, anything else a failure. Leaves it reset and unbound.
template <typename Bind>
int stepOnce(sqlite3_stmt *statement, Bind &&bindValues)
{
    sqlite3_reset(statement);
    bindValues(statement);
    const int result = sqlite3_step(statement);
    sqlite3_clear_bindings(statement);
    sqlite3_reset(statement);
    return result;
}

} // namespace

ServiceStore::ServiceStore(const std::string &path, std::chrono::milliseconds blacklistReload)
    : path(path)
    , blacklistReload(blacklistReload)
{
    try {
        writer = open(path);
        execute(writer, "PRAGMA journal_mode=WAL");
        execute(writer, "PRAGMA synchronous=FULL");
        execute(writer, "CREATE TABLE IF NOT EXISTS feedback ("
                        " id INTEGER PRIMARY KEY,"
                        " received TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),"
                        " type TEXT, name TEXT, email TEXT, message TEXT, client TEXT, body BLOB)");
        execute(writer, "CREATE TABLE IF NOT EXISTS blacklist ("
                        " machine TEXT PRIMARY KEY,"
                        " added TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))");
        // The bytes of the stored bodies, kept by triggers whoever writes or deletes (an operator who
        // clears old feedback frees the room): the storage cap is read from one row.
        execute(writer, "BEGIN IMMEDIATE");
        execute(writer, "CREATE TABLE IF NOT EXISTS feedback_usage (bytes INTEGER NOT NULL)");
        execute(writer, "INSERT INTO feedback_usage"
                        " SELECT COALESCE(SUM(LENGTH(CAST(body AS BLOB))), 0) FROM feedback"
                        " WHERE NOT EXISTS (SELECT 1 FROM feedback_usage)");
        execute(writer,
                "CREATE TRIGGER IF NOT EXISTS feedback_added AFTER INSERT ON feedback BEGIN"
                " UPDATE feedback_usage SET bytes = bytes + COALESCE(LENGTH(CAST(NEW.body AS BLOB)), 0);"
                " END");
        execute(writer,
                "CREATE TRIGGER IF NOT EXISTS feedback_removed AFTER DELETE ON feedback BEGIN"
                " UPDATE feedback_usage SET bytes = bytes - COALESCE(LENGTH(CAST(OLD.body AS BLOB)), 0);"
                " END");
        execute(writer,
                "CREATE TRIGGER IF NOT EXISTS feedback_changed AFTER UPDATE OF body ON feedback BEGIN"
                " UPDATE feedback_usage SET bytes = bytes - COALESCE(LENGTH(CAST(OLD.body AS BLOB)), 0)"
                " + COALESCE(LENGTH(CAST(NEW.body AS BLOB)), 0);"
                " END");
        execute(writer, "COMMIT");
        migrate();
        // The check and the row are one write, which SQLite serialises across processes.
        insertFeedback =
            prepare(writer, "INSERT INTO feedback (type, name, email, message, client, body, digest)"
                            " SELECT ?, ?, ?, ?, ?, ?, ?"
                            " WHERE (SELECT bytes FROM feedback_usage) + ? <= ?");
        // A digest stored more than a day ago no longer marks a resend.
        forgetOldDigest = prepare(writer, "UPDATE feedback SET digest = NULL WHERE digest = ?"
                                          " AND received < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 day')");
        findDigest = prepare(writer, "SELECT 1 FROM feedback WHERE digest = ?");
        reader = open(path);
        dataVersion = prepare(reader, "PRAGMA data_version");
        allMachines = prepare(reader, "SELECT machine FROM blacklist");
        reloadBlacklistIfChanged();
    } catch (...) {
        sqlite3_finalize(insertFeedback);
        sqlite3_finalize(forgetOldDigest);
        sqlite3_finalize(findDigest);
        sqlite3_finalize(dataVersion);
        sqlite3_finalize(allMachines);
        sqlite3_close(reader);
        sqlite3_close(writer);
        throw;
    }
}

ServiceStore::~ServiceStore()
{
    sqlite3_finalize(insertFeedback);
    sqlite3_finalize(forgetOldDigest);
    sqlite3_finalize(findDigest);
    sqlite3_finalize(dataVersion);
    sqlite3_finalize(allMachines);
    sqlite3_close(reader);
    sqlite3_close(writer);
}

void ServiceStore::execute(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error(path + ": " + text);
    }
}

sqlite3_stmt *ServiceStore::prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw failure(db, path);
    return statement;
}

void ServiceStore::migrate()
{
    // Under the write lock: another process (an operator's command) may open the file at the same time.
    execute(writer, "BEGIN IMMEDIATE");
    try {
        sqlite3_stmt *found = prepare(writer, "PRAGMA user_version");
        const auto version = sqlite3_step(found) == SQLITE_ROW ? sqlite3_column_int64(found, 0) : -1;
        sqlite3_finalize(found);
        if (version < 0 || version > static_cast<long long>(migrations.size()))
            throw std::runtime_error(path + ": schema version " + std::to_string(version) +
                                     " is newer than this nimbara-weatherd knows (" +
                                     std::to_string(migrations.size()) + ")");
        for (auto next = static_cast<size_t>(version); next < migrations.size(); ++next)
            execute(writer, migrations[next]);
        execute(writer, ("PRAGMA user_version = " + std::to_string(migrations.size())).c_str());
        execute(writer, "COMMIT");
    } catch (...) {
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

FeedbackStored ServiceStore::addFeedback(const Feedback &feedback, std::uint64_t maxBytes)
{
    std::lock_guard lock(writeMutex);
    auto bindDigest = [&](sqlite3_stmt *statement, int index) {
        if (feedback.digest.empty())
            sqlite3_bind_null(statement, index);
        else
            bind(statement, index, feedback.digest);
    };
    // One transaction from the look for an earlier copy to the row: a resend racing its first copy
    // from another process finds it.
    execute(writer, "BEGIN IMMEDIATE");
    try {
        if (!feedback.digest.empty()) {
            if (stepOnce(forgetOldDigest, [&](sqlite3_stmt *s) { bindDigest(s, 1); }) != SQLITE_DONE)
                throw failure(writer, "cannot store feedback");
            const int found = stepOnce(findDigest, [&](sqlite3_stmt *s) { bindDigest(s, 1); });
            if (found != SQLITE_ROW && found != SQLITE_DONE)
                throw failure(writer, "cannot store feedback");
            if (found == SQLITE_ROW) {
                execute(writer, "COMMIT");
                return FeedbackStored::alreadyStored;
            }
        }
        const int result = stepOnce(insertFeedback, [&](sqlite3_stmt *s) {
            bind(s, 1, feedback.type);
            bind(s, 2, feedback.name);
            bind(s, 3, feedback.email);
            bind(s, 4, feedback.message);
            bind(s, 5, feedback.client);
            sqlite3_bind_blob(s, 6, feedback.body.data(), static_cast<int>(feedback.body.size()),
                              SQLITE_TRANSIENT);
            bindDigest(s, 7);
            sqlite3_bind_int64(s, 8, static_cast<sqlite3_int64>(feedback.body.size()));
            sqlite3_bind_int64(s, 9,
                               static_cast<sqlite3_int64>(std::min<std::uint64_t>(maxBytes, INT64_MAX)));
        });
        if (result != SQLITE_DONE)
            throw failure(writer, "cannot store feedback");
        const bool added = sqlite3_changes(writer) == 1;
        execute(writer, "COMMIT");
        return added ? FeedbackStored::added : FeedbackStored::storageFull;
    } catch (...) {
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::uint64_t ServiceStore::feedbackBytes()
{
    std::lock_guard lock(writeMutex);
    sqlite3_stmt *statement = prepare(writer, "SELECT bytes FROM feedback_usage");
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    const auto bytes = found ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (!found)
        throw failure(writer, "cannot measure the feedback");
    return static_cast<std::uint64_t>(bytes);
}

bool ServiceStore::isBlacklisted(std::string_view machineFingerprint)
{
    const std::string machine(machineFingerprint);
    {
        std::shared_lock lock(readMutex);
        if (std::chrono::steady_clock::now() < nextReload)
            return blacklist.contains(machine);
    }
    std::unique_lock lock(readMutex);
    if (std::chrono::steady_clock::now() >= nextReload)
        reloadBlacklistIfChanged();
    return blacklist.contains(machine);
}

// Called with readMutex held for writing.
void ServiceStore::reloadBlacklistIfChanged()
{
    nextReload = std::chrono::steady_clock::now() + blacklistReload;
    sqlite3_reset(dataVersion);
    if (sqlite3_step(dataVersion) != SQLITE_ROW)
        return; // keep what we have; the next look-up tries again
    const long long version = sqlite3_column_int64(dataVersion, 0);
    sqlite3_reset(dataVersion);
    if (version == seenVersion)
        return;
    std::unordered_set<std::string> machines;
    sqlite3_reset(allMachines);
    int result;
    while ((result = sqlite3_step(allMachines)) == SQLITE_ROW) {
        auto text = reinterpret_cast<const char *>(sqlite3_column_text(allMachines, 0));
        machines.emplace(text ? text : "");
    }
    sqlite3_reset(allMachines);
    if (result != SQLITE_DONE)
        return;
    blacklist = std::move(machines);
    seenVersion = version;
}

bool ServiceStore::changeBlacklist(const char *sql, std::string_view machineFingerprint)
{
    std::lock_guard lock(writeMutex);
    sqlite3_stmt *statement = prepare(writer, sql);
    bind(statement, 1, machineFingerprint);
    int result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE)
        throw failure(writer, "cannot change the blacklist");
    return sqlite3_changes(writer) > 0;
}

bool ServiceStore::addToBlacklist(std::string_view machineFingerprint)
{
    bool changed =
        changeBlacklist("INSERT OR IGNORE INTO blacklist (machine) VALUES (?)", machineFingerprint);
    std::unique_lock lock(readMutex);
    nextReload = {}; // our own change counts from the next look-up on
    return changed;
}

bool ServiceStore::removeFromBlacklist(std::string_view machineFingerprint)
{
    bool changed = changeBlacklist("DELETE FROM blacklist WHERE machine = ?", machineFingerprint);
    std::unique_lock lock(readMutex);
    nextReload = {};
    return changed;
}

} // namespace nimbara::server
