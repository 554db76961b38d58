#include "session/log_csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "serial/unique_fd.h"
#include "session/json_view.h"

namespace wren {

namespace {

// A line longer than this is no service log line (a real one is well under 2 KiB).
constexpr size_t kMaxLineBytes = 64 * 1024;
// Each text field is cut to this in the CSV.
constexpr size_t kMaxFieldBytes = 4096;
// At most this many codes are taken from a line.
constexpr size_t kMaxCodes = 256;

const char* const kColumns[] = {"time",       "port",         "device",  "by_id",
                                "task",       "result",       "codes",   "status",
                                "image_size", "image_sha256", "seconds", "verified"};

// One field as RFC 4180 writes it: quoted when it holds a comma, a quote, a CR or an LF, with
// its quotes doubled. Other control characters become spaces; the text is cut to the bound.
std::string CsvField(std::string text) {
    if (text.size() > kMaxFieldBytes) text.resize(kMaxFieldBytes);
    bool quote = false;
    for (char& c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
        } else if (u < 0x20 || u == 0x7F) {
            c = ' ';
        }
    }
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// A text field: a string, or empty for null or absent; nullopt for any other kind.
std::optional<std::string> Text(const Json& line, const char* key, bool required) {
    const auto at = line.find(key);
    if (at == line.end() || at->is_null()) {
        if (required) return std::nullopt;
        return std::string();
    }
    if (!at->is_string()) return std::nullopt;
    return at->get<std::string>();
}

// A number field as text: empty for null or absent; nullopt for any other kind.
std::optional<std::string> Number(const Json& line, const char* key) {
    const auto at = line.find(key);
    if (at == line.end() || at->is_null()) return std::string();
    if (!at->is_number()) return std::nullopt;
    return at->dump();
}

// The CSV row of one log line; nullopt when it is no service log line.
std::optional<std::string> Row(const std::string& text) {
    Json line = Json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) return std::nullopt;
    std::vector<std::string> fields;
    for (const char* key : {"time", "port", "device", "by_id", "task", "result"}) {
        const bool required = std::strcmp(key, "device") != 0 && std::strcmp(key, "by_id") != 0;
        auto value = Text(line, key, required);
        if (!value) return std::nullopt;
        fields.push_back(*value);
    }
    std::string codes;
    if (const auto at = line.find("codes"); at != line.end() && !at->is_null()) {
        if (!at->is_array() || at->size() > kMaxCodes) return std::nullopt;
        for (const Json& code : *at) {
            if (!code.is_number_integer()) return std::nullopt;
            codes += (codes.empty() ? "" : " ") + code.dump();
        }
    }
    fields.push_back(codes);
    auto status = Text(line, "status", false);
    auto size = Number(line, "image_size");
    auto sha = Text(line, "image_sha256", false);
    auto seconds = Number(line, "seconds");
    if (!status || !size || !sha || !seconds) return std::nullopt;
    fields.insert(fields.end(), {*status, *size, *sha, *seconds});
    std::string verified;
    if (const auto at = line.find("verified"); at != line.end() && !at->is_null()) {
        if (!at->is_boolean()) return std::nullopt;
        verified = at->get<bool>() ? "yes" : "no";
    }
    fields.push_back(verified);
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + CsvField(fields[i]);
    return row + "\r\n";
}

}  // namespace

bool LogToCsv(const std::string& path, const CsvSink& out, LogCsvCounts* counts,
              std::string* error) {
    *counts = {};
    // O_NONBLOCK: a FIFO put in its place must not hold the caller in open().
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = !fd.Valid() ? std::strerror(errno) : "not a regular file";
        return false;
    }
    std::string header;
    for (const char* column : kColumns) header += (header.empty() ? "" : ",") + std::string(column);
    bool writing = out(header + "\r\n");
    std::string line;
    bool tooLong = false;
    auto take = [&] {
        if (tooLong) {
            ++counts->skipped;
        } else if (!line.empty()) {
            if (auto row = Row(line)) {
                ++counts->rows;
                if (writing) writing = out(*row);
            } else {
                ++counts->skipped;
            }
        }
        line.clear();
        tooLong = false;
    };
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                take();
            } else if (!tooLong && line.size() < kMaxLineBytes) {
                line += buffer[i];
            } else {
                tooLong = true;
                line.clear();
            }
        }
    }
    take();  // a last line without its line end
    return true;
}

}  // namespace wren
