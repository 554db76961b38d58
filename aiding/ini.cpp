#include "aiding/ini.h"

#include <sys/stat.h>

namespace wren {

namespace {

constexpr size_t kIntTextChars = 64;  // GetInt looks at no more of a value than this
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";  // editors put it before "[FTP]"

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

}  // namespace

bool FindIniValue(std::string_view text, std::string_view section, std::string_view key,
                  std::string* value) {
    const std::string_view wantSection = Trim(section);
    const std::string_view wantKey = Trim(key);
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    bool inSection = false;
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == '[') {
            size_t close = line.find(']');
            std::string_view name =
                line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1);
            inSection = SameName(Trim(name), wantSection);
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), wantKey)) continue;
        *value = std::string(Trim(line.substr(eq + 1)));
        return true;
    }
    return false;
}

int32_t IniToInt(std::string_view text, int base) {
    if (base != 2 && base != 8 && base != 16) base = 10;
    size_t i = 0;
    while (i < text.size() && (IsBlank(text[i]) || (text[i] >= '\n' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16) {
        i += 2;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
        magnitude =
            magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(text[i]));
        if (magnitude > 0xFFFFFFFFu) {
            overflow = true;
            magnitude = 0xFFFFFFFFu;
        }
    }
    uint32_t result = overflow ? 0xFFFFFFFFu : static_cast<uint32_t>(magnitude);
    if (negative && !overflow) result = 0u - result;
    return static_cast<int32_t>(result);
}

void CIni::Read() const {
    if (m_read) return;
    m_read = true;
    m_text.clear();
    LocalFile file = OpenLocalFile(m_path.c_str(), kMaxIniBytes);
    if (file.check == FileCheck::Usable) ReadLocalFile(file, kMaxIniBytes, &m_text);
    // The mode of the file read, not of whatever the name stands for by now.
    struct stat st {};
    m_mode = file.fd.Valid() && ::fstat(file.fd.Get(), &st) == 0 ? (st.st_mode & 07777) : 0;
    m_check = file.check;
    m_error = file.error;
}

std::string CIni::GetString(const char* section, const char* key, const char* def) const {
    Read();
    std::string value;
    return FindIniValue(m_text, section, key, &value) ? value : std::string(def);
}

bool CIni::Has(const char* section, const char* key) const {
    Read();
    std::string value;
    return FindIniValue(m_text, section, key, &value);
}

int32_t CIni::GetInt(const char* section, const char* key, int32_t def, int base) const {
    std::string text = GetString(section, key, "");
    if (text.size() > kIntTextChars) text.resize(kIntTextChars);
    return text.empty() ? def : IniToInt(text, base);
}

}  // namespace wren
