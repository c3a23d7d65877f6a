#include "core/ServiceLog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nimbara::server {

namespace {

std::atomic<bool> capturing{false};
std::mutex captureMutex;
std::vector<std::string> captured;

// Writes the queued lines to stderr on its own thread, many lines with one write. It is never
// destroyed: at exit its thread may still be blocked on a reader that does not read, and must not
// hold the exit up.
class LogWriter
{
public:
    static LogWriter &instance()
    {
        static auto *writer = new LogWriter;
        return *writer;
    }

    void add(std::string_view line)
    {
        std::lock_guard lock(mutex);
        const size_t before = queue.size();
        // Told where the gap is: the lines after it came after the drop.
        const std::string notice = unreported > 0 ? droppedNotice() : std::string();
        if (before + notice.size() + line.size() + 1 > maxQueuedLogBytes) {
            ++dropped;
            ++unreported;
            return;
        }
        queue += notice;
        unreported = 0;
        queue += line;
        queue += '\n';
        // The writer is woken by the first line of a batch and by a full batch, not by every line.
        if (before == 0 || (before < batchBytes && queue.size() >= batchBytes))
            wake.notify_one();
    }

    std::uint64_t droppedCount() const
    {
        std::lock_guard lock(mutex);
        return dropped;
    }

    size_t queuedBytes() const
    {
        std::lock_guard lock(mutex);
        return queue.size();
    }

    void flush(std::chrono::milliseconds within)
    {
        std::unique_lock lock(mutex);
        ++flushing;
        wake.notify_one();
        idle.wait_for(lock, within, [this] { return queue.empty() && !writing; });
        --flushing;
    }

private:
    // A batch is written when it holds a pipe's worth, or this long after its first line: a busy
    // service writes a few times a second, not once a line.
    static constexpr size_t batchBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds batchDelay{20};

    LogWriter()
    {
        // Reserved once: the queue never moves, and a page costs memory only once it holds lines.
        queue.reserve(maxQueuedLogBytes + 128);
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::string batch;
        batch.reserve(maxQueuedLogBytes + 128);
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return !queue.empty(); });
            wake.wait_for(lock, batchDelay, [this] { return queue.size() >= batchBytes || flushing > 0; });
            batch.swap(queue);
            // The lines dropped since the last one queued came after all of these.
            if (unreported > 0) {
                batch += droppedNotice();
                unreported = 0;
            }
            writing = true;
            lock.unlock();
            const auto failed = writeAll(batch);
            batch.clear();
            lock.lock();
            writing = false;
            dropped += failed;
            unreported += failed;
            if (queue.empty())
                idle.notify_all();
        }
    }

    std::string droppedNotice() const
    {
        return "log: " + std::to_string(unreported) + " lines dropped while the log was not read\n";
    }

    // Writes the lines, and gives the number of lines lost: a reader that went away (EPIPE, with
    // SIGPIPE ignored) or any other error loses the rest of the batch.
    static std::uint64_t writeAll(std::string_view text)
    {
        while (!text.empty()) {
            auto n = ::write(STDERR_FILENO, text.data(), text.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
            text.remove_prefix(static_cast<size_t>(n));
        }
        return 0;
    }

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::string queue; // whole lines, each ending in "\n"
    std::uint64_t dropped = 0;
    std::uint64_t unreported = 0;
    int flushing = 0;
    bool writing = false;
};

} // namespace

void logLine(std::string_view line)
{
    if (capturing.load(std::memory_order_relaxed)) {
        std::lock_guard lock(captureMutex);
        if (capturing.load())
            captured.emplace_back(line);
        return;
    }
    LogWriter::instance().add(line);
}

std::uint64_t droppedLogLines()
{
    return LogWriter::instance().droppedCount();
}

size_t queuedLogBytes()
{
    return LogWriter::instance().queuedBytes();
}

void flushLog(std::chrono::milliseconds within)
{
    LogWriter::instance().flush(within);
}

LogCapture::LogCapture()
{
    std::lock_guard lock(captureMutex);
    captured.clear();
    capturing = true;
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(captureMutex);
    capturing = false;
    captured.clear();
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(captureMutex);
    return captured;
}

bool LogCapture::contains(std::string_view part) const
{
    std::lock_guard lock(captureMutex);
    for (const auto &line : captured) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace nimbara::server
