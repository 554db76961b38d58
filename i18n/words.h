#pragma once
// Texts a person reads. They are made in English where they are made (the JSON lines, the logs
// and the tests read that English) and put into the user's language only where a person reads
// them, by Shown. This room includes nothing of wren.
//
// N_("text") marks a fixed text for the catalog (xgettext's keyword N_); Words("... {} ...", a)
// makes a text with values in it (keyword Words:1), so the catalog holds it as a template. Shown
// may be called from any thread.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#define N_(text) text

namespace wren {

namespace words_detail {

// pattern with each "{}" replaced by the next part and each "{N}" (1 to 9) by part N.
std::string Fill(std::string_view pattern, const std::vector<std::string>& parts);

inline std::string Part(const std::string& text) {
    return text;
}
inline std::string Part(std::string_view text) {
    return std::string(text);
}
inline std::string Part(const char* text) {
    return text ? text : "";
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string Part(T value) {
    return std::to_string(value);
}

}  // namespace words_detail

// "could not connect to the COM7: busy" from ("could not connect to the {}: {}", "COM7", "busy").
template <typename... Args>
std::string Words(std::string_view pattern, const Args&... args) {
    return words_detail::Fill(pattern, {words_detail::Part(args)...});
}

// english in the user's language: the catalog's entry for the whole text; else, of the catalog's
// templates whose words match the whole text, the one that covers most of it, its parts each shown
// in turn and put into the translated template ("{2} {1}" may reorder them); else, for a text
// whose first letter was made upper case, its catalog text so made; else english as it is. Without
// a catalog for the user's language (UseUserLanguage not called, English, a language nobody
// translated) english comes back as it is.
std::string Shown(const std::string& english);

// A text of several lines (LF or CR LF) shown whole when the catalog holds it whole, else line by
// line, the line ends kept.
std::string ShownLines(const std::string& english);

}  // namespace wren
