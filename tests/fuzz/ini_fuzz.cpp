// Fuzz target: the INI reader behind FTP.ini. The input is a section name, a NUL, a key name, a
// NUL, then the file's text (a part missing is empty). A value found must be one line's text
// after its '=', blanks dropped; the first match must not change when more lines follow, and a
// key written after the text must be found when the text held none; a UTF-8 byte-order mark
// before the text must change nothing; and IniToInt, on the value as GetInt cuts it and on the
// whole text, must give what the C library's unsigned-long conversion gives on a 32-bit platform,
// in every base.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "aiding/ini.h"

namespace {

constexpr size_t kIntTextChars = 64;  // as much of a value as GetInt converts
constexpr int kBases[] = {2, 8, 10, 16, 0, 36};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A name that the lines written below hold whole: no line end, and not the character that
// would end it early.
bool PlainName(std::string_view name, const char* ender) {
    return name.find_first_of(std::string("\r\n") + ender) == std::string_view::npos;
}

bool StartsSection(std::string_view key) {
    const size_t first = key.find_first_not_of(" \t");
    return first != std::string_view::npos && key[first] == '[';
}

std::string_view Field(std::string_view* input) {
    const size_t nul = input->find('\0');
    const std::string_view field = input->substr(0, nul);
    input->remove_prefix(nul == std::string_view::npos ? input->size() : nul + 1);
    return field;
}

// strtoul of a 32-bit platform, from the 64-bit one: a magnitude beyond 32 bits saturates
// whatever the sign, a smaller one is negated modulo 2^32 under a minus sign.
uint32_t Strtoul32(std::string_view text, int base) {
    if (base != 2 && base != 8 && base != 16) base = 10;
    std::string s(text);  // strtoull stops at a NUL, as IniToInt does (a NUL is no digit)
    size_t i = 0;
    while (i < s.size() && (IsBlank(s[i]) || (s[i] >= '\n' && s[i] <= '\r'))) ++i;
    const bool negative = i < s.size() && s[i] == '-';
    // Newer C libraries take "0b" before binary digits; the conversion copied here reads "0".
    const size_t digits = i + (i < s.size() && (s[i] == '-' || s[i] == '+') ? 1 : 0);
    if (base == 2 && s.compare(digits, 2, "0b") == 0) s.resize(digits + 1);
    if (base == 2 && s.compare(digits, 2, "0B") == 0) s.resize(digits + 1);
    errno = 0;
    const unsigned long long r = std::strtoull(s.c_str(), nullptr, base);
    const bool range = errno == ERANGE;
    const unsigned long long magnitude = negative ? 0ull - r : r;
    if (range || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const auto m = static_cast<uint32_t>(magnitude);
    return negative ? 0u - m : m;
}

void CheckInt(std::string_view text) {
    for (int base : kBases) {
        Check(static_cast<uint32_t>(wren::IniToInt(text, base)) == Strtoul32(text, base));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view section = Field(&input);
    const std::string_view key = Field(&input);
    const std::string_view text = input;

    std::string value;
    const bool found = wren::FindIniValue(text, section, key, &value);
    if (found) {
        Check(text.find(value) != std::string_view::npos);
        Check(value.find_first_of("\r\n") == std::string::npos);
        Check(value.empty() || (!IsBlank(value.front()) && !IsBlank(value.back())));
        Check(text.find('=') != std::string_view::npos);
    }
    // Lines after the text leave its lines, and so its first match, as they were.
    std::string longer(text);
    longer += "\n[";
    longer += section;
    longer += "]\n";
    longer += key;
    longer += "=later\n";
    std::string again;
    const bool foundAgain = wren::FindIniValue(longer, section, key, &again);
    if (found) {
        Check(foundAgain && again == value);
    } else if (PlainName(section, "]") && PlainName(key, "=") && !StartsSection(key)) {
        Check(foundAgain && again == "later");
    }

    // A byte-order mark before the text hides nothing and adds nothing (one mark: a second one
    // would be text).
    if (text.substr(0, 3) != "\xEF\xBB\xBF") {
        const std::string marked = "\xEF\xBB\xBF" + std::string(text);
        std::string behindMark;
        Check(wren::FindIniValue(marked, section, key, &behindMark) == found);
        Check(!found || behindMark == value);
    }

    CheckInt(value.substr(0, kIntTextChars));
    CheckInt(text);
    return 0;
}
