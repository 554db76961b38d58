#pragma once
// What the aiding tests share: a configuration folder of the test's own, a working directory in
// it (the ephemeris file and FTP.ini are plain names there), a system folder for the deployment
// defaults, and a log of the receiver's aiding events.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "receiver_ops/receiver.h"
#include "support/temp_config.h"

namespace wren::test {

using Bytes = std::vector<uint8_t>;

// The aiding events of one receiver, in the order they fired.
struct AgpsLog {
    std::vector<int> codes;
    std::vector<int> progress;
    std::vector<Bytes> statusFrames;
    std::vector<std::string> ftpErrors;

    void Attach(CReceiver& r) {
        r.AgpsMsgEvent.AddHandler(this, &AgpsLog::OnCode);
        r.AgpsProgressEvent.AddHandler(this, &AgpsLog::OnProgress);
        r.AgpsStatusEvent.AddHandler(this, &AgpsLog::OnStatus);
        r.FtpErrorEvent.AddHandler(this, &AgpsLog::OnFtpError);
    }
    void OnCode(int code) { codes.push_back(code); }
    void OnProgress(int percent) { progress.push_back(percent); }
    void OnStatus(unsigned char* frame) { statusFrames.emplace_back(frame, frame + frame[3] + 7); }
    void OnFtpError(unsigned char* text) { ftpErrors.emplace_back(reinterpret_cast<char*>(text)); }
};

class AidingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cwd.emplace(Work());
        ::setenv("WREN_SYSTEM_DIR", SystemFolder().c_str(), 1);
    }
    void TearDown() override {
        m_cwd.reset();
        ::unsetenv("WREN_SYSTEM_DIR");
    }

    std::filesystem::path Dir() const { return m_config.Dir(); }
    std::filesystem::path Work() const { return Dir() / "work"; }
    std::filesystem::path SystemFolder() const { return Dir() / "system"; }

    static void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static void WriteText(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static Bytes ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The names in the working directory: what a transfer left behind.
    std::set<std::string> WorkEntries() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Work())) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

private:
    TempConfig m_config;
    std::optional<WorkingDir> m_cwd;
};

}  // namespace wren::test
