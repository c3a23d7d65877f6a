#include "places/TextFold.h"

#include "core/VisibleText.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace nimbara::server {

namespace {

// Letters that are not a base letter plus an accent in Unicode, yet that people type as the base.
std::u16string_view baseLetters(char16_t c)
{
    switch (c) {
    case u'ł':
        return u"l";
    case u'ø':
        return u"o";
    case u'đ':
        return u"d";
    case u'ð':
        return u"d";
    case u'ħ':
        return u"h";
    case u'ı':
        return u"i";
    case u'ŧ':
        return u"t";
    case u'þ':
        return u"th";
    case u'æ':
        return u"ae";
    case u'œ':
        return u"oe";
    default:
        return {};
    }
}

bool isSeparator(char16_t c)
{
    return c == u' ' || c == u'-' || c == u'\'' || c == u'.' || c == u'\u2019' || c == u'\u2010' ||
           c == u'\u2011' || c == u'\u2013' || c == u'\u00a0' || c == u'\u02bc' || c == u'`' || c == u'\t';
}

// Runs one ICU transformation that writes into a buffer, growing it once when it was too small.
template <typename Transform>
bool transform(const std::u16string &in, std::u16string &out, Transform &&run)
{
    UErrorCode status = U_ZERO_ERROR;
    out.resize(in.size() * 2 + 8);
    int32_t length = run(in.data(), static_cast<int32_t>(in.size()), out.data(),
                         static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<size_t>(length));
        length = run(in.data(), static_cast<int32_t>(in.size()), out.data(), static_cast<int32_t>(out.size()),
                     &status);
    }
    if (U_FAILURE(status))
        return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

// The length of the double quote that begins text (", U+201C, U+201D or U+201E), or 0.
size_t quoteLength(std::string_view text)
{
    if (text.starts_with('"'))
        return 1;
    for (std::string_view quote : {"\u201C", "\u201D", "\u201E"}) {
        if (text.starts_with(quote))
            return quote.size();
    }
    return 0;
}

bool endsWord(std::string_view after)
{
    return after.empty() || std::string_view(" ,.;:)!?").find(after.front()) != std::string_view::npos;
}

std::string withoutStrayQuotes(std::string_view text)
{
    // The quotes kept: an opening one (at a word's start) with the closing one (at a word's end)
    // that pairs with it; any other is a sign's mark or left over.
    struct Quote
    {
        size_t at;
        size_t length;
        bool kept;
    };
    std::vector<Quote> quotes;
    // An index rather than std::optional: GCC 12 at -O3 takes the optional's value for uninitialized.
    constexpr size_t noOpening = SIZE_MAX;
    size_t opening = noOpening;
    for (size_t at = 0; at < text.size(); ++at) {
        const size_t length = quoteLength(text.substr(at));
        if (length == 0)
            continue;
        const bool afterSpace = at == 0 || text[at - 1] == ' ';
        const auto after = text.substr(at + length);
        if (afterSpace && !after.empty() && after.front() != ' ') {
            opening = quotes.size();
        } else if (!afterSpace && endsWord(after) && opening != noOpening) {
            quotes[opening].kept = true;
            quotes.push_back({at, length, true});
            opening = noOpening;
            at += length - 1;
            continue;
        }
        quotes.push_back({at, length, false});
        at += length - 1;
    }
    if (std::none_of(quotes.begin(), quotes.end(), [](const Quote &quote) { return !quote.kept; }))
        return std::string(text);
    std::string cleaned;
    cleaned.reserve(text.size());
    size_t from = 0;
    for (const Quote &quote : quotes) {
        if (quote.kept)
            continue;
        cleaned.append(text.substr(from, quote.at - from));
        from = quote.at + quote.length;
    }
    cleaned.append(text.substr(from));
    return cleaned;
}

} // namespace

std::string placeNameText(std::string_view name)
{
    // A quote taken away may leave a joiner beside a space, which goes in its turn.
    std::string shown = visibleText(name);
    for (std::string cleaned; (cleaned = withoutStrayQuotes(shown)).size() != shown.size();)
        shown = visibleText(cleaned);
    return shown;
}

std::optional<std::string> foldForSearch(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    if (utf8.empty())
        return std::string();
    std::u16string text(utf8.size(), u'\0');
    int32_t length = 0;
    // No substitution character: invalid UTF-8 is refused, not guessed at.
    u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.resize(static_cast<size_t>(length));

    const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::u16string folded;
    std::u16string decomposed;
    if (!transform(text, folded,
                   [](const UChar *in, int32_t inLength, UChar *out, int32_t capacity, UErrorCode *error) {
                       return u_strFoldCase(out, capacity, in, inLength, U_FOLD_CASE_DEFAULT, error);
                   }) ||
        !transform(folded, decomposed,
                   [nfd](const UChar *in, int32_t inLength, UChar *out, int32_t capacity, UErrorCode *error) {
                       return unorm2_normalize(nfd, in, inLength, out, capacity, error);
                   }))
        return std::nullopt;

    std::u16string plain;
    plain.reserve(decomposed.size());
    for (char16_t c : decomposed) {
        // The combining diacritical marks of Latin, Greek and Cyrillic; the marks of other scripts
        // (Devanagari vowel signs, the Japanese voicing mark) are part of the letter.
        if (c >= 0x0300 && c <= 0x036f)
            continue;
        if (isSeparator(c)) {
            if (!plain.empty() && plain.back() != u' ')
                plain.push_back(u' ');
            continue;
        }
        if (auto base = baseLetters(c); !base.empty())
            plain.append(base);
        else
            plain.push_back(c);
    }
    if (!plain.empty() && plain.back() == u' ')
        plain.pop_back();

    std::u16string composed;
    if (!transform(plain, composed,
                   [nfc](const UChar *in, int32_t inLength, UChar *out, int32_t capacity, UErrorCode *error) {
                       return unorm2_normalize(nfc, in, inLength, out, capacity, error);
                   }))
        return std::nullopt;

    std::string result(composed.size() * 3, '\0');
    length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &length, composed.data(),
                static_cast<int32_t>(composed.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    result.resize(static_cast<size_t>(length));
    return result;
}

size_t characterCount(std::string_view utf8)
{
    size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}

} // namespace nimbara::server
