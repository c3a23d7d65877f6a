#include "TeardownDeadline.h"

#include "core/ServiceLog.h"

#include <cstdlib>
#include <string>

namespace nimbara::server {

TeardownDeadline::~TeardownDeadline()
{
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    if (watcher.joinable())
        watcher.join();
}

void TeardownDeadline::arm(std::chrono::milliseconds within, int exitCode)
{
    watcher = std::thread([this, within, exitCode] {
        std::unique_lock lock(mutex);
        if (done.wait_for(lock, within, [this] { return finished; }))
            return;
        logLine("stopping: what still waits for an upstream or the database after " +
                std::to_string(within.count()) + " ms is left unfinished");
        logLine("nimbara-weatherd stopped");
        flushLog(std::chrono::seconds(1));
        std::_Exit(exitCode);
    });
}

} // namespace nimbara::server
