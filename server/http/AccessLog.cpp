#include "http/AccessLog.h"

#include "core/Utf8.h"
#include "core/VisibleText.h"

#include <algorithm>
#include <charconv>

namespace nimbara::server {

namespace {

// The length of the UTF-8 sequence at the start of text that the log keeps as it is, or 0: C1
// controls, bidirectional controls (which would reorder the line on the reader's screen) and other
// invisible characters are escaped like the C0 controls.
size_t keptSequenceLength(std::string_view text)
{
    const auto character = utf8CharAt(text);
    return character && showsAsItself(character->code) ? character->length : 0;
}

bool keptAsIs(char c)
{
    return c >= 0x20 && c < 0x7F && c != '\\';
}

template <typename Number>
void appendNumber(std::string &out, Number number)
{
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

void appendEscaped(std::string &out, std::string_view text, size_t maxBytes)
{
    // Most fields are plain ASCII: copied at once.
    if (text.size() <= maxBytes && std::all_of(text.begin(), text.end(), keptAsIs)) {
        out += text;
        return;
    }
    const size_t limit = out.size() + maxBytes;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char hex[4] = {'\\', 'x', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 0xF]};
        std::string_view piece(hex, sizeof hex);
        size_t consumed = 1;
        if (c == '\\') {
            piece = "\\\\";
        } else if (keptAsIs(static_cast<char>(c))) {
            piece = text.substr(i, 1);
        } else if (size_t length = c >= 0x80 ? keptSequenceLength(text.substr(i)) : 0; length > 0) {
            piece = text.substr(i, length);
            consumed = length;
        }
        if (out.size() + piece.size() > limit) {
            out += "…[length=";
            appendNumber(out, text.size());
            out += ']';
            return;
        }
        out += piece;
        i += consumed;
    }
}

void appendField(std::string &line, std::string_view text, size_t maxBytes = maxLoggedFieldBytes)
{
    if (text.empty())
        line += '-';
    else
        appendEscaped(line, text, maxBytes);
}

} // namespace

std::string escapeForLog(std::string_view text, size_t maxBytes)
{
    std::string escaped;
    escaped.reserve(std::min(text.size(), maxBytes) + 16);
    appendEscaped(escaped, text, maxBytes);
    return escaped;
}

std::string accessLogLine(const Request &request, const Reply &reply,
                          std::chrono::steady_clock::duration elapsed, std::string_view extra)
{
    std::string line;
    line.reserve(128);
    appendField(line, request.clientAddress);
    line += ' ';
    appendField(line, request.method, maxLoggedMethodBytes);
    line += ' ';
    appendField(line, request.path);
    line += ' ';
    appendNumber(line, reply.status);
    line += ' ';
    appendNumber(line, reply.body.size());
    const auto micros =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    line += ' ';
    appendNumber(line, micros / 1000);
    line += '.';
    appendNumber(line, micros % 1000 / 100);
    line += "ms";
    if (!extra.empty()) {
        line += ' ';
        line += extra;
    }
    return line;
}

} // namespace nimbara::server
