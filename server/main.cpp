// nimbara-weatherd: Nimbara's weather web service.

#include "Options.h"
#include "Routes.h"
#include "TeardownDeadline.h"
#include "Wiring.h"
#include "core/ServiceLog.h"
#include "http/Metrics.h"
#include "places/AddressLocator.h"
#include "places/PlaceSearch.h"
#include "places/PlacesService.h"
#include "places/RegionNames.h"
#include "store/PrivateFiles.h"

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

using namespace nimbara::server;

int main(int argc, char **argv)
{
    // A log reader that went away must cost log lines, never the service: writes then fail with EPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    // The lines still queued at the end are written, unless the reader stalls past a moment.
    struct FlushLogAtEnd
    {
        ~FlushLogAtEnd() { flushLog(std::chrono::seconds(1)); }
    } flushLogAtEnd;
    // Destroyed after everything else: the whole teardown is within its bound.
    TeardownDeadline teardown;
    Options options;
    if (auto exitCode = parseOptions(argc, argv, options))
        return *exitCode;

    // SIGTERM and SIGINT are taken by one thread that drains the server, or stops it at once on a
    // second signal; block them everywhere else before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const bool usesDefaultDatabase = options.db.empty();
    if (usesDefaultDatabase)
        options.db = defaultDatabasePath();
    std::unique_ptr<Store> store;
    try {
        // The feedback holds people's e-mail addresses: nobody else on the machine reads it.
        if (!isPostgresLocation(options.db))
            preparePrivateDatabase(options.db, usesDefaultDatabase);
        store = openStore(options.db);
    } catch (const std::exception &exception) {
        std::cerr << "nimbara-weatherd: " << exception.what() << "\n";
        return 1;
    }
    if (!options.blacklistAdd.empty() || !options.blacklistRemove.empty())
        return changeBlacklist(*store, options);

    // The place search's index takes a second or two to build: it is built beside the rest of the
    // start, and the service listens only once it is there, so that every route can answer the
    // first request. The server's workers may be searching until it is gone: the index outlives it.
    std::unique_ptr<PlaceSearch> placeSearch;
    std::jthread indexBuilder([&] {
        try {
            placeSearch = std::make_unique<PlaceSearch>(options.cities);
            logLine("place search ready: " + std::to_string(placeSearch->nameCount()) + " names");
        } catch (const std::exception &exception) {
            logLine(std::string(exception.what()) + "; the place search answers error 3");
        }
    });

    std::unique_ptr<Geocoder> geocoder;
    try {
        geocoder = std::make_unique<Geocoder>(options.cities);
    } catch (const std::exception &exception) {
        logLine(std::string(exception.what()) + "; place lines show coordinates");
    }
    PlaceNames placeNames(options.localeDir);

    // Without the optional address database the service runs as before and /locate cannot tell.
    std::unique_ptr<AddressLocator> addressLocator;
    try {
        addressLocator = std::make_unique<AddressLocator>(options.ipDb);
    } catch (const std::exception &exception) {
        logLine(std::string(exception.what()) + "; /api/0.5/locate answers error 3");
    }

    auto providers = providersOf(options, geocoder.get());
    auto nowcast = nowcastOf(options);
    auto air = airQualityOf(options);
    // The nowcast and the air are more calls in a cell's refresh.
    const auto providerCount = providers.size() + (nowcast ? 1 : 0) + (air ? 1 : 0);
    FailoverProvider upstream(std::move(providers), std::move(nowcast), std::move(air));
    auto fetch = [&](double latitude, double longitude) {
        std::string error;
        return upstream.currentWeather(latitude, longitude, error);
    };
    std::string ignored;
    const auto redisAddress = RedisAddress::parse(options.cache, ignored);
    auto redis = redisAddress ? std::make_unique<RedisClient>(*redisAddress) : nullptr;
    auto cache = cacheOf(options, redis.get(), fetch, providerCount);
    VersionGate versions(splitList(options.releases), options.minVersion);
    Gate gate(*cache, *store, versions, geocoder.get(), &placeNames, gateLimitsOf(options, redis.get()));
    FeedbackService feedback(*store, feedbackLimitsOf(options, redis.get()));

    RegionNames regionNames("/usr/share/iso-codes/json", options.localeDir);
    indexBuilder.join();
    PlacesService places(placeSearch.get(),
                         {geocoder.get(), &placeNames, &regionNames, addressLocator.get()});
    FairPlaces fairPlaces(places, placeLimitsOf(options, redis.get()));

    // The warnings are polled once for every client, each source on a thread of its own; the
    // pollers stop before the set goes, and the set outlives the server's workers that read it.
    // With a fleet's Redis, each source is polled by one instance for all of them.
    AlertSet alerts;
    std::optional<SharedPolls> sharedPolls;
    if (redis)
        sharedPolls.emplace(*redis, alerts);
    AlertPollers alertPollers(alerts, alertSourcesOf(options));
    if (sharedPolls)
        alertPollers.shareThrough(*sharedPolls);

    HttpServer server(options.http);
    addRoutes(server, gate, feedback, options.accessLog);
    if (auto proxies = TrustedProxies::parse(options.trustedProxies, ignored))
        server.setTrustedProxies(std::move(*proxies));
    addPlaceRoutes(server, fairPlaces);

    addAlertRoutes(server, alerts);

    int port = server.bindAndListen(options.listen, options.port);
    if (port < 0) {
        std::cerr << "nimbara-weatherd: cannot listen on " << options.listen << ":" << options.port << "\n";
        return 1;
    }

    // The metrics tell an operator about traffic and clients: they get an address of their own,
    // which the public port knows nothing of.
    Metrics metrics;
    server.addMetrics(metrics);
    feedback.addMetrics(metrics);
    gate.addMetrics(metrics);
    fairPlaces.addMetrics(metrics);
    cache->addMetrics(metrics);
    upstream.addMetrics(metrics);
    metrics.add("nimbara_log_lines_dropped_total",
                "Log lines dropped because the log's reader fell behind or went away.",
                Metrics::Type::counter, [](std::vector<Sample> &samples) {
                    samples.push_back({"", {}, static_cast<double>(droppedLogLines())});
                });
    metrics.addGauge(
        "nimbara_alerts_active", "Official warnings in force, from every source.", {}, [&alerts] {
            return static_cast<double>(alerts
                                           .active(std::chrono::time_point_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now()))
                                           .size());
        });
    metrics.addGauge("nimbara_alerts_bytes", "Bytes the loaded warnings and their index take, roughly.", {},
                     [&alerts] { return static_cast<double>(alerts.memoryBytes()); });
    metrics.addGauge("nimbara_log_queued_bytes", "Bytes of log lines waiting for the log's reader.", {},
                     [] { return static_cast<double>(queuedLogBytes()); });
    std::optional<ListenAddress> metricsAddress;
    auto metricsServer = metricsServerOf(options, metrics, metricsAddress);
    if (metricsServer) {
        if (metricsAddress->port < 0) {
            std::cerr << "nimbara-weatherd: cannot listen on " << options.metricsListen << " for metrics\n";
            return 1;
        }
    }

    std::atomic<bool> ended{false};
    std::thread signalWaiter([&] {
        int signal = 0;
        for (int received = 0; sigwait(&stopSignals, &signal) == 0 && !ended; ++received) {
            if (received == 0) {
                sd_notify(0, "STOPPING=1");
                server.shutdown();
                continue;
            }
            // A second signal ends the service now, whatever still waits for an upstream or the
            // database: nothing is acknowledged that is not stored, so nothing is lost.
            logLine("stopping at once: " + std::to_string(server.workInFlight()) + " requests cut");
            logLine("nimbara-weatherd stopped");
            flushLog(std::chrono::seconds(1));
            std::_Exit(0);
        }
    });

    logLine("nimbara-weatherd " NIMBARA_SERVER_VERSION " listening on " + options.listen + ":" +
            std::to_string(port) + " (" + std::to_string(server.options().workerThreads) +
            " worker threads, " + std::to_string(geocoder ? geocoder->size() : 0) + " places, database " +
            displayedLocation(options.db) + ", cache " +
            (redisAddress ? "redis " + redisAddress->text() : std::string("in process")) + ")");
    std::thread metricsThread;
    if (metricsServer) {
        logLine("metrics served on " + metricsAddress->text() + " at /metrics");
        metricsThread = std::thread([&] { metricsServer->run(); });
    }
    if (alertPollers.size() > 0) {
        logLine("official warnings polled from " + alertPollers.cadences() +
                (sharedPolls ? ", once for the fleet through Redis" : ""));
        alertPollers.start();
    }
    // Under systemd (Type=notify) the unit counts as started from here: every route answers.
    sd_notify(0, "READY=1");
    bool ok = true;
    try {
        server.run();
    } catch (const std::exception &exception) {
        logLine(std::string("nimbara-weatherd: ") + exception.what());
        ok = false;
    }
    // Every request has its answer by now, or its connection is closed: what still waits for an
    // upstream or the database (one that hangs) is not waited for past a moment, so that the drain
    // time holds. Nothing is acknowledged that is not stored, so nothing is lost.
    teardown.arm(std::chrono::milliseconds(500), ok ? 0 : 1);
    // The work under way ends within its time-outs; a second signal meanwhile still ends it at once.
    server.finish();
    ended = true;
    pthread_kill(signalWaiter.native_handle(), SIGTERM); // wakes the signal thread to end it
    signalWaiter.join();
    if (metricsThread.joinable()) {
        metricsServer->stop();
        metricsThread.join();
    }
    logLine(ok ? "nimbara-weatherd stopped" : "nimbara-weatherd: the server failed");
    return ok ? 0 : 1;
}
