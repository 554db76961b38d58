#pragma once
// A configuration folder of the bench's own, so that a bench neither reads nor writes the user's
// settings or ports: made and set as WREN_CONFIG_DIR for the process, removed at the end. The
// window is drawn offscreen unless QT_QPA_PLATFORM names a platform.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace wren::bench {

class BenchConfig {
public:
    BenchConfig() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        char dir[] = "/tmp/wren-gui-bench-XXXXXX";
        if (::mkdtemp(dir)) {
            m_dir = dir;
            ::setenv("WREN_CONFIG_DIR", dir, 1);
        }
    }
    ~BenchConfig() {
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    BenchConfig(const BenchConfig&) = delete;
    BenchConfig& operator=(const BenchConfig&) = delete;

    bool Ok() const { return !m_dir.empty(); }
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

}  // namespace wren::bench
