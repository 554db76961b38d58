#pragma once
// A folder of the test's own, with WREN_CONFIG_DIR pointing into it while the object lives, and
// a working directory that is put back afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace wren::test {

class TempConfig {
public:
    // Made: the folder itself is the configuration folder, with its ports folder made.
    // NotYetMade: the configuration folder is Dir()/config, left for the code under test to make.
    enum class Config { Made, NotYetMade };

    explicit TempConfig(Config config = Config::Made) {
        std::string pattern = (std::filesystem::temp_directory_path() / "wren-test-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
            return;
        }
        m_dir = pattern;
        m_configDir = config == Config::Made ? m_dir : m_dir / "config";
        if (config == Config::Made) std::filesystem::create_directories(m_dir / "ports");
        ::setenv("WREN_CONFIG_DIR", m_configDir.c_str(), 1);
    }
    ~TempConfig() {
        ::unsetenv("WREN_CONFIG_DIR");
        if (m_dir.empty()) return;
        // A test may have left folders without write permission.
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(m_dir, ec);
    }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    const std::filesystem::path& Dir() const { return m_dir; }
    const std::filesystem::path& ConfigDir() const { return m_configDir; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_configDir;
};

// Makes dir the working directory (the tasks read prom.bin and FTP.ini there) while it lives.
class WorkingDir {
public:
    explicit WorkingDir(const std::filesystem::path& dir)
        : m_saved(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() {
        std::error_code ec;
        std::filesystem::current_path(m_saved, ec);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    std::filesystem::path m_saved;
};

}  // namespace wren::test
