#pragma once
// The width of a text on a terminal, in columns: a translated word may take more bytes than
// columns (ä) or two columns a character (中), so tables and boards measure and cut by these,
// never inside a character. Without a UTF-8 character type (the C locale) every byte is a column.
#include <string>
#include <string_view>

namespace wren {

size_t Columns(std::string_view text);

// text padded with spaces to width columns, or cut to width - 3 columns and "...".
std::string FitColumns(const std::string& text, size_t width);

// text cut to at most width columns.
std::string CutColumns(const std::string& text, size_t width);

}  // namespace wren
