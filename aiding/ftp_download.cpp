// The ephemeris download on libcurl: one RETR of "ephemeris//NAME" in passive binary mode, the
// file received into a temporary file beside the local copy and renamed over it only once the
// whole file has arrived, so a failed transfer never damages the last good file.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "receiver/receiver.h"
#include "receiver/status_codes.h"
#include "serial/unique_fd.h"

namespace wren {

namespace {

constexpr const char* kRemoteFolder = "/ephemeris//";  // two slashes, as the server expects
constexpr long kStallBytesPerSecond = 1;               // the low-speed limit that means "stalled"
constexpr int kTempNameTries = 100;
constexpr int kLoginOk = 230;
constexpr int kNeedPassword = 331;
constexpr int kNeedAccount = 332;
constexpr long kFirstErrorReply = 400;

struct CurlCleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlCleanup {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The local copy being received: a temporary file in the current directory, renamed over the
// target by Commit. Until then the target is untouched; the destructor removes what is left.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : m_target(target) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            // A target marked read-only stays so for root too, as on the platform the system
            // came from; a folder of that name cannot be replaced either.
            if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0 ||
                ::access(target.c_str(), W_OK) != 0) {
                return;
            }
        }
        for (int i = 0; i < kTempNameTries && !m_fd.Valid(); ++i) {
            m_temp = "." + target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(i);
            m_fd.Reset(
                ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!m_fd.Valid() && errno != EEXIST) break;
        }
        if (!m_fd.Valid()) m_temp.clear();
    }
    ~PendingFile() {
        m_fd.Reset();
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool Ok() const { return m_fd.Valid(); }

    bool Write(const char* data, size_t len) {
        while (len > 0) {
            const ssize_t n = ::write(m_fd.Get(), data, len);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            len -= static_cast<size_t>(n);
        }
        return true;
    }

    // The whole file is on disk: it takes the target's place. False when that fails.
    bool Commit() {
        const bool synced = ::fsync(m_fd.Get()) == 0;
        m_fd.Reset();
        if (!synced || ::rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
        m_temp.clear();
        return true;
    }

private:
    std::string m_target;
    std::string m_temp;
    UniqueFd m_fd;
};

struct Transfer {
    CReceiver* receiver;
    PendingFile* file;
    bool loggedIn = false;
    int lastReply = 0;  // the last complete reply on the control connection
};

// The login is accepted with 230, or with any other 2xx that answers the password or account.
bool LoginAccepted(int code, int previousReply) {
    return code == kLoginOk ||
           (code / 100 == 2 && (previousReply == kNeedPassword || previousReply == kNeedAccount));
}

// Every line of the control connection: "ddd text" completes a reply, "ddd-text" continues one.
size_t OnControlLine(char* line, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    auto digit = [&](size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    if (len >= 4 && digit(0) && digit(1) && digit(2) && line[3] == ' ') {
        const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (!t->loggedIn && LoginAccepted(code, t->lastReply)) {
            t->loggedIn = true;
            t->receiver->AgpsMsgEvent.Fire(kFtpConnected);
            if (!t->file->Ok()) return 0;  // ends the transfer: the local file cannot be written
        }
        t->lastReply = code;
    }
    return len;
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    return t->file->Write(data, size * count) ? size * count : 0;
}

// The URL from its parts, so that nothing in the settings can add a user, a password or a path.
// Empty text when it is made; else the reason it cannot be.
std::string BuildUrl(CURLU* url, const std::string& host, int32_t port, const std::string& name) {
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    CURLUcode rc = curl_url_set(url, CURLUPART_SCHEME, "ftp", 0);
    if (rc == CURLUE_OK) {
        rc = curl_url_set(url, CURLUPART_HOST, (ipv6 ? "[" + host + "]" : host).c_str(), 0);
    }
    const unsigned port16 = static_cast<uint32_t>(port) & 0xFFFFu;
    if (rc == CURLUE_OK && port16 != 0) {
        rc = curl_url_set(url, CURLUPART_PORT, std::to_string(port16).c_str(), 0);
    }
    if (rc == CURLUE_OK) {
        rc = curl_url_set(url, CURLUPART_PATH, (kRemoteFolder + name).c_str(), CURLU_URLENCODE);
    }
    return rc == CURLUE_OK ? std::string() : std::string(curl_url_strerror(rc));
}

// The password never appears in a text the user sees, whatever the client put there.
std::string WithoutSecret(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (size_t at; (at = text.find(secret)) != std::string::npos;)
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace

bool CReceiver::DownloadEphemeris() {
    AgpsMsgEvent.Fire(kEphDownloadStart);
    if (!IsPlainFileName(ephemerisFile)) {
        AgpsMsgEvent.Fire(kEphMissing);
        return false;
    }

    InitCurlOnce();
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
    std::string failure;
    if (!curl || !url) {
        failure = "the FTP client could not start (out of memory)";
    } else {
        failure = BuildUrl(url.get(), ftpHost, ftpPort, ephemerisFile);
    }

    PendingFile file(ephemerisFile);
    Transfer transfer{this, &file};
    char error[CURL_ERROR_SIZE] = {};
    CURLcode rc = CURLE_FAILED_INIT;
    if (failure.empty()) {
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_CURLU, url.get());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(c, CURLOPT_PROXY, "");  // a direct connection, whatever the environment
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERNAME, ftpUser.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, ftpPassword.c_str());
        // One RETR of the path as it stands, two slashes included; passive, binary.
        curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
        // A NOOP before EPSV (its failure ignored, the "*"). Without it, an EPSV reply that is
        // already there when libcurl (7.88) first looks ends the command phase at once, and it
        // then waits on no socket until its next timer, 200 ms or 1 s, before it connects the
        // data channel; after a reply it had to wait for, it connects at once.
        char noopCommand[] = "*NOOP";
        curl_slist noop{noopCommand, nullptr};
        curl_easy_setopt(c, CURLOPT_QUOTE, &noop);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, m_ftpTimeouts.connectMs);
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, m_ftpTimeouts.responseSeconds);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m_ftpTimeouts.stallSeconds);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnControlLine);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        rc = curl_easy_perform(c);
        failure = error[0] ? error : curl_easy_strerror(rc);
    }

    if (!transfer.loggedIn) {
        // Unreachable, unresolved, refused or silent server, or the login denied.
        const std::string text = WithoutSecret(failure, ftpPassword);
        std::printf("ERROR!  %s\n", text.c_str());
        std::fflush(stdout);
        std::string box = text;
        FtpErrorEvent.Fire(reinterpret_cast<unsigned char*>(box.data()));
        return false;
    }
    int code = kEphMissing;
    if (rc == CURLE_OK) {
        code = file.Commit() ? kEphDownloaded : kEphNotWritable;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        code = kEphTimeout;
    } else if (rc == CURLE_WRITE_ERROR) {
        code = kEphNotWritable;
    } else {
        long reply = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply);
        if (reply >= kFirstErrorReply) code = kFtpUnavailable;  // the server answered with an error
    }
    AgpsMsgEvent.Fire(code);
    return code == kEphDownloaded;
}

}  // namespace wren
