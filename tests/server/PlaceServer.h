#pragma once

// The place routes on a real server on 127.0.0.1, for the span of one test.

#include "Routes.h"
#include "places/FairPlaces.h"

#include <functional>
#include <string>
#include <thread>

namespace nimbara::server::test {

struct PlaceServer
{
    explicit PlaceServer(const PlacesService &places,
                         std::function<std::string(const Request &)> clientAddress = nullptr,
                         PlaceLimits limits = {})
        : fair(places, std::move(limits))
        , server(options())
    {
        addPlaceRoutes(server, fair);
        if (clientAddress)
            server.setClientAddressResolver(std::move(clientAddress));
        port = server.bindAndListen("127.0.0.1", 0);
        thread = std::thread([this] { server.run(); });
        while (!server.isRunning())
            std::this_thread::yield();
    }
    ~PlaceServer()
    {
        server.stop();
        thread.join();
    }
    static HttpOptions options()
    {
        HttpOptions options;
        options.workerThreads = 2;
        return options;
    }

    FairPlaces fair;
    HttpServer server;
    int port = 0;
    std::thread thread;
};

} // namespace nimbara::server::test
