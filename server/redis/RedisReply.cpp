#include "redis/RedisReply.h"

#include <charconv>

namespace nimbara::server {

namespace {

// "-9223372036854775808": a count, a length or an integer never needs a longer line.
constexpr size_t longestNumberLine = 20;

} // namespace

RedisReplyReader::RedisReplyReader(RedisReplyLimits limits)
    : limits(limits)
{}

RedisReplyReader::State RedisReplyReader::feed(std::string_view bytes)
{
    if (current != State::incomplete) {
        if (!bytes.empty() && current == State::complete) {
            reason = "more bytes than one reply";
            current = State::refused;
        }
        return current;
    }
    if (bytes.size() > limits.maxReplyBytes - buffer.size()) {
        reason = "a reply over " + std::to_string(limits.maxReplyBytes) + " bytes";
        current = State::refused;
        return current;
    }
    buffer.append(bytes);
    if (buffer.size() >= needed)
        current = scan();
    return current;
}

RedisReplyReader::State RedisReplyReader::scan()
{
    // A pass that only checks, then one that builds the value: a reply still arriving costs no copies.
    size_t position = 0;
    switch (item(position, 0, nullptr)) {
    case Step::more:
        return State::incomplete;
    case Step::refused:
        return State::refused;
    case Step::done:
        break;
    }
    if (position != buffer.size()) {
        reason = "more bytes than one reply";
        return State::refused;
    }
    position = 0;
    item(position, 0, &reply);
    buffer.clear();
    buffer.shrink_to_fit();
    return State::complete;
}

RedisReplyReader::Step RedisReplyReader::refuse(std::string why)
{
    reason = std::move(why);
    return Step::refused;
}

RedisReplyReader::Step RedisReplyReader::line(size_t &position, size_t longest, std::string_view &text)
{
    const auto end = buffer.find("\r\n", position);
    if (end == std::string::npos) {
        // A line may end with the byte after this one; beyond its longest it is no line of ours.
        if (buffer.size() - position > longest + 1)
            return refuse("a line over " + std::to_string(longest) + " bytes");
        needed = buffer.size() + 1;
        return Step::more;
    }
    if (end - position > longest)
        return refuse("a line over " + std::to_string(longest) + " bytes");
    text = std::string_view(buffer).substr(position, end - position);
    if (text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos)
        return refuse("a line with a stray line break");
    position = end + 2;
    return Step::done;
}

RedisReplyReader::Step RedisReplyReader::number(size_t &position, long long &value)
{
    std::string_view text;
    if (auto step = line(position, longestNumberLine, text); step != Step::done)
        return step;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (text.empty() || error != std::errc() || end != last)
        return refuse("not a number: a line of " + std::to_string(text.size()) + " bytes");
    return Step::done;
}

RedisReplyReader::Step RedisReplyReader::item(size_t &position, size_t depth, RedisValue *out)
{
    if (position >= buffer.size()) {
        needed = position + 1;
        return Step::more;
    }
    const char type = buffer[position++];
    switch (type) {
    case '+':
    case '-': {
        std::string_view text;
        if (auto step = line(position, limits.maxStringBytes, text); step != Step::done)
            return step;
        if (out) {
            out->kind = type == '+' ? RedisValue::Kind::status : RedisValue::Kind::error;
            out->text.assign(text);
        }
        return Step::done;
    }
    case ':': {
        long long value = 0;
        if (auto step = number(position, value); step != Step::done)
            return step;
        if (out) {
            out->kind = RedisValue::Kind::integer;
            out->integer = value;
        }
        return Step::done;
    }
    case '$': {
        long long length = 0;
        if (auto step = number(position, length); step != Step::done)
            return step;
        if (length == -1) {
            if (out)
                out->kind = RedisValue::Kind::nil;
            return Step::done;
        }
        if (length < 0 || static_cast<unsigned long long>(length) > limits.maxStringBytes)
            return refuse("a string of " + std::to_string(length) + " bytes");
        const auto size = static_cast<size_t>(length);
        if (buffer.size() - position < size + 2) {
            needed = position + size + 2;
            return Step::more;
        }
        if (buffer.compare(position + size, 2, "\r\n") != 0)
            return refuse("a string not ended where its length says");
        if (out) {
            out->kind = RedisValue::Kind::string;
            out->text.assign(buffer, position, size);
        }
        position += size + 2;
        return Step::done;
    }
    case '*': {
        long long count = 0;
        if (auto step = number(position, count); step != Step::done)
            return step;
        if (count == -1) {
            if (out)
                out->kind = RedisValue::Kind::nil;
            return Step::done;
        }
        if (count < 0 || static_cast<unsigned long long>(count) > limits.maxElements)
            return refuse("an array of " + std::to_string(count) + " elements");
        if (count > 0 && depth >= limits.maxDepth)
            return refuse("arrays nested over " + std::to_string(limits.maxDepth) + " deep");
        if (out) {
            out->kind = RedisValue::Kind::array;
            out->elements.resize(static_cast<size_t>(count));
        }
        for (long long i = 0; i < count; ++i) {
            if (auto step = item(position, depth + 1, out ? &out->elements[static_cast<size_t>(i)] : nullptr);
                step != Step::done)
                return step;
        }
        return Step::done;
    }
    default:
        return refuse("not a reply: a line begins with byte " +
                      std::to_string(static_cast<unsigned char>(type)));
    }
}

} // namespace nimbara::server
