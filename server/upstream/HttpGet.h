#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace nimbara::server {

struct HttpAnswer
{
    long status = 0;
    std::string body;
    std::string error;  // set when no answer came (transport failure, time-out, too large)
    std::string etag{}; // the answer's validators, for the next conditional request
    std::string lastModified{};
};

// What a GET may add: validators from an earlier answer (answered 304 when nothing changed), an
// Accept type, and a byte cap of its own.
struct HttpConditions
{
    std::string ifNoneMatch{};
    std::string ifModifiedSince{};
    std::string accept{};
    std::size_t maxBytes = std::size_t(1) << 20;
};

// A blocking GET through libcurl: http and https only, a time-out for the whole exchange, answers
// capped at 1 MiB unless the conditions say otherwise.
HttpAnswer httpGet(const std::string &url, const std::string &userAgent, std::chrono::milliseconds timeout,
                   const HttpConditions &conditions = {});

} // namespace nimbara::server
