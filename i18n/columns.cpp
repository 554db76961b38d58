/*
 * Measures and cuts text by terminal columns. NextCharacter decodes one character under the
 * current LC_CTYPE locale, and both the measuring and the cutting step through it, so they agree
 * on every width.
 */
#include "i18n/columns.h"

#include <cwchar>

namespace wren {

namespace {

// The bytes and columns of the character at text[at]; an undecodable byte is one of each.
void NextCharacter(std::string_view text, size_t at, size_t* bytes, size_t* columns) {
    std::mbstate_t state{};
    wchar_t c = 0;
    const size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
    // A NUL, an invalid or a truncated sequence still advances one byte, or the callers' loops
    // would never end.
    if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
        *bytes = 1;
        *columns = 1;
        return;
    }
    const int width = ::wcwidth(c);
    *bytes = n;
    *columns = width < 0 ? 1 : static_cast<size_t>(width);
}

// The bytes of text's first characters that fit in width columns.
size_t BytesWithin(std::string_view text, size_t width) {
    size_t at = 0, used = 0;
    while (at < text.size()) {
        size_t bytes, columns;
        NextCharacter(text, at, &bytes, &columns);
        // Zero-width characters still pass when the width is used up, so a combining mark stays
        // with its letter.
        if (used + columns > width) break;
        used += columns;
        at += bytes;
    }
    return at;
}

}  // namespace

size_t Columns(std::string_view text) {
    size_t at = 0, total = 0;
    while (at < text.size()) {
        size_t bytes, columns;
        NextCharacter(text, at, &bytes, &columns);
        total += columns;
        at += bytes;
    }
    return total;
}

std::string FitColumns(const std::string& text, size_t width) {
    const size_t columns = Columns(text);
    if (columns > width) {
        if (width < 3) return CutColumns(text, width);
        std::string cut = text.substr(0, BytesWithin(text, width - 3));
        // A two-column character may not fit: five 中 at width 8 keep two (4 columns), then one
        // space and the dots make 8.
        return cut + std::string(width - 3 - Columns(cut), ' ') + "...";
    }
    return text + std::string(width - columns, ' ');
}

std::string CutColumns(const std::string& text, size_t width) {
    return text.substr(0, BytesWithin(text, width));
}

}  // namespace wren
