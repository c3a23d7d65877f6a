#include "core/VisibleText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace nimbara::server {

namespace {

enum class Kind : std::uint8_t {
    visible,
    space,    // shows as a space: a break or a tab becomes one
    joiner,   // ZWJ, ZWNJ: kept between visible characters
    selector, // a variation selector: kept once after a visible character
    dropped,
};

Kind kindOf(UChar32 c)
{
    if (c == 0x200C || c == 0x200D)
        return Kind::joiner;
    if (u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR))
        return Kind::selector;
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
        return u_isUWhiteSpace(c) ? Kind::space : Kind::dropped;
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return Kind::space;
    case U_FORMAT_CHAR:
        return Kind::dropped;
    default:
        // Default-ignorable characters draw nothing: Hangul fillers, the combining grapheme joiner,
        // unassigned code points kept for future controls.
        return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ? Kind::dropped : Kind::visible;
    }
}

bool isPrintableAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

void cleanStrings(nlohmann::ordered_json &value)
{
    if (value.is_string()) {
        auto &text = value.get_ref<std::string &>();
        if (!isPrintableAscii(text))
            text = visibleText(text);
    } else if (value.is_structured()) {
        for (auto &member : value)
            cleanStrings(member);
    }
}

} // namespace

std::string visibleText(std::string_view text)
{
    if (isPrintableAscii(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    // What the last character written was, for the joiners and selectors that follow it.
    Kind last = Kind::space;
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
            last = Kind::visible;
            continue;
        }
        const Kind kind = kindOf(c);
        bool keep = false;
        switch (kind) {
        case Kind::visible:
            keep = true;
            break;
        case Kind::space:
            out += ' ';
            last = Kind::space;
            break;
        case Kind::joiner: {
            // Only between two visible characters: the next one decides.
            UChar32 following = -1;
            if (std::int32_t next = at; next < length)
                U8_NEXT(bytes, next, length, following);
            keep = (last == Kind::visible || last == Kind::selector) && following >= 0 &&
                   kindOf(following) == Kind::visible && !u_isUWhiteSpace(following);
            break;
        }
        case Kind::selector:
            keep = last == Kind::visible;
            break;
        case Kind::dropped:
            break;
        }
        if (keep) {
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
            // A space the text spells (no-break, ideographic) shows, but joins nothing.
            last = kind == Kind::visible && u_isUWhiteSpace(c) ? Kind::space : kind;
        }
    }
    return out;
}

bool showsAsItself(char32_t character)
{
    return kindOf(static_cast<UChar32>(character)) == Kind::visible;
}

std::string answerJson(nlohmann::ordered_json value)
{
    cleanStrings(value);
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace nimbara::server
