// What a Redis server (or whatever answers at its address) sends back: the bounded reply reader,
// fed the bytes at once and a byte at a time, which must agree, and never holding more than its limits.
#include "redis/RedisReply.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using nimbara::server::RedisReplyLimits;
using nimbara::server::RedisReplyReader;
using nimbara::server::RedisValue;

bool same(const RedisValue &a, const RedisValue &b)
{
    if (a.kind != b.kind || a.text != b.text || a.integer != b.integer ||
        a.elements.size() != b.elements.size())
        return false;
    for (size_t i = 0; i < a.elements.size(); ++i) {
        if (!same(a.elements[i], b.elements[i]))
            return false;
    }
    return true;
}

bool withinLimits(const RedisValue &value, const RedisReplyLimits &limits, size_t depth = 0)
{
    if (value.text.size() > limits.maxStringBytes || value.elements.size() > limits.maxElements ||
        (!value.elements.empty() && depth >= limits.maxDepth))
        return false;
    for (const auto &element : value.elements) {
        if (!withinLimits(element, limits, depth + 1))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    // Small limits, so that the fuzzer reaches every bound with short inputs.
    const RedisReplyLimits limits{64, 4, 2, 256};
    RedisReplyReader whole(limits);
    whole.feed(bytes);
    if (whole.state() == RedisReplyReader::State::complete && !withinLimits(whole.value(), limits))
        std::abort();

    RedisReplyReader trickled(limits);
    for (size_t i = 0; i < size; ++i)
        trickled.feed(bytes.substr(i, 1));
    if (trickled.state() != whole.state())
        std::abort();
    if (whole.state() == RedisReplyReader::State::complete && !same(whole.value(), trickled.value()))
        std::abort();
    return 0;
}
