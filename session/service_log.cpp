/*
 * Appends one JSON line per serviced receiver to a log file and refuses a log that would land on a
 * file the program itself reads. Open settles the descriptor and path that Append uses, so it has
 * to succeed first. ServiceLogLine turns a port's report, plus the digest from RecordImage, into
 * the object Append writes. Append works under one mutex; a line it cannot finish sets a lasting
 * failure flag and goes to the failure report or stderr.
 */
#include "session/service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "aiding/ftp_settings.h"
#include "app/dialog.h"
#include "files/local_file.h"
#include "loader/firmware_image.h"
#include "receiver/receiver.h"
#include "serial/com_ports.h"
#include "session/port_report.h"
#include "session/sha256.h"

namespace wren {

namespace {

// gmtime_r fills the local utc, so threads that finish receivers at the same moment share no
// static buffer. The text is 20 characters long and fits the 32.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A file wren reads, in words, and where it is.
struct ReadFile {
    std::string what;
    std::filesystem::path dir;
    std::string name;
};

std::vector<ReadFile> FilesWrenReads() {
    std::vector<ReadFile> files = {
        {std::string("the firmware image ") + kFirmwareImageName, ".", kFirmwareImageName},
        {std::string("the FTP settings ") + kFtpIniName, ".", kFtpIniName},
        {"the FTP settings " + (SystemDir() / kFtpIniName).string(), SystemDir(), kFtpIniName}};
    const CReceiver settings;  // reads FTP.ini as the aiding commands do
    // A name that is not plain adds no entry, so the list holds three files or four.
    if (IsPlainFileName(settings.ephemerisFile)) {
        files.push_back(
            {"the ephemeris file " + settings.ephemerisFile + " (EPHEMERIS in " + kFtpIniName + ")",
             ".", settings.ephemerisFile});
    }
    return files;
}

std::string OwnFileError(const std::string& path, const std::string& what) {
    return "--log " + path + ": that is " + what +
           ", which wren reads: the log's lines would be appended to it. Give the log a file of "
           "its own, as --log service.log.";
}

}  // namespace

std::string FileWrenReads(const std::string& path) {
    for (const ReadFile& f : FilesWrenReads()) {
        if (NamesFile(path, f.dir, f.name)) return f.what;
    }
    return {};
}

// Checks the name before opening and the opened file after it. The new descriptor replaces m_fd
// only once both checks pass, so a refused path leaves an earlier log as it was.
bool ServiceLog::Open(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "--log: give a file name, as --log service.log";
        return false;
    }
    // By name first: a name that stands for one of them must not be created either.
    const std::vector<ReadFile> own = FilesWrenReads();
    for (const ReadFile& f : own) {
        if (NamesFile(path, f.dir, f.name)) {
            *error = OwnFileError(path, f.what);
            return false;
        }
    }
    // O_NONBLOCK: a FIFO put in its place must not hold the program in open().
    UniqueFd fd(::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (!fd.Valid()) {
        // Saved before the message is built, as the string work may change errno.
        const int e = errno;
        // ENXIO: a FIFO no one reads, which the non-blocking open refuses before the type check.
        *error = "--log " + path + ": " +
                 (e == ELOOP   ? std::string("is a symbolic link; give the file itself")
                  : e == ENXIO ? std::string("not a regular file")
                               : std::string(std::strerror(e)));
        return false;
    }
    struct stat st {};
    // Asked of the descriptor rather than the path, so the answer is about the very file the lines
    // go to. A FIFO that has a reader opens without error and is turned away here.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "--log " + path + ": not a regular file";
        return false;
    }
    // And the file opened, which the name may no longer be.
    for (const ReadFile& f : own) {
        // Compares device and inode, which catches a hard link to prom.bin under another name.
        if (IsSameFile((f.dir / f.name).c_str(), st.st_dev, st.st_ino)) {
            *error = OwnFileError(path, f.what);
            return false;
        }
    }
    m_fd = std::move(fd);
    m_path = path;
    return true;
}

bool ServiceLog::Append(const Json& object) {
    std::lock_guard<std::mutex> g(m_lock);
    // A log that is not open returns false without being counted or reported as a failure.
    if (!m_fd.Valid()) return false;
    // The -1 keeps the object on one line, and line breaks inside strings come out escaped. The
    // replace handler swaps invalid UTF-8 for a replacement character, where the default would
    // throw.
    std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // After a line cut short the next begins on a line of its own.
    if (m_cut) line.insert(0, "\n");
    // One write: with O_APPEND the line lands whole at the end, whoever else appends. Only a
    // short write (a disk filling up) takes more.
    size_t done = 0;
    int error = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd.Get(), line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno; taking it as EIO ends the loop instead of retrying
        // forever.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done == line.size()) {
        m_cut = false;
        return true;
    }
    m_cut = done > 0;
    m_failed.store(true);
    const std::string port = object.contains("port") && object["port"].is_string()
                                 ? object["port"].get<std::string>()
                                 : std::string();
    std::string text = "wren-cli: the service log " + m_path + " could not be written (" +
                       std::strerror(error) + ")";
    if (done > 0)
        text +=
            ": " + std::to_string(done) + " of " + std::to_string(line.size()) + " bytes written";
    text += "; " + (port.empty() ? std::string("a receiver") : port) +
            "'s line is missing from it. Make room on its disk or give --log another file; the "
            "summary says what each receiver got.";
    // Called with m_lock held: a report that appends to this log would deadlock.
    if (m_report) {
        m_report(port, text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    return false;
}

ImageRecord RecordImage(int fd, long long size) {
    ImageRecord image;
    image.sha256 = Sha256OfFile(fd);
    // The size is filled in only along with a digest, so ServiceLogLine can test the size alone.
    if (!image.sha256.empty()) image.size = size;
    return image;
}

Json ServiceLogLine(const PortReport& report, const std::string& task, const ImageRecord& image) {
    const std::string byId =
        report.device.empty() ? std::string() : SerialDeviceBehind(report.device).byId;
    // Unknown values are written as null, so these keys are present in every line; the image's two
    // are left out when there is no image.
    Json line = {{"time", UtcNow()},
                 {"port", report.port},
                 {"device", report.device.empty() ? Json(nullptr) : Json(report.device)},
                 {"by_id", byId.empty() ? Json(nullptr) : Json(byId)},
                 {"task", task},
                 {"result", ResultText(report.result)},
                 {"codes", report.codes},
                 {"status", report.status.empty() ? Json(nullptr) : Json(report.status)}};
    if (image.size >= 0) {
        line["image_size"] = image.size;
        line["image_sha256"] = image.sha256;
    }
    line["seconds"] = report.seconds;
    // Three states: -1 gives null, 0 gives false and 1 gives true.
    line["verified"] = report.verified < 0 ? Json(nullptr) : Json(report.verified == 1);
    return line;
}

}  // namespace wren
