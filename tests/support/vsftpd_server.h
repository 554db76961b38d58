#pragma once
// vsftpd on loopback for the TLS tests: anonymous logins (any password) into a home folder with
// ephemeris/ in it, over explicit TLS required for the login and the data, the TLS session of the
// login required on the data connection. It runs as whoever runs the test, root or not
// (run_as_launching_user: no chroot, no user switch), and stops when the object goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace wren::test {

inline constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

class VsftpdServer {
public:
    // dir: a folder of the test's own for the configuration, home and logs; cert and key: PEM.
    VsftpdServer(const std::filesystem::path& dir, const std::filesystem::path& cert,
                 const std::filesystem::path& key)
        : m_dir(dir) {
        std::filesystem::create_directories(Home() / "ephemeris");
        std::filesystem::create_directories(dir / "empty");
        // A port just free; another taker between the check and the bind is retried.
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) Start(FreePort(), cert, key);
    }
    ~VsftpdServer() { Stop(); }
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    // 0 when it did not start; Errors() says why (vsftpd writes them to descriptor 0).
    int Port() const { return m_port; }
    std::string Errors() const {
        if (!std::filesystem::exists(kVsftpd)) {
            return std::string("no ") + kVsftpd + ": scripts/deps installs vsftpd";
        }
        return ReadText(m_dir / "vsftpd.err") + ReadText(m_dir / "out");
    }
    std::filesystem::path Home() const { return m_dir / "home"; }

    void Serve(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(Home() / "ephemeris" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // The name of every command the server received, in order, from its protocol log.
    std::vector<std::string> Commands() const {
        std::vector<std::string> names;
        const std::string marker = "FTP command: Client \"127.0.0.1\", \"";
        std::istringstream in(ReadText(m_dir / "vsftpd.log"));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(marker);
            if (at == std::string::npos) continue;
            const std::string command = line.substr(at + marker.size());
            names.push_back(command.substr(0, command.find_first_of(" \"")));
        }
        return names;
    }
    std::string Log() const { return ReadText(m_dir / "vsftpd.log"); }

private:
    static int FreePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
        }
        if (s >= 0) ::close(s);
        return port;
    }

    static bool Accepts(int port) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (s >= 0) ::close(s);
        return ok;
    }

    void Start(int port, const std::filesystem::path& cert, const std::filesystem::path& key) {
        if (port == 0) return;
        const std::filesystem::path conf = m_dir / "vsftpd.conf";
        // vsftpd takes a configuration only from a file owned by whoever runs it, which this is.
        std::ofstream(conf) << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port
                            << "\nbackground=NO\nrun_as_launching_user=YES\n"
                               "anonymous_enable=YES\nno_anon_password=NO\nanon_root="
                            << Home().string()
                            << "\nlocal_enable=NO\nwrite_enable=NO\n"
                               "pasv_enable=YES\npasv_address=127.0.0.1\nseccomp_sandbox=NO\n"
                               "secure_chroot_dir="
                            << (m_dir / "empty").string()
                            << "\nssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                               "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\n"
                               "rsa_cert_file="
                            << cert.string() << "\nrsa_private_key_file=" << key.string()
                            << "\nxferlog_enable=YES\nlog_ftp_protocol=YES\n"
                               "vsftpd_log_file="
                            << (m_dir / "vsftpd.log").string() << "\n";
        const std::filesystem::path err = m_dir / "vsftpd.err";
        std::ofstream(err, std::ios::trunc).flush();
        const int out =
            ::open((m_dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Its start-up errors go to descriptor 0, which is that file, open for reading and writing.
        m_pid = Spawn({kVsftpd, conf.string()}, m_dir, {}, out, out, err.string());
        if (out >= 0) ::close(out);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            if (Accepts(port)) {
                m_port = port;
                return;
            }
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
    }

    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace wren::test
