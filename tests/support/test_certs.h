#pragma once
// Certificates for the TLS tests, made with the openssl program in a folder of the test's own: a
// CA of their own, and server certificates it signs for the names given, or that sign themselves.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace wren::test {

struct CertFiles {
    std::filesystem::path cert;  // PEM
    std::filesystem::path key;   // PEM, unencrypted
};

class TestCerts {
public:
    // A CA named caName ("CN=<caName>") in dir; Ok() says whether openssl made it.
    TestCerts(const std::filesystem::path& dir, const std::string& caName) : m_dir(dir) {
        std::filesystem::create_directories(dir);
        m_ca = {dir / "ca.pem", dir / "ca.key"};
        m_ok = Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=" + caName, "-keyout", m_ca.key.string(), "-out", m_ca.cert.string()});
    }

    bool Ok() const { return m_ok; }
    std::string Errors() const { return m_errors; }
    const std::filesystem::path& CaFile() const { return m_ca.cert; }

    // A server certificate named name in the folder, for the names in san ("DNS:localhost,
    // IP:127.0.0.1"), signed by the CA, or by itself when selfSigned.
    CertFiles Server(const std::string& name, const std::string& san, bool selfSigned = false) {
        const CertFiles files{m_dir / (name + ".pem"), m_dir / (name + ".key")};
        const std::filesystem::path ext = m_dir / (name + ".ext");
        std::ofstream(ext) << "subjectAltName=" << san << "\n";
        if (selfSigned) {
            m_ok &= Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=" + name, "-addext", "subjectAltName=" + san, "-keyout",
                         files.key.string(), "-out", files.cert.string()});
            return files;
        }
        const std::filesystem::path csr = m_dir / (name + ".csr");
        m_ok &= Run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout",
                     files.key.string(), "-out", csr.string()});
        m_ok &= Run({"x509", "-req", "-in", csr.string(), "-CA", m_ca.cert.string(), "-CAkey",
                     m_ca.key.string(), "-CAcreateserial", "-days", "2", "-extfile", ext.string(),
                     "-out", files.cert.string()});
        return files;
    }

private:
    bool Run(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        const ChildRun run = RunToEnd(args, m_dir, {}, m_dir, std::chrono::seconds(60));
        if (run.exitCode != 0) m_errors += run.err;
        return run.exitCode == 0;
    }

    std::filesystem::path m_dir;
    CertFiles m_ca;
    bool m_ok = false;
    std::string m_errors;
};

}  // namespace wren::test
