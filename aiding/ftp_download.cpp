// The ephemeris download on libcurl: one RETR of "ephemeris//NAME" in passive binary mode, the
// file received into a temporary file beside the local copy and renamed over it only once the
// whole file has arrived, is not empty and is within the size bound, so a failed transfer never
// damages the last good file. The temporary file stays open and is what the upload then sends.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "aiding/agps.h"
#include "aiding/ephemeris.h"
#include "aiding/ftp_settings.h"
#include "aiding/ftp_tls.h"
#include "receiver/link.h"
#include "receiver/status_codes.h"
#include "serial/unique_fd.h"

namespace wren {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kStallBytesPerSecond = 1;  // the low-speed limit that means "stalled"
constexpr int kTempNameTries = 100;
constexpr int kLoginOk = 230;
constexpr int kNeedPassword = 331;
constexpr int kNeedAccount = 332;
constexpr long kFirstErrorReply = 400;
constexpr size_t kMaxReplyChars = 200;  // of a server's reply kept for the user to read
constexpr long long kMaxCaFileBytes = 4 * 1024 * 1024;  // a whole system bundle is well under it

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
            // Only a regular file is replaced: a folder, a device or a FIFO of that name is
            // somebody's, not an old ephemeris file. A target marked read-only stays so for root
            // too, as on the platform the system came from.
            if (!S_ISREG(st.st_mode)) {
                m_refusal = AgpsFault::TargetNotFile;
                return;
            }
            if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
                m_refusal = AgpsFault::TargetReadOnly;
                return;
            }
        }
        for (int i = 0; i < kTempNameTries && !m_fd.Valid(); ++i) {
            m_temp = "." + target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(i);
            m_fd.Reset(
                ::open(m_temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!m_fd.Valid() && errno != EEXIST) break;
        }
        if (!m_fd.Valid()) {
            m_refusal = AgpsFault::WriteFailed;
            m_error = errno;
            m_temp.clear();
        }
    }
    ~PendingFile() {
        m_fd.Reset();
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool Ok() const { return m_fd.Valid(); }
    // Why the local copy cannot be written (TargetNotFile, TargetReadOnly, WriteFailed).
    AgpsFault Refusal() const { return m_refusal; }
    int Error() const { return m_error; }
    // Set once more bytes arrived than an ephemeris file may have; nothing more is written.
    bool TooLarge() const { return m_tooLarge; }
    // Whether the bytes received may stand as the ephemeris file.
    EphemerisFault Content() const {
        return m_tooLarge ? EphemerisFault::TooLarge : CheckDownloadedSize(m_size);
    }
    long long Size() const { return m_size; }

    bool Write(const char* data, size_t len) {
        if (m_size + static_cast<long long>(len) > kMaxEphemerisFileBytes) {
            m_tooLarge = true;
            return false;
        }
        while (len > 0) {
            const ssize_t n = ::write(m_fd.Get(), data, len);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                m_refusal = AgpsFault::WriteFailed;
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            data += n;
            len -= static_cast<size_t>(n);
            m_size += n;
        }
        return true;
    }

    // The whole file is on disk: it takes the target's place, and *kept holds it open at its
    // start for the upload. False (Error() says why) when that fails.
    bool Commit(LocalFile* kept) {
        struct stat st {};
        if (::fsync(m_fd.Get()) != 0 || ::fstat(m_fd.Get(), &st) != 0 ||
            ::lseek(m_fd.Get(), 0, SEEK_SET) != 0 ||
            ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
            m_refusal = AgpsFault::WriteFailed;
            m_error = errno;
            return false;
        }
        m_temp.clear();
        kept->check = m_size == 0 ? FileCheck::Empty : FileCheck::Usable;
        kept->error = 0;
        kept->size = m_size;
        kept->device = st.st_dev;
        kept->inode = st.st_ino;
        kept->fd = std::move(m_fd);
        return true;
    }

private:
    std::string m_target;
    std::string m_temp;
    UniqueFd m_fd;
    AgpsFault m_refusal = AgpsFault::None;
    int m_error = 0;
    long long m_size = 0;
    bool m_tooLarge = false;
};

struct Transfer {
    CReceiverLink* link;
    PendingFile* file;
    std::function<bool()> stopAsked;
    bool loggedIn = false;
    bool stopped = false;
    int lastReply = 0;        // the code of the last complete reply on the control connection
    std::string replyText{};  // and its last line, as the server put it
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
        t->replyText.assign(line, len);
        if (!t->loggedIn && LoginAccepted(code, t->lastReply)) {
            t->loggedIn = true;
            t->link->AgpsMsgEvent.Fire(kFtpConnected);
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

// Called by the client about once a second, and often while data flows: non-zero ends it.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stopAsked && t->stopAsked()) t->stopped = true;
    return t->stopped ? 1 : 0;
}

// The URL from its parts, so that nothing in the settings can add a user, a password or a path.
// Empty text when it is made; else the reason it cannot be.
std::string BuildUrl(CURLU* url, const std::string& host, int32_t port, const std::string& name) {
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    CURLUcode rc = curl_url_set(url, CURLUPART_SCHEME, "ftp", 0);
    if (rc == CURLUE_OK) {
        rc = curl_url_set(url, CURLUPART_HOST, (ipv6 ? "[" + host + "]" : host).c_str(), 0);
    }
    if (rc == CURLUE_OK) {
        rc = curl_url_set(url, CURLUPART_PORT, std::to_string(FtpControlPort(port)).c_str(), 0);
    }
    if (rc == CURLUE_OK) {
        const std::string path = "/" + RemoteEphemerisPath(name);
        rc = curl_url_set(url, CURLUPART_PATH, path.c_str(), CURLU_URLENCODE);
    }
    return rc == CURLUE_OK ? std::string() : std::string(curl_url_strerror(rc));
}

bool IsWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether secret stands in text as a word of its own, as a server would echo a password back.
bool HoldsAsWord(const std::string& text, const std::string& secret) {
    if (secret.empty()) return false;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
        const size_t end = at + secret.size();
        if ((at == 0 || !IsWordChar(text[at - 1]) || !IsWordChar(secret.front())) &&
            (end == text.size() || !IsWordChar(text[end]) || !IsWordChar(secret.back()))) {
            return true;
        }
    }
    return false;
}

// The server's reply as one line a user may read: control characters dropped, bounded. The
// server was sent the password; should it echo it back, the reply is not shown at all.
std::string ReadableReply(const std::string& reply, const std::string& password) {
    std::string text;
    for (char c : reply) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) text += c;
        if (text.size() == kMaxReplyChars) {
            text += "...";
            break;
        }
    }
    if (HoldsAsWord(text, password)) return text.substr(0, 3) + " (the rest held the password)";
    return text;
}

}  // namespace

bool CAgps::DownloadEphemeris() {
    m_cause = {};
    m_fetched = {};
    m_fetchedName.clear();
    m_link.AgpsMsgEvent.Fire(kEphDownloadStart);
    AgpsCause cause;
    if (!EphemerisNameUsable(&cause)) return Fail(kEphMissing, cause);
    if (StopAsked()) return Fail(kEphMissing, {.fault = AgpsFault::Stopped});

    InitCurlOnce();
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
    std::string failure;
    if (!curl || !url) {
        failure = "the FTP client could not start (out of memory)";
    } else {
        failure =
            BuildUrl(url.get(), m_settings.ftpHost, m_settings.ftpPort, m_settings.ephemerisFile);
    }

    // Nothing goes out while it is unclear whether the password may go in the clear.
    TlsSeen seen;
    TlsFault tls = TlsFault::None;
    LocalFile caFile;
    if (failure.empty() && !m_settings.FtpSettingsRead().badTlsFile.empty()) {
        tls = TlsFault::BadSetting;
        failure = "TLS in " + std::string(kFtpIniName) + " is neither yes nor no";
    } else if (failure.empty() && m_settings.ftpTls && !m_settings.ftpCaFile.empty()) {
        caFile = OpenLocalFile(m_settings.ftpCaFile.c_str(), kMaxCaFileBytes);
        if (caFile.check != FileCheck::Usable) {
            tls = TlsFault::CaFile;
            failure = "CAFILE in " + std::string(kFtpIniName) + " cannot be used";
        }
        caFile = caFile.Verdict();  // the client opens it by name itself
    }

    PendingFile file(m_settings.ephemerisFile);
    Transfer transfer{&m_link, &file, m_stopAsked};
    char error[CURL_ERROR_SIZE] = {};
    CURLcode rc = CURLE_FAILED_INIT;
    const auto start = Clock::now();
    if (failure.empty()) {
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_CURLU, url.get());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(c, CURLOPT_PROXY, "");  // a direct connection, whatever the environment
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (m_settings.ftpTls) UseTls(c, m_settings.ftpCaFile, &seen);
        curl_easy_setopt(c, CURLOPT_USERNAME, m_settings.ftpUser.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, m_settings.ftpPassword.c_str());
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
        curl_easy_setopt(c, CURLOPT_TIMEOUT, m_ftpTimeouts.totalSeconds);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnControlLine);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        rc = curl_easy_perform(c);
        failure = MaskUserInfo(error[0] ? error : curl_easy_strerror(rc));
        if (m_settings.ftpTls) tls = ClassifyTlsFailure(rc, transfer.replyText, file.Size(), seen);
    }
    const std::string reply = ReadableReply(transfer.replyText, m_settings.ftpPassword);
    // What TLS had to do with a failure, beside the cause's other facts.
    auto withTls = [&](AgpsCause cause) {
        cause.tls = tls;
        cause.verifyError = seen.verifyError;
        cause.issuer = seen.issuer;
        cause.certNames = seen.names;
        if (tls == TlsFault::CaFile && !m_settings.ftpCaFile.empty()) {
            cause.file = caFile.check;
            cause.error = caFile.error;
        }
        return cause;
    };

    if (transfer.stopped) return Fail(kEphMissing, {.fault = AgpsFault::Stopped});
    if (!transfer.loggedIn) {
        // Unreachable, unresolved, refused or silent server, or the login denied. The server's
        // own words say more than the client's code ("530 Non-anonymous sessions must use
        // encryption" against "Access denied: 530").
        std::string text = failure;
        if (transfer.lastReply >= kFirstErrorReply) text += " (the server said: " + reply + ")";
        std::printf("ERROR!  %s\n", text.c_str());
        std::fflush(stdout);
        m_cause =
            withTls({.fault = AgpsFault::ConnectFailed,
                     .detail = failure,
                     .reply = transfer.lastReply >= kFirstErrorReply ? reply : std::string()});
        m_link.FtpErrorEvent.Fire(reinterpret_cast<unsigned char*>(text.data()));
        return false;
    }
    if (rc == CURLE_OK) {
        const EphemerisFault content = file.Content();
        if (content != EphemerisFault::None) {
            return Fail(kEphMissing, {.fault = AgpsFault::NotEphemeris,
                                      .content = content,
                                      .size = file.Size(),
                                      .stage = AgpsStage::Download});
        }
        if (!file.Commit(&m_fetched)) {
            return Fail(kEphNotWritable, {.fault = AgpsFault::WriteFailed, .error = file.Error()});
        }
        m_fetchedName = m_settings.ephemerisFile;
        m_link.AgpsMsgEvent.Fire(kEphDownloaded);
        return true;
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        const long total = m_ftpTimeouts.totalSeconds;
        const bool whole = Clock::now() - start >= std::chrono::seconds(total);
        return Fail(kEphTimeout, {.fault = AgpsFault::TimedOut,
                                  .detail = failure,
                                  .wholeLimit = whole ? total : 0,
                                  .stage = AgpsStage::Download});
    }
    if (file.TooLarge()) {
        return Fail(kEphMissing, {.fault = AgpsFault::NotEphemeris,
                                  .content = EphemerisFault::TooLarge,
                                  .size = file.Size(),
                                  .stage = AgpsStage::Download});
    }
    if (rc == CURLE_WRITE_ERROR) {
        return Fail(kEphNotWritable, {.fault = file.Refusal(), .error = file.Error()});
    }
    long code = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code >= kFirstErrorReply) {  // the server answered with an error
        return Fail(kFtpUnavailable, withTls({.fault = AgpsFault::ServerRefused,
                                              .reply = reply,
                                              .stage = AgpsStage::Download}));
    }
    return Fail(
        kEphMissing,
        withTls({.fault = AgpsFault::Dropped, .detail = failure, .stage = AgpsStage::Download}));
}

}  // namespace wren
