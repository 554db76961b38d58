#pragma once
// --log FILE: one JSON line per receiver serviced, appended, for tracing which receiver got
// which image when: the time, the port, the device and its by-id name where known, the task, the
// result, the status codes seen, the image's size and SHA-256 (firmware) and the duration.
//
// Threads: Append may be called from any thread; each line is one write to a file opened for
// appending, so lines of several runs sharing a log never interleave.
#include <mutex>
#include <string>

#include "cli/json_view.h"
#include "serial/unique_fd.h"

namespace wren {

struct PortReport;

class ServiceLog {
public:
    // Opens path to append to it, creating it (0644) when missing: never through a symbolic
    // link, never blocking, only a regular file. False with the reason in *error.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return m_fd.Valid(); }
    // Writes the object as one line; false when it could not be written whole.
    bool Append(const Json& object);

private:
    std::mutex m_lock;
    UniqueFd m_fd;
    std::string m_path;
};

// The firmware image for the log: its size and SHA-256.
struct ImageRecord {
    long long size = -1;  // -1: not a firmware run, or the image could not be read
    std::string sha256;
};

// The image open at fd (size bytes): its size and digest, or nothing when it cannot be read.
ImageRecord RecordImage(int fd, long long size);

// The line for one receiver: report is what its port did, task the command's name.
Json ServiceLogLine(const PortReport& report, const std::string& task, const ImageRecord& image);

}  // namespace wren
