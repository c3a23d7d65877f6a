#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nimbara::server {

// Bounds the end of the process once the server has stopped: when the teardown (workers, caches,
// stores) still waits for a dependency after the time given (an upstream that stalls, a database
// that hangs), the process ends without it. Every request has had its answer by then, and nothing
// acknowledged is unstored. Done when destroyed.
class TeardownDeadline
{
public:
    TeardownDeadline() = default;
    ~TeardownDeadline();
    TeardownDeadline(const TeardownDeadline &) = delete;
    TeardownDeadline &operator=(const TeardownDeadline &) = delete;

    // From now, the teardown has within; past it the log is flushed and the process exits with
    // exitCode.
    void arm(std::chrono::milliseconds within, int exitCode);

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watcher;
};

} // namespace nimbara::server
