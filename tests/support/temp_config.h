#pragma once
// A fresh configuration folder for one test: WREN_CONFIG_DIR points at it while the object lives.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace wren::test {

class TempConfig {
public:
    TempConfig() {
        char tmpl[] = "/tmp/wren-test-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        ::setenv("WREN_CONFIG_DIR", m_dir.c_str(), 1);
        std::filesystem::create_directories(m_dir / "ports");
    }
    ~TempConfig() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        ::unsetenv("WREN_CONFIG_DIR");
    }
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

}  // namespace wren::test
