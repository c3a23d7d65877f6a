#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace nimbara::server {

// Text from outside (a data file, an upstream, a cache) as the service stores or sends it: valid
// UTF-8 in which every character shows as what it is, so that no name can display as another.
// - Dropped: control characters (C0, C1, DEL), bidirectional controls (embeddings, overrides,
//   isolates, the marks U+200E, U+200F and U+061C), and every other format or default-ignorable
//   character (zero-width space, word joiner, soft hyphen, byte-order mark, tag characters, Hangul
//   fillers).
// - Kept: letters, marks and symbols of every script; a zero-width joiner or non-joiner between two
//   visible characters, where it spells a word (Persian, the Indic scripts) or joins an emoji; one
//   variation selector right after a visible character (emoji and ideograph variants).
// - Made a space: tabs, line and paragraph breaks.
// - Made U+FFFD: bytes that are not UTF-8.
std::string visibleText(std::string_view text);

// Whether the character shows as itself wherever it stands: no control, no format character, no
// joiner or selector.
bool showsAsItself(char32_t character);

// The body of a JSON answer: value compact, every string in it made visible text.
std::string answerJson(nlohmann::ordered_json value);

} // namespace nimbara::server
