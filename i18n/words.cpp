#include "i18n/words.h"

#include <libintl.h>

#include "i18n/language.h"
#include "i18n/templates.h"

namespace wren {

namespace {

// A part that is itself a template's text is shown in turn; this bounds how deep.
constexpr int kMaxDepth = 4;
// A part the catalog does not know with more words than this is a sentence, not a value: a
// template around it would wrap English in another language's words and stops, so the line
// stays English. A list of numbers ("4800, 9600 or 19200") or a path is a value.
constexpr size_t kMaxUnknownWords = 6;

// The words of text: its runs between spaces that hold a letter (ASCII or any other script). A
// path or a list of numbers is one word or none.
size_t WordCount(std::string_view text) {
    size_t words = 0;
    bool counted = false;  // the word this run of characters is in was counted
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            counted = false;
            continue;
        }
        const bool letter =
            (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
        if (letter && !counted) {
            ++words;
            counted = true;
        }
    }
    return words;
}

// A catalog for the user's language is in use: gettext gives its header for "".
bool CatalogInUse() {
    const char* header = dgettext(kTextDomain, "");
    return header != nullptr && header[0] != '\0';
}

// The catalog's entry for text, if it has one.
bool Translated(const char* text, std::string* out) {
    const char* translated = dgettext(kTextDomain, text);
    if (translated == text || translated == nullptr) return false;
    *out = translated;
    return true;
}

// Whether text is pattern with a part (maybe empty) for each "{}", and the parts. A part ends
// where the first following literal piece is found, except the last, which runs to the final
// piece.
bool Match(std::string_view pattern, std::string_view text, std::vector<std::string>* parts) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        const size_t hole = pattern.find("{}", start);
        pieces.push_back(
            pattern.substr(start, hole == std::string_view::npos ? hole : hole - start));
        if (hole == std::string_view::npos) break;
        start = hole + 2;
    }
    if (pieces.size() < 2) return false;
    const std::string_view first = pieces.front(), last = pieces.back();
    if (text.size() < first.size() + last.size()) return false;
    if (!text.starts_with(first) || !text.ends_with(last)) return false;
    const std::string_view middle =
        text.substr(first.size(), text.size() - first.size() - last.size());
    parts->clear();
    size_t at = 0;
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        const size_t found = middle.find(pieces[i], at);
        if (found == std::string_view::npos) return false;
        parts->emplace_back(middle.substr(at, found - at));
        at = found + pieces[i].size();
    }
    if (at > middle.size()) return false;
    parts->emplace_back(middle.substr(at));
    return true;
}

// A text as shown, and how many of its English characters the catalog covered: the whole for an
// entry of its own, a template's words and what its parts covered, none when it stays English.
struct Showing {
    std::string text;
    size_t covered = 0;
};

size_t LiteralSize(std::string_view pattern) {
    size_t holes = 0;
    for (size_t at = 0; (at = pattern.find("{}", at)) != std::string_view::npos; at += 2) ++holes;
    return pattern.size() - 2 * holes;
}

// Of the templates that match, the one that covers most of the text, its parts shown in turn
// (the first, the most specific, among equals): "wren-cli: COM4 failed." is "wren-cli: {}" with
// "{} failed." inside rather than "wren-cli: {}." with an unknown part. None takes a sentence the
// catalog does not know as a part.
Showing ShownAt(const std::string& english, int depth) {
    std::string shown;
    if (Translated(english.c_str(), &shown)) return {shown, english.size()};
    Showing best{english, 0};
    if (depth >= kMaxDepth) return best;
    std::vector<std::string> parts;
    for (const char* pattern : CatalogTemplates()) {
        if (!Match(pattern, english, &parts) || !Translated(pattern, &shown)) continue;
        size_t covered = LiteralSize(pattern);
        bool sentenceUnknown = false;
        for (std::string& part : parts) {
            if (part.empty()) continue;
            Showing inner = ShownAt(part, depth + 1);
            sentenceUnknown |= inner.covered == 0 && WordCount(part) > kMaxUnknownWords;
            covered += inner.covered;
            part = std::move(inner.text);
        }
        if (!sentenceUnknown && covered > best.covered)
            best = {words_detail::Fill(shown, parts), covered};
    }
    return best;
}

}  // namespace

namespace words_detail {

std::string Fill(std::string_view pattern, const std::vector<std::string>& parts) {
    std::string text;
    text.reserve(pattern.size() + 16 * parts.size());
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '}') {
                if (next < parts.size()) text += parts[next++];
                ++i;
                continue;
            }
            if (i + 2 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9' &&
                pattern[i + 2] == '}') {
                const size_t n = static_cast<size_t>(pattern[i + 1] - '1');
                if (n < parts.size()) text += parts[n];
                i += 2;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

}  // namespace words_detail

std::string Shown(const std::string& english) {
    // A text with a NUL in it would be looked up by its first line alone.
    if (english.empty() || english.find('\0') != std::string::npos || !CatalogInUse()) {
        return english;
    }
    Showing shown = ShownAt(english, 0);
    // A text made a sentence of its own ("The firmware update did not complete..." for the
    // window's status line) is its catalog text with the first letter upper case.
    if (shown.covered == 0 && english[0] >= 'A' && english[0] <= 'Z') {
        std::string text = english;
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
        Showing lower = ShownAt(text, 0);
        if (lower.covered > 0) {
            if (lower.text[0] >= 'a' && lower.text[0] <= 'z') {
                lower.text[0] = static_cast<char>(lower.text[0] - 'a' + 'A');
            }
            return lower.text;
        }
    }
    return shown.text;
}

std::string ShownLines(const std::string& english) {
    std::string shown = Shown(english);
    if (shown != english || english.find('\n') == std::string::npos) return shown;
    shown.clear();
    for (size_t from = 0; from <= english.size();) {
        size_t end = english.find('\n', from);
        if (end == std::string::npos) end = english.size();
        size_t text = end;
        if (text > from && english[text - 1] == '\r') --text;
        shown += Shown(english.substr(from, text - from)) + english.substr(text, end + 1 - text);
        from = end + 1;
    }
    return shown;
}

}  // namespace wren
