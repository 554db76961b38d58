#pragma once
// --log FILE: one JSON line per receiver serviced, appended, for tracing which receiver got
// which image when: the time, the port, the device and its by-id name where known, the task, the
// result, the status codes seen, the image's size and SHA-256 (firmware) and the duration.
//
// The log never goes to a file wren reads (prom.bin, FTP.ini here or in the system folder, the
// ephemeris file): a line appended to prom.bin would be flashed into the next receiver. A line
// that cannot be written whole (a full disk, an I/O error) is said at once, through the failure
// report, and the run ends with kExitLogFailed once its receivers are done; their work goes on.
//
// Threads: Append may be called from any thread; each line is one write to a file opened for
// appending, so lines of several runs sharing a log never interleave. The failure report is
// called on the thread that appended.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "serial/unique_fd.h"
#include "session/json_view.h"

namespace wren {

struct PortReport;

class ServiceLog {
public:
    // The port whose line was lost ("COM3") and why, as a sentence for people.
    using FailureReport = std::function<void(const std::string& port, const std::string& text)>;

    // Opens path to append to it, creating it (0644) when missing: never through a symbolic
    // link, never blocking, only a regular file, never a file wren reads. False with the reason
    // (a usage error's text) in *error.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return m_fd.Valid(); }
    // Set before the first Append; without one a lost line is said on stderr.
    void SetFailureReport(FailureReport report) { m_report = std::move(report); }
    // Writes the object as one line; false, and reported, when it could not be written whole.
    bool Append(const Json& object);
    // Whether any line was lost.
    bool Failed() const { return m_failed.load(); }

private:
    std::mutex m_lock;
    UniqueFd m_fd;
    std::string m_path;
    FailureReport m_report;
    std::atomic<bool> m_failed{false};
    bool m_cut = false;  // the last line was written in part
};

// The file wren reads that path would stand for, in words ("the firmware image prom.bin"), or
// empty. The ephemeris file's name comes from FTP.ini, as the aiding commands read it.
std::string FileWrenReads(const std::string& path);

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
