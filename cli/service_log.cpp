/*
 * Keeps a log file to which each serviced port adds one line of JSON. Open must succeed before
 * Append writes anything; Append then takes a lock, so sessions on several threads can share one
 * log. RecordImage and ServiceLogLine prepare the contents of a line and do not touch the log
 * file.
 */
#include "cli/service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/dialog.h"
#include "cli/batch_view.h"
#include "cli/sha256.h"
#include "serial/com_ports.h"

namespace wren {

namespace {

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's own struct, so threads logging at the same time do not share a
    // buffer.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

bool ServiceLog::Open(const std::string& path, std::string* error) {
    // O_NONBLOCK: a FIFO put in its place must not hold the program in open().
    UniqueFd fd(::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (!fd.Valid()) {
        // Saved at once, as building the message could change errno. ELOOP is what O_NOFOLLOW
        // gives when the last part of the path is a link.
        const int e = errno;
        *error = "--log " + path + ": " +
                 (e == ELOOP ? std::string("is a symbolic link; give the file itself")
                             : std::string(std::strerror(e)));
        return false;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the one that will be
    // written.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "--log " + path + ": not a regular file";
        return false;
    }
    // Kept only after both checks, so a failed Open leaves the members as they were.
    m_fd = std::move(fd);
    m_path = path;
    return true;
}

bool ServiceLog::Append(const Json& object) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_fd.Valid()) return false;
    // An indent of -1 keeps the object on one line, and replace substitutes bytes that are not
    // valid UTF-8, where the default handler would throw.
    const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // One write: with O_APPEND the line lands whole at the end, whoever else appends.
    ssize_t n;
    do {
        n = ::write(m_fd.Get(), line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    // A short write, as on a full disk, counts as failure; the rest is not written.
    return n == static_cast<ssize_t>(line.size());
}

ImageRecord RecordImage(int fd, long long size) {
    ImageRecord image;
    image.sha256 = Sha256OfFile(fd);
    // ServiceLogLine takes a size of 0 or more to mean an image was sent, so the size is set only
    // together with a hash.
    if (!image.sha256.empty()) image.size = size;
    return image;
}

Json ServiceLogLine(const PortReport& report, const std::string& task, const ImageRecord& image) {
    const std::string byId =
        report.device.empty() ? std::string() : SerialDeviceBehind(report.device).byId;
    Json line = {{"time", UtcNow()},
                 {"port", report.port},
                 {"device", report.device.empty() ? Json(nullptr) : Json(report.device)},
                 {"by_id", byId.empty() ? Json(nullptr) : Json(byId)},
                 {"task", task},
                 {"result", report.result},
                 {"codes", report.codes},
                 {"status", report.status.empty() ? Json(nullptr) : Json(report.status)}};
    if (image.size >= 0) {
        line["image_size"] = image.size;
        line["image_sha256"] = image.sha256;
    }
    line["seconds"] = report.seconds;
    return line;
}

}  // namespace wren
