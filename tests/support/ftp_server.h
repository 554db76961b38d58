#pragma once
// A real FTP server on loopback for the download tests: tests/support/ftp_server.py on Debian's
// python3-pyftpdlib, on a free port, serving a home folder with ephemeris/ in it, with a fault
// on request (see the script). It stops when the object goes.
#include <poll.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace wren::test {

class FtpServer {
public:
    struct Options {
        std::string user = "velmora";
        std::string password = "s3cret-pw";
        // none, retr-hang, stall, drop, trickle, tls-only, silent, tls-data-closed
        std::string fault = "none";
        int after = 1000;  // data bytes sent before a stall or drop
        // A certificate and its key (PEM): FTP over TLS, required for the login and the data.
        std::filesystem::path cert{};
        std::filesystem::path key{};
    };

    // dir: a folder of the test's own; the server's home and its logs go there.
    FtpServer(const std::filesystem::path& dir, Options options)
        : m_dir(dir), m_user(options.user), m_password(options.password) {
        std::filesystem::create_directories(Home() / "ephemeris");
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        const int err =
            ::open((dir / "server.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<std::string> tls;
        if (!options.cert.empty()) {
            tls = {"--cert", options.cert.string(), "--key", options.key.string()};
        }
        std::vector<std::string> argv({"/usr/bin/python3", WREN_FTP_SERVER_SCRIPT, "--home",
                                       Home().string(), "--user", options.user, "--password",
                                       options.password, "--log", (dir / "retr.log").string(),
                                       "--commands", (dir / "commands.log").string(), "--fault",
                                       options.fault, "--after", std::to_string(options.after)});
        argv.insert(argv.end(), tls.begin(), tls.end());
        m_pid = Spawn(argv, dir, {}, pipeFds[1], err);
        ::close(pipeFds[1]);
        if (err >= 0) ::close(err);
        m_stdout = pipeFds[0];
        // The first line names the port it bound; a slow interpreter start is given 20 s.
        std::string line;
        pollfd p{m_stdout, POLLIN, 0};
        while (m_pid > 0 && line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char buf[64];
            const ssize_t n = ::read(m_stdout, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        if (line.rfind("PORT ", 0) == 0) m_port = std::stoi(line.substr(5));
    }
    ~FtpServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_stdout >= 0) ::close(m_stdout);
    }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // 0 when the server did not start; server.err in the folder says why.
    int Port() const { return m_port; }
    std::string Errors() const { return ReadText(m_dir / "server.err"); }
    std::filesystem::path Home() const { return m_dir / "home"; }

    void Serve(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(Home() / "ephemeris" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // FTP.ini at path, naming this server and its account.
    void WriteIni(const std::filesystem::path& path) const {
        std::ofstream(path) << "[FTP]\nHOST = 127.0.0.1\nPORT = " << m_port << "\nUSER = " << m_user
                            << "\nPASSWORD = " << m_password << "\n";
    }

    // Every RETR argument the server was sent, as sent.
    std::vector<std::string> Retrieved() const {
        std::vector<std::string> paths;
        std::istringstream in(ReadText(m_dir / "retr.log"));
        for (std::string line; std::getline(in, line);) paths.push_back(line);
        return paths;
    }

    // The name of every command the server received, in order, whatever became of it.
    std::vector<std::string> Commands() const {
        std::vector<std::string> names;
        std::istringstream in(ReadText(m_dir / "commands.log"));
        for (std::string line; std::getline(in, line);) names.push_back(line);
        return names;
    }

private:
    std::filesystem::path m_dir;
    std::string m_user;
    std::string m_password;
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_port = 0;
};

}  // namespace wren::test
