#pragma once
// The receiver's sentences written to a file, one a line with CR LF as on the wire, so the file
// can be sent to someone or played into wren-sim: all of a list at once (WriteSentences), or a
// recording that takes each new line as it comes until stopped (SentenceRecorder).
//
// Threads: a SentenceRecorder belongs to one thread (the window's).
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace wren {

// "Could not write FILE: REASON. Choose another file or folder." for errno.
std::string SentenceFileError(const std::string& path, int error);

// False with the text of SentenceFileError.
bool WriteSentences(const std::string& path, const std::vector<std::string>& lines,
                    std::string* error);

class SentenceRecorder {
public:
    SentenceRecorder() = default;
    ~SentenceRecorder();
    SentenceRecorder(const SentenceRecorder&) = delete;
    SentenceRecorder& operator=(const SentenceRecorder&) = delete;

    // Creates (or empties) the file; lines before `from` are not recorded.
    bool Open(const std::string& path, int from, std::string* error);
    // The list as it stands (count lines, each read by line(index)): the lines from the last one
    // taken on. cleared: the list was emptied since, so every line is new. False when a write
    // failed (the file is closed then).
    bool Take(int count, const std::function<std::string(int)>& line, bool cleared,
              std::string* error);
    // Flushes and closes; the number of lines recorded.
    long Close();
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }

private:
    std::FILE* m_file = nullptr;
    std::string m_path;
    size_t m_next = 0;
    long m_written = 0;
};

}  // namespace wren
