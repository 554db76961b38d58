/*
 * Writes receiver records as CR LF lines, either a whole list in one call or step by step while
 * the list grows. Both ways go through Create and PutLine, so the files look alike. The recorder
 * remembers the index of the next line to take: Open sets it, each Take moves it to the end of the
 * list, and Close ends the recording but keeps the count.
 */
#include "app/sentence_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace wren {

namespace {

// Creates or empties a regular file; never follows a link planted at the name.
std::FILE* Create(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    // On success the FILE owns the descriptor; on failure it is still ours to close.
    if (!file) ::close(fd);
    return file;
}

// The record without its line end, then CR LF.
bool PutLine(std::FILE* file, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
           std::fputs("\r\n", file) >= 0;
}

}  // namespace

std::string SentenceFileError(const std::string& path, int error) {
    return "Could not write " + path + ": " + std::strerror(error) +
           ". Choose another file or folder.";
}

bool WriteSentences(const std::string& path, const std::vector<std::string>& lines,
                    std::string* error) {
    std::FILE* file = Create(path);
    bool ok = file != nullptr;
    for (size_t i = 0; ok && i < lines.size(); ++i) ok = PutLine(file, lines[i]);
    // Saved at once, because fclose may overwrite errno.
    int saved = errno;
    // fclose writes out the buffer, so a full disk may show only here. It runs even after a failed
    // write, as ok is tested last; the first error is then the one reported.
    if (file && std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok && error) *error = SentenceFileError(path, saved);
    return ok;
}

SentenceRecorder::~SentenceRecorder() {
    Close();
}

bool SentenceRecorder::Open(const std::string& path, int from, std::string* error) {
    Close();
    m_file = Create(path);
    if (!m_file) {
        if (error) *error = SentenceFileError(path, errno);
        return false;
    }
    m_path = path;
    // With 120 lines in the list, a from of 120 records only what comes later.
    m_next = from > 0 ? static_cast<size_t>(from) : 0;
    m_written = 0;
    return true;
}

bool SentenceRecorder::Take(int count, const std::function<std::string(int)>& line, bool cleared,
                            std::string* error) {
    if (!m_file) return true;
    const size_t lines = count > 0 ? static_cast<size_t>(count) : 0;
    // The flag is needed because a list emptied and refilled past m_next looks like one that only
    // grew. A count below m_next proves the same without the flag: m_next 50 with 3 lines starts
    // again at 0.
    if (cleared || m_next > lines) m_next = 0;
    for (; m_next < lines; ++m_next) {
        if (!PutLine(m_file, line(static_cast<int>(m_next)))) {
            // The message is made before Close, which may change errno.
            if (error) *error = SentenceFileError(m_path, errno);
            Close();
            return false;
        }
        ++m_written;
    }
    // A colleague may open the file while the recording runs: what came so far is in it.
    if (std::fflush(m_file) != 0) {
        if (error) *error = SentenceFileError(m_path, errno);
        Close();
        return false;
    }
    return true;
}

// May be called again, or after a failed Take: the count stays until the next Open.
long SentenceRecorder::Close() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    return m_written;
}

}  // namespace wren
