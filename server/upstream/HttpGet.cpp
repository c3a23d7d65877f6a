#include "upstream/HttpGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace nimbara::server {

namespace {

struct Download
{
    std::string body;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    std::string etag;
    std::string lastModified;
};

size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *download = static_cast<Download *>(user);
    size_t bytes = size * count;
    if (download->body.size() + bytes > download->maxBytes) {
        download->tooLarge = true;
        return 0; // makes libcurl stop with a write error
    }
    download->body.append(data, bytes);
    return bytes;
}

// The value of a header line when it is the named header, trimmed; a validator is kept only while
// it is short and printable, since it goes back upstream in the next request.
bool headerValue(std::string_view line, std::string_view name, std::string &value)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return false;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    const bool printable =
        std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    value = printable && line.size() <= 256 ? std::string(line) : std::string();
    return true;
}

size_t collectHeader(char *data, size_t size, size_t count, void *user)
{
    auto *download = static_cast<Download *>(user);
    const std::string_view line(data, size * count);
    // A redirect's headers come first; only the last answer's validators count.
    if (line.rfind("HTTP/", 0) == 0) {
        download->etag.clear();
        download->lastModified.clear();
    } else if (!headerValue(line, "etag", download->etag)) {
        headerValue(line, "last-modified", download->lastModified);
    }
    return size * count;
}

// A header line to send, unless the value would break the request.
void addHeader(curl_slist *&headers, std::string_view name, const std::string &value)
{
    if (value.empty() || value.find_first_of("\r\n") != std::string::npos)
        return;
    headers = curl_slist_append(headers, (std::string(name) + ": " + value).c_str());
}

} // namespace

HttpAnswer httpGet(const std::string &url, const std::string &userAgent, std::chrono::milliseconds timeout,
                   const HttpConditions &conditions)
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpAnswer answer;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        answer.error = "cannot create a transfer";
        return answer;
    }
    curl_slist *headerList = nullptr;
    addHeader(headerList, "If-None-Match", conditions.ifNoneMatch);
    addHeader(headerList, "If-Modified-Since", conditions.ifModifiedSince);
    addHeader(headerList, "Accept", conditions.accept);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList, &curl_slist_free_all);

    Download download;
    download.maxBytes = conditions.maxBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    auto connectTimeout = std::min<long>(static_cast<long>(timeout.count()), 3000);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, connectTimeout);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    if (headers)
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(curl.get());
    if (download.tooLarge) {
        answer.error = conditions.maxBytes == (std::size_t(1) << 20)
                           ? "answer larger than 1 MiB"
                           : "answer larger than " + std::to_string(conditions.maxBytes) + " bytes";
    } else if (code != CURLE_OK) {
        answer.error = errorText[0] ? errorText : curl_easy_strerror(code);
    } else {
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
        answer.body = std::move(download.body);
        answer.etag = std::move(download.etag);
        answer.lastModified = std::move(download.lastModified);
    }
    return answer;
}

} // namespace nimbara::server
