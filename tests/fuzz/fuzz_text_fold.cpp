// What a stranger types into the place search, folded as the search compares names, and the names
// of the data files as the service shows them.
#include "core/Utf8.h"
#include "core/VisibleText.h"
#include "places/TextFold.h"

#include <cstdint>
#include <string_view>

namespace {

// A joiner or a variation selector: kept by visibleText where it spells something.
bool keptInContext(char32_t c)
{
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           (c >= 0x180B && c <= 0x180F && c != 0x180E);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    (void)nimbara::server::characterCount(text);
    if (auto folded = nimbara::server::foldForSearch(text)) {
        // Folding is idempotent: a folded name folds to itself.
        auto again = nimbara::server::foldForSearch(*folded);
        if (!again || *again != *folded)
            __builtin_trap();
    }
    // A name as shown: valid UTF-8 with nothing that hides or reorders it, and clean at once.
    const std::string shown = nimbara::server::placeNameText(text);
    for (std::string_view rest = shown; !rest.empty();) {
        const auto character = nimbara::server::utf8CharAt(rest);
        if (!character ||
            !(nimbara::server::showsAsItself(character->code) || keptInContext(character->code)))
            __builtin_trap();
        rest.remove_prefix(character->length);
    }
    if (nimbara::server::placeNameText(shown) != shown)
        __builtin_trap();
    return 0;
}
